#pragma once
// The release manifest the product site publishes for this platform: which
// version is offered, where its package lies and what its digest must be.
#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QtGlobal>
#include <optional>
#include <variant>

#include "model/json.h"

namespace kivora {

// The manifest's own limit; a larger answer is refused before decoding.
inline constexpr qint64 kReleaseManifestCap = 131'072;

// -1, 0 or 1 as `version` is older than, equal to or newer than `running`
// (the part after "+" dropped, parts read as integers, a part that is not a
// number counting 0, a missing part 0).
int compareVersions(const QString& version, const QString& running);
int compareVersions(const QString& version);

// Newer by version, or the same version text with a higher build than the
// running client's ("0.3.88+101").
bool isNewerRelease(const QString& version, qint64 build, const QString& running);

struct ReleaseManifest {
  Json raw;
  QString version;
  qint64 build = 0;
  // The package's exact length, when announced.
  std::optional<qint64> size;
  QString sha256;
  // The package address first, then each distinct mirror.
  QList<QUrl> sources;

  // "version+build": names the package file and the attempt and pause marks.
  QString label() const { return version + QLatin1Char('+') + QString::number(build); }
};

// Why a manifest was refused: the step it failed in and the format error's
// wording for the failure log.
struct ManifestRefusal {
  QString step;
  QString reason;
  bool operator==(const ManifestRefusal&) const = default;
};

// Decodes the body and checks "version", "build" and "size" (else "bytes").
std::variant<ReleaseManifest, ManifestRefusal> decodeReleaseManifest(const QByteArray& body);

// Checks "url", "sha256" and "mirrors" against the download hosts and fills
// the sources; a refusal names the step "installer_metadata".
std::optional<ManifestRefusal> readInstallerMetadata(ReleaseManifest& manifest, const QStringList& downloadHosts);

}  // namespace kivora
