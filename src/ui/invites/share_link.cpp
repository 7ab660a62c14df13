/*
 * Refuses blank and overlong links, else answers false; being a coroutine, it delivers its
 * exceptions when the task is awaited.
 */
#include "ui/invites/share_link.h"

#include <stdexcept>

namespace kivora {

QCoro::Task<bool> shareLink(QString link, std::optional<QRectF> anchor, QString title) {
  Q_UNUSED(anchor);
  Q_UNUSED(title);
  if (link.trimmed().isEmpty()) throw std::invalid_argument("empty link");
  if (link.size() > kShareLinkMaxLength) throw std::invalid_argument("link too long");
  co_return false;
}

}  // namespace kivora
