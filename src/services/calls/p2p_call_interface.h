#pragma once
// What the application state needs of the peer-to-peer call engine.
#include <QObject>
#include <QString>
#include <optional>

#include "model/json.h"
#include <qcoro/qcorotask.h>

namespace kivora {

class P2PCall : public QObject {
  Q_OBJECT
 public:
  using QObject::QObject;
  ~P2PCall() override = default;

  // The "id" of the engine's call; empty when none runs.
  virtual QString id() const = 0;
  // Whether the running call's microphone is muted.
  virtual bool microphoneMuted() const { return false; }
  // Completes when the session ended; repeated calls share it.
  virtual QCoro::Task<void> close() = 0;
  // Restarts every peer's negotiation with fresh ICE servers.
  virtual QCoro::Task<void> reconnect() = 0;
  // The current call record changed (participants joined or left).
  virtual QCoro::Task<void> update(Json /*call*/) { co_return; }
  // A signalling message of the running call.
  virtual QCoro::Task<void> handleSignal(Json /*signal*/) { co_return; }
  // A peer moved its media to another of its devices.
  virtual QCoro::Task<void> peerTransferred(QString /*userId*/, std::optional<QString> /*fromOwnershipId*/,
                                            std::optional<QString> /*mediaOwnershipId*/) {
    co_return;
  }
  virtual void dispose() = 0;

 Q_SIGNALS:
  void notified();
};

class StandbyP2PCall final : public P2PCall {
 public:
  using P2PCall::P2PCall;
  QString id() const override { return {}; }
  QCoro::Task<void> close() override { co_return; }
  QCoro::Task<void> reconnect() override { co_return; }
  void dispose() override {}
};

}  // namespace kivora
