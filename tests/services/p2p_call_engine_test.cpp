// The peer-to-peer call engine over fake media and a recording service, on
// FakeClock: a session's start and its heartbeat, signals held until it has
// started, the watchdog's restart and the move to the media server, the
// service's updates, the microphone and a close that wins over the rest.
#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QStringList>
#include <algorithm>
#include <cmath>
#include <memory>
#include <stdexcept>
#include <vector>

#include "model/async/clock.h"
#include "services/calls/media_sources.h"
#include "services/calls/mesh_call_engine.h"
#include "support/await.h"
#include "support/fakes/fake_gate.h"
#include "support/test_images.h"

#include "call_engine_fakes.h"

namespace kivora::test {
namespace {

// A connection's statistics as the link reads them: a selected pair of two
// host candidates with a round trip, and byte and packet counters.
std::vector<Json> linkStats(double rttSeconds, qint64 bytesReceived, qint64 packetsReceived = 100,
                            qint64 packetsLost = 0) {
  // The transport entry names the pair, and the pair names its two candidates by id, so a reader
  // has to follow those ids to find the types "host" and "srflx". Sent bytes stay at 700 whatever
  // the arguments, and the default counters of 100 received and 0 lost give no packet loss.
  return {
      Json{{"type", "transport"}, {"id", "t"}, {"selectedCandidatePairId", "pair"}},
      Json{{"type", "candidate-pair"},
           {"id", "pair"},
           {"state", "succeeded"},
           {"localCandidateId", "l"},
           {"remoteCandidateId", "r"},
           {"currentRoundTripTime", rttSeconds}},
      Json{{"type", "local-candidate"}, {"id", "l"}, {"candidateType", "host"}},
      Json{{"type", "remote-candidate"}, {"id", "r"}, {"candidateType", "srflx"}},
      Json{{"type", "inbound-rtp"},
           {"id", "in"},
           {"kind", "audio"},
           {"bytesReceived", bytesReceived},
           {"packetsReceived", packetsReceived},
           {"packetsLost", packetsLost}},
      Json{{"type", "outbound-rtp"}, {"id", "out"}, {"kind", "audio"}, {"bytesSent", 700}},
  };
}

TEST(P2PCallEngine, ASessionCapturesTheMicrophoneAndKeepsItsHeartbeat) {
  Engine e;
  // The argument starts the session muted. The microphone is captured all the same, and the mute
  // shows only in the stream being disabled.
  e.begin(true);
  ASSERT_EQ(e.media.captures.size(), 1u);
  EXPECT_EQ(e.media.captures[0]["audio"]["deviceId"], "usb");
  EXPECT_EQ(e.media.captures[0]["video"], false);
  EXPECT_FALSE(e.media.stream()->enabled) << "a muted session sends no sound";
  EXPECT_TRUE(e.engine.started());
  EXPECT_EQ(e.engine.pathLabel(), QStringLiteral("connecting"));
  EXPECT_EQ(e.engine.endpoint(QStringLiteral("signal")), QStringLiteral("/calls/call-1/signal"));

  // Exactly one period passes and exactly one request is there, so starting the session sends no
  // beat of its own: the first one comes after 30 s.
  e.clock.advance(30'000);
  ASSERT_EQ(e.sent.size(), 1u);
  EXPECT_EQ(e.sent[0].path, QStringLiteral("/calls/call-1/heartbeat"));
  EXPECT_EQ(e.sent[0].body, Json({{"media_ownership_id", "own-7"}}));
  e.clock.advance(30'000);
  EXPECT_EQ(e.sent.size(), 2u);

  await(e.engine.close());
  // Two whole periods pass, so a heartbeat timer that outlived the close would raise the count
  // from 2 to 4.
  e.clock.advance(60'000);
  EXPECT_EQ(e.sent.size(), 2u) << "no heartbeat after the close";
}

TEST(P2PCallEngine, AHeartbeatWithoutAnOwnershipHasNoBody) {
  Engine e;
  // This call carries nothing but its id. With no "media_ownership_id" to report, the heartbeat
  // goes out with its body absent, not with an empty object.
  await(e.engine.begin(Json{{"id", "call-1"}}, Json::object(), false, Json::object(), QStringLiteral("10")));
  e.clock.advance(30'000);
  ASSERT_EQ(e.sent.size(), 1u);
  EXPECT_FALSE(e.sent[0].body.has_value());
}

TEST(P2PCallEngine, SignalsDuringTheStartWaitAndAnOfferIsAnsweredWithOurSources) {
  Engine e;
  // The held gate suspends begin() inside the capture. Its task is kept and not awaited here,
  // because an await before the release could not end.
  e.media.captureGate.hold();
  QCoro::Task<void> starting = e.engine.begin(e.callMap(), Json::object(), false, Json::object(), QStringLiteral("10"));
  // This await returns while the session is still starting, so handleSignal() must store the
  // signal and not wait for the start itself, which would block the test.
  await(e.engine.handleSignal(signalFrom("9", "offer")));
  EXPECT_TRUE(e.media.links.empty()) << "held until the session started";
  e.media.captureGate.release();
  // QCoro tasks can only be moved, hence the std::move. Once begin() has finished, the stored
  // offer has been handled too: the link and the answer are checked with no further waiting.
  await(std::move(starting));
  ASSERT_EQ(e.media.links.size(), 1u);
  EXPECT_TRUE(e.media.sentMicrophone[0]);
  const std::vector<Sent> answers = e.signalsOfType("answer");
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_EQ(answers[0].path, QStringLiteral("/calls/call-1/signal"));
  EXPECT_EQ((*answers[0].body)["to"], "9");
  EXPECT_EQ((*answers[0].body)["media_ownership_id"], "own-7");
  // The sources are read back out of the answer's own SDP, so the peer learns which track is the
  // microphone together with the description that brings the track.
  const std::optional<Json> announced =
      media_sources::announcedInSdp(QString::fromStdString((*answers[0].body)["sdp"]));
  ASSERT_TRUE(announced);
  EXPECT_EQ((*announced)["microphone_tracks"], Json::array({"mic-1"}));

  // Our candidates go to the peer without their empty fields.
  e.media.links[0]->events.candidate(IceCandidate{QStringLiteral("cand-a"), std::nullopt, 1});
  e.media.links[0]->events.candidate(IceCandidate{QString(), std::nullopt, 0});
  const std::vector<Sent> candidates = e.signalsOfType("ice");
  ASSERT_EQ(candidates.size(), 1u) << "an empty candidate is not sent";
  // The missing second field is left out of the body and not sent as null, while the index 1
  // stays. The comparison covers the whole object, so an extra key would fail it.
  EXPECT_EQ((*candidates[0].body)["candidate"], Json({{"candidate", "cand-a"}, {"sdpMLineIndex", 1}}));
}

TEST(P2PCallEngine, APeerThatNeverConnectsIsRestartedThenTheCallMovesToTheMediaServer) {
  Engine e;
  e.begin();
  await(e.engine.joined({"9"}));
  ASSERT_EQ(e.media.links.size(), 1u);
  // filter() matches parts of strings, so "link1:offer:restart" would be found as well. The single
  // entry shows that one plain offer went out and no restart yet.
  EXPECT_EQ(e.media.log.filter(QStringLiteral("link1:offer")), QStringList{"link1:offer"});
  // The remote answers, so a restart offer can go out once it is due.
  await(e.engine.handleSignal(signalFrom("9", "answer")));
  // Eight seconds without a connection bring the first remedy: ICE servers are fetched again, the
  // link is configured with them and a restart offer goes out. The checks ask only that each step
  // happened, not in which order.
  e.clock.advance(8'000);
  EXPECT_TRUE(e.paths().contains(QStringLiteral("GET /calls/ice")));
  EXPECT_TRUE(e.media.log.contains(QStringLiteral("link1:offer:restart")));
  EXPECT_TRUE(e.media.log.contains(QStringLiteral(R"(link1:configure:[{"urls":"stun:x"}])")));
  // Now 8 + 15 = 23 s have passed since the peer joined and the restart has not helped either, so
  // the call is escalated and a token for the media server is requested.
  e.clock.advance(15'000);
  EXPECT_TRUE(e.paths().contains(QStringLiteral("POST /calls/call-1/escalate")));
  EXPECT_TRUE(e.paths().contains(QStringLiteral("POST /calls/call-1/sfu-token")));
  EXPECT_EQ(e.engine.mode(), QStringLiteral("sfu"));
  EXPECT_EQ(e.engine.pathLabel(), QStringLiteral("sfu"));
  EXPECT_TRUE(e.engine.peerIds().isEmpty()) << "the peers went with the mesh";
  // The order matters: the room is joined first, and then the session's present state is handed
  // over, here an open microphone, no effects and not deafened.
  EXPECT_EQ(e.server.calls, (QStringList{"join:room-token", "microphone:1", "effects:none", "deafen:0"}));

  // On the media server the mesh takes no signals, and the microphone goes there.
  await(e.engine.handleSignal(signalFrom("11", "offer")));
  // The fake keeps links in this list after their peers are gone, so the count stays at 1. A mesh
  // that still took the offer from "11" would make it 2.
  EXPECT_EQ(e.media.links.size(), 1u);
  await(e.engine.microphone(false));
  EXPECT_EQ(e.server.calls.back(), QStringLiteral("microphone:0"));
  await(e.engine.close());
  EXPECT_EQ(e.server.calls.back(), QStringLiteral("leave"));
}

TEST(P2PCallEngine, APeerThatConnectsStaysPeerToPeer) {
  Engine e;
  e.begin();
  await(e.engine.joined({"9"}));
  e.media.links[0]->events.iceState(QStringLiteral("connected"));
  EXPECT_EQ(e.engine.pathLabel(), QStringLiteral("p2p"));
  // The clock has not moved since the connected event, so the stored time must equal the present
  // one exactly.
  EXPECT_EQ(e.engine.connectedAt(), e.clock.nowMs());
  // A minute is well past the 8 s and 23 s at which an unconnected peer is restarted and the call
  // moved, so the connected state must have called the watchdog off.
  e.clock.advance(60'000);
  EXPECT_FALSE(e.paths().contains(QStringLiteral("POST /calls/call-1/escalate")));
  EXPECT_FALSE(e.media.log.contains(QStringLiteral("link1:offer:restart")));
}

TEST(P2PCallEngine, UpdatesMergeTheCallAndDropPeersThatLeft) {
  Engine e;
  e.begin();
  await(e.engine.joined({"9", "11"}));
  ASSERT_EQ(e.engine.peerIds(), (QStringList{"9", "11"}));
  // The empty participant list would remove both peers if the update were applied before its id is
  // compared with the running call's.
  await(e.engine.update(Json{{"id", "other"}, {"participants", Json::array()}}));
  EXPECT_EQ(e.engine.peerIds().size(), 2) << "another call's update changes nothing";
  // A missing participant list means no news, unlike an empty one. The limits in the same update
  // are still taken over.
  await(e.engine.update(Json{{"id", "call-1"}, {"limits", {{"max_bitrate", 5}}}}));
  EXPECT_EQ(e.engine.peerIds().size(), 2) << "an update without participants removes nobody";
  EXPECT_EQ(e.engine.limits(), Json({{"max_bitrate", 5}}));
  EXPECT_EQ(e.engine.call()["media_ownership_id"], "own-7") << "merged over the old entries";
  // Both ways of naming a participant are understood, a nested user object and a plain "user_id".
  // Peer 11 is still listed but has the state "left", so being in the list is not enough to stay.
  await(e.engine.update(Json{{"id", "call-1"},
                             {"participants", Json::array({{{"user", {{"id", "9"}}}, {"state", "connected"}},
                                                           {{"user_id", "11"}, {"state", "left"}}})}}));
  EXPECT_EQ(e.engine.peerIds(), QStringList{"9"});
  // No watchdog time has passed here: the mode in the update is what takes the engine to the media
  // server.
  await(e.engine.update(Json{{"id", "call-1"}, {"mode", "sfu"}}));
  EXPECT_EQ(e.engine.pathLabel(), QStringLiteral("sfu")) << "the service moved the call";
  EXPECT_EQ(e.server.calls.first(), QStringLiteral("join:room-token"));
}

TEST(P2PCallEngine, TheMicrophoneIsLiveOnlyWhenNeitherMutedNorDeafened) {
  Engine e;
  e.begin();
  // The pointer is taken once and read throughout, so the test also relies on muting and deafening
  // switching this stream on and off without replacing it.
  EngineStream* mic = e.media.stream();
  EXPECT_TRUE(mic->enabled);
  await(e.engine.deafen(true));
  EXPECT_FALSE(mic->enabled);
  await(e.engine.microphone(true));
  EXPECT_FALSE(mic->enabled) << "unmuting while deafened keeps it off";
  // Muted and deafened are kept as two separate states. The microphone was left unmuted on the
  // line before, so ending the deafening alone brings it back.
  await(e.engine.deafen(false));
  EXPECT_TRUE(mic->enabled);
  // silence() is a plain call with nothing to await. It also sets the muted state, so the sound
  // returns only when the microphone is turned on again.
  e.engine.silence();
  EXPECT_FALSE(mic->enabled);
  EXPECT_TRUE(e.engine.microphoneMuted());
  await(e.engine.microphone(true));
  EXPECT_TRUE(mic->enabled);
}

TEST(P2PCallEngine, AFailedCaptureClosesTheSessionAndReachesTheCaller) {
  Engine e;
  e.media.failCapture = true;
  // The capture's own exception passes through begin() unchanged, so the caller can tell why the
  // session did not start.
  EXPECT_THROW(e.begin(), std::runtime_error);
  // Closing after a failed start must still finish, even though no session ever ran.
  await(e.engine.close());
  EXPECT_TRUE(e.engine.closed());
  EXPECT_FALSE(e.engine.started());
  // The session is closed, so the offer is dropped. Holding it as during a start would be wrong,
  // because no start will follow to release it.
  await(e.engine.handleSignal(signalFrom("9", "offer")));
  EXPECT_TRUE(e.media.links.empty());
}

TEST(P2PCallEngine, ACloseDuringTheStartStopsWhatItCaptured) {
  Engine e;
  e.media.captureGate.hold();
  QCoro::Task<void> starting = e.engine.begin(e.callMap(), Json::object(), false, Json::object(), QStringLiteral("10"));
  // QCoro tasks begin running when they are created, so the close is already under way before the
  // gate lets the capture finish. Awaiting either task before the release could block the test.
  QCoro::Task<void> closing = e.engine.close();
  e.media.captureGate.release();
  // The start that lost ends without an exception. The stream it receives after the close has
  // begun is stopped, as the log shows, and so the device is not left open.
  await(std::move(starting));
  await(std::move(closing));
  EXPECT_TRUE(e.media.log.contains(QStringLiteral("mic:stop")));
  EXPECT_FALSE(e.engine.started());
  EXPECT_TRUE(e.engine.closed());
}

TEST(P2PCallEngine, AVoiceRoomFetchesItsIceServersFromItsOwnPath) {
  // The prefix becomes the first part of the engine's paths. A voice room asks for its ICE servers
  // under its own call id, whereas a call under "/calls" uses the shared "/calls/ice".
  Engine e(QStringLiteral("/voice/p2p"));
  e.begin();
  await(e.engine.refreshIce());
  EXPECT_EQ(e.paths().back(), QStringLiteral("GET /voice/p2p/call-1/ice"));
  EXPECT_EQ(e.engine.ice()["ice_servers"].size(), 1u);
}

TEST(P2PCallEngine, NothingIsNotifiedAfterDispose) {
  Engine e;
  e.begin();
  // The spy is attached after the start and before dispose(), so it counts only what comes from
  // dispose() and the two calls after it.
  QSignalSpy spy(&e.engine, &P2PCall::notified);
  e.engine.dispose();
  // Both calls must still run to their end on a disposed engine; just the signal is withheld.
  await(e.engine.setSpeaker(true));
  await(e.engine.close());
  EXPECT_EQ(spy.count(), 0);
}

}  // namespace
}  // namespace kivora::test

namespace kivora::test {
namespace {

TEST(CallStats, EachPeerIsSampledEveryTwoSecondsAndToldItsRating) {
  Engine e;
  e.begin();
  await(e.engine.joined({"9"}));
  EngineLink* link = e.media.links[0];
  link->stats = linkStats(0.02, 1000);
  e.clock.advance(2'000);
  const Json sample = e.engine.lastSample(QStringLiteral("9"));
  // The numbers follow from linkStats(): a round trip of 0.02 s becomes 20.0 ms, and 0 lost of 100
  // packets gives a loss of 0.0. The candidate types are found through the ids of the selected
  // pair.
  EXPECT_EQ(sample, Json({{"peer_id", "9"},
                          {"path", "p2p"},
                          {"bytes_sent", 700},
                          {"bytes_received", 1000},
                          {"local_candidate", "host"},
                          {"remote_candidate", "srflx"},
                          {"rtt_ms", 20.0},
                          {"packet_loss", 0.0},
                          {"quality", "good"}}));
  EXPECT_EQ(e.engine.quality(), QStringLiteral("good"));
  // The label reads "p2p" although this test fires no ICE state event.
  EXPECT_EQ(e.engine.pathLabel(), QStringLiteral("p2p"));
  // The rating goes to the peer as text over the data channel. The whole list is compared, so it
  // was sent exactly once.
  EXPECT_EQ(link->channelTexts, QStringList{QStringLiteral(R"({"quality":"good"})")});

  // A counter that starts again (a new connection) adds all it counts.
  link->stats = linkStats(0.2, 5000, 200);
  e.clock.advance(2'000);
  // The total grows by the difference between readings: 1000 + (5000 - 1000) = 5000.
  EXPECT_EQ(e.engine.lastSample(QStringLiteral("9"))["bytes_received"], 5000);
  EXPECT_EQ(e.engine.quality(), QStringLiteral("medium")) << "a 200 ms round trip";
  // The byte counter falls from 5000 to 300. The difference would be -4700 and pull the total down
  // to 300, so a falling counter is counted from zero: 5000 + 300 = 5300.
  link->stats = linkStats(0.2, 300, 300);
  e.clock.advance(2'000);
  EXPECT_EQ(e.engine.lastSample(QStringLiteral("9"))["bytes_received"], 5300);
}

TEST(CallStats, TheHeartbeatIsFollowedByThePeersStatistics) {
  Engine e;
  e.begin();
  await(e.engine.joined({"9", "11"}));
  // Both peers must be connected, because otherwise the watchdog would move the call to the media
  // server about 23 s in, before the heartbeat at 30 s, and the peers would be gone.
  for (EngineLink* link : e.media.links) link->events.iceState(QStringLiteral("connected"));
  e.media.links[0]->stats = linkStats(0.02, 1000);
  // Peer 11 never selected a pair: it has no body.
  e.clock.advance(30'000);
  const QStringList paths = e.paths();
  const qsizetype heartbeat = paths.indexOf(QStringLiteral("POST /calls/call-1/heartbeat"));
  const qsizetype stats = paths.indexOf(QStringLiteral("POST /calls/call-1/stats"));
  ASSERT_GE(heartbeat, 0);
  // indexOf() gives -1 for a path that was never requested, so this check fails for missing
  // statistics as well as for statistics sent too early.
  ASSERT_GT(stats, heartbeat);
  const std::vector<Sent> posts = e.statsPosts();
  // Two peers are connected but one post is made: a peer without usable statistics is skipped and
  // not reported with empty values.
  ASSERT_EQ(posts.size(), 1u);
  EXPECT_EQ((*posts[0].body)["peer_id"], "9");
}

TEST(CallStats, TheFinalStatisticsArePostedAfterTheLeaveWithFreshNumbers) {
  Engine e;
  e.begin();
  await(e.engine.joined({"9"}));
  EngineLink* link = e.media.links[0];
  link->stats = linkStats(0.02, 1000);
  e.clock.advance(2'000);
  // These numbers come after the regular sample at 2 s and the clock does not move again before
  // the close. They can reach the post only through an extra reading: 1000 + 7000 = 8000 bytes.
  link->stats = linkStats(0.02, 8000, 400);
  const int reads = link->statisticsRead;
  await(e.engine.close());
  EXPECT_GT(link->statisticsRead, reads) << "one last sample";
  const std::vector<Sent> posts = e.statsPosts();
  ASSERT_EQ(posts.size(), 1u);
  EXPECT_EQ(posts[0].path, QStringLiteral("/calls/call-1/stats"));
  EXPECT_EQ((*posts[0].body)["bytes_received"], 8000);
  // Sent once the peers were gone.
  ASSERT_EQ(e.peersAtRequest.size(), e.sent.size());
  // peersAtRequest runs parallel to sent, one entry per request, so the same index gives the
  // number of peers at the moment a request was made. The equal sizes checked before keep the loop
  // within bounds.
  std::vector<int> peersAtStats;
  for (size_t i = 0; i < e.sent.size(); ++i) {
    if (e.sent[i].path.endsWith(QLatin1String("/stats"))) peersAtStats.push_back(e.peersAtRequest[i]);
  }
  // The single 0 says two things: there was one statistics request, and no peer was left when it
  // was made.
  EXPECT_EQ(peersAtStats, std::vector<int>{0});
  e.clock.advance(10'000);
  EXPECT_EQ(e.statsPosts().size(), 1u) << "no sample after the close";
}

TEST(CallStats, APeerThatLeavesIsSampledOnceMoreAndPostedAlone) {
  Engine e;
  e.begin();
  await(e.engine.joined({"9", "11"}));
  e.media.links[0]->stats = linkStats(0.02, 1000);
  e.media.links[1]->stats = linkStats(0.02, 2000);
  e.clock.advance(2'000);
  // The peer's counter moves on after its last regular sample. Only a reading taken as it leaves
  // can report 2000 + 500 = 2500.
  e.media.links[1]->stats = linkStats(0.02, 2500);
  await(e.engine.update(
      Json{{"id", "call-1"}, {"participants", Json::array({{{"user_id", "9"}, {"state", "connected"}}})}}));
  EXPECT_EQ(e.engine.peerIds(), QStringList{"9"});
  // Only 2 s have passed, far from the heartbeat at 30 s that otherwise brings statistics. The one
  // post therefore comes from the departure, and peer 9, who stays, is not in it.
  const std::vector<Sent> posts = e.statsPosts();
  ASSERT_EQ(posts.size(), 1u);
  EXPECT_EQ((*posts[0].body)["peer_id"], "11");
  EXPECT_EQ((*posts[0].body)["bytes_received"], 2500);
}

TEST(CallStats, AVoiceRoomMovesAfterTwelveSecondsOfABadLinkAndACallNever) {
  for (const QString& prefix : {QStringLiteral("/voice/p2p"), QStringLiteral("/calls")}) {
    Engine e(prefix);
    e.begin();
    await(e.engine.joined({"9"}));
    // The connected state keeps the watchdog out of the test, so an escalation can come only from
    // the link's quality.
    e.media.links[0]->events.iceState(QStringLiteral("connected"));
    // A round trip of 500 ms is rated bad, where 200 ms is medium and 20 ms is good.
    e.media.links[0]->stats = linkStats(0.5, 1000);
    e.clock.advance(12'000);
    const QString escalate = QStringLiteral("POST ") + prefix + QStringLiteral("/call-1/escalate");
    EXPECT_FALSE(e.paths().contains(escalate)) << "bad since 2 s: 10 s so far";
    // Samples come every 2 s and the first bad one is at 2 s. At 14 s the link has been bad for 14
    // - 2 = 12 s, which is when the voice room escalates and the call does not.
    e.clock.advance(2'000);
    EXPECT_EQ(e.paths().contains(escalate), prefix == QLatin1String("/voice/p2p")) << prefix.toStdString();
    // On the media server the room reads the server's quality.
    EXPECT_EQ(e.engine.quality(),
              prefix == QLatin1String("/voice/p2p") ? QStringLiteral("unknown") : QStringLiteral("bad"));
  }
}

TEST(SpeechDetection, ThePeersMicrophoneAndTheLocalCaptureAreReadEvery400Milliseconds) {
  Engine e;
  e.begin();
  await(e.engine.joined({"9"}));
  EngineLink* link = e.media.links[0];
  // These are the tracks the peer's description names. A level counts as the peer's voice only if
  // its track identifier is among them.
  link->audioTracks = {QStringLiteral("mic-9")};
  link->stats = {
      Json{{"type", "inbound-rtp"},
           {"id", "in-mic"},
           {"kind", "audio"},
           {"trackIdentifier", "mic-9"},
           {"audioLevel", 0.4}},
      // A track the peer's description does not name is not its voice.
      Json{{"type", "inbound-rtp"},
           {"id", "in-x"},
           {"kind", "audio"},
           {"trackIdentifier", "other"},
           {"audioLevel", 0.9}},
      Json{{"type", "media-source"},
           {"id", "src"},
           {"kind", "audio"},
           {"trackIdentifier", "mic-1"},
           {"audioLevel", 0.3}},
  };
  e.clock.advance(400);
  EXPECT_TRUE(e.engine.peersSpeaking());
  EXPECT_TRUE(e.engine.peerSpeaking(QStringLiteral("9")));
  // The level is 0.4 and not the 0.9 of the unnamed track, so the loudest entry is not simply
  // taken.
  EXPECT_DOUBLE_EQ(e.engine.peerLevel(QStringLiteral("9")), 0.4);
  // The local level comes from the "media-source" entry of our own track "mic-1", read out of the
  // same link statistics as the peer's.
  EXPECT_TRUE(e.engine.localSpeaking());
  EXPECT_DOUBLE_EQ(e.engine.level(), 0.3);

  // Muted, the local user is silent whatever the capture says.
  await(e.engine.microphone(false));
  // The statistics are unchanged, so the local source still says 0.3 and the mute has to override
  // it. The peer's 0.4 is read once more, which makes 800 ms its last loud reading.
  e.clock.advance(400);
  EXPECT_FALSE(e.engine.localSpeaking());
  EXPECT_EQ(e.engine.level(), 0.0);
  // The peer falls quiet: it stops speaking 600 ms after its last loud reading.
  link->stats = {Json{
      {"type", "inbound-rtp"}, {"id", "in-mic"}, {"kind", "audio"}, {"trackIdentifier", "mic-9"}, {"audioLevel", 0.0}}};
  // Readings fall at 1200 and 1600 ms. At 1200 ms the last loud one is 400 ms old, less than the
  // 600 ms hold, so the peer still counts as speaking; at 1600 ms it is 800 ms old and the hold is
  // over.
  e.clock.advance(400);
  EXPECT_TRUE(e.engine.peersSpeaking()) << "400 ms since the last loud reading";
  e.clock.advance(400);
  EXPECT_FALSE(e.engine.peersSpeaking()) << "800 ms since the last loud reading";
}

}  // namespace
}  // namespace kivora::test

namespace kivora::test {
namespace {

TEST(SenderAdaptation, EachSampleTunesThePeersSendersAndUnchangedValuesTouchNothing) {
  Engine e;
  e.begin();
  await(e.engine.joined({"9"}));
  EngineLink* link = e.media.links[0];
  link->events.iceState(QStringLiteral("connected"));
  link->stats = linkStats(0.02, 1000);
  e.clock.advance(2'000);
  // A good link at level 0: everything as it was.
  EXPECT_EQ(link->senderChanges, 0);
  // In this test sent[0] is the microphone's sender and sent[1] the camera's. 1'500'000 is the
  // camera's base rate, from which the later values are worked out.
  EXPECT_EQ(link->sent[1].parameters.maxBitrate, 1'500'000);

  // A bad link: level 2 at once, the camera at 15 % and a quarter of the size.
  link->stats = linkStats(0.5, 2000, 200);
  e.clock.advance(2'000);
  // 15 % of the base: 0.15 x 1'500'000 = 225'000. The scale of 4.0 divides each side of the
  // picture, and the sender stays active, so the camera is reduced but not switched off.
  EXPECT_EQ(link->sent[1].parameters.maxBitrate, 225'000);
  EXPECT_EQ(link->sent[1].parameters.scaleResolutionDownBy, 4.0);
  EXPECT_TRUE(link->sent[1].parameters.active);
  EXPECT_EQ(link->sent[0].parameters.maxBitrate, 64'000) << "the microphone keeps the session's rate";
  // Remembering the count shows whether a later sample writes to the senders at all, which equal
  // parameter values alone could not tell.
  const int changes = link->senderChanges;
  e.clock.advance(2'000);
  EXPECT_EQ(link->senderChanges, changes) << "the same level again changes nothing";

  // The session's limits: the microphone's rate, the camera's base.
  await(e.engine.update(Json{{"id", "call-1"}, {"limits", {{"audio_bitrate", 96000}, {"max_bitrate", 1'000'000}}}}));
  // The link is still bad, so the new base gets the same share: 0.15 x 1'000'000 = 150'000. The
  // microphone takes its new limit in full, untouched by the bad link.
  e.clock.advance(2'000);
  EXPECT_EQ(link->sent[0].parameters.maxBitrate, 96'000);
  EXPECT_EQ(link->sent[1].parameters.maxBitrate, 150'000);
}

TEST(SenderAdaptation, AVoiceRoomSharesTheCameraBaseAmongItsPeers) {
  Engine e(QStringLiteral("/voice/p2p"));
  e.begin();
  await(e.engine.joined({"9", "11", "12"}));
  for (EngineLink* link : e.media.links) {
    link->events.iceState(QStringLiteral("connected"));
    link->stats = linkStats(0.02, 1000);
  }
  e.clock.advance(2'000);
  // Each of the three links gets an equal part of the base: 1'500'000 / 3 = 500'000.
  for (EngineLink* link : e.media.links) EXPECT_EQ(link->sent[1].parameters.maxBitrate, 500'000);
}

}  // namespace
}  // namespace kivora::test

namespace kivora::test {
namespace {


TEST(CallMediaCamera, TheCameraGoesOnItsSectionOfEveryPeerWithAnOfferAndOurSources) {
  VideoCall c;
  // The offers are counted first, so the later check measures only the two that the camera adds,
  // one for each peer.
  const std::size_t offersBefore = c.signalsOfType("offer").size();
  await(c.engine.camera(true));
  EXPECT_TRUE(c.engine.cameraOn());
  EXPECT_EQ(c.engine.cameraTracks(), QStringList{QStringLiteral("cam-1")});
  // Each peer in turn: the stream on its section, then an offer.
  EXPECT_EQ(c.media.log, (QStringList{QStringLiteral("link1:camera:cam-1"), QStringLiteral("link1:offer"),
                                      QStringLiteral("link2:camera:cam-1"), QStringLiteral("link2:offer")}));
  EXPECT_EQ(c.signalsOfType("offer").size(), offersBefore + 2);
  for (EngineLink* link : c.media.links) {
    EXPECT_EQ(c.lastSources(link)["media_sources"], (Json{{"cam-1", "camera"}}));
    // The answer settles this link's offer, so the next change to its tracks can be offered in
    // turn.
    c.answer(link);
  }
  const Json offered = *c.signalsOfType("offer").back().body;
  // The track's role is announced in two places, the source message read above and the offer's
  // SDP. This checks the second, and the empty default turns a missing "sdp" into a failed check
  // below.
  const std::optional<Json> announced = media_sources::announcedInSdp(QString::fromStdString(offered.value("sdp", "")));
  ASSERT_TRUE(announced);
  EXPECT_EQ((*announced)["media_sources"], (Json{{"cam-1", "camera"}}));

  // A peer that comes later gets the camera from its creation.
  await(c.engine.handleSignal(signalFrom("12", "offer")));
  ASSERT_EQ(c.media.links.size(), 3u);
  EXPECT_TRUE(c.media.log.contains(QStringLiteral("link3:camera:cam-1")));

  c.media.log.clear();
  await(c.engine.camera(false));
  EXPECT_FALSE(c.engine.cameraOn());
  // value(0) gives an empty string for an empty log, so a missing entry fails the comparison and
  // does not read past the end.
  EXPECT_EQ(c.media.log.value(0), QStringLiteral("cam-1:stop")) << "the old stream goes first";
  EXPECT_TRUE(c.media.log.contains(QStringLiteral("link1:camera:none")));
  EXPECT_TRUE(c.engine.cameraTracks().isEmpty());
}

TEST(CallMediaCamera, VideoThatIsNotAllowedIsRefusedAndNothingIsCaptured) {
  Engine e;
  Json call = e.callMap();
  call["video_allowed"] = false;
  await(e.engine.begin(call, Json{{"ice_servers", Json::array()}}, false, Json::object(), QStringLiteral("10")));
  // The microphone was captured at the start, so the refusals are measured against this count and
  // not against zero.
  const std::size_t captures = e.media.captures.size();
  // EXPECT_THROW checks only the type. The inner catch compares the message and throws the same
  // exception on, so the outer check still sees it.
  EXPECT_THROW(
      {
        try {
          await(e.engine.camera(true));
        } catch (const std::logic_error& error) {
          EXPECT_STREQ(error.what(), "Video not permitted");
          throw;
        }
      },
      std::logic_error);
  ShareOptions options;
  // The source is filled in on purpose: a share without one throws std::invalid_argument, which is
  // a std::logic_error too and would satisfy the check without the video permission playing a
  // part.
  options.sourceId = QStringLiteral("screen:0");
  EXPECT_THROW(await(e.engine.share(true, options)), std::logic_error);
  EXPECT_EQ(e.media.captures.size(), captures);
  EXPECT_FALSE(e.engine.cameraOn());
  EXPECT_FALSE(e.engine.sharing());
}

TEST(CallMediaScreen, AShareIsLimitedByTheSessionAndWithoutASourceRefused) {
  VideoCall c;
  EXPECT_THROW(await(c.engine.share(true, ShareOptions{})), std::invalid_argument);
  ShareOptions options;
  options.sourceId = QStringLiteral("window:0x42");
  // More is asked for than the session allows. The share still starts, lowered to 720p30, and the
  // capture itself is asked for 30 frames and a width of 1280, so the limit applies before
  // anything is sent.
  options.quality = QStringLiteral("1080p60");
  await(c.engine.share(true, options));
  EXPECT_TRUE(c.engine.sharing());
  // Without a "max_screen" limit nothing above 720p30 is sent.
  EXPECT_EQ(c.engine.shareQuality(), QStringLiteral("720p30"));
  const Json& asked = c.media.captures.back();
  EXPECT_EQ(asked["video"]["deviceId"]["exact"], "window:0x42");
  EXPECT_EQ(asked["video"]["mandatory"]["frameRate"], 30.0);
  EXPECT_EQ(asked["video"]["mandatory"]["maxWidth"], 1280);
  for (EngineLink* link : c.media.links)
    EXPECT_EQ(c.lastSources(link)["media_sources"], (Json{{"screen-1", "screen"}}));
  // A capture that brings no sound though it was asked: the share does
  // not start.
  options.systemAudio = true;
  EXPECT_THROW(await(c.engine.share(true, options)), std::logic_error);
  EXPECT_TRUE(c.engine.screenTracks().contains(QStringLiteral("screen-1"))) << "the running share stays";
  await(c.engine.share(false));
  EXPECT_FALSE(c.engine.sharing());
  EXPECT_TRUE(c.media.log.contains(QStringLiteral("screen-1:stop")));
}

// A share with sound, and any share after one with sound, ends the running
// share first: it reads as ended, its capture stops and it leaves each
// peer's screen section before the new one comes on, in one step and one
// offer per peer. A share without sound after one without sound takes its
// place at once; a sound share that is refused leaves the running share.
TEST(CallMediaScreen, ASharingChangeOfSoundEndsTheRunningShareFirstInOneStep) {
  VideoCall c;
  c.media.screenSound = true;
  // One entry per notification, holding what sharing() said at that moment. This makes a short gap
  // between two shares visible, which the state after the await would hide.
  std::vector<bool> seen;
  QObject::connect(&c.engine, &P2PCall::notified, [&] { seen.push_back(c.engine.sharing()); });
  ShareOptions options;
  options.sourceId = QStringLiteral("screen:0");
  struct Step {
    bool sound;
    const char* screen;
    bool endsFirst;
  };
  // The fake numbers its screen captures in order, so each step expects the next id. A step ends
  // the running share first when it asks for sound or when its predecessor had sound.
  const Step steps[] = {
      {false, "screen-1", false},  // nothing runs yet
      {true, "screen-2", true},    // sound asked for
      {false, "screen-3", true},   // the running share has sound
      {false, "screen-4", false},  // neither has
  };
  QString running;
  for (const Step& step : steps) {
    SCOPED_TRACE(step.screen);
    // The offers of the step before are answered first, so that this step's offers can go out at
    // once and appear in its log.
    for (EngineLink* link : c.media.links) c.answer(link);
    c.media.log.clear();
    seen.clear();
    options.systemAudio = step.sound;
    await(c.engine.share(true, options));
    const QString screen = QString::fromLatin1(step.screen);
    // mid(7) drops "screen-" and keeps the number, so "screen-2" gives "sound-2": the sound track
    // comes from the same capture as the picture.
    const QString sound = step.sound ? QStringLiteral("sound-") + screen.mid(7) : QString();
    QStringList expected;
    if (!running.isEmpty()) expected << running + QStringLiteral(":stop");
    for (int i = 1; i <= static_cast<int>(c.media.links.size()); ++i) {
      const QString link = QStringLiteral("link%1:").arg(i);
      // For the second step the expected log is "screen-1:stop", then for link 1 "screen:none",
      // "screen:screen-2" and "offer", then the same three for link 2. One offer covers both the
      // removal and the new track.
      if (step.endsFirst) expected << link + QStringLiteral("screen:none");
      expected << link + QStringLiteral("screen:") + screen << link + QStringLiteral("offer");
    }
    EXPECT_EQ(c.media.log, expected);
    EXPECT_TRUE(c.engine.sharing());
    ASSERT_FALSE(seen.empty());
    EXPECT_TRUE(seen.back());
    // Exactly one notification may read as not sharing when the old share ends first, and none
    // when it is replaced in place.
    EXPECT_EQ(std::count(seen.begin(), seen.end(), false), step.endsFirst ? 1 : 0) << "the running share read as ended";
    EXPECT_EQ(c.engine.screenAudioTracks(), sound.isEmpty() ? QStringList() : QStringList{sound});
    for (EngineLink* link : c.media.links) {
      Json sources{{screen.toStdString(), "screen"}};
      if (!sound.isEmpty()) sources[sound.toStdString()] = "screen_audio";
      EXPECT_EQ(c.lastSources(link)["media_sources"], sources);
      EXPECT_NE(link->sender(screen), nullptr);
      if (!running.isEmpty()) {
        EXPECT_EQ(link->sender(running), nullptr) << "the running share left";
      }
      // "sound-2" belongs to the second step alone. The check therefore also proves that the third
      // step, a share without sound, took the old sound track off each link.
      EXPECT_EQ(link->sender(QStringLiteral("sound-2")) != nullptr, sound == QLatin1String("sound-2"));
    }
    running = screen;
  }

  // A sound share whose capture brings none is refused before anything
  // of the running share changes.
  for (EngineLink* link : c.media.links) c.answer(link);
  c.media.screenSound = false;
  c.media.log.clear();
  seen.clear();
  options.systemAudio = true;
  EXPECT_THROW(await(c.engine.share(true, options)), std::logic_error);
  // The refused share had to be captured before its lack of sound could be known, so that capture
  // is stopped. No link appears in the log, which means no peer saw a change.
  EXPECT_EQ(c.media.log, QStringList{"screen-5:stop"}) << "only the refused capture stopped";
  EXPECT_TRUE(c.engine.sharing());
  EXPECT_EQ(std::count(seen.begin(), seen.end(), false), 0);
  for (EngineLink* link : c.media.links) EXPECT_NE(link->sender(running), nullptr);
}

TEST(ScreenWatch, APeerThatDoesNotWatchOurScreenGetsNoneOfItAndDataSaverShrinksIt) {
  VideoCall c;
  EngineLink* watcher = c.media.links[0];
  EngineLink* other = c.media.links[1];
  ShareOptions options;
  options.sourceId = QStringLiteral("screen:0");
  await(c.engine.share(true, options));
  // Before a peer speaks the watch protocol it gets every screen.
  ASSERT_NE(watcher->sender(QStringLiteral("screen-1")), nullptr);
  EXPECT_TRUE(watcher->sender(QStringLiteral("screen-1"))->parameters.active);
  // An empty list is a message of its own: it marks the peer as one that speaks the watch protocol
  // and currently watches nothing. The sender stays on the link and is only made inactive.
  c.demand(watcher, Json::array());
  c.demand(other, Json::array());
  EXPECT_FALSE(watcher->sender(QStringLiteral("screen-1"))->parameters.active);
  EXPECT_FALSE(other->sender(QStringLiteral("screen-1"))->parameters.active);
  // Watching opens it for that peer only; saving data shrinks it.
  c.demand(watcher, Json::array({"screen-1"}), /*saveData=*/true);
  const CallSenderParameters& sent = watcher->sender(QStringLiteral("screen-1"))->parameters;
  EXPECT_TRUE(sent.active);
  // These are bounds and not exact values: saving data sets a smallest reduction and a highest
  // rate of 350'000.
  EXPECT_GE(sent.scaleResolutionDownBy, 4.0);
  EXPECT_LE(sent.maxBitrate, 350'000);
  EXPECT_FALSE(other->sender(QStringLiteral("screen-1"))->parameters.active);
  c.demand(watcher, Json::array({"screen-1"}));
  // The same demand without the saving flag brings back the full size, so the reduction is not
  // remembered from the earlier message.
  EXPECT_EQ(watcher->sender(QStringLiteral("screen-1"))->parameters.scaleResolutionDownBy, 1.0);
  EXPECT_GT(watcher->sender(QStringLiteral("screen-1"))->parameters.maxBitrate, 350'000);
  // A new share starts shut towards the peers that watch none of it.
  await(c.engine.share(true, options));
  ASSERT_NE(watcher->sender(QStringLiteral("screen-2")), nullptr);
  EXPECT_FALSE(watcher->sender(QStringLiteral("screen-2"))->parameters.active);
}

TEST(ScreenWatch, AScreensSoundGoesOnlyToThePeersThatWatchItsScreen) {
  VideoCall c;
  c.media.screenSound = true;
  EngineLink* watcher = c.media.links[0];
  EngineLink* other = c.media.links[1];
  // Both peers speak the protocol before the share begins, so its picture and sound have to be
  // created shut and not closed afterwards.
  c.demand(watcher, Json::array());
  c.demand(other, Json::array());
  ShareOptions options;
  options.sourceId = QStringLiteral("screen:0");
  options.systemAudio = true;
  await(c.engine.share(true, options));
  ASSERT_TRUE(c.engine.sharing());
  EXPECT_EQ(c.media.captures.back()["audio"], true);
  for (EngineLink* link : c.media.links)
    EXPECT_EQ(c.lastSources(link)["media_sources"], (Json{{"screen-1", "screen"}, {"sound-1", "screen_audio"}}));
  // Shut like its screen towards peers that watch none of it.
  ASSERT_NE(watcher->sender(QStringLiteral("sound-1")), nullptr);
  for (EngineLink* link : c.media.links) {
    EXPECT_FALSE(link->sender(QStringLiteral("sound-1"))->parameters.active);
    // The sound's rate is set even while its sender is inactive.
    EXPECT_EQ(link->sender(QStringLiteral("sound-1"))->parameters.maxBitrate, 96'000);
    EXPECT_TRUE(link->sender(QStringLiteral("mic-1"))->parameters.active) << "the microphone always goes";
  }
  // Watching the screen brings its sound to that peer only.
  c.demand(watcher, Json::array({"screen-1"}));
  EXPECT_TRUE(watcher->sender(QStringLiteral("sound-1"))->parameters.active);
  EXPECT_FALSE(other->sender(QStringLiteral("sound-1"))->parameters.active);
  // And it stops with the watching.
  c.demand(watcher, Json::array());
  EXPECT_FALSE(watcher->sender(QStringLiteral("sound-1"))->parameters.active);
  // A share ended takes its sound off every link.
  await(c.engine.share(false));
  for (EngineLink* link : c.media.links) {
    // After the share the sender is gone altogether, unlike the merely inactive one of a peer that
    // does not watch.
    EXPECT_EQ(link->sender(QStringLiteral("sound-1")), nullptr);
    EXPECT_EQ(c.lastSources(link)["media_sources"], Json::object());
  }
}

TEST(ScreenWatch, WatchingAPeersScreenTellsEveryProtocolPeerAndFollowsItsSharer) {
  VideoCall c;
  EngineLink* sharer = c.media.links[0];
  EXPECT_THROW(await(c.engine.watchScreen(QStringLiteral("scr-9"), true)), std::logic_error) << "nobody shares it";
  // The track has to be in the peer's description and also be announced as a screen by the message
  // that follows.
  sharer->videoTracks = {QStringLiteral("scr-9")};
  c.demand(sharer, Json::array(), false, Json{{"scr-9", "screen"}});
  // The empty demand makes the second peer a protocol peer as well, so it too is told what we
  // watch, although it shares nothing.
  c.demand(c.media.links[1], Json::array());
  EXPECT_EQ(c.engine.remoteScreenId(QStringLiteral("9")), QStringLiteral("scr-9"));
  // The state names a screen by the user who shares it.
  await(c.engine.watchScreen(QStringLiteral("9"), true));
  EXPECT_TRUE(c.engine.watchedScreens().contains(QStringLiteral("scr-9")));
  for (EngineLink* link : c.media.links) EXPECT_EQ(c.lastSources(link)["screen_watch"], Json::array({"scr-9"}));
  // The sharer replaces its screen: the watch follows the new track.
  sharer->videoTracks = {QStringLiteral("scr-9b")};
  c.demand(sharer, Json::array(), false, Json{{"scr-9b", "screen"}});
  // The old id is replaced and not joined by the new one, so no watch stays behind for a track
  // that no longer exists.
  EXPECT_EQ(c.engine.watchedScreens(), QSet<QString>{QStringLiteral("scr-9b")});
  await(c.engine.watchScreen(QStringLiteral("scr-9b"), false));
  EXPECT_TRUE(c.engine.watchedScreens().isEmpty());
  // The end of the watch is sent as an empty list, so peers hear of it and do not go on with the
  // earlier one.
  EXPECT_EQ(c.lastSources(c.media.links[1])["screen_watch"], Json::array());
}

TEST(ScreenWatch, PreviewsOfOurScreenGoToProtocolPeersEvery45Seconds) {
  VideoCall c;
  for (EngineLink* link : c.media.links) link->snapshot = pictureBytes(QSize(32, 18));
  c.demand(c.media.links[0], Json::array());
  ShareOptions options;
  options.sourceId = QStringLiteral("screen:0");
  await(c.engine.share(true, options));
  EngineLink* follower = c.media.links[0];
  EngineLink* old = c.media.links[1];
  // The fake clock has not moved, so the first preview belongs to the start of the share. The wait
  // lets it arrive and gives up after its limit.
  ASSERT_TRUE(waitUntil([&] { return follower->channelData.size() == 1; }, 1000));
  const std::optional<ScreenPreview> preview = ScreenPreview::decode(follower->channelData.front());
  ASSERT_TRUE(preview);
  EXPECT_EQ(preview->sourceId, QStringLiteral("screen-1"));
  EXPECT_TRUE(old->channelData.isEmpty()) << "a peer without the watch protocol gets no previews";
  c.clock.advance(44'000);
  EXPECT_EQ(follower->channelData.size(), 1);
  // 44 s bring nothing and one more second completes the 45 s period, which fixes the interval
  // from both sides.
  c.clock.advance(1'000);
  EXPECT_TRUE(waitUntil([&] { return follower->channelData.size() == 2; }, 1000));
  await(c.engine.share(false));
  c.clock.advance(45'000);
  EXPECT_EQ(follower->channelData.size(), 2) << "no share, no previews";
}

TEST(ScreenWatch, AReceivedPreviewIsKeptOnlyForAScreenThePeerAnnounced) {
  VideoCall c;
  EngineLink* sharer = c.media.links[0];
  c.demand(sharer, Json::array(), false, Json{{"scr-9", "screen"}, {"cam-9", "camera"}});
  // "cam-9" is announced, but as a camera. Being known is not enough: the preview is dropped
  // because its source is not a screen.
  sharer->events.channelData(ScreenPreview{QStringLiteral("cam-9"), pictureBytes(QSize(32, 18))}.encode());
  EXPECT_EQ(c.engine.screenPreviews().size(), 0);
  sharer->events.channelData(ScreenPreview{QStringLiteral("scr-9"), pictureBytes(QSize(32, 18))}.encode());
  // The preview is stored under the user and the track together, so a lookup needs both.
  EXPECT_TRUE(c.engine.screenPreviews().get(QStringLiteral("9"), QStringLiteral("scr-9")));
  // A screen the peer no longer announces loses its preview.
  c.demand(sharer, Json::array(), false, Json{{"cam-9", "camera"}});
  EXPECT_EQ(c.engine.screenPreviews().size(), 0);
}

}  // namespace
}  // namespace kivora::test

namespace kivora::test {
namespace {

TEST(CallMediaMicrophone, TheGainIsCheckedAppliedAndKeptWithoutANewCapture) {
  Engine e;
  await(e.engine.begin(e.callMap(), Json{{"ice_servers", Json::array()}}, false,
                       Json{{"input_device", "usb"}, {"microphone_gain", 0.8}}, QStringLiteral("10")));
  ASSERT_NE(e.media.stream(), nullptr);
  EXPECT_EQ(e.media.stream()->gain, 0.8) << "the stored gain comes with the capture";
  EXPECT_EQ(e.media.captures.back()["audio"]["deviceId"], "usb");
  await(e.engine.microphoneGain(1.5));
  EXPECT_EQ(e.media.stream()->gain, 1.5);
  // The values lie above the range, below it and outside any order. NaN compares false with every
  // bound, so a check written only as "too small or too large" would let it through.
  for (double bad : {2.5, -0.1, std::nan("")}) {
    EXPECT_THROW(await(e.engine.microphoneGain(bad)), std::invalid_argument) << bad;
    EXPECT_EQ(e.media.stream()->gain, 1.5) << "nothing is applied";
  }
  const std::size_t captures = e.media.captures.size();
  // The device is the same "usb" as at the start and only the gain differs, so the running stream
  // is adjusted from 1.5 to 0.25 and the microphone is not opened again.
  await(e.engine.configure(Json{{"input_device", "usb"}, {"microphone_gain", 0.25}}));
  EXPECT_EQ(e.media.stream()->gain, 0.25);
  EXPECT_EQ(e.media.captures.size(), captures) << "a gain alone is no new capture";
}

}  // namespace
}  // namespace kivora::test
