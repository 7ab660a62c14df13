#pragma once
// The voice facade of the tests: connected when the test says, and every
// operation recorded as "operation" or "operation:argument", in call order.
#include <QStringList>
#include <optional>
#include <stdexcept>
#include <vector>

#include "model/json.h"
#include "services/voice/adaptive_voice_interface.h"

namespace kivora::test {

class FakeVoice final : public AdaptiveVoice {
 public:
  bool connected() const override { return isConnected; }
  QCoro::Task<void> configure(Json options) override {
    calls << QStringLiteral("configure");
    configured.push_back(std::move(options));
    co_return;
  }
  // Records "join:<channel id>:muted" or ":open"; fails when told to, and a
  // join the test holds waits until it is released.
  QCoro::Task<void> join(Json reply, bool muted) override {
    calls << QStringLiteral("join:") + stringAt(reply, "channel_id") +
                 (muted ? QStringLiteral(":muted") : QStringLiteral(":open"));
    joins.push_back(reply);
    if (failJoin) throw std::runtime_error("room refused");
    isConnected = connectOnJoin;
    co_return;
  }
  void silence() override { calls << QStringLiteral("silence"); }
  std::vector<VoicePerson> participants() const override { return people; }
  std::optional<QString> microphoneError() const override { return micError; }
  bool videoAllowed() const override { return allowsVideo; }
  qint64 screenStopRevision() const override { return stopRevision; }
  void updateOwnership(QString id) override { calls << QStringLiteral("ownership:") + id; }
  QCoro::Task<void> prepareConnection() override {
    calls << QStringLiteral("prepare");
    co_return;
  }
  QCoro::Task<void> camera(bool on, bool) override {
    calls << (on ? QStringLiteral("camera:on") : QStringLiteral("camera:off"));
    co_return;
  }
  QCoro::Task<void> share(bool on, ShareOptions options) override {
    calls << (on ? QStringLiteral("share:") + options.sourceId : QStringLiteral("share:off"));
    if (on && refuseShare) throw ScreenCaptureRefused();
    co_return;
  }
  QCoro::Task<void> volume(QString userId, double v) override {
    calls << QStringLiteral("volume:%1=%2").arg(userId).arg(v);
    co_return;
  }
  QCoro::Task<void> streamVolume(QString userId, double v) override {
    calls << QStringLiteral("streamVolume:%1=%2").arg(userId).arg(v);
    co_return;
  }
  QCoro::Task<void> microphoneGain(double gain) override {
    calls << QStringLiteral("gain:%1").arg(gain);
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
  QCoro::Task<void> leave() override {
    calls << QStringLiteral("leave");
    co_return;
  }
  QCoro::Task<void> reconnect() override {
    calls << QStringLiteral("reconnect");
    co_return;
  }
  void dispose() override {}
  void presence(std::vector<Json> states) override { presences.push_back(std::move(states)); }
  QCoro::Task<void> signal(Json p) override {
    calls << QStringLiteral("signal:") + stringAt(p, "channel_id");
    co_return;
  }
  QCoro::Task<void> transport(Json p) override {
    calls << QStringLiteral("transport:") + stringAt(p, "channel_id");
    co_return;
  }
  QCoro::Task<void> peerTransferred(Json p) override {
    calls << QStringLiteral("peerTransferred:") + stringAt(p, "user_id");
    co_return;
  }

  bool isConnected = false;
  // What a join does: connect (the default) or fail.
  bool connectOnJoin = true;
  bool failJoin = false;
  bool refuseShare = false;
  bool allowsVideo = true;
  qint64 stopRevision = 0;
  std::optional<QString> micError;
  std::vector<VoicePerson> people;
  std::vector<Json> joins;
  std::vector<Json> configured;
  QStringList calls;
  std::vector<std::vector<Json>> presences;
};

}  // namespace kivora::test
