// The move of a peer-to-peer call to the media server over a recording
// media-server engine and scripted service answers, on FakeClock: one switch
// for concurrent requests, the user's state applied there again, a hang-up
// during the switch, and the retry 5 s after a failure.
#include <gtest/gtest.h>

#include <QStringList>
#include <stdexcept>

#include "model/async/clock.h"
#include "services/calls/call_escalation.h"
#include "support/await.h"
#include "support/fakes/fake_gate.h"

namespace kivora::test {
namespace {

// Writes the commands with their arguments into one list, so a test can compare their order as a
// whole. Joining can be held at a gate or made to fail a set number of times, and a share can be
// refused.
class RecordingMediaServer final : public CallMediaServer {
 public:
  bool connected() const override { return isConnected; }
  bool videoAllowed() const override { return allowsVideo; }
  QCoro::Task<void> configure(Json options) override {
    calls << QStringLiteral("configure:") + QString::fromStdString(options.dump());
    co_return;
  }
  QCoro::Task<void> join(Json answer, bool muted) override {
    // Logged before the gate, so a join that is held or refused still shows up in calls.
    calls << QStringLiteral("join:%1:%2").arg(QString::fromStdString(answer.value("token", ""))).arg(muted);
    co_await joinGate.pass();
    // Counts down, so failJoins = 1 refuses one join and lets the next through. The server counts
    // as connected only after a join that got past this.
    if (failJoins > 0) {
      --failJoins;
      throw std::runtime_error("Media server refused the join");
    }
    isConnected = true;
  }
  QCoro::Task<void> leave() override {
    calls << QStringLiteral("leave");
    isConnected = false;
    co_return;
  }
  QCoro::Task<void> microphone(bool on) override {
    calls << QStringLiteral("microphone:%1").arg(on);
    co_return;
  }
  QCoro::Task<void> microphoneGain(double gain) override {
    calls << QStringLiteral("gain:%1").arg(gain);
    co_return;
  }
  void silence() override { calls << QStringLiteral("silence"); }
  QCoro::Task<void> setCameraEffects(CameraEffectOptions effects) override {
    calls << QStringLiteral("effects:") + effects.effect;
    co_return;
  }
  QCoro::Task<void> camera(bool on, std::optional<bool>) override {
    calls << QStringLiteral("camera:%1").arg(on);
    co_return;
  }
  QCoro::Task<void> switchCamera() override {
    calls << QStringLiteral("switch");
    co_return;
  }
  // Stays false even after share(true); the tests read shares from calls.
  bool sharing() const override { return false; }
  QCoro::Task<std::optional<std::vector<Json>>> statistics() override {
    // The const reference makes co_return copy, so the reports survive for another reading.
    const std::optional<std::vector<Json>>& reports = sentReports;
    co_return reports;
  }
  QCoro::Task<std::optional<ConnectionReading>> connectionReading(QString userId) override {
    calls << QStringLiteral("reading:") + userId;
    co_return std::nullopt;
  }
  std::optional<std::vector<Json>> sentReports;
  QCoro::Task<void> share(bool on, ShareOptions options) override {
    // Example: "share:1:screen:1:1:1080p30" is on, source "screen:1", system audio on, quality
    // "1080p30". It is written before the refusal below, so a refused share is recorded too.
    calls << QStringLiteral("share:%1:%2:%3:%4")
                 .arg(on)
                 .arg(options.sourceId)
                 .arg(options.systemAudio)
                 .arg(options.quality);
    if (refuseShare) throw ScreenCaptureRefused();
    co_return;
  }
  QCoro::Task<void> deafen(bool on) override {
    calls << QStringLiteral("deafen:%1").arg(on);
    co_return;
  }
  QCoro::Task<void> volume(QString userId, double volume) override {
    calls << QStringLiteral("volume:%1:%2").arg(userId).arg(volume);
    co_return;
  }
  QCoro::Task<void> streamVolume(QString streamId, double volume) override {
    calls << QStringLiteral("stream:%1:%2").arg(streamId).arg(volume);
    co_return;
  }

