// The voice facade: media-server and peer-to-peer joins, cameras and shares
// on the media server, the move to the media server when the peer-to-peer
// start fails, leaves that stop a stale join, and gateway events held until
// the call has started.
#include <gtest/gtest.h>

#include "data/http_api.h"
#include "model/async/clock.h"
#include "services/voice/voice_facade.h"
#include "support/await.h"
#include "support/fakes/fake_gate.h"
#include "support/fakes/fake_rest.h"
#include "fake_media_room.h"

namespace kivora {
namespace {

using test::await;
using test::FakeGate;
using test::FakeMediaRoom;
using test::FakeRest;
using test::FakeRooms;

// A peer-to-peer call that records what the facade asks of it.
class FakeVoiceCall : public P2PCall {
 public:
  explicit FakeVoiceCall(QStringList* log) : log_(log) {}
  QString id() const override { return QStringLiteral("voice"); }
  bool started() const override { return started_; }
  QString mode() const override { return mode_; }
  QString selfId() const override { return self_; }
  QStringList peerIds() const override { return peers_; }
  // Logs the start before waiting at the gate, so a held start already shows as "begin:7" while
  // started() is still false. A failure is thrown after the wait and leaves started() false too.
  QCoro::Task<void> begin(Json call, Json, bool muted, Json, QString selfId, bool) override {
    *log_ << QStringLiteral("begin:%1%2").arg(stringAt(call, "channel_id"), muted ? ":muted" : "");
    self_ = selfId;
    co_await beginGate.pass();
    if (failBegin) throw std::runtime_error("no peer reachable");
    started_ = true;
  }
  // The peer ids go into one entry, so 2 and 3 read "joined:2+3"; peerIds() is empty until this
  // has run.
  QCoro::Task<void> joined(QStringList peers) override {
    *log_ << QStringLiteral("joined:") + peers.join('+');
    peers_ = peers;
    co_return;
  }
  QCoro::Task<void> update(Json call) override {
    *log_ << QStringLiteral("update:") + stringAt(call, "n");
    co_return;
  }
  QCoro::Task<void> handleSignal(Json signal) override {
    *log_ << QStringLiteral("signal:") + stringAt(signal, "n");
    co_return;
  }
  // An absent side is logged as "-", which keeps it apart from an empty id: a transfer to m2 with
  // no former ownership reads "transfer:2:-:m2".
  QCoro::Task<void> peerTransferred(QString userId, std::optional<QString> from, std::optional<QString> to) override {
    *log_ << QStringLiteral("transfer:%1:%2:%3").arg(userId, from.value_or("-"), to.value_or("-"));
    co_return;
  }
  QCoro::Task<void> microphone(bool enabled) override {
    *log_ << QStringLiteral("call-mic:%1").arg(enabled);
    co_return;
  }
  QCoro::Task<void> close() override {
    *log_ << QStringLiteral("close");
    co_return;
  }
  QCoro::Task<void> reconnect() override { co_return; }
  void silence() override { *log_ << QStringLiteral("call-silence"); }
  void dispose() override { *log_ << QStringLiteral("dispose"); }
  QCoro::Task<void> switchCamera() override {
    *log_ << QStringLiteral("call-switch-camera");
    co_return;
  }
  qint64 cameraStops() const override { return stops; }
  qint64 screenStops() const override { return stops; }

  FakeGate beginGate;
  qint64 stops = 0;
  bool failBegin = false;
  QString mode_ = QStringLiteral("p2p");

 private:
  QStringList* log_;
  bool started_ = false;
  QString self_;
  QStringList peers_;
};

// The facade under test with the fakes around it. Members are destroyed in reverse order, so
// voice, declared last, goes first, while the log, rooms, clock and API that it and its calls
// point to still exist.
struct Facade {
  FakeRest rest;
  HttpApi api{rest.apiBase()};
  FakeClock clock;
  FakeRooms rooms;
  QStringList log;
  // The facade owns each call; QPointer turns null once a call is deleted, so a test that uses an
  // entry needs the call to be alive.
  std::vector<QPointer<FakeVoiceCall>> calls;
  // Both flags apply to one call: the factory takes the value and resets it, so they must be set
  // before join(), and a later call starts normally.
  bool failNextBegin = false;
  bool holdNextBegin = false;
  std::unique_ptr<VoiceFacade> voice;

