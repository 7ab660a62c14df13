// Fuzz target for what a message's attachment record decides and the names
// a saved file is offered under: the bytes are read as JSON holding
// "attachments" (records as a message carries them) and "packs" (the free
// asset library's catalog, each pack's "assets" saved under "<pack id>-<asset
// id>.png" as its page suggests); the raw bytes are a name as well. Any
// throw, crash, a suggested name that could steer where a file goes (a
// separator, "." or "..", a control or direction-changing character, an
// empty name), or a frame outside its bounds is a finding.
#include <cmath>
#include <cstddef>
#include <cstdint>

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include "fuzz_check.h"
#include "model/json.h"
#include "ui/chat/attachment_rules.h"

using namespace kivora;

namespace {

volatile size_t sink;

void checkName(const QString& name) {
  KIVORA_FUZZ_FAIL_IF(name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."));
  for (const QChar c : name) {
    KIVORA_FUZZ_FAIL_IF(c == u'/' || c == u'\\' || c == u'\0');
    KIVORA_FUZZ_FAIL_IF(c.category() == QChar::Other_Control);
    KIVORA_FUZZ_FAIL_IF(c == QChar(0x202E) || c == QChar(0x202D) || c == QChar(0x2066) || c == QChar(0x2067) ||
                        c == QChar(0x2068) || c == QChar(0x200F) || c == QChar(0x061C));
  }
  // Cleaning a clean name leaves it as it is.
  KIVORA_FUZZ_FAIL_IF(safeAttachmentName(name) != name);
}

void readAttachment(const Json& attachment, const std::vector<Json>& relationships) {
  const QDateTime now = QDateTime::fromMSecsSinceEpoch(1714564800000, Qt::UTC);
  checkName(attachmentFileName(attachment));
  for (bool own : {true, false}) {
    const AttachmentForm form = attachmentForm(attachment, own, now);
    for (double width : {0.0, 120.0, 470.0, 2000.0}) {
      const double height = attachmentHeight(attachment, form, width);
      KIVORA_FUZZ_FAIL_IF(std::isnan(height) || height < 0);
    }
    sink = static_cast<int>(form) + uploaderIsFriend(own, stringAt(attachment, "uploader_id"), relationships);
  }
  for (double room : {0.0, 200.0, 1000.0}) {
    const QSizeF size = attachmentImageSize(attachment, room);
    KIVORA_FUZZ_FAIL_IF(!(size.width() >= 0) || !(size.height() >= 0));
    KIVORA_FUZZ_FAIL_IF(size.width() > kAttachmentMetrics.imageMaxWidth + 1e-6 ||
                        size.height() > kAttachmentMetrics.imageMaxHeight + 1e-6);
  }
  sink = static_cast<int>(attachmentKind(attachment)) + attachmentReviewKey(attachment).size();
  for (const char* filter : {"blur_all", "blur_strangers", "show_all"})
    sink = attachmentBlurred(attachment, QString::fromLatin1(filter), false);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
  checkName(safeAttachmentName(QString::fromUtf8(bytes)));
  const Json value = parseJson(bytes);
  if (value.is_discarded()) return 0;
  const std::vector<Json> relationships = objects(field(value, "relationships"));
  for (const Json& attachment : objects(field(value, "attachments"))) readAttachment(attachment, relationships);
  for (const Json& pack : objects(field(value, "packs")))
    for (const Json& asset : objects(field(pack, "assets")))
      checkName(safeAttachmentName(stringAt(pack, "id") + u'-' + stringAt(asset, "id") + QStringLiteral(".png")));
  sink = userIsBlocked(stringAt(value, "user_id"), relationships);
  return 0;
}