  bool isConnected = false;
  bool allowsVideo = true;
  bool refuseShare = false;
  int failJoins = 0;
  FakeGate joinGate;
  QStringList calls;
};

// The engine's side: its call map, local state and what the switch did.
struct EscalatingCall {
  // The hooks are filled by position. Report, remove-peers and release-streams have the same
  // shape, so swapping them would still compile and only the order of events would show it. They
  // capture this, so the object must stay where it was built.
  EscalatingCall()
      : escalation(clock, CallEscalation::Hooks{[this] { return open; }, [this] { return generation; },
                                                [this] { return QString::fromStdString(call.value("mode", "p2p")); },
                                                [this](Json entries) {
                                                  // Overwrites the keys the service sent and keeps the
                                                  // others, such as video_allowed.
                                                  for (auto& [key, value] : entries.items()) call[key] = value;
                                                  // Set after the merge, so the mode is "sfu" whatever
                                                  // the entries say.
                                                  call["mode"] = "sfu";
                                                },
                                                [this](QString action) { return post(std::move(action)); },
                                                [this] { return step(QStringLiteral("report")); },
                                                [this] { return step(QStringLiteral("remove-peers")); },
                                                [this] { return step(QStringLiteral("release-streams")); },
                                                [this] { return &server; }, [this] { return local; },
                                                [this](Json given) { limits = std::move(given); },
                                                [this] {
                                                  // Clears the local flags the way an owner of the
                                                  // call would, so a test can check them after the
                                                  // switch.
                                                  local.cameraOn = false;
                                                  local.screenSharing = false;
                                                  events << QStringLiteral("video-refused");
                                                },
                                                [this] {
                                                  local.screenSharing = false;
                                                  // Counted instead of added to events, so the exact
                                                  // event lists are not affected by a share that
                                                  // stops.
                                                  ++screenStops;
                                                },
                                                [this] { events << QStringLiteral("switched"); },
                                                [this](QString text) { lastError = text; }}) {}

  QCoro::Task<Json> post(QString action) {
    // Recorded before the gate, so requests still waiting for their answer can be counted.
    events << QStringLiteral("post:") + action;
    co_await postGate.pass();
    if (action == QLatin1String("escalate")) {
      // Looked at after the gate, and thrown inside the coroutine, so the failure reaches whoever
      // awaits the answer.
      if (failEscalate) throw std::runtime_error("Escalation refused");
      co_return Json{{"call", {{"id", "77"}, {"participants", Json::array()}}}};
    }
    // Every action other than "escalate" is answered as a token request. Each failure uses up one
    // of tokenFailures.
    if (tokenFailures > 0) {
      --tokenFailures;
      throw std::runtime_error("No token");
    }
    // A copy: QCoro moves out of what co_return names.
    Json answer = tokenAnswer;
    co_return answer;
  }
  QCoro::Task<void> step(QString what) {
    events << what;
    co_return;
  }