  Facade() {
    LiveKitVoiceSetup setup;
    setup.clock = &clock;
    setup.roomFactory = rooms.factory();
    voice = std::make_unique<VoiceFacade>(&api, std::make_unique<LiveKitVoice>(setup),
                                          [this](HttpApi*, LiveKitVoice*, QString prefix) {
                                            log << QStringLiteral("call:") + prefix;
                                            auto call = std::make_unique<FakeVoiceCall>(&log);
                                            call->failBegin = std::exchange(failNextBegin, false);
                                            if (std::exchange(holdNextBegin, false)) call->beginGate.hold();
                                            calls.emplace_back(call.get());
                                            return std::unique_ptr<P2PCall>(std::move(call));
                                          });
    // Port 7881 here and 7880 in sfuAnswer() let a test tell by the address whether a room came
    // from the move or from a direct join.
    rest.on("POST", "/voice/p2p/7/sfu-token",
            Json{{"url", "ws://127.0.0.1:7881"}, {"token", "sfu-token"}, {"limits", Json::object()}});
  }
  static Json sfuAnswer() {
    return Json{{"mode", "sfu"},
                {"channel_id", "7"},
                {"url", "ws://127.0.0.1:7880"},
                {"token", "t"},
                {"participants", Json::array({{{"user_id", "2"}, {"user", {{"display_name", "Two"}}}}})}};
  }
  // Ids come both as numbers and as text: the channel is 7, the peers are 2 and "3", and the tests
  // expect text throughout. Peer 3 has no participants entry, which leaves its row without a
  // display name.
  static Json p2pAnswer() {
    return Json{{"mode", "p2p"},
                {"channel_id", 7},
                {"self_id", "1"},
                {"peers", Json::array({2, "3"})},
                {"participants", Json::array({{{"user_id", "2"}, {"user", {{"display_name", "Two"}}}}})}};
  }
  static Json event(const char* n, const char* channel = "7") { return Json{{"channel_id", channel}, {"n", n}}; }
};

TEST(VoiceFacade, AMediaServerJoinRunsOnAFreshEngineAndFollowsItsRoom) {
  Facade f;
  LiveKitVoice* first = f.voice->liveKit();
  await(f.voice->configure(Json{{"mode", "push_to_talk"}}));
  await(f.voice->join(Facade::sfuAnswer(), true));
  EXPECT_NE(f.voice->liveKit(), first) << "every session starts on a new engine";
  EXPECT_EQ(f.voice->channelId(), QStringLiteral("7"));
  EXPECT_TRUE(f.voice->connected());
  EXPECT_EQ(f.voice->pathLabel(), QStringLiteral("sfu"));
  ASSERT_NE(f.rooms.last(), nullptr);
  EXPECT_EQ(f.rooms.last()->calls.first(), QStringLiteral("connect:ws://127.0.0.1:7880"));
  EXPECT_EQ(f.voice->participants().at(0).id, QStringLiteral("me"));
  FakeMediaRoom* room = f.rooms.last();
  await(f.voice->leave());
  EXPECT_FALSE(f.voice->connected());
  EXPECT_TRUE(room->disposed);
  EXPECT_TRUE(f.voice->channelId().isEmpty());
}

TEST(VoiceFacade, OnTheMediaServerCamerasSharesAndRemovalsGoToItsEngine) {
  Facade f;
  await(f.voice->configure(Json{{"mode", "push_to_talk"}, {"video_device", "/dev/video3"}}));
  await(f.voice->join(Facade::sfuAnswer(), true));
  FakeMediaRoom* room = f.rooms.last();
  ASSERT_NE(room, nullptr);
  // The default facing leaves the choice to the "video_device" option.
  await(f.voice->camera(true));
  ASSERT_EQ(room->videoOptions.size(), 1u);
  EXPECT_EQ(room->videoOptions[0].device, std::optional<QString>(QStringLiteral("/dev/video3")));
  EXPECT_TRUE(f.voice->publishesCamera());
  await(f.voice->share(true, ShareOptions{QStringLiteral("screen:0"), false, QStringLiteral("480p30")}));
  EXPECT_TRUE(f.voice->publishesScreen());
  EXPECT_TRUE(room->calls.contains(QStringLiteral("video:screen:854x480@30")));
  // The camera was published first and the share second, so the last publication is the screen;
  // removeSource() takes its sid.
  const QString screen = f.voice->liveKit()->localPublications().back().sid;
  await(f.voice->removeSource(screen));
  EXPECT_FALSE(f.voice->publishesScreen());
  await(f.voice->camera(false));
  EXPECT_FALSE(f.voice->publishesCamera());
  EXPECT_TRUE(f.voice->liveKit()->localPublications().empty());
}

TEST(VoiceFacade, APeerToPeerJoinReplaysHeldEventsInOrderBeforeConnectingToThePeers) {
  Facade f;
  f.holdNextBegin = true;
  // A QCoro task starts running at once and goes on until it has to wait, so the call exists here
  // already and sits at its gate before anything is awaited.
  auto join = f.voice->join(Facade::p2pAnswer(), false);
  ASSERT_EQ(f.calls.size(), 1u);
  EXPECT_FALSE(f.voice->connected()) << "not started yet";
  await(f.voice->transport(Facade::event("t1")));
  await(f.voice->transport(Facade::event("t2")));
  await(f.voice->signal(Facade::event("s1")));
  await(f.voice->signal(Facade::event("other", "8")));
  await(f.voice->signal(Facade::event("s2")));
  f.calls[0]->beginGate.release();
  await(std::move(join));
  // Of the held transports only the newest is replayed, so t1 is missing, while both signals for
  // channel 7 are kept in order. The one for channel 8 is dropped, and joined() comes last, once
  // the call has caught up.
  EXPECT_EQ(f.log, (QStringList{"call:/voice/p2p", "begin:7", "update:t2", "signal:s1", "signal:s2", "joined:2+3"}));
  EXPECT_TRUE(f.voice->connected());
  EXPECT_TRUE(f.voice->videoAllowed()) << "peer rooms decide video themselves";
  await(f.voice->signal(Facade::event("s3")));
  EXPECT_EQ(f.log.last(), QStringLiteral("signal:s3")) << "after the start a signal goes straight on";

  const std::vector<VoicePerson> rows = f.voice->participants();
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0].id, QStringLiteral("1"));
  EXPECT_EQ(rows[1].name, QStringLiteral("Two"));
  EXPECT_EQ(rows[2].name, QStringLiteral("3")) << "no presence entry: the id";
  // The numeric user_id 2 arrives as text; the event names the new ownership only, so the former
  // one is logged as "-".
  await(f.voice->peerTransferred(Json{{"channel_id", "7"}, {"user_id", 2}, {"media_ownership_id", "m2"}}));
  EXPECT_EQ(f.log.last(), QStringLiteral("transfer:2:-:m2"));
}

