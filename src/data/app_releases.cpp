/*
 * Downloads static JSON documents from the product site and turns them into one release record per
 * platform. load() starts the reads, waits for them, then hands each document to one of two
 * builders: fromManifest for a download manifest, fromStoreMetadata for the stores document. Both
 * builders pass store addresses through officialStoreUrl, so a listing that does not match the
 * build settings counts as no listing. A failed read ends as an empty object, which the builders
 * turn into a coming-soon record.
 */
#include "data/app_releases.h"

#include <QRegularExpression>
#include <QUrlQuery>
#include "data/json_body.h"
#include "data/plain_http.h"
#include "model/build_settings.h"

namespace kivora {

namespace {

bool textIs(const Json& manifest, std::string_view key, const char* literal) {
  return isText(field(manifest, key), literal);
}

}  // namespace

QString PublicAppRelease::versionLabel() const {
  if (version.isEmpty()) return QString();
  return build.isEmpty() ? version : version + QLatin1Char('+') + build;
}

QString officialStoreUrl(const QString& platform, const Json& value) {
  QString text = string(value).trimmed();
  if (text.isEmpty()) return QString();
  const QUrl url(text, QUrl::StrictMode);
  // port(443) gives 443 when the address names no port, so an absent port and ":443" both pass
  // while ":8443" is refused. An address with a user name before the host is refused too.
  if (!url.isValid() || url.scheme() != QLatin1String("https") || !url.userInfo().isEmpty() || url.port(443) != 443)
    return QString();
  const BuildSettings& settings = BuildSettings::current();
  const QString host = url.host().toLower();
  if (platform == QLatin1String("android")) {
    if (host != settings.playStoreHost.toLower() || url.path() != QLatin1String("/store/apps/details"))
      return QString();
    const QUrlQuery query(url);
    const QStringList ids = query.allQueryItemValues(QStringLiteral("id"), QUrl::FullyDecoded);
    // Exactly one id must be present: "?id=a&id=b" yields two values and is refused. Other query
    // parameters are allowed, and the id is compared with its letter case.
    if (ids.size() != 1 || ids.first() != settings.androidPackageId) return QString();
    return text;
  }
  if (platform == QLatin1String("ios")) {
    if (host != settings.appStoreHost.toLower()) return QString();
    // The listing id is escaped so it matches literally, and the end anchor stops longer ids. With
    // id 123, paths ending in "/id123" or "/id123/" pass and "/id1234" does not; whatever precedes
    // "/id" is free.
    const QRegularExpression tail(QStringLiteral("/id") + QRegularExpression::escape(settings.appStoreListingId) +
                                  QStringLiteral("/?$"));
    return tail.match(url.path()).hasMatch() ? text : QString();
  }
  return QString();
}

PublicAppRelease PublicAppRelease::fromManifest(const QString& platform, const Json& manifest, const QString& channel) {
  const bool ios = platform == QLatin1String("ios");
  // Android is tied to the store on every channel except "site", where a direct download is
  // enough.
  const bool storeOnly = platform == QLatin1String("android") && channel != QLatin1String("site");
  const std::string_view storeKey = ios ? "appstore_url" : "play_url";
  // The generic "store_url" steps in only when the platform's own key reads as null. A platform
  // key that holds a wrong address is not replaced by it.
  const Json& storeValue =
      field(manifest, storeKey).is_null() ? field(manifest, "store_url") : field(manifest, storeKey);
  const QString official = officialStoreUrl(platform, storeValue);
  const QString version = stringAt(manifest, "version");
  // Nothing is obtainable without a version. Store-bound releases also need an official listing;
  // the others need only a non-empty "url", which is tested for presence and not copied into the
  // release.
  const bool obtainable =
      !version.isEmpty() && ((storeOnly || ios) ? !official.isEmpty() : !stringAt(manifest, "url").isEmpty());
  PublicAppRelease release;
  release.platform = platform;
  // Tested before the test flags, so an internal test without a version still shows as coming
  // soon.
  if (!obtainable) {
    release.state = PublicReleaseState::comingSoon;
  } else if (isTrue(manifest, "test") || textIs(manifest, "status", "internal") ||
             textIs(manifest, "status", "internal_test")) {
    release.state = PublicReleaseState::internalTest;
  } else {
    release.state = PublicReleaseState::available;
  }
  if (obtainable) {
    release.version = version;
    release.build = stringAt(manifest, "build");
  }
  // Set in every state, even coming soon. For "windows" it stays empty, because officialStoreUrl
  // accepts no address for that platform.
  release.url = official;
  return release;
}

PublicAppRelease PublicAppRelease::fromStoreMetadata(const QString& platform, const Json& stores) {
  const bool ios = platform == QLatin1String("ios");
  const QString address = officialStoreUrl(platform, field(stores, ios ? "app_store_url" : "play_url"));
  // The stores document lists iOS as public unless it says otherwise, and
  // Android only when it says so.
  const bool isPublic = ios ? !isFalse(stores, "app_store_publico") : isTrue(stores, "play_publico");
  PublicAppRelease release;
  release.platform = platform;
  // Both conditions must hold. An empty stores document leaves iOS public by default, but without
  // an address it still ends as coming soon.
  release.state = isPublic && !address.isEmpty() ? PublicReleaseState::available : PublicReleaseState::comingSoon;
  if (isPublic) release.url = address;
  return release;
}

// Trailing slashes are all dropped because load() appends paths that begin with one. The clock is
// held by reference and must outlive the repository.
AppReleasesRepository::AppReleasesRepository(QString channel, QString siteBase, Clock& clock)
    : channel_(std::move(channel)),
      siteBase_(siteBase.isEmpty() ? BuildSettings::current().siteBase : siteBase),
      clock_(clock) {
  while (siteBase_.endsWith(QLatin1Char('/'))) siteBase_.chop(1);
}

// The client is borrowed, so it must stay alive until the returned task has finished.
QCoro::Task<std::optional<Json>> AppReleasesRepository::tryReadDocument(PlainHttp* http, QUrl url) {
  try {
    const HeaderList headers{{"Cache-Control", "no-cache, no-store"}, {"Pragma", "no-cache"}};
    const PlainResponse response = co_await http->get(std::move(url), kDocumentLimitMs, headers);
    if (response.status != 200) co_return std::nullopt;
    const std::optional<Json> decoded = parseJsonBody(response.body);
    if (!decoded) co_return std::nullopt;
    co_return object(*decoded);
  } catch (...) {
    co_return std::nullopt;
  }
}

QCoro::Task<Json> AppReleasesRepository::readDocument(PlainHttp* http, QUrl url) {
  // A document that cannot be read shows its release as coming soon.
  std::optional<Json> document = co_await tryReadDocument(http, std::move(url));
  co_return document ? std::move(*document) : Json::object();
}

QCoro::Task<QList<PublicAppRelease>> AppReleasesRepository::load() {
  // A client of its own for this load; closed with it, also on failure.
  PlainHttp http(clock_);
  const bool site = channel_ == QLatin1String("site");
  auto manifestUrl = [&](const char* platform) {
    return QUrl(siteBase_ + QStringLiteral("/download/") + QLatin1String(platform) + QStringLiteral("/manifest.json"));
  };
  // QCoro tasks start running when they are created, so the requests overlap and the waits below
  // do not add up. Each one uses the local client, so all must be awaited before it is closed.
  QCoro::Task<Json> storesCall = readDocument(&http, QUrl(siteBase_ + QStringLiteral("/app/lojas.json")));
  QCoro::Task<Json> windowsCall = readDocument(&http, manifestUrl("windows"));
  std::optional<QCoro::Task<Json>> androidCall;
  if (site) androidCall.emplace(readDocument(&http, manifestUrl("android")));
  const Json stores = co_await std::move(storesCall);
  const Json windows = co_await std::move(windowsCall);
  Json android = Json::object();
  if (androidCall) android = co_await std::move(*androidCall);
  http.close();
  QList<PublicAppRelease> out;
  out.append(PublicAppRelease::fromManifest(QStringLiteral("windows"), windows, channel_));
  out.append(site ? PublicAppRelease::fromManifest(QStringLiteral("android"), android, channel_)
                  : PublicAppRelease::fromStoreMetadata(QStringLiteral("android"), stores));
  out.append(PublicAppRelease::fromStoreMetadata(QStringLiteral("ios"), stores));
  co_return out;
}

}  // namespace kivora
