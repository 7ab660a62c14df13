#pragma once
// Standard reference resolution: "/x" keeps the base's scheme and host, a
// bare name replaces the last segment of the base's path, "../" climbs, and
// an absolute address stays as it is.
#include <QString>
#include <QUrl>

namespace kivora {

// An invalid QUrl when the reference is no valid URI reference.
QUrl resolveReference(const QUrl& base, const QString& reference);

}  // namespace kivora