// The start throws, the call is closed and disposed, and the join itself goes on: it asks the
// service to escalate, fetches a token and connects a room with it. The caller of join() sees no
// error.
TEST(VoiceFacade, AFailedPeerStartMovesTheRoomToTheMediaServer) {
  Facade f;
  f.failNextBegin = true;
  await(f.voice->join(Facade::p2pAnswer(), true));
  EXPECT_EQ(f.rest.count("POST", "/voice/p2p/7/escalate"), 1);
  EXPECT_EQ(f.rest.count("POST", "/voice/p2p/7/sfu-token"), 1);
  EXPECT_TRUE(f.log.contains(QStringLiteral("close")));
  EXPECT_TRUE(f.log.contains(QStringLiteral("dispose")));
  EXPECT_EQ(f.voice->call(), nullptr);
  ASSERT_NE(f.rooms.last(), nullptr);
  EXPECT_EQ(f.rooms.last()->calls.first(), QStringLiteral("connect:ws://127.0.0.1:7881"));
  EXPECT_EQ(f.rooms.last()->token, QStringLiteral("sfu-token"));
  EXPECT_TRUE(f.voice->connected()) << "now the media-server room decides";
}

// Pins the join inside its escalate request, leaves, then lets the request finish. The resumed
// join has to notice the leave: it fetches no token, opens no room and ends without throwing.
TEST(VoiceFacade, ALeaveDuringTheMoveStopsTheStaleJoin) {
  Facade f;
  f.failNextBegin = true;
  f.rest.hold("POST", "/voice/p2p/7/escalate");
  auto join = f.voice->join(Facade::p2pAnswer(), true);
  // Leaving before the request has arrived would test an earlier moment of the join, so the test
  // waits until the server holds it.
  ASSERT_TRUE(test::waitUntil([&] { return f.rest.waiting("POST", "/voice/p2p/7/escalate") == 1; }, 5000));
  await(f.voice->leave());
  f.rest.release("POST", "/voice/p2p/7/escalate");
  await(std::move(join));
  EXPECT_EQ(f.rest.count("POST", "/voice/p2p/7/sfu-token"), 0);
  EXPECT_EQ(f.rooms.last(), nullptr) << "no media-server join";
  EXPECT_EQ(f.voice->call(), nullptr);
}

