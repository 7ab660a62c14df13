#pragma once
// Hands a link to the system's share sheet. This desktop build has no
// share sheet of its own (the runner answers "share_unavailable"), so the
// answer is false and callers fall back to the clipboard; an empty link or
// one too long to share is refused.
#include <QRectF>
#include <QString>
#include <optional>
#include <qcoro/qcorotask.h>

namespace kivora {

inline constexpr int kShareLinkMaxLength = 2048;

// True when the system took the link; throws std::invalid_argument for an
// empty link or one longer than kShareLinkMaxLength.
QCoro::Task<bool> shareLink(QString link, std::optional<QRectF> anchor, QString title);

}  // namespace kivora
