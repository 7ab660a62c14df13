#pragma once
// Push registration. On the desktop build nothing is registered and nothing
// is sent; detach and synchronize only keep their ordering promises.
#include <QString>
#include <qcoro/qcorotask.h>

namespace kivora {

class HttpApi;

class MobilePush {
 public:
  explicit MobilePush(HttpApi* api) : api_(api) {}
  // Drops the token and clears the stored state; `server` has no effect on
  // the desktop.
  QCoro::Task<void> detach(bool server);
  // Waits for a pending detach; registers nothing on the desktop.
  QCoro::Task<void> synchronize(QString userId);
  qint64 generation() const { return generation_; }

 private:
  [[maybe_unused]] HttpApi* api_;  // registers through the service on mobile builds only
  qint64 generation_ = 0;
};

}  // namespace kivora