  FakeClock clock;
  FakeGate postGate;
  RecordingMediaServer server;
  bool open = true;
  // The starting number has no meaning of its own; a test raises it and clears open to play a
  // hang-up.
  qint64 generation = 4;
  Json call = {{"id", "77"}, {"mode", "p2p"}, {"video_allowed", true}};
  // Starts with an entry no token answer contains, so a test can tell replaced limits from merged
  // ones.
  Json limits = {{"old", true}};
  Json tokenAnswer = {{"url", "ws://127.0.0.1:7880"}, {"token", "t-1"}, {"limits", {{"max_bitrate", 5}}}};
  bool failEscalate = false;
  int tokenFailures = 0;
  int screenStops = 0;
  QString lastError;
  QStringList events;
  CallEscalation::LocalMedia local;
  // Last member, so the gate, server and state its hooks reach exist before it and outlive it.
  CallEscalation escalation;
};

TEST(Escalation, TheServiceMovesTheCallAndTheUsersStateFollowsToTheMediaServer) {
  EscalatingCall c;
  // Every part of the local state is given a value that shows up in a server call, so a part that
  // is not carried over is missing from the list below.
  c.local.muted = false;
  c.local.cameraOn = true;
  c.local.screenSharing = true;
  c.local.share = ShareOptions{QStringLiteral("screen:1"), true, QStringLiteral("1080p30")};
  c.local.cameraEffects.effect = QStringLiteral("blur");
  c.local.options = {{"stream_data_saver", true}};
  c.local.volumes = {{QStringLiteral("10"), 0.5}};
  c.local.streamVolumes = {{QStringLiteral("10:screen"), 1.5}};
  await(c.escalation.escalate());
  EXPECT_EQ(c.events,
            (QStringList{"post:escalate", "report", "post:sfu-token", "remove-peers", "release-streams", "switched"}))
      << "the statistics go out before the peers disappear";
  EXPECT_EQ(c.call["mode"], "sfu");
  EXPECT_TRUE(c.call["participants"].is_array()) << "the service's call is merged";
  // The old entry is gone: the token's limits replace the earlier ones.
  EXPECT_EQ(c.limits, Json({{"max_bitrate", 5}}));
  // The options go in before the join. The room is joined muted (the last 1 in "join:t-1:1")
  // although the user is not muted, and "microphone:1" opens the microphone afterwards. "deafen:0"
  // is sent even for a user who can hear.
  EXPECT_EQ(c.server.calls, (QStringList{R"(configure:{"stream_data_saver":true})", "join:t-1:1", "microphone:1",
                                         "effects:blur", "camera:1", "share:1:screen:1:1:1080p30", "deafen:0",
                                         "volume:10:0.5", "stream:10:screen:1.5"}));
  EXPECT_FALSE(c.escalation.switching());
  EXPECT_FALSE(c.escalation.retryPending());
}

TEST(Escalation, AMutedOrDeafenedUserStaysSilentThere) {
  // Each flag is tried on its own, since either one alone must keep the microphone closed.
  for (const auto& [muted, deafened] : {std::pair{true, false}, std::pair{false, true}}) {
    EscalatingCall c;
    c.local.muted = muted;
    c.local.deafened = deafened;
    await(c.escalation.switchToSfu());
    EXPECT_TRUE(c.server.calls.contains(QStringLiteral("microphone:0"))) << muted << deafened;
    // Being muted does not deafen: the first pair expects "deafen:0", the second "deafen:1".
    EXPECT_TRUE(c.server.calls.contains(QStringLiteral("deafen:%1").arg(deafened)));
  }
}

TEST(Escalation, TwoFailingPeersAtOnceLeadToOneSwitch) {
  EscalatingCall c;
  // Holds both requests at the service, so neither caller has begun the switch when the other one
  // asks.
  c.postGate.hold();
  QCoro::Task<void> first = c.escalation.escalate();
  QCoro::Task<void> second = c.escalation.escalate();
  // Lets both answers through; one caller does the switch, and both tasks still have to finish.
  c.postGate.release();
  await(std::move(first));
  await(std::move(second));
  EXPECT_EQ(c.events.count(QStringLiteral("post:escalate")), 2) << "both may ask the service";
  EXPECT_EQ(c.events.count(QStringLiteral("post:sfu-token")), 1);
  EXPECT_EQ(c.server.calls.count(QStringLiteral("join:t-1:1")), 1);
  EXPECT_EQ(c.events.count(QStringLiteral("switched")), 1);

  // Asked again once on the media server, nothing happens.
  c.events.clear();
  // Not even "post:escalate" is recorded, so the check for a finished switch comes before the
  // request.
  await(c.escalation.escalate());
  await(c.escalation.switchToSfu());
  EXPECT_TRUE(c.events.isEmpty()) << c.events.join(QLatin1Char(',')).toStdString();
}

TEST(Escalation, AHangUpDuringTheSwitchLeavesTheRoomJustJoined) {
  EscalatingCall c;
  // Stops the switch inside the join, after the token and before the user's state is applied.
  c.server.joinGate.hold();
  QCoro::Task<void> switching = c.escalation.switchToSfu();
  EXPECT_TRUE(c.escalation.switching());
  // Both changes are made while the join is held, so the switch finds the call gone when it
  // resumes.
  ++c.generation;
  c.open = false;
  c.server.joinGate.release();
  await(std::move(switching));
  // The join itself succeeded, so without this call the user would stay in the room after hanging
  // up.
  EXPECT_EQ(c.server.calls.back(), QStringLiteral("leave"));
  EXPECT_FALSE(c.server.calls.contains(QStringLiteral("microphone:1")));
  EXPECT_FALSE(c.events.contains(QStringLiteral("switched")));
  EXPECT_FALSE(c.escalation.switching());
  EXPECT_FALSE(c.escalation.retryPending()) << "a switch that ended quietly is not retried";
}

TEST(Escalation, ATokenWithoutLimitsLeavesEmptyLimits) {
  EscalatingCall c;
  c.tokenAnswer = {{"url", "ws://127.0.0.1:7880"}, {"token", "t-2"}};
  await(c.escalation.switchToSfu());
  // The fixture starts with {"old": true}, so an empty object proves that stale limits are cleared
  // and not kept.
  EXPECT_EQ(c.limits, Json::object());
}

TEST(Escalation, WithoutVideoThereTheCameraAndShareAreNotPublishedAgain) {
  EscalatingCall c;
  c.server.allowsVideo = false;
  c.local.cameraOn = true;
  c.local.screenSharing = true;
  c.local.share.sourceId = QStringLiteral("screen:1");
  await(c.escalation.switchToSfu());
  EXPECT_TRUE(c.events.contains(QStringLiteral("video-refused")));
  // The fixture's hook clears these two flags, so they show that the switch called it.
  EXPECT_FALSE(c.local.cameraOn);
  EXPECT_FALSE(c.local.screenSharing);
  // The prefixes match both on and off, so not even "camera:0" or "share:0" may be sent.
  for (const QString& call : c.server.calls) {
    EXPECT_FALSE(call.startsWith(QLatin1String("camera:"))) << call.toStdString();
    EXPECT_FALSE(call.startsWith(QLatin1String("share:"))) << call.toStdString();
  }
}

TEST(Escalation, AScreenTheServerRefusesCountsAsAShareThatStopped) {
  EscalatingCall c;
  // The fake throws ScreenCaptureRefused from share. The await below would rethrow it if the
  // switch let it out.
  c.server.refuseShare = true;
  c.local.screenSharing = true;
  c.local.share.sourceId = QStringLiteral("window:3");
  await(c.escalation.switchToSfu());
  EXPECT_EQ(c.screenStops, 1);
  EXPECT_FALSE(c.local.screenSharing);
  EXPECT_TRUE(c.events.contains(QStringLiteral("switched"))) << "the switch goes on";
}

TEST(Escalation, AFailedSwitchIsTriedAgainEvery5SecondsUntilItHolds) {
  EscalatingCall c;
  // Three attempts follow: the first gets no token, the second gets one but its join is refused,
  // and the third succeeds.
  c.tokenFailures = 1;
  c.server.failJoins = 1;
  // The first failure goes to the caller, who is waiting for it, and also leaves a retry pending.
  EXPECT_THROW(await(c.escalation.switchToSfu()), std::runtime_error);
  EXPECT_EQ(c.call["mode"], "p2p") << "the token never came";
  EXPECT_TRUE(c.escalation.retryPending());
  // One millisecond short of the delay nothing may run; the next step lands exactly on 5000 ms.
  c.clock.advance(4'999);
  EXPECT_EQ(c.events.count(QStringLiteral("post:sfu-token")), 1);
  c.clock.advance(1);
  EXPECT_EQ(c.events.count(QStringLiteral("post:sfu-token")), 2);
  // A retry has no caller to throw to, so its failure arrives through the error hook.
  EXPECT_EQ(c.lastError, QStringLiteral("Media server refused the join")) << "the retry's failure is the call's error";
  // The mode changes once the token is there and before the join, so a refused join does not bring
  // "p2p" back.
  EXPECT_EQ(c.call["mode"], "sfu") << "peers already gone stay gone";
  EXPECT_TRUE(c.escalation.retryPending());
  // The delay counts from the second failure, which puts the third attempt at 10,000 ms.
  c.clock.advance(5'000);
  EXPECT_EQ(c.events.count(QStringLiteral("post:sfu-token")), 3) << "the whole switch runs again";
  // One report for each attempt, including the first, so reporting comes before the token is
  // requested.
  EXPECT_EQ(c.events.count(QStringLiteral("report")), 3);
  EXPECT_TRUE(c.events.contains(QStringLiteral("switched")))
      << c.lastError.toStdString() << " / " << c.server.calls.join(QLatin1Char(',')).toStdString();
  EXPECT_FALSE(c.escalation.retryPending());
}

TEST(Escalation, AFailedEscalationRequestChangesNothingAndAClosedCallIsNotRetried) {
  EscalatingCall c;
  c.failEscalate = true;
  EXPECT_THROW(await(c.escalation.escalate()), std::runtime_error);
  EXPECT_EQ(c.call["mode"], "p2p");
  // The service refused, so not even the statistics were reported.
  EXPECT_EQ(c.events, QStringList{"post:escalate"});
  EXPECT_FALSE(c.escalation.retryPending()) << "only a later trigger tries again";

  EscalatingCall closing;
  // This failure comes after the escalation step, in the switch itself, which is the kind that
  // leaves a retry pending.
  closing.tokenFailures = 1;
  EXPECT_THROW(await(closing.escalation.switchToSfu()), std::runtime_error);
  closing.open = false;
  // Ends the pending retry. The clock then passes six retry periods, and the count of token
  // requests stays at the one from the first attempt.
  closing.escalation.stop();
  closing.clock.advance(30'000);
  EXPECT_EQ(closing.events.count(QStringLiteral("post:sfu-token")), 1);
}

}  // namespace
}  // namespace kivora::test
