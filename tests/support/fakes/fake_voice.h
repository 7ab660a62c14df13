/*
 * Plays the voice engine for state tests without audio or network. An operation notes its call at
 * once, may then wait at a named gate, and only afterwards reads its failure flag and changes the
 * state that the getters report. A test can therefore look at the call while it is in flight and
 * still choose its outcome before releasing it. Operations without a gate finish without waiting.
 * Lists, flags and results are public members that tests set and read directly.
 */
#pragma once
// The voice facade of the tests: connected when the test says, and every
// operation recorded as "operation" or "operation:argument", in call order.
// Each operation passes the gate of its name first (gate("join").hold()
// keeps joins waiting until the test releases them).
#include <QHash>
#include <QStringList>
#include <algorithm>
#include <map>
#include <optional>
#include <stdexcept>
#include <vector>

#include "model/json.h"
#include "services/voice/adaptive_voice_interface.h"
#include "support/fakes/fake_gate.h"

namespace kivora::test {

class FakeVoice final : public AdaptiveVoice {
 public:
  // Creates the gate on first use, so a test may hold an operation before it has ever been called.
  // The name must match the one the operation passes, which is not always the method's name:
  // microphoneGain() uses "gain", and both source additions use "addSource".
  FakeGate& gate(const QString& operation) { return gates_[operation]; }

