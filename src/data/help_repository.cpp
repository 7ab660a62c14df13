/*
 * Serves help articles from the service, with a JSON resource compiled into the program as the
 * fallback. articles() and article() ask HttpApi first and turn to bundled() when that fails, and
 * articles() does so for an empty list too. Both sources pass through allowed(), so the channel
 * rules hold wherever an article came from. The decoded resource is kept in a cache shared by
 * every instance in the process.
 */
#include "data/help_repository.h"

#include <QFile>
#include <QHash>
#include <QRegularExpression>
#include <QSet>
#include "data/api_error.h"
#include "data/http_api.h"
#include "data/json_body.h"
#include "model/api_path.h"
#include "model/build_settings.h"
#include "model/format_error.h"

// Outside the namespace: the resource initialiser is a global symbol.
static void initDataResources() { Q_INIT_RESOURCE(kivora_data); }

namespace kivora {

namespace {

// Decoded once per process and path; the read is synchronous, so callers
// that overlap cannot start a second one.
const Json& shippedDocument(const QString& path) {
  // Only a successful decode is stored, so after a failed read the next call tries the file again.
  static QHash<QString, Json> loaded;
  auto it = loaded.constFind(path);
  if (it != loaded.constEnd()) return *it;
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) throw FormatError("Help articles asset unreadable");
  const std::optional<Json> decoded = parseJsonBody(file.readAll());
  // The root must be an object because bundled() looks the language up as a key in it.
  if (!decoded || !decoded->is_object()) throw FormatError("Help articles asset unreadable");
  // The reference points into the hash, and inserting another path may move its entries. Callers
  // must be done with it before they suspend, as bundled() is.
  return *loaded.insert(path, *decoded);
}

// Articles about payments, the Windows installer and the beginner's guide
// describe the site's own distribution only.
const QSet<QString>& siteOnlySlugs() {
  static const QSet<QString> slugs{QStringLiteral("pix"),
                                   QStringLiteral("card"),
                                   QStringLiteral("gifts"),
                                   QStringLiteral("receipts"),
                                   QStringLiteral("install-windows"),
                                   QStringLiteral("update-problems"),
                                   QStringLiteral("beginner-guide")};
  return slugs;
}

QueryMap languageQuery(const QString& language) { return {{QStringLiteral("lang"), language}}; }

}  // namespace

HelpRepository::HelpRepository(HttpApi& api, QString channel, QString assetPath)
    : api_(api),
      channel_(std::move(channel)),
      assetPath_(std::move(assetPath)),
      storePaymentsCategory_(BuildSettings::current().storePaymentsCategory) {
  // Runs once per process, at the first construction. Without it a ":/" path in a statically
  // linked resource could not be opened. The comma expression gives the void call a value to
  // initialise the static from.
  static const bool registered = (initDataResources(), true);
  Q_UNUSED(registered);
}

bool HelpRepository::allowed(const Json& article) const {
  if (channel_ == QLatin1String("site")) return true;
  if (stringAt(article, "category") == storePaymentsCategory_) return false;
  const QString slug = stringAt(article, "slug");
  if (siteOnlySlugs().contains(slug)) return false;
  const bool appStore = channel_ == QLatin1String("appstore");
  if (appStore && (slug == QLatin1String("screen-share-golive") || slug == QLatin1String("screen-problems")))
    return false;
  // The spaces keep the last word of one part from joining the first of the next, which would
  // defeat the word boundaries below.
  const QString text = stringAt(article, "title") + QLatin1Char(' ') + stringAt(article, "summary") + QLatin1Char(' ') +
                       stringAt(article, "body_md");
  // Whole words only: "Pix" hides an article, "pixel" does not. Android and Google Play count on
  // the "appstore" channel alone.
  static const QRegularExpression storeWords(QStringLiteral("\\b(pix|stripe|apk|android)\\b|google\\s+play"),
                                             QRegularExpression::CaseInsensitiveOption);
  static const QRegularExpression otherWords(QStringLiteral("\\b(pix|stripe|apk)\\b"),
                                             QRegularExpression::CaseInsensitiveOption);
  return !(appStore ? storeWords : otherWords).match(text).hasMatch();
}

QCoro::Task<std::vector<Json>> HelpRepository::bundled(QString language) {
  const Json& document = shippedDocument(assetPath_);
  const Json& entry = field(document, language.toStdString());
  std::vector<Json> out;
  // English stands in only for a language with no entry. A language whose articles are all
  // filtered out gives an empty list.
  for (Json& article : objects(entry.is_null() ? field(document, "en") : entry))
    if (allowed(article)) out.push_back(std::move(article));
  co_return out;
}

QCoro::Task<std::vector<Json>> HelpRepository::articles(QString language) {
  std::vector<Json> served;
  try {
    const QueryMap query = languageQuery(language);
    served =
        objects(co_await api_.request(QStringLiteral("GET"), QStringLiteral("/help/articles"), std::nullopt, query));
  } catch (...) {
    served.clear();
  }
  // Tested before the filter: if the service sends three articles and allowed() refuses all three,
  // the result is empty and not the shipped list.
  if (served.empty()) co_return co_await bundled(language);
  std::vector<Json> out;
  for (Json& article : served)
    if (allowed(article)) out.push_back(std::move(article));
  co_return out;
}

QCoro::Task<Json> HelpRepository::article(QString slug, QString language) {
  // Kept for later because C++ allows no co_await inside a handler, and the shipped list has to be
  // awaited.
  std::exception_ptr failure;
  try {
    const QueryMap query = languageQuery(language);
    const QString path = apiPath({QStringLiteral("help"), QStringLiteral("articles"), slug});
    Json found = object(co_await api_.request(QStringLiteral("GET"), path, std::nullopt, query));
    if (allowed(found)) co_return found;
    // Caught just below like a service failure, so a refused article also goes through the shipped
    // lookup before this error reaches the caller.
    throw ApiError(QStringLiteral("not_found"), QStringLiteral("Help article unavailable in this channel."), 404);
  } catch (...) {
    failure = std::current_exception();
  }
  std::vector<Json> shipped;
  try {
    shipped = co_await bundled(language);
  } catch (...) {
    // Without the shipped list the service's failure is the answer.
  }
  for (Json& article : shipped)
    if (stringAt(article, "slug") == slug) co_return std::move(article);
  std::rethrow_exception(failure);
}

}  // namespace kivora
