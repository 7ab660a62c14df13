// Fuzz target for the composer's GIF and sticker library: the bytes are read
// as a catalog answer of the service (parsed as the HTTP client parses a
// reply, with its depth limit), its items taken as the library panel takes
// them, and each item's media addresses and image type decided as the panel
// decides them before it shows or sends one. The image type may refuse only
// as it says (LibraryImageRefused); any other exception, a crash, or an
// accepted address off the library's folder on the API host is a finding.
#include <cstddef>
#include <cstdint>
#include <optional>

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QUrl>

#include "data/json_body.h"
#include "fuzz_check.h"
#include "model/json.h"
#include "ui/composer/library_rules.h"

using namespace kivora;

namespace {

volatile size_t sink;

const QString& apiBase() {
  static const QString base = QStringLiteral("https://api.kivora.test/api/v1");
  return base;
}

const QStringList& siteOrigins() {
  static const QStringList origins{QStringLiteral("https://kivora.test"), QStringLiteral("https://www.kivora.test")};
  return origins;
}

void checkAccepted(const QString& url, const QString& accepted) {
  if (accepted.isEmpty()) return;
  if (accepted.startsWith(QLatin1String("asset:"))) {
    KIVORA_FUZZ_FAIL_IF(accepted != url);
    return;
  }
  const QUrl target(accepted, QUrl::StrictMode);
  KIVORA_FUZZ_FAIL_IF(!target.isValid());
  KIVORA_FUZZ_FAIL_IF(target.scheme() != QLatin1String("https") ||
                      target.authority() != QLatin1String("api.kivora.test"));
  KIVORA_FUZZ_FAIL_IF(!target.path().startsWith(QLatin1String("/api/v1/media-lib/")));
}

void readItem(const Json& item) {
  for (const char* key : {"url", "poster_url"}) {
    const QString url = stringAt(item, key);
    checkAccepted(url, composerMediaUrl(apiBase(), url));
    checkAccepted(url, composerMediaUrl(apiBase(), url, siteOrigins()));
  }
  try {
    const ComposerImageType type = composerImageType(item);
    const QString kind = stringAt(item, "kind");
    KIVORA_FUZZ_FAIL_IF(kind != QLatin1String("gif") && kind != QLatin1String("sticker"));
    const QStringList extensions{QStringLiteral("png"), QStringLiteral("jpg"), QStringLiteral("gif"),
                                 QStringLiteral("webp")};
    KIVORA_FUZZ_FAIL_IF(!type.fileName.startsWith(kind + QLatin1Char('.')) ||
                        !extensions.contains(type.fileName.mid(kind.size() + 1)));
    KIVORA_FUZZ_FAIL_IF(!type.mime.startsWith(QLatin1String("image/")));
  } catch (const LibraryImageRefused&) {
  }
  sink = stringAt(item, "name").size() + stringAt(item, "attribution").size() + isTrue(item, "favorite");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
  const std::optional<Json> reply = parseJsonBody(bytes);
  if (!reply) {
    // The addresses alone, as a line of text.
    const QString url = QString::fromUtf8(bytes);
    checkAccepted(url, composerMediaUrl(apiBase(), url, siteOrigins()));
    return 0;
  }
  std::vector<Json> items;
  for (const Json& item : field(*reply, "items")) {
    if (!item.is_object()) continue;
    items.push_back(item);
  }
  for (const Json& item : items) readItem(item);
  // The categories and the server emoji found by a search.
  for (const Json& category : objects(field(*reply, "categories"))) sink = stringAt(category, "name").size();
  sink = serverEmojiFor(items, stringAt(*reply, "q")).size() + quickEmojiFor(stringAt(*reply, "q")).size();
  return 0;
}
