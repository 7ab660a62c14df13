#pragma once
// What the application state needs of the live broadcasting studio's
// publisher: stopping a broadcast when the account signs out.
#include <qcoro/qcorotask.h>

namespace kivora {

class LivePublisher {
 public:
  virtual ~LivePublisher() = default;
  // Ends the broadcast at the service (POST "/live/stop" while a stream is
  // active), then disconnects; raises the stop's failure after disconnecting.
  virtual QCoro::Task<void> shutdown() = 0;
  // Leaves the media room locally.
  virtual QCoro::Task<void> disconnect() = 0;
  // Keeps the broadcast's capture away from call audio while `on`.
  virtual void protectCallAudio(bool /*on*/) {}
  virtual void dispose() = 0;
};

}  // namespace kivora