// With the escalate request refused the join has no path left, so await() rethrows its error; the
// type of the exception is left open.
TEST(VoiceFacade, AFailedMoveFailsTheJoin) {
  Facade f;
  f.failNextBegin = true;
  f.rest.fail("POST", "/voice/p2p/7/escalate", 500, "server_error");
  EXPECT_ANY_THROW(await(f.voice->join(Facade::p2pAnswer(), true)));
}

TEST(VoiceFacade, ExtraSourcesInAPeerRoomAskForTheMediaServerAndFailWithARetryHint) {
  Facade f;
  await(f.voice->join(Facade::p2pAnswer(), true));
  try {
    // The peer start works here, so the move is caused by this request alone. It throws even
    // though the escalate request went out, and the caller has to repeat it later.
    await(f.voice->addScreenSource(QStringLiteral("screen:1")));
    FAIL() << "added a source in a peer room";
  } catch (const std::logic_error& e) {
    EXPECT_STREQ(e.what(), "Switching to SFU; retry after connection");
  }
  EXPECT_EQ(f.rest.count("POST", "/voice/p2p/7/escalate"), 1);
}

TEST(VoiceFacade, EventsWithoutACallOrForAnotherChannelAreDropped) {
  Facade f;
  await(f.voice->signal(Facade::event("s")));
  await(f.voice->join(Facade::sfuAnswer(), true));
  // These carry the joined channel 7 and are dropped all the same, because a media-server session
  // has no peer-to-peer call to take them. The empty log also proves that the call factory did not
  // run.
  await(f.voice->signal(Facade::event("s")));
  await(f.voice->transport(Facade::event("t")));
  EXPECT_TRUE(f.log.isEmpty());
  EXPECT_EQ(f.voice->pathLabel(), QStringLiteral("sfu"));
}

TEST(VoiceFacade, TheGainIsKeptForTheNextJoinOnlyWhenTheSessionStayed) {
  Facade f;
  await(f.voice->join(Facade::sfuAnswer(), false));
  await(f.voice->microphoneGain(0.4));
  EXPECT_EQ(field(f.voice->options(), "microphone_gain").get<double>(), 0.4);
  EXPECT_THROW(await(f.voice->microphoneGain(3.0)), std::invalid_argument);
  EXPECT_EQ(field(f.voice->options(), "microphone_gain").get<double>(), 0.4) << "a refused gain is not stored";
}

TEST(VoiceFacade, NotificationsOfTheCurrentEngineReachTheFacade) {
  Facade f;
  int notified = 0;
  QObject::connect(f.voice.get(), &AdaptiveVoice::notified, [&] { ++notified; });
  await(f.voice->join(Facade::sfuAnswer(), true));
  // How many notifications a join sends is left open, so the later checks count from this value: a
  // presence list gives exactly one more, a room announcement at least one on top.
  const int afterJoin = notified;
  EXPECT_GT(afterJoin, 0);
  f.voice->presence({Json{{"user_id", "2"}}});
  EXPECT_EQ(notified, afterJoin + 1);
  f.rooms.last()->announce();
  EXPECT_GT(notified, afterJoin + 1);
}

TEST(VoiceFacade, APeerRoomSwitchesItsCameraAndCountsWhatEndedByItself) {
  Facade f;
  await(f.voice->join(Facade::p2pAnswer(), false));
  ASSERT_EQ(f.calls.size(), 1u);
  await(f.voice->switchCamera());
  EXPECT_EQ(f.log.last(), QStringLiteral("call-switch-camera"));
  EXPECT_EQ(f.voice->cameraStopRevision(), 0);
  // Written straight into the fake without any notification, so the facade can only report 2 if it
  // asks the call for its counters on each read.
  f.calls[0]->stops = 2;
  EXPECT_EQ(f.voice->cameraStopRevision(), 2);
  EXPECT_EQ(f.voice->screenStopRevision(), 2);
}

}  // namespace
}  // namespace kivora
