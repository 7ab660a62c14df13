#pragma once
// The peer-to-peer call engine of the tests: runs the call id the test sets,
// records every operation as "operation:argument" in call order, and fails
// its updates or its reconnect when told to.
#include <QStringList>
#include <stdexcept>

#include "model/json.h"
#include "services/calls/p2p_call_interface.h"

namespace kivora::test {

class FakeCallEngine final : public P2PCall {
 public:
  QString id() const override { return runningId; }
  bool microphoneMuted() const override { return muted; }
  QCoro::Task<void> close() override {
    calls << QStringLiteral("close");
    runningId.clear();
    co_return;
  }
  QCoro::Task<void> reconnect() override {
    calls << QStringLiteral("reconnect");
    if (failReconnect) throw std::runtime_error("peers gone");
    co_return;
  }
  void dispose() override {}
  QCoro::Task<void> begin(Json call, Json, bool muted, Json, QString, bool video) override {
    calls << QStringLiteral("begin:") + stringAt(call, "id") + (muted ? QStringLiteral(":muted") : QString()) +
                 (video ? QStringLiteral(":video") : QString());
    runningId = stringAt(call, "id");
    co_return;
  }
  QCoro::Task<void> joined(QStringList peers) override {
    calls << QStringLiteral("joined:") + peers.join(QLatin1Char(','));
    co_return;
  }
  QCoro::Task<void> deafen(bool on) override {
    calls << (on ? QStringLiteral("deafen:on") : QStringLiteral("deafen:off"));
    co_return;
  }
  QCoro::Task<void> microphone(bool on) override {
    calls << (on ? QStringLiteral("microphone:on") : QStringLiteral("microphone:off"));
    co_return;
  }
  QCoro::Task<void> volume(QString userId, double v) override {
    calls << QStringLiteral("volume:%1=%2").arg(userId).arg(v);
    co_return;
  }
  QCoro::Task<void> update(Json call) override {
    calls << QStringLiteral("update:") + stringAt(call, "id");
    if (failUpdates) throw std::runtime_error("engine gone");
    co_return;
  }
  QCoro::Task<void> handleSignal(Json signal) override {
    calls << QStringLiteral("signal:") + stringAt(signal, "call_id");
    co_return;
  }
  QCoro::Task<void> peerTransferred(QString userId, std::optional<QString> from,
                                    std::optional<QString> media) override {
    calls << QStringLiteral("peerTransferred:") + userId + QLatin1Char('/') + from.value_or(QStringLiteral("-")) +
                 QLatin1Char('/') + media.value_or(QStringLiteral("-"));
    co_return;
  }

  QString runningId;
  bool failUpdates = false;
  bool failReconnect = false;
  bool muted = false;
  QStringList calls;
};

}  // namespace kivora::test
