#pragma once
// What the application state needs of the live broadcasting studio's
// publisher: stopping a broadcast when the account signs out, and keeping
// call audio out of a broadcast.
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
  // Mutes the captured screen audio of a running broadcast while the user
  // is in a call or voice channel; run on every change of the state.
  virtual void protectCallAudio() {}
  virtual void dispose() = 0;
};

class StandbyLivePublisher final : public LivePublisher {
 public:
  QCoro::Task<void> shutdown() override { co_return; }
  QCoro::Task<void> disconnect() override { co_return; }
  void dispose() override {}
};

}  // namespace kivora
