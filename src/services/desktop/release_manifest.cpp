/*
 * Turns the body of a release manifest into a checked ReleaseManifest in two stages, and decides
 * whether the release it names is newer than the running client. decodeReleaseManifest comes
 * first: it keeps the whole JSON object in `raw`, and readInstallerMetadata reads the address,
 * digest and mirrors from there. Both report a bad field as a ManifestRefusal value. The version
 * comparison needs only text and a build number, so it can run between the stages, before any
 * address has been judged.
 */
#include "services/desktop/release_manifest.h"

#include <QRegularExpression>
#include <algorithm>
#include <limits>

#include "model/build_settings.h"
#include "services/desktop/update_artifact_rules.h"

namespace kivora {

namespace {

// "0.3.88+101" gives 0, 3, 88. The build is cut off first; otherwise the last part would be
// "88+101", which is no number and would count 0.
QList<qint64> versionParts(const QString& version) {
  QString text = version;
  const qsizetype plus = text.indexOf(QLatin1Char('+'));
  if (plus >= 0) text.truncate(plus);
  QList<qint64> parts;
  for (const QString& part : text.split(QLatin1Char('.'))) {
    bool ok = false;
    const qint64 n = part.toLongLong(&ok);
    parts.append(ok ? n : 0);
  }
  return parts;
}

// A JSON integer proper: 12 and "12" differ, and so do 12 and 12.0.
std::optional<qint64> jsonInteger(const Json& value) {
  if (value.is_number_integer()) return value.get<qint64>();
  if (value.is_number_unsigned()) {
    const auto n = value.get<quint64>();
    if (n <= static_cast<quint64>(std::numeric_limits<qint64>::max())) return static_cast<qint64>(n);
  }
  return std::nullopt;
}

const QString kDecode = QStringLiteral("manifest_decode");
const QString kMetadata = QStringLiteral("installer_metadata");

}  // namespace

// The shorter list is padded with zeros, so "1.2" equals "1.2.0". The first differing part
// decides: "0.4.0" beats "0.3.88" because 4 > 3, and 88 is not looked at.
int compareVersions(const QString& version, const QString& running) {
  const QList<qint64> a = versionParts(version);
  const QList<qint64> b = versionParts(running);
  for (qsizetype i = 0; i < std::max(a.size(), b.size()); ++i) {
    const qint64 x = i < a.size() ? a[i] : 0;
    const qint64 y = i < b.size() ? b[i] : 0;
    if (x != y) return x < y ? -1 : 1;
  }
  return 0;
}

int compareVersions(const QString& version) { return compareVersions(version, clientVersion()); }

bool isNewerRelease(const QString& version, qint64 build, const QString& running) {
  const int order = compareVersions(version, running);
  if (order != 0) return order > 0;
  const qsizetype plus = running.indexOf(QLatin1Char('+'));
  const QString runningVersion = plus >= 0 ? running.left(plus) : running;
  // A running version without "+" counts as build 0, so a manifest with the same version text and
  // any positive build is newer.
  const qint64 runningBuild = plus >= 0 ? running.mid(plus + 1).toLongLong() : 0;
  // The text must match as well: "0.3.088" compares equal to "0.3.88" by its numbers, yet is not
  // offered, however high its build.
  return version == runningVersion && build > runningBuild;
}

std::variant<ReleaseManifest, ManifestRefusal> decodeReleaseManifest(const QByteArray& body) {
  static const QRegularExpression versionShape(
      QRegularExpression::anchoredPattern(QStringLiteral("\\d+\\.\\d+\\.\\d+")));
  const Json decoded = parseJson(body);
  if (decoded.is_discarded() || !decoded.is_object())
    return ManifestRefusal{kDecode, QStringLiteral("manifest fields")};
  ReleaseManifest m;
  // Kept whole because readInstallerMetadata works from it; the fields it fills stay empty until
  // then.
  m.raw = decoded;
  const Json& version = field(decoded, "version");
  if (!version.is_string()) return ManifestRefusal{kDecode, QStringLiteral("manifest fields")};
  m.version = QString::fromStdString(version.get<std::string>());
  if (!versionShape.match(m.version).hasMatch()) return ManifestRefusal{kDecode, QStringLiteral("manifest fields")};
  const std::optional<qint64> build = jsonInteger(field(decoded, "build"));
  if (!build || *build <= 0) return ManifestRefusal{kDecode, QStringLiteral("manifest fields")};
  m.build = *build;
  // The presence of "size" decides, not its value: with "size" null and "bytes" 12, "bytes" is
  // ignored and the size stays unannounced.
  const Json& size = decoded.contains("size") ? field(decoded, "size") : field(decoded, "bytes");
  if (!size.is_null()) {
    const std::optional<qint64> n = jsonInteger(size);
    if (!n || *n <= 0) return ManifestRefusal{kDecode, QStringLiteral("artifact size")};
    m.size = *n;
  }
  return m;
}

// Needs a manifest whose `raw` is already filled. A "url" that is not a string becomes an empty
// QUrl, which installerUrlAllowed refuses, so it needs no check of its own.
std::optional<ManifestRefusal> readInstallerMetadata(ReleaseManifest& m, const QStringList& downloadHosts) {
  const Json& url = field(m.raw, "url");
  const QUrl address =
      url.is_string() ? QUrl(QString::fromStdString(url.get<std::string>()), QUrl::StrictMode) : QUrl();
  if (!installerUrlAllowed(address, downloadHosts)) return ManifestRefusal{kMetadata, QStringLiteral("installer URL")};
  const Json& digest = field(m.raw, "sha256");
  const QString sha = digest.is_string() ? QString::fromStdString(digest.get<std::string>()) : QString();
  if (!updateDigestWellFormed(sha)) return ManifestRefusal{kMetadata, QStringLiteral("digest")};
  QList<QUrl> sources{address};
  const Json& mirrors = field(m.raw, "mirrors");
  if (!mirrors.is_null()) {
    // With at most four mirrors, `sources` holds no more than five addresses. One bad mirror
    // refuses the whole manifest; it is not skipped.
    if (!mirrors.is_array() || mirrors.size() > 4) return ManifestRefusal{kMetadata, QStringLiteral("mirrors")};
    for (const Json& mirror : mirrors) {
      if (!mirror.is_string()) return ManifestRefusal{kMetadata, QStringLiteral("mirror URL")};
      const QUrl source(QString::fromStdString(mirror.get<std::string>()), QUrl::StrictMode);
      if (!installerUrlAllowed(source, downloadHosts)) return ManifestRefusal{kMetadata, QStringLiteral("mirror URL")};
      if (!sources.contains(source)) sources.append(source);
    }
  }
  // Assigned only once every check has passed, so a refusal leaves the manifest's digest and
  // sources as they were.
  m.sha256 = sha;
  m.sources = sources;
  return std::nullopt;
}

}  // namespace kivora
