#pragma once
// The published releases of the client, read from the product site's static
// documents: the download manifests and the stores document. Only the
// product's own store listings count as official addresses.
#include <QList>
#include <QString>
#include <QUrl>
#include <optional>
#include <qcoro/qcorotask.h>
#include "model/async/clock.h"
#include "model/json.h"

namespace kivora {

class PlainHttp;

enum class PublicReleaseState { available, comingSoon, internalTest };

struct PublicAppRelease {
  QString platform;  // "windows", "android" or "ios"
  QString version;
  QString build;
  QString url;  // the official store listing, or empty
  PublicReleaseState state = PublicReleaseState::comingSoon;

  // The version, with "+" and the build when there is one; empty without a
  // version.
  QString versionLabel() const;

  static PublicAppRelease fromManifest(const QString& platform, const Json& manifest, const QString& channel);
  static PublicAppRelease fromStoreMetadata(const QString& platform, const Json& stores);
};

// The trimmed address when value is an official store listing of the
// product for platform ("android" or "ios"), else the empty text.
QString officialStoreUrl(const QString& platform, const Json& value);

class AppReleasesRepository {
 public:
  static constexpr qint64 kDocumentLimitMs = 6000;

  // siteBase: the product site's address, no trailing slash.
  explicit AppReleasesRepository(QString channel, QString siteBase = QString(), Clock& clock = Clock::system());

  // Windows, Android and iOS, in this order; never fails (an unreadable
  // document reads as empty, so the release is then coming soon).
  QCoro::Task<QList<PublicAppRelease>> load();

  // One static document of the site, fetched past every cache within
  // kDocumentLimitMs: the decoded map on status 200, else an empty map.
  static QCoro::Task<Json> readDocument(PlainHttp* http, QUrl url);
  // The same read, telling a failure (none) apart from an empty document.
  static QCoro::Task<std::optional<Json>> tryReadDocument(PlainHttp* http, QUrl url);

 private:
  QString channel_;
  QString siteBase_;
  Clock& clock_;
};

}  // namespace kivora
