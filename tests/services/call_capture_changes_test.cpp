// A call's captures changing while it runs, over the engine's fake media on
// FakeClock: which option changes capture the microphone anew (and that the
// new capture goes on every peer's microphone section, muted as before, each
// peer told with an offer and our sources), switching to the next camera
// without a negotiation, and a capture that fails after it opened ending
// only its own feature.
#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QStringList>

#include "services/voice/voice_options.h"
#include "support/cases/case_table.h"

#include "call_engine_fakes.h"

namespace kivora::test {
namespace {

// A session with one connected peer, "9", whose offers are answered.
struct RecaptureCall : Engine {
  // Brings the call to a settled state in a fixed order: begin, let the peer join, answer its
  // offer, report the connection. The link exists only after the join, so the state can't be
  // reported sooner. The log is cleared last, so a test sees only what its own change did.
  explicit RecaptureCall(Json options, bool muted) {
    await(engine.begin(callMap(), Json{{"ice_servers", Json::array()}}, muted, std::move(options),
                       QStringLiteral("10")));
    await(engine.joined({"9"}));
    answer();
    media.links.front()->events.iceState(QStringLiteral("connected"));
    media.log.clear();
  }
  void answer() { await(engine.handleSignal(signalFrom("9", "answer"))); }
  // The last text sent on the first peer's channel, parsed, or a null Json if nothing was sent. It
  // needs at least one link.
  Json lastSources() const {
    const EngineLink* link = media.links.front();
    return link->channelTexts.isEmpty() ? Json() : parseJson(link->channelTexts.back().toUtf8());
  }
};

class CallCaptureRecapture : public testing::TestWithParam<CaseRow> {};

// Each row gives the options before and after, the mute state and whether a new capture is due.
// Both outcomes are checked against counts taken after the setup, which has already captured and
// offered once.
TEST_P(CallCaptureRecapture, OnlyADeviceOrProcessingChangeSwapsInANewMicrophone) {
  const Json& row = GetParam().row;
  ASSERT_FALSE(row.contains("unreadable"));
  const bool muted = row.at("muted").get<bool>();
  RecaptureCall c(row.at("before"), muted);
  EngineStream* first = c.media.stream();
  ASSERT_NE(first, nullptr);
  // Shares the flag itself, so it can still be read when the swapped-out stream may be gone.
  const std::shared_ptr<bool> firstStopped = first->stopped;
  const std::size_t captures = c.media.captures.size();
  const std::size_t offers = c.signalsOfType("offer").size();

  await(c.engine.configure(row.at("after")));
  EXPECT_EQ(c.engine.microphoneMuted(), muted);
  // Options that don't affect the capture must leave everything in place: the same stream object,
  // still running, with no offer and no microphone step in the log.
  if (!row.at("recapture").get<bool>()) {
    EXPECT_EQ(c.media.captures.size(), captures) << "no new capture";
    EXPECT_EQ(c.media.stream(), first);
    EXPECT_FALSE(*firstStopped);
    EXPECT_EQ(c.signalsOfType("offer").size(), offers) << "nothing to negotiate";
    EXPECT_FALSE(c.media.log.join(u',').contains(QLatin1String("microphone:")));
    return;
  }
  ASSERT_EQ(c.media.captures.size(), captures + 1);
  EXPECT_EQ(c.media.captures.back(), callMicrophoneConstraints(row.at("after"))) << "captured as the options say";
  EngineStream* next = c.media.stream();
  ASSERT_NE(next, first);
  // The new stream has to take over the mute state; if it started enabled, a muted user would be
  // heard after changing device.
  EXPECT_EQ(next->enabled, !muted) << "a muted call sends nothing of the new capture";
  EXPECT_EQ(next->gain, microphoneGainOption(row.at("after")));
  EXPECT_TRUE(*firstStopped);
  // The section swaps its capture before the old one goes, and the peer
  // then hears of the new track.
  EXPECT_EQ(c.media.log, (QStringList{muted ? QStringLiteral("mic:off") : QStringLiteral("mic:on"),
                                      QStringLiteral("link1:microphone:mic-2"), QStringLiteral("mic:stop"),
                                      QStringLiteral("link1:offer")}));
  EXPECT_EQ(c.signalsOfType("offer").size(), offers + 1);
  // The setup's capture is mic-1, so the replacement is mic-2, and the peer must be told of that
  // one alone.
  EXPECT_EQ(c.lastSources()["microphone_tracks"], Json::array({"mic-2"}));
  EXPECT_EQ(c.engine.microphoneMuted(), muted);
}

INSTANTIATE_TEST_SUITE_P(Cases, CallCaptureRecapture, testing::ValuesIn(loadCases("services", "call_recapture")),
                         rowName);

TEST(CallCaptureRecapture, AFailedCaptureKeepsTheRunningMicrophone) {
  RecaptureCall c(Json{{"input_device", "usb"}}, false);
  EngineStream* first = c.media.stream();
  // Set only now, because the setup needs its own capture to succeed.
  c.media.failCapture = true;
  // The error reaches the caller of configure(), while the old microphone stays unstopped and
  // enabled: it may be given up only once a replacement exists.
  EXPECT_THROW(await(c.engine.configure(Json{{"input_device", "headset"}})), std::runtime_error);
  EXPECT_EQ(c.media.stream(), first);
  EXPECT_FALSE(*first->stopped);
  EXPECT_TRUE(first->enabled);
  EXPECT_FALSE(c.media.log.join(u',').contains(QLatin1String("link1:microphone:")));
}

// Two changes overlap while their captures are held back. When both are let go, only the later one
// may reach the peer.
TEST(CallCaptureRecapture, AnOvertakenCaptureIsStoppedAndOnlyTheNewestOneSwapsIn) {
  RecaptureCall c(Json{{"input_device", "usb"}}, false);
  c.media.captureGate.hold();
  // Neither task is awaited yet: both must be under way before the gate opens, or the first would
  // finish without being overtaken.
  QCoro::Task<void> first = c.engine.configure(Json{{"input_device", "headset"}});
  QCoro::Task<void> second = c.engine.configure(Json{{"input_device", "usb-2"}});
  c.media.captureGate.release();
  await(std::move(first));
  await(std::move(second));
  // One capture from the setup and one for each change, so mic-2 belongs to the overtaken headset
  // and mic-3 to usb-2.
  ASSERT_EQ(c.media.microphones, 3);
  EXPECT_EQ(c.media.captures.back()["audio"]["deviceId"], "usb-2");
  EXPECT_EQ(c.media.log.count(QStringLiteral("link1:microphone:mic-3")), 1);
  // Searches the joined log for a part of an entry, so the overtaken track must not have been put
  // on the link at any point.
  EXPECT_FALSE(c.media.log.join(u',').contains(QLatin1String("link1:microphone:mic-2")));
  EXPECT_EQ(c.lastSources()["microphone_tracks"], Json::array({"mic-3"}));
}

// A link made after the swap must also be given the microphone, not only the links that were there
// when it happened.
TEST(CallCaptureRecapture, APeerThatJoinsLaterGetsTheNewMicrophone) {
  RecaptureCall c(Json{{"input_device", "usb"}}, false);
  await(c.engine.configure(Json{{"input_device", "headset"}}));
  await(c.engine.joined({"9", "11"}));
  ASSERT_EQ(c.media.links.size(), 2u);
  EXPECT_EQ(c.media.sentMicrophone.back(), true);
  EXPECT_EQ(c.engine.peerIds(), (QStringList{QStringLiteral("9"), QStringLiteral("11")}));
}

TEST(CallCaptureCamera, SwitchingMovesTheRunningCameraWithoutANegotiation) {
  VideoCall c;
  QSignalSpy notified(&c.engine, &P2PCall::notified);
  // With the camera off this must return without touching the media or notifying anyone.
  await(c.engine.switchCamera());
  EXPECT_TRUE(c.media.log.isEmpty()) << "no camera, nothing to switch";
  EXPECT_EQ(notified.count(), 0);

  await(c.engine.camera(true));
  // Answers the offers caused by the camera, so that no negotiation is left open to blur the offer
  // count taken next.
  for (EngineLink* link : c.media.links) c.answer(link);
  c.media.log.clear();
  const std::size_t offers = c.signalsOfType("offer").size();
  notified.clear();
  await(c.engine.switchCamera());
  // The whole log is compared, so the switch must be the only media step: nothing is stopped,
  // captured anew or put on a link again.
  EXPECT_EQ(c.media.log, QStringList{QStringLiteral("switch:cam-1")});
  EXPECT_EQ(c.signalsOfType("offer").size(), offers) << "the track and its section stay";
  // The track keeps its id although the device behind it changed, which is why the peers need no
  // new offer.
  EXPECT_EQ(c.engine.cameraTracks(), QStringList{QStringLiteral("cam-1")});
  EXPECT_TRUE(c.engine.cameraOn());
  EXPECT_EQ(notified.count(), 1);

  // The fake now has no second camera to move to, so the switch has nothing to report.
  c.media.otherCamera = false;
  notified.clear();
  await(c.engine.switchCamera());
  EXPECT_EQ(notified.count(), 0) << "a machine with one camera changes nothing";
}

TEST(CallCaptureFailure, AnUnpluggedCameraGoesOffForEveryPeerWhoAreTold) {
  VideoCall c;
  await(c.engine.camera(true));
  for (EngineLink* link : c.media.links) c.answer(link);
  c.media.log.clear();
  const std::size_t offers = c.signalsOfType("offer").size();
  QSignalSpy notified(&c.engine, &P2PCall::notified);

  // Reported through the first link only, yet the camera has to go off on both, because they share
  // one capture.
  c.media.links[0]->events.captureEnded(QStringLiteral("cam-1"));
  EXPECT_FALSE(c.engine.cameraOn());
  EXPECT_EQ(c.engine.cameraStops(), 1);
  EXPECT_TRUE(c.engine.cameraTracks().isEmpty());
  EXPECT_GE(notified.count(), 1);
  // The stop must be the first entry, ahead of the steps that clear the camera from each link.
  EXPECT_EQ(c.media.log.value(0), QStringLiteral("cam-1:stop")) << "every section lets the capture go";
  EXPECT_TRUE(c.media.log.contains(QStringLiteral("link1:camera:none")));
  EXPECT_TRUE(c.media.log.contains(QStringLiteral("link2:camera:none")));
  // Two peers, so one new offer for each.
  EXPECT_EQ(c.signalsOfType("offer").size(), offers + 2) << "each peer hears of it";
  for (EngineLink* link : c.media.links) {
    EXPECT_EQ(c.lastSources(link)["media_sources"], Json::object()) << "no camera announced";
    c.answer(link);
  }
  EXPECT_FALSE(c.media.log.join(u',').contains(QLatin1String("restart"))) << "the connections go on";

  // The other peer's section tells the same failure: it is over already.
  c.media.links[1]->events.captureEnded(QStringLiteral("cam-1"));
  // Still 1: the second report names a track already dropped, so it must neither count another
  // stop nor send more offers.
  EXPECT_EQ(c.engine.cameraStops(), 1);
  EXPECT_EQ(c.signalsOfType("offer").size(), offers + 2);

  // The camera can come back.
  await(c.engine.camera(true));
  EXPECT_TRUE(c.engine.cameraOn());
  // Coming back is a new capture with a new id, so a late report about cam-1 can't be taken for
  // it.
  EXPECT_EQ(c.engine.cameraTracks(), QStringList{QStringLiteral("cam-2")});
}

TEST(CallCaptureFailure, AFailedScreenEndsTheShareAndAMicrophoneBecomesTheError) {
  VideoCall c;
  ShareOptions options;
  options.sourceId = QStringLiteral("screen:0");
  await(c.engine.share(true, options));
  for (EngineLink* link : c.media.links) c.answer(link);
  ASSERT_TRUE(c.engine.sharing());
  // Read while sharing, since the engine's list is the source of the id used in the report and in
  // the log check.
  const QString screen = c.engine.screenTracks().value(0);

  // Comes from the second link this time: whichever link reports the failure, the share ends for
  // the call.
  c.media.links[1]->events.captureEnded(screen);
  EXPECT_FALSE(c.engine.sharing());
  EXPECT_EQ(c.engine.screenStops(), 1);
  EXPECT_TRUE(c.media.log.contains(screen + QStringLiteral(":stop")));

  // Cleared so that the final check covers both reports that follow, the microphone's and the
  // unknown track's.
  c.media.log.clear();
  // Unlike a camera or a screen, a failed microphone isn't taken down: the error is recorded for
  // the caller to read and the stream is left unstopped.
  c.media.links[0]->events.captureEnded(QStringLiteral("mic-1"));
  EXPECT_EQ(c.engine.lastError(), std::optional<QString>(QStringLiteral("Microphone capture failed")));
  EXPECT_FALSE(*c.media.stream()->stopped);
  // A track that is none of ours changes nothing.
  c.media.links[0]->events.captureEnded(QStringLiteral("someone-else"));
  EXPECT_EQ(c.engine.cameraStops(), 0);
  EXPECT_TRUE(c.media.log.isEmpty()) << c.media.log.join(u',').toStdString();
}

}  // namespace
}  // namespace kivora::test
