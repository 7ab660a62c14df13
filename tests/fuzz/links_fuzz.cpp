// Fuzz target for the link parsers: whatever text is pasted, clicked,
// scanned from a QR code or handed over by another instance. Any crash is a
// finding, and so is a parsed link that does not come back unchanged from
// the address written for it (message, live, clip and profile links), an
// invite code the code rule refuses, more than three previews or one twice, or a component that does not decode
// back to itself.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include <QByteArray>
#include <QSet>
#include <QString>
#include <QUrl>

#include "fuzz_check.h"
#include "model/links/invite_code.h"
#include "model/links/kivora_qr_action.h"
#include "model/links/link_preview_urls.h"
#include "model/links/live_links.h"
#include "model/links/message_links.h"
#include "model/links/profile_links.h"
#include "model/links/uri_parts.h"

using namespace kivora;

namespace {

volatile size_t sink;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const QString text =
      QString::fromUtf8(QByteArray(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size)));
  size_t s = 0;

  if (const auto message = parseMessageLink(text)) {
    KIVORA_FUZZ_FAIL_IF(parseMessageLink(messageLink(message->channelId, message->messageId)) != message);
  }
  if (const auto live = parseLiveLink(text)) {
    const QString again = live->kind == QLatin1String("live") ? livePublicUrl(live->target) : clipPublicUrl(live->target);
    KIVORA_FUZZ_FAIL_IF(parseLiveLink(again) != live);
  }
  if (const auto username = profileUsernameFromLink(text)) {
    KIVORA_FUZZ_FAIL_IF(profileUsernameFromLink(profileUrl(*username)) != username);
  }
  const QString invite = parseInviteCode(text);
  KIVORA_FUZZ_FAIL_IF(!invite.isEmpty() && !isInviteCode(invite));
  if (const auto action = KivoraQrAction::parse(text)) s += action->id.size() + action->key.has_value();
  const QStringList previews = messagePreviewUrls(text);
  KIVORA_FUZZ_FAIL_IF(previews.size() > 3 || previews.size() != static_cast<qsizetype>(QSet<QString>(previews.begin(), previews.end()).size()));
  if (const auto uri = UriParts::parse(text)) s += uri->segments.size() + uri->query.size() + uri->distinctQueryNames();
  s += liveThumbnailUrl(text, 3).size() + houseLinkHost(text);

  const QString encoded = encodeUriComponent(text);
  KIVORA_FUZZ_FAIL_IF(QUrl::fromPercentEncoding(encoded.toUtf8()) != text);
  sink = s;
  return 0;
}
