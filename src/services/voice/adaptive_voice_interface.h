#pragma once
// What the application state needs of the voice facade: it joins a
// media-server room or a peer-to-peer session as the service decides. The
// engines themselves come with the voice subsystem; the state only holds the
// facade, listens to it and leaves it.
#include <QObject>
#include <vector>
#include <qcoro/qcorotask.h>

#include "model/json.h"

namespace kivora {

class AdaptiveVoice : public QObject {
  Q_OBJECT
 public:
  using QObject::QObject;
  ~AdaptiveVoice() override = default;

  // A voice session is joined and its room (or peer session) is connected.
  virtual bool connected() const = 0;
  virtual QCoro::Task<void> configure(Json options) = 0;
  virtual QCoro::Task<void> deafen(bool on) = 0;
  virtual QCoro::Task<void> microphone(bool on) = 0;
  // Ends the session: silences, forgets the channel and closes the engines.
  virtual QCoro::Task<void> leave() = 0;
  // Asks a running peer-to-peer session to reconnect its peers.
  virtual QCoro::Task<void> reconnect() = 0;
  // The voice states of the joined channel, whenever they change.
  virtual void presence(std::vector<Json> /*states*/) {}
  // Peer signalling, transport changes and a peer's move to another device
  // for a peer-to-peer voice room; each acts only for the joined channel.
  virtual QCoro::Task<void> signal(Json /*payload*/) { co_return; }
  virtual QCoro::Task<void> transport(Json /*payload*/) { co_return; }
  virtual QCoro::Task<void> peerTransferred(Json /*payload*/) { co_return; }
  virtual void dispose() = 0;

 Q_SIGNALS:
  void notified();
};

// The facade until a voice engine is built in: never connected, every
// operation completes at once.
class StandbyVoice final : public AdaptiveVoice {
 public:
  using AdaptiveVoice::AdaptiveVoice;
  bool connected() const override { return false; }
  QCoro::Task<void> configure(Json) override { co_return; }
  QCoro::Task<void> deafen(bool) override { co_return; }
  QCoro::Task<void> microphone(bool) override { co_return; }
  QCoro::Task<void> leave() override { co_return; }
  QCoro::Task<void> reconnect() override { co_return; }
  void dispose() override {}
};

}  // namespace kivora
