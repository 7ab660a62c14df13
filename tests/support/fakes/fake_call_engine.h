/*
 * Stands in for a peer-to-peer call without touching audio, video or network: its coroutine
 * operations append a text to calls and update plain public fields, which the getters read back. A
 * test sets the fail flags beforehand and compares calls and the fields afterwards. begin, close
 * and microphoneGain also wait at a FakeGate, so a test can stop one halfway and run another in
 * between. The text is written before any wait or failure, so calls shows what was asked for, not
 * what succeeded.
 */
#pragma once
// The peer-to-peer call engine of the tests: runs the call id the test sets,
// records every operation as "operation:argument" in call order, keeps the
// microphone, camera, speaker, share and deafen flags its operations set,
// and fails its updates, close, gain or reconnect when told to. Each
// operation passes the gate of its name first.
#include <QStringList>
#include <functional>
#include <map>
#include <stdexcept>

#include "model/json.h"
#include "services/calls/p2p_call_interface.h"
#include "support/fakes/fake_gate.h"

namespace kivora::test {

class FakeCallEngine final : public P2PCall {
 public:
  // Creates the gate on first use, so a test can hold it before the operation runs. The names
  // passed here are "begin", "close" and "gain"; holding another one delays nothing. A std::map
  // keeps its elements in place, so the gate of a suspended operation stays valid while others are
  // added.
  FakeGate& gate(const QString& operation) { return gates_[operation]; }

  QString id() const override { return runningId; }
  bool microphoneMuted() const override { return muted; }
  bool cameraOn() const override { return cameraIsOn; }
  bool speakerOn() const override { return speakerIsOn; }
  bool sharing() const override { return isSharing; }
  bool deafened() const override { return isDeafened; }
  bool localSpeaking() const override { return userSpeaks; }
  bool peersSpeaking() const override { return othersSpeak; }
  QCoro::Task<void> close() override {
    calls << QStringLiteral("close");
    // Cleared before the gate, so id() is already empty while a held close waits, and it is not
    // restored when failClose throws.
    runningId.clear();
    co_await gate(QStringLiteral("close")).pass();
    if (failClose) throw std::runtime_error("engine stuck");
  }
  QCoro::Task<void> reconnect() override {
    calls << QStringLiteral("reconnect");
    if (failReconnect) throw std::runtime_error("peers gone");
    co_return;
  }
  void dispose() override {}
  QCoro::Task<void> begin(Json call, Json ice, bool isMuted, Json options, QString selfId, bool video) override {
    // A muted video call with id "c1" is recorded as "begin:c1:muted:video"; video goes into the
    // text only and leaves cameraIsOn as it was.
    calls << QStringLiteral("begin:") + stringAt(call, "id") + (isMuted ? QStringLiteral(":muted") : QString()) +
                 (video ? QStringLiteral(":video") : QString());
    begun = call;
    iceGiven = ice;
    optionsGiven = options;
    selfGiven = selfId;
    muted = isMuted;
    co_await gate(QStringLiteral("begin")).pass();
    if (failBegin) throw std::runtime_error("no microphone");
    // Set last, so id() keeps its former value while begin waits at the gate or when failBegin
    // throws, though begun and muted already hold the new call's values.
    runningId = stringAt(call, "id");
  }
  QCoro::Task<void> joined(QStringList peers) override {
    calls << QStringLiteral("joined:") + peers.join(QLatin1Char(','));
    co_return;
  }
  QCoro::Task<void> configure(Json options) override {
    calls << QStringLiteral("configure");
    optionsGiven = options;
    co_return;
  }
  QCoro::Task<void> deafen(bool on) override {
    calls << (on ? QStringLiteral("deafen:on") : QStringLiteral("deafen:off"));
    isDeafened = on;
    co_return;
  }
  QCoro::Task<void> microphone(bool on) override {
    calls << (on ? QStringLiteral("microphone:on") : QStringLiteral("microphone:off"));
    muted = !on;
    co_return;
  }
  QCoro::Task<void> camera(bool on, bool) override {
    calls << (on ? QStringLiteral("camera:on") : QStringLiteral("camera:off"));
    cameraIsOn = on;
    co_return;
  }
  QCoro::Task<void> setSpeaker(bool on) override {
    calls << (on ? QStringLiteral("speaker:on") : QStringLiteral("speaker:off"));
    speakerIsOn = on;
    co_return;
  }
  QCoro::Task<void> share(bool on, ShareOptions options) override {
    calls << (on ? QStringLiteral("share:") + options.sourceId + QLatin1Char('@') + options.quality
                 : QStringLiteral("share:off"));
    // Refusal is tested first, so refuseShare wins when both flags are set. Either throw leaves
    // isSharing as it was, and turning sharing off ignores both flags.
    if (on && refuseShare) throw ScreenCaptureRefused();
    if (on && failShare) throw std::runtime_error("capture failed");
    isSharing = on;
    co_return;
  }
  QCoro::Task<void> microphoneGain(double gain) override {
    calls << QStringLiteral("gain:%1").arg(gain);
    co_await gate(QStringLiteral("gain")).pass();
    if (failGain) throw std::runtime_error("Microphone capture gain is unavailable");
  }
  QCoro::Task<void> volume(QString userId, double v) override {
    calls << QStringLiteral("volume:%1=%2").arg(userId).arg(v);
    co_return;
  }
  QCoro::Task<void> streamVolume(QString userId, double v) override {
    calls << QStringLiteral("streamVolume:%1=%2").arg(userId).arg(v);
    co_return;
  }
  QCoro::Task<void> watchScreen(QString userId, bool watch) override {
    calls << QStringLiteral("watch:%1:%2").arg(userId).arg(watch ? "on" : "off");
    co_return;
  }
  QCoro::Task<void> update(Json call) override {
    calls << QStringLiteral("update:") + stringAt(call, "id");
    if (failUpdates) throw std::runtime_error("engine gone");
    co_return;
  }
  QCoro::Task<void> handleSignal(Json signal) override {
    // The hook runs before the record, so calls does not yet contain this signal when the hook
    // looks at it.
    if (onSignal) onSignal();
    calls << QStringLiteral("signal:") + stringAt(signal, "call_id") +
                 (field(signal, "sdp").is_null() ? QString() : QLatin1Char(':') + stringAt(signal, "sdp"));
    co_return;
  }
  QCoro::Task<void> peerTransferred(QString userId, std::optional<QString> from,
                                    std::optional<QString> media) override {
    // An absent value is written as "-": user "u2" with from "d1" and no media gives
    // "peerTransferred:u2/d1/-".
    calls << QStringLiteral("peerTransferred:") + userId + QLatin1Char('/') + from.value_or(QStringLiteral("-")) +
                 QLatin1Char('/') + media.value_or(QStringLiteral("-"));
    co_return;
  }

  QString runningId;
  bool failUpdates = false;
  bool failReconnect = false;
  bool failClose = false;
  bool failBegin = false;
  bool failGain = false;
  bool refuseShare = false;
  bool failShare = false;
  bool muted = false;
  bool cameraIsOn = false;
  bool speakerIsOn = false;
  bool isSharing = false;
  bool isDeafened = false;
  bool userSpeaks = false;
  bool othersSpeak = false;
  Json begun;
  Json iceGiven;
  // Given by begin, then replaced by each configure.
  Json optionsGiven;
  QString selfGiven;
  // Runs as each signal arrives, for a test that looks at the rest of the
  // state at that moment.
  std::function<void()> onSignal;
  QStringList calls;

 private:
  std::map<QString, FakeGate> gates_;
};

}  // namespace kivora::test