  bool connected() const override { return isConnected; }
  QCoro::Task<void> configure(Json options) override {
    calls << QStringLiteral("configure");
    // Stored before the gate, so the options can be read while the call is held and also when it
    // then fails.
    configured.push_back(std::move(options));
    co_await gate(QStringLiteral("configure")).pass();
    if (failConfigure) throw std::runtime_error("options refused");
  }
  // Records "join:<channel id>:muted" or ":open"; fails when told to, and a
  // join the test holds waits until it is released.
  QCoro::Task<void> join(Json reply, bool muted) override {
    // Joining channel 5 muted records "join:5:muted". The entry is made before the gate, so it
    // shows the attempt, not its success.
    calls << QStringLiteral("join:") + stringAt(reply, "channel_id") +
                 (muted ? QStringLiteral(":muted") : QStringLiteral(":open"));
    joins.push_back(reply);
    co_await gate(QStringLiteral("join")).pass();
    if (failJoin) throw std::runtime_error("room refused");
    // Runs only after the gate and the failure check. With connectOnJoin false the join completes
    // without an error yet leaves connected() false, even if it was true before.
    isConnected = connectOnJoin;
  }
  void silence() override { calls << QStringLiteral("silence"); }
  std::vector<VoicePerson> participants() const override { return people; }
  // The device list the menus read: `deviceList`, or a failure while
  // `devicesFail`; each call counted. The "devices" gate holds the answer.
  QCoro::Task<std::vector<MediaDevice>> devices() override {
    // Counts requests, not answers: a held or failing listing is included.
    ++deviceCalls;
    co_await gate(QStringLiteral("devices")).pass();
    if (devicesFail) throw std::runtime_error("devices unavailable");
    co_return deviceList;
  }
  std::optional<QString> microphoneError() const override { return micError; }
  // The desktop's capture sources: `sourceList`, each listing counted.
  QCoro::Task<std::vector<DesktopCaptureSource>> sources() override {
    ++sourceCalls;
    co_return sourceList;
  }
  bool videoAllowed() const override { return allowsVideo; }
  qint64 screenStopRevision() const override { return stopRevision; }
  qint64 cameraStopRevision() const override { return cameraStops; }
  bool screenAudioActive() const override { return screenAudio; }
  void updateOwnership(QString id) override { calls << QStringLiteral("ownership:") + id; }
  QCoro::Task<void> prepareConnection() override {
    calls << QStringLiteral("prepare");
    // Thrown inside the coroutine, so the error reaches whoever awaits the task. No gate is passed
    // here, so failPrepare must be set before the call.
    if (failPrepare) throw std::runtime_error("no media server");
    co_return;
  }
  QCoro::Task<void> camera(bool on, bool) override {
    calls << (on ? QStringLiteral("camera:on") : QStringLiteral("camera:off"));
    co_await gate(QStringLiteral("camera")).pass();
  }
  QCoro::Task<void> switchCamera() override {
    calls << QStringLiteral("switchCamera");
    co_return;
  }
  QCoro::Task<void> share(bool on, ShareOptions options) override {
    // Starting source "s1" at quality "high" records "share:s1@high"; stopping records "share:off"
    // and ignores the options.
    calls << (on ? QStringLiteral("share:") + options.sourceId + QLatin1Char('@') + options.quality
                 : QStringLiteral("share:off"));
    co_await gate(QStringLiteral("share")).pass();
    // A refusal has its own exception type and wins when both flags are set. Stopping a share
    // never fails, whatever the flags say.
    if (on && refuseShare) throw ScreenCaptureRefused();
    if (on && failShare) throw std::runtime_error("capture failed");
  }
  QCoro::Task<void> addScreenSource(QString id) override {
    calls << QStringLiteral("addScreen:") + id;
    co_await gate(QStringLiteral("addSource")).pass();
    if (failAddSource) throw std::runtime_error("the room moves to the media server first");
    // Added only once the gate and the failure check are passed, so publishesScreen() doesn't
    // count a source that is still held or was turned down.
    screenSources << id;
  }
  QCoro::Task<void> addCameraSource(QString id) override {
    calls << QStringLiteral("addCamera:") + id;
    // The same gate as addScreenSource(), so holding "addSource" stops additions of both kinds.
    co_await gate(QStringLiteral("addSource")).pass();
    if (failAddSource) throw std::runtime_error("the room moves to the media server first");
    cameraSources << id;
  }
  QCoro::Task<void> removeSource(QString id) override {
    calls << QStringLiteral("removeSource:") + id;
    // The id doesn't tell which kind of source it is, so both lists are searched. Repeated ids all
    // go, and an unknown id changes nothing.
    screenSources.removeAll(id);
    cameraSources.removeAll(id);
    co_return;
  }
  std::vector<VoicePublication> localPublications() const override { return published; }
  // Follows the added camera sources only; camera(true) and the published list have no effect on
  // it.
  bool publishesCamera() const override { return !cameraSources.isEmpty(); }
  bool publishesScreen() const override { return !screenSources.isEmpty(); }
  QCoro::Task<void> volume(QString userId, double v) override {
    // Whole numbers appear without decimals: 1.0 for user 7 records "volume:7=1", and 0.5 records
    // "volume:7=0.5".
    calls << QStringLiteral("volume:%1=%2").arg(userId).arg(v);
    co_await gate(QStringLiteral("volume")).pass();
  }
  QCoro::Task<void> streamVolume(QString userId, double v) override {
    calls << QStringLiteral("streamVolume:%1=%2").arg(userId).arg(v);
    // Shares the "volume" gate with volume(), so holding it keeps both kinds of change waiting.
    co_await gate(QStringLiteral("volume")).pass();
  }
  QCoro::Task<void> screenPublicationVolume(QString userId, QString key, double v) override {
    calls << QStringLiteral("publicationVolume:%1/%2=%3").arg(userId, key).arg(v);
    // A test must first put "userId/key" into publicationVolumes; otherwise the change throws,
    // though the call is already recorded.
    if (!publicationVolumes.contains(userId + QLatin1Char('/') + key))
      throw std::logic_error("Screen audio publication unavailable");
    // Clamped to 0 through 2, while the recorded call keeps the requested value: asking for 3.5
    // logs 3.5 and stores 2.
    publicationVolumes[userId + QLatin1Char('/') + key] = std::clamp(v, 0.0, 2.0);
    co_return;
  }
  std::optional<double> screenPublicationVolumeFor(const QString& userId, const QString& key) const override {
    const auto found = publicationVolumes.constFind(userId + QLatin1Char('/') + key);
    // Nullopt means an unknown publication, which differs from a known one set to 0.
    if (found == publicationVolumes.cend()) return std::nullopt;
    return *found;
  }
  QCoro::Task<void> microphoneGain(double gain) override {
    calls << QStringLiteral("gain:%1").arg(gain);
    co_await gate(QStringLiteral("gain")).pass();
    if (failGain) throw std::runtime_error("gain unavailable");
  }
  QCoro::Task<void> watchScreen(QString userId, bool watch) override {
    calls << QStringLiteral("watch:%1:%2").arg(userId).arg(watch ? "on" : "off");
    co_return;
  }
  QCoro::Task<QByteArray> thumbnail(QString sourceId) override {
    calls << QStringLiteral("thumbnail:") + sourceId;
    // A copy: co_return of a member would hand the member itself over.
    QByteArray bytes = thumbnailBytes;
    co_return bytes;
  }
  QCoro::Task<void> setSpeakerphone(bool on) override {
    calls << (on ? QStringLiteral("speakerphone:on") : QStringLiteral("speakerphone:off"));
    co_return;
  }
  QCoro::Task<void> deafen(bool on) override {
    calls << (on ? QStringLiteral("deafen:on") : QStringLiteral("deafen:off"));
    co_await gate(QStringLiteral("deafen")).pass();
  }
  QCoro::Task<void> microphone(bool on) override {
    calls << (on ? QStringLiteral("microphone:on") : QStringLiteral("microphone:off"));
    co_await gate(QStringLiteral("microphone")).pass();
  }
  QCoro::Task<void> leave() override {
    calls << QStringLiteral("leave");
    // Cleared before the gate, so connected() is already false while a leave is held, and it stays
    // false when failLeave makes the leave throw.
    isConnected = false;
    co_await gate(QStringLiteral("leave")).pass();
    if (failLeave) throw std::runtime_error("room gone");
  }
  QCoro::Task<void> reconnect() override {
    calls << QStringLiteral("reconnect");
    co_return;
  }
  void dispose() override {}
  // Kept apart from calls: one entry per call, each holding the whole list that was passed.
  void presence(std::vector<Json> states) override { presences.push_back(std::move(states)); }
  QCoro::Task<void> signal(Json p) override {
    // Only the channel id is kept; the rest of the payload can't be checked afterwards.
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
  // The engine changed (a participant speaks, a share ended): the state's
  // listener runs.
  void changed() { Q_EMIT notified(); }

  // Written by join() and leave() and free for a test to set; reconnect() leaves it alone.
  bool isConnected = false;
  // What a join does: connect (the default) or fail.
  bool connectOnJoin = true;
  bool failJoin = false;
  bool failConfigure = false;
  bool failLeave = false;
  bool failPrepare = false;
  bool failGain = false;
  std::vector<DesktopCaptureSource> sourceList;
  int sourceCalls = 0;
  bool refuseShare = false;
  bool failShare = false;
  bool allowsVideo = true;
  bool screenAudio = true;
  qint64 stopRevision = 0;
  qint64 cameraStops = 0;
  QByteArray thumbnailBytes;
  std::optional<QString> micError;
  std::vector<VoicePerson> people;
  std::vector<MediaDevice> deviceList;
  bool devicesFail = false;
  int deviceCalls = 0;
  QStringList screenSources;
  // The own publications the engine reports, and whether adding one fails.
  std::vector<VoicePublication> published;
  bool failAddSource = false;
  QStringList cameraSources;
  QHash<QString, double> publicationVolumes;
  std::vector<Json> joins;
  std::vector<Json> configured;
  QStringList calls;
  std::vector<std::vector<Json>> presences;

 private:
  // A std::map keeps its elements in place when others are added, so a reference from gate() stays
  // valid while an operation waits and further gates are created. A container that moves its
  // elements would break that.
  std::map<QString, FakeGate> gates_;
};

}  // namespace kivora::test
