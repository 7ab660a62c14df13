/*
 * Judges update addresses, digests and server answers from the arguments alone, apart from the
 * platform word and the build's own two hosts. An address must pass the origin test and then the
 * tests on its decoded path. For transfers, a status becomes a failure kind, that kind decides
 * whether another try is made, and continuedLength checks that a partial answer fits the bytes
 * already held.
 */
#include "services/desktop/update_artifact_rules.h"

#include <QRegularExpression>

#include "model/build_settings.h"

namespace kivora {

namespace {

const QString kPackageEnding = QStringLiteral(".tar.gz");

// An origin from the build settings counts only as https on 443, or as plain
// http on a loopback host that names its port.
bool sameAllowedOrigin(const QUrl& address, const QString& originText) {
  const QUrl origin(originText, QUrl::StrictMode);
  if (!origin.isValid() || origin.host().isEmpty()) return false;
  const QString scheme = origin.scheme().toLower();
  if (address.scheme().toLower() != scheme) return false;
  if (address.host().toLower() != origin.host().toLower()) return false;
  if (scheme == QLatin1String("https")) return origin.port(443) == 443 && address.port(443) == 443;
  // Here port() has no default and gives -1 when none is named, so an http origin without an
  // explicit port never matches.
  if (scheme == QLatin1String("http"))
    return isLoopbackHost(origin.host()) && origin.port() > 0 && address.port() == origin.port();
  return false;
}

}  // namespace

QString updatePlatform() { return platformWord(); }

bool installerUrlAllowed(const QUrl& address, const QStringList& downloadHosts) {
  if (!address.isValid() || address.isRelative()) return false;
  if (!address.userInfo().isEmpty() || address.hasFragment()) return false;
  bool hostKnown = false;
  for (const QString& origin : downloadHosts) hostKnown = hostKnown || sameAllowedOrigin(address, origin);
  if (!hostKnown) return false;
  // Judge the decoded path: "%2e%2e" or "%2F" must not slip a parent folder
  // past the prefix check.
  const QString path = QUrl::fromPercentEncoding(address.path(QUrl::FullyEncoded).toUtf8());
  const QString prefix = QStringLiteral("/download/") + updatePlatform() + QLatin1Char('/');
  if (!path.startsWith(prefix)) return false;
  // The length test demands a name before the ending: a bare ".tar.gz" directly under the prefix
  // is refused.
  if (!path.toLower().endsWith(kPackageEnding) || path.size() <= prefix.size() + kPackageEnding.size()) return false;
  for (const QString& segment : path.split(QLatin1Char('/')))
    if (segment == QLatin1String(".") || segment == QLatin1String("..")) return false;
  for (QChar c : path)
    if (c.unicode() < 0x20 || c.unicode() == 0x7f || c == QLatin1Char('\\')) return false;
  return true;
}

bool installerUrlAllowed(const QUrl& address) {
  const BuildSettings& s = BuildSettings::current();
  return installerUrlAllowed(address, {s.updateHost, s.updateMirrorHost});
}

// Looks at the path's ending only; host, folder and segments are left to installerUrlAllowed.
QString updateArtifactExtension(const QUrl& address) {
  return address.path().toLower().endsWith(kPackageEnding) ? kPackageEnding : QString();
}

bool updateDigestWellFormed(const QString& digest) {
  static const QRegularExpression shape(QRegularExpression::anchoredPattern(QStringLiteral("[a-fA-F0-9]{64}")));
  return shape.match(digest).hasMatch();
}

// The result feeds updateFailureRetried: 503 gives "network" and is tried again, 404 gives "http"
// and is not.
QString updateStatusFailureKind(int status) {
  if (status == 416) return QStringLiteral("range");
  if (status == 408 || status == 429 || status >= 500) return QStringLiteral("network");
  return QStringLiteral("http");
}

bool updateFailureRetried(const QString& kind) {
  return kind == QLatin1String("network") || kind == QLatin1String("incomplete") || kind == QLatin1String("range");
}

// With 100 bytes held, "bytes 100-999/1000" and a content length of 900 return 1000, since 999 -
// 100 + 1 = 900. The range need not reach the end: "bytes 100-499/1000" with length 400 also
// returns 1000. An absent size or content length skips its own check.
std::optional<qint64> continuedLength(const QByteArray& contentRange, qint64 have, std::optional<qint64> size,
                                      std::optional<qint64> contentLength) {
  // Eighteen digits at most always fit a qint64, so the conversions below cannot overflow. An
  // unknown total, written "*", does not match and is refused.
  static const QRegularExpression shape(
      QRegularExpression::anchoredPattern(QStringLiteral("bytes (\\d{1,18})-(\\d{1,18})/(\\d{1,18})")));
  const QRegularExpressionMatch m = shape.match(QString::fromLatin1(contentRange));
  if (!m.hasMatch()) return std::nullopt;
  const qint64 first = m.captured(1).toLongLong();
  const qint64 last = m.captured(2).toLongLong();
  const qint64 complete = m.captured(3).toLongLong();
  if (first != have || last < have || last >= complete || complete > kUpdateSizeCap) return std::nullopt;
  if (size && complete != *size) return std::nullopt;
  if (contentLength && *contentLength != last - have + 1) return std::nullopt;
  return complete;
}

}  // namespace kivora
