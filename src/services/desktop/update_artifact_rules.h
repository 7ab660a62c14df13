#pragma once
// Which addresses may serve a client update, what the artifact is, and how the
// answers of a download server are judged. Pure functions, so the rules can be
// read and tested apart from the transfer that applies them.
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QtGlobal>
#include <optional>

namespace kivora {

// The largest artifact the client accepts.
inline constexpr qint64 kUpdateSizeCap = 1'073'741'824;

// The platform word of the update paths: "/download/" + this + "/".
QString updatePlatform();

// True only for an address on one of `downloadHosts` ("scheme://host[:port]")
// under "/download/<platform>/", naming a ".tar.gz" package, with no user
// information, no fragment and no "." or ".." segment even once decoded. An
// origin counts only as https on port 443, or plain http on a loopback host
// with its port (the development service).
bool installerUrlAllowed(const QUrl& address, const QStringList& downloadHosts);
// The same against the build's two download hosts.
bool installerUrlAllowed(const QUrl& address);

// The file ending of the artifact the address names: ".tar.gz", or empty for
// an address that names no package.
QString updateArtifactExtension(const QUrl& address);

// 64 hexadecimal digits, either case.
bool updateDigestWellFormed(const QString& digest);

// How a failed answer is classified: "range" (416), "network" (408, 429,
// 500 and above) or "http" (any other status but 200 and 206).
QString updateStatusFailureKind(int status);
// Whether a transfer failure of this kind is tried again on the next source.
bool updateFailureRetried(const QString& kind);

// The complete length a 206 answer declares, when its "content-range"
// continues a partial file of `have` bytes, fits the cap and the announced
// size, and agrees with a declared content length; none otherwise.
std::optional<qint64> continuedLength(const QByteArray& contentRange, qint64 have, std::optional<qint64> size,
                                      std::optional<qint64> contentLength);

}  // namespace kivora
