// The call engine on the media module's webrtcbin against an independent
// libwebrtc peer (tools/test-peer), on loopback only: our A (id 9) and B
// (id 10) and the test peer C in one mesh, each sending a tone of its own.
// Signals go through a relay that delivers them a turn of the event loop
// later, as the service's gateway would. The engines run on FakeClock, so
// their watchdogs fire only when a test moves time.
#include <gtest/gtest.h>

#include "platform/media_module.h"
#include "support/call_mesh_harness.h"
#include "support/test_media_server.h"

namespace kivora::test {
namespace {

MediaEngines* engines() { return openMediaEngines(QStringLiteral(KIVORA_MEDIA_MODULE)); }

struct Mesh : Relay {
  Mesh() : Relay([] { return engines(); }) {}
};

struct Peer : TestPeer {
  Peer(Relay* relay, QString id, double toneHz, QStringList extra = {})
      : TestPeer(relay, QStringLiteral(KIVORA_TEST_PEER), std::move(id), toneHz, std::move(extra)) {}
};

// The test peer's strongest frequency from `of` is `hz`, and loud enough.
bool peerHears(TestPeer& peer, const QString& of, double hz) {
  return heardOnce(
      [&] {
        const Json r = peer.report(of);
        if (!isPeerReport(r)) return false;
        for (const Json& t : objects(field(r, "tracks")))
          if (t.value("kind", "") == "audio" && std::abs(t.value("hz", 0.0) - hz) <= 10.0 &&
              t.value("level", 0.0) > 0.05)
            return true;
        return false;
      },
      15000);
}

// Our client hears `hz` from `from`, well above the other tones.
bool clientHears(Relay& relay, const QString& of, const QString& from, double hz) {
  return heardOnce(
      [&] {
        const QByteArray pcm = relay.heard(of, from);
        if (pcm.size() < 48000) return false;
        return tonePower(pcm, hz) > 0.2;
      },
      15000);
}

// The signalling state of our client `of`'s connection to `peer`.
QString linkState(Relay& relay, const QString& of, const QString& peer) {
  Client* c = relay.client(of);
  const CallMesh::Peer* p = c ? c->engine->mesh().peer(peer) : nullptr;
  return p && p->connection ? p->connection->signalingState() : QString();
}

class CallMeshInterop : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!engines()) GTEST_FAIL() << "the media module did not open";
  }
};

TEST_F(CallMeshInterop, EveryoneHearsBothOthersAndKindsAreLabelledBothWays) {
  Mesh relay;
  Client& a = relay.addClient(QStringLiteral("9"), 500);
  Client& b = relay.addClient(QStringLiteral("10"), 700);
  relay.begin(a);
  relay.begin(b);
  Peer c(&relay, QStringLiteral("11"), 900);
  // B joins after A; C after both.
  await(b.engine->joined(QStringList{QStringLiteral("9")}));
  c.send(Json{{"cmd", "call"}, {"to", "9"}});
  c.send(Json{{"cmd", "call"}, {"to", "10"}});

  EXPECT_TRUE(clientHears(relay, QStringLiteral("9"), QStringLiteral("10"), 700));
  EXPECT_TRUE(clientHears(relay, QStringLiteral("9"), QStringLiteral("11"), 900));
  EXPECT_TRUE(clientHears(relay, QStringLiteral("10"), QStringLiteral("9"), 500));
  EXPECT_TRUE(clientHears(relay, QStringLiteral("10"), QStringLiteral("11"), 900));
  EXPECT_TRUE(peerHears(c, QStringLiteral("9"), 500));
  EXPECT_TRUE(peerHears(c, QStringLiteral("10"), 700));

  // C sees A's microphone under the id A announces for it.
  const Json fromA = c.report(QStringLiteral("9"));
  ASSERT_TRUE(isPeerReport(fromA));
  const Json announced = field(fromA, "announced");
  ASSERT_TRUE(announced.is_object()) << fromA.dump();
  const Json mics = field(announced, "microphone_tracks");
  ASSERT_TRUE(mics.is_array()) << fromA.dump();
  ASSERT_EQ(mics.size(), 1u);
  bool seen = false;
  for (const Json& t : objects(field(fromA, "tracks")))
    if (t.value("kind", "") == "audio" && t.value("msid", Json()) == mics[0]) seen = true;
  EXPECT_TRUE(seen) << fromA.dump();
  EXPECT_TRUE(waitUntil([&] { return isTrue(c.report(QStringLiteral("9")), "channel"); }, 5000))
      << "the kivora channel did not open";
  // Our sources come over the channel too, the same as in the text.
  EXPECT_TRUE(waitUntil(
      [&] {
        const Json channelled = field(c.report(QStringLiteral("9")), "channelAnnounced");
        return field(channelled, "microphone_tracks") == mics;
      },
      5000));
  // And A takes C's announced microphone as C's track.
  const CallMesh::Peer* cOnA = a.engine->mesh().peer(QStringLiteral("11"));
  ASSERT_NE(cOnA, nullptr);
  EXPECT_TRUE(cOnA->negotiation->sources().microphoneTracks().contains(c.microphone()));
  EXPECT_EQ(cOnA->negotiation->sources().kindOf(c.microphone()), QStringLiteral("microphone"));
  EXPECT_TRUE(c.errors.isEmpty()) << c.errors.join(u'\n').toStdString();
}

// Both sides offer at once; "8" is polite towards "9", "11" is not. The
// relay holds what A sends the peer until the peer's own offer is out, so
// the offers cross in both roles.
TEST_F(CallMeshInterop, GlareWithThePeerSettlesInBothRoles) {
  for (const QString& peerId : {QStringLiteral("8"), QStringLiteral("11")}) {
    Mesh relay;
    Client& a = relay.addClient(QStringLiteral("9"), 500);
    relay.begin(a);
    Peer c(&relay, peerId, 900);
    std::vector<Json> held;
    relay.interceptFor(peerId, [&](Json signal) { held.push_back(std::move(signal)); });
    c.send(Json{{"cmd", "call"}, {"to", "9"}});
    detach(a.engine->joined(QStringList{peerId}), "glare offer");
    ASSERT_TRUE(waitUntil([&] { return c.offersTo(QStringLiteral("9")) >= 1 && !held.empty(); }, 5000))
        << peerId.toStdString() << ": the offers did not cross";
    relay.interceptFor(peerId, [&](Json signal) {
      signal["cmd"] = "signal";
      c.send(signal);
    });
    for (Json& signal : std::exchange(held, {})) {
      signal["cmd"] = "signal";
      c.send(signal);
    }
    EXPECT_TRUE(waitUntil([&] { return c.glares >= 1; }, 5000)) << peerId.toStdString() << ": no glare at the peer";
    EXPECT_TRUE(clientHears(relay, QStringLiteral("9"), peerId, 900)) << peerId.toStdString();
    EXPECT_TRUE(peerHears(c, QStringLiteral("9"), 500)) << peerId.toStdString();
    // The "kivora" channel opens whichever offer won: the peer has it open,
    // and our sources came over it (we send them once ours opened).
    EXPECT_TRUE(waitUntil([&] { return isTrue(c.report(QStringLiteral("9")), "channel"); }, 10000))
        << peerId.toStdString() << ": the kivora channel did not open";
    EXPECT_TRUE(waitUntil(
        [&] { return field(field(c.report(QStringLiteral("9")), "channelAnnounced"), "microphone_tracks").is_array(); },
        5000))
        << peerId.toStdString() << ": nothing of ours came over the channel";
    EXPECT_TRUE(c.errors.isEmpty()) << c.errors.join(u'\n').toStdString();
    // Nothing reaches the peer once it is gone.
    relay.interceptFor(peerId, [](Json) {});
  }
}

TEST_F(CallMeshInterop, AnOfferOfFewerSectionsGetsExactlyOneCounterOffer) {
  Mesh relay;
  Client& a = relay.addClient(QStringLiteral("9"), 500);
  relay.begin(a, /*video=*/true);
  Peer c(&relay, QStringLiteral("11"), 900, {QStringLiteral("--video")});
  c.send(Json{{"cmd", "call"}, {"to", "9"}});
  ASSERT_TRUE(clientHears(relay, QStringLiteral("9"), QStringLiteral("11"), 900));
  ASSERT_TRUE(waitUntil([&] { return c.offersFrom(QStringLiteral("9")) >= 1; }, 5000))
      << a.engine->lastError().value_or(QString()).toStdString();
  // Time for a second one, which must not come.
  waitUntil([] { return false; }, 1500);
  EXPECT_EQ(a.offersSent, 1);
  EXPECT_EQ(c.offersFrom(QStringLiteral("9")), 1);
  const Json r = c.report(QStringLiteral("9"));
  ASSERT_TRUE(isPeerReport(r));
  EXPECT_EQ(field(r, "sections").size(), 5u) << r.dump();
  // And our side took the peer's answer to it.
  EXPECT_EQ(linkState(relay, QStringLiteral("9"), QStringLiteral("11")), QStringLiteral("stable"))
      << a.engine->lastError().value_or(QString()).toStdString();
  EXPECT_TRUE(peerHears(c, QStringLiteral("9"), 500));
}

// Our counter-offer comes right behind our answer, before the peer has
// applied that answer: the peer must take it as the next offer, not as an
// offer colliding with its own. The relay holds our answer (and what follows
// it) until the counter-offer, then hands them over in one write.
TEST_F(CallMeshInterop, ACounterOfferRightBehindOurAnswerIsNoCollision) {
  Mesh relay;
  Client& a = relay.addClient(QStringLiteral("9"), 500);
  relay.begin(a, /*video=*/true);
  Peer c(&relay, QStringLiteral("11"), 900, {QStringLiteral("--video")});
  std::vector<Json> held;
  bool holding = false;
  bool released = false;
  relay.interceptFor(QStringLiteral("11"), [&](Json signal) {
    const std::string type = signal.value("type", "");
    if (!released && type == "answer") holding = true;
    if (holding && !released) {
      held.push_back(std::move(signal));
      if (type != "offer") return;
      released = true;
      for (Json& h : held) {
        h["cmd"] = "signal";
        c.send(h);
      }
      held.clear();
      return;
    }
    signal["cmd"] = "signal";
    c.send(signal);
  });
  c.send(Json{{"cmd", "call"}, {"to", "9"}});
  ASSERT_TRUE(waitUntil([&] { return released; }, 10000)) << "no counter-offer came";
  ASSERT_TRUE(waitUntil([&] { return c.offersFrom(QStringLiteral("9")) >= 1; }, 5000))
      << "glares " << c.glares << ": " << c.errors.join(u'\n').toStdString();
  EXPECT_EQ(c.glares, 0);
  const Json settled = c.report(QStringLiteral("9"));
  ASSERT_TRUE(isPeerReport(settled));
  EXPECT_EQ(field(settled, "sections").size(), 5u);
  EXPECT_TRUE(waitUntil([&] { return linkState(relay, QStringLiteral("9"), QStringLiteral("11")) == "stable"; }, 5000))
      << a.engine->lastError().value_or(QString()).toStdString();
  EXPECT_TRUE(clientHears(relay, QStringLiteral("9"), QStringLiteral("11"), 900));
  EXPECT_TRUE(peerHears(c, QStringLiteral("9"), 500));
  EXPECT_TRUE(c.errors.isEmpty()) << c.errors.join(u'\n').toStdString();
  // Nothing reaches the peer once it is gone.
  relay.interceptFor(QStringLiteral("11"), [](Json) {});
}

// Three remote users fill the mesh: a fourth one's signals are refused and
// it never connects, while the others keep their media.
TEST_F(CallMeshInterop, AFourthPeerIsRefusedWhileThreeStay) {
  Mesh relay;
  Client& a = relay.addClient(QStringLiteral("9"), 500);
  relay.begin(a);
  Peer c(&relay, QStringLiteral("11"), 700);
  Peer d(&relay, QStringLiteral("12"), 800);
  Peer f(&relay, QStringLiteral("13"), 900);
  for (Peer* p : {&c, &d, &f}) p->send(Json{{"cmd", "call"}, {"to", "9"}});
  // The three offers race each other: the mesh holds them in arrival order.
  const auto held = [&] {
    QStringList ids = a.engine->peerIds();
    ids.sort();
    return ids;
  };
  const QStringList three{QStringLiteral("11"), QStringLiteral("12"), QStringLiteral("13")};
  ASSERT_TRUE(waitUntil([&] { return held() == three; }, 15000)) << held().join(u',').toStdString();
  EXPECT_TRUE(clientHears(relay, QStringLiteral("9"), QStringLiteral("13"), 900));
  Peer e(&relay, QStringLiteral("14"), 1000);
  e.send(Json{{"cmd", "call"}, {"to", "9"}});
  waitUntil([] { return false; }, 2000);
  EXPECT_EQ(held(), three);
  EXPECT_NE(e.iceWith(QStringLiteral("9")), QStringLiteral("connected"));
  const Json refused = e.report(QStringLiteral("9"));
  ASSERT_TRUE(isPeerReport(refused));
  EXPECT_EQ(stringAt(refused, "signaling"), QStringLiteral("have-local-offer"));
  EXPECT_TRUE(clientHears(relay, QStringLiteral("9"), QStringLiteral("11"), 700));
  EXPECT_TRUE(peerHears(d, QStringLiteral("9"), 500));
}

TEST_F(CallMeshInterop, RestartsFromEitherSideKeepMediaFlowing) {
  Mesh relay;
  Client& a = relay.addClient(QStringLiteral("9"), 500);
  relay.begin(a);
  Peer c(&relay, QStringLiteral("11"), 900);
  await(a.engine->joined(QStringList{QStringLiteral("11")}));
  ASSERT_TRUE(clientHears(relay, QStringLiteral("9"), QStringLiteral("11"), 900));

  // The credentials we gave C, as its descriptions hold them, and the ones
  // its selected pair checks us with.
  const auto ours = [&] { return stringAt(c.report(QStringLiteral("9")), "remoteUfrag"); };
  // C's selected pair: a new one per ICE generation.
  const auto pairId = [&] { return stringAt(c.report(QStringLiteral("9")), "pairId"); };
  const auto theirs = [&] { return stringAt(c.report(QStringLiteral("9")), "localUfrag"); };
  const QString firstOurs = ours();
  const QString firstTheirs = theirs();
  ASSERT_FALSE(firstOurs.isEmpty());
  ASSERT_FALSE(firstTheirs.isEmpty());

  c.send(Json{{"cmd", "restart"}, {"to", "9"}});
  ASSERT_TRUE(waitUntil([&] { return c.offersTo(QStringLiteral("9")) >= 1; }, 5000));
  // C's restart made it fresh credentials; our answer brings fresh ones too.
  EXPECT_TRUE(waitUntil([&] { return theirs() != firstTheirs && ours() != firstOurs; }, 5000))
      << ours().toStdString() << " " << theirs().toStdString();
  const QString secondOurs = ours();
  EXPECT_TRUE(clientHears(relay, QStringLiteral("9"), QStringLiteral("11"), 900));
  EXPECT_TRUE(peerHears(c, QStringLiteral("9"), 500));

  const int before = a.offersSent;
  ASSERT_TRUE(waitUntil([&] { return !pairId().isEmpty(); }, 5000));
  const QString pairBefore = pairId();
  await(a.engine->reconnect());
  ASSERT_TRUE(waitUntil([&] { return a.offersSent > before; }, 5000));
  // Our restart offer names fresh credentials, and the link holds on them.
  EXPECT_TRUE(waitUntil([&] { return ours() != secondOurs && !ours().isEmpty(); }, 5000));
  // C checks the new generation with our fresh credentials and we answer
  // them: its new pair succeeds with responses both ways.
  EXPECT_TRUE(waitUntil(
      [&] {
        const Json r = c.report(QStringLiteral("9"));
        return isPeerReport(r) && stringAt(r, "pairId") != pairBefore &&
               stringAt(r, "pairState") == QLatin1String("succeeded") && whole(field(r, "pairResponsesReceived")) > 0 &&
               whole(field(r, "pairRequestsReceived")) > 0;
      },
      10000))
      << pairBefore.toStdString() << " " << c.report(QStringLiteral("9")).dump();
  EXPECT_TRUE(clientHears(relay, QStringLiteral("9"), QStringLiteral("11"), 900));
  EXPECT_TRUE(peerHears(c, QStringLiteral("9"), 500));
  EXPECT_EQ(stringAt(c.report(QStringLiteral("9")), "ice"), QStringLiteral("connected"));
  EXPECT_TRUE(c.errors.isEmpty()) << c.errors.join(u'\n').toStdString();
}

// What a client's media-server room hears over about a second, once it has
// its connection there.
QByteArray roomHeard(Client& c) {
  auto* room = c.voice ? qobject_cast<LiveKitRoom*>(c.voice->room()) : nullptr;
  PeerConnection* subscriber = room ? room->subscriber() : nullptr;
  if (!subscriber) return {};
  subscriber->takeReceivedAudio();
  QByteArray heard;
  waitUntil(
      [&] {
        auto* now = qobject_cast<LiveKitRoom*>(c.voice->room());
        if (PeerConnection* s = now ? now->subscriber() : nullptr) heard += s->takeReceivedAudio();
        return heard.size() >= qsizetype(48000) * 2;
      },
      4000);
  return heard;
}

// The client's room on the media server hears `hz`, well above `other`.
bool roomHears(Client& c, double hz, double other) {
  return heardOnce(
      [&] {
        const QByteArray pcm = roomHeard(c);
        return pcm.size() >= 48000 && tonePower(pcm, hz) > 0.2 && tonePower(pcm, hz) > 20 * tonePower(pcm, other);
      },
      15000);
}

// A peer that may use relayed candidates only, with no TURN server, never
// connects: the watchdog restarts it at 8 s and moves the call to the media
// server 15 s after that. A and B, whose link held, go on there: the
// service tells B of the move, and each hears the other through the test
// media server.
TEST_F(CallMeshInterop, APeerThatCannotConnectIsRestartedThenEscalatedAndTheOthersGoOnThroughTheMediaServer) {
  TestMediaServer server;
  ASSERT_TRUE(server.started()) << server.error().toStdString();
  Mesh relay;
  relay.useMediaServer([&server](QString id) {
    return Json{{"url", server.url().toStdString()},
                {"token", server.token(id, id, QString::fromLatin1(kCallId)).toStdString()},
                {"limits", {{"audio_bitrate", 64000}}}};
  });
  Client& a = relay.addClient(QStringLiteral("9"), 500);
  Client& b = relay.addClient(QStringLiteral("10"), 700);
  relay.begin(a);
  relay.begin(b);
  await(b.engine->joined(QStringList{QStringLiteral("9")}));
  ASSERT_TRUE(clientHears(relay, QStringLiteral("9"), QStringLiteral("10"), 700));
  Peer c(&relay, QStringLiteral("11"), 900, {QStringLiteral("--policy"), QStringLiteral("relay")});
  await(a.engine->joined(QStringList{QStringLiteral("11")}));
  ASSERT_TRUE(waitUntil([&] { return c.offersFrom(QStringLiteral("9")) >= 1; }, 5000));
  waitUntil([] { return false; }, 1500);
  EXPECT_NE(c.iceWith(QStringLiteral("9")), QStringLiteral("connected"));
  const int first = c.offersFrom(QStringLiteral("9"));
  a.clock.advance(7'999);
  waitUntil([] { return false; }, 300);
  EXPECT_EQ(c.offersFrom(QStringLiteral("9")), first);
  a.clock.advance(1);
  EXPECT_TRUE(waitUntil([&] { return c.offersFrom(QStringLiteral("9")) == first + 1; }, 5000)) << "no restart at 8 s";
  const auto escalated = [&] { return a.paths.contains(QStringLiteral("POST /calls/call-1/escalate")); };
  a.clock.advance(14'999);
  waitUntil([] { return false; }, 300);
  EXPECT_FALSE(escalated());
  a.clock.advance(1);
  EXPECT_TRUE(waitUntil(escalated, 5000)) << a.paths.join(u'\n').toStdString();
  EXPECT_EQ(c.offersFrom(QStringLiteral("9")), first + 1) << "more than one restart";

  // Both are in the call's room, with no peer left in the mesh.
  ASSERT_TRUE(waitUntil(
      [&] {
        return a.engine->mode() == QLatin1String("sfu") && b.engine->mode() == QLatin1String("sfu") &&
               a.voice->connected() && b.voice->connected();
      },
      30000))
      << a.engine->lastError().value_or(QString()).toStdString() << " / "
      << b.engine->lastError().value_or(QString()).toStdString() << " " << server.rooms().dump();
  EXPECT_TRUE(b.paths.contains(QStringLiteral("POST /calls/call-1/sfu-token"))) << b.paths.join(u'\n').toStdString();
  EXPECT_TRUE(a.engine->peerIds().isEmpty());
  EXPECT_TRUE(b.engine->peerIds().isEmpty());
  a.clock.advance(MeshCallEngine::kSampleMs);
  b.clock.advance(MeshCallEngine::kSampleMs);
  EXPECT_TRUE(waitUntil([&] { return a.engine->pathLabel() == "sfu" && b.engine->pathLabel() == "sfu"; }, 5000))
      << a.engine->pathLabel().toStdString() << " " << b.engine->pathLabel().toStdString();
  EXPECT_TRUE(roomHears(a, 700, 500)) << server.rooms().dump();
  EXPECT_TRUE(roomHears(b, 500, 700)) << server.rooms().dump();
  EXPECT_TRUE(a.voice->microphoneEnabled());
  EXPECT_TRUE(b.voice->microphoneEnabled());

  // Hanging up leaves the room.
  await(a.engine->close(), 15000);
  await(b.engine->close(), 15000);
  EXPECT_FALSE(a.voice->connected());
  EXPECT_FALSE(b.voice->connected());
}

// 20 ms of a loud 1 kHz tone at 16 kHz, as a voice gate's recorder gives it.
QByteArray loudGateChunk() {
  QByteArray pcm(320 * 2, Qt::Uninitialized);
  for (int i = 0; i < 320; ++i)
    qToLittleEndian<qint16>(qint16(12000 * std::sin(2 * std::numbers::pi * 1000 * i / 16000.0)), pcm.data() + 2 * i);
  return pcm;
}

// The program's media-server engine opens the microphone through the voice
// gate. A call moved there publishes each unmuted one's microphone once the
// gate hears them speak, and each hears the other through the test media
// server.
TEST_F(CallMeshInterop, AMoveToTheMediaServerPublishesTheGatedMicrophoneOfEachUnmutedOne) {
  TestMediaServer server;
  ASSERT_TRUE(server.started()) << server.error().toStdString();
  Mesh relay;
  relay.useMediaServer([&server](QString id) {
    return Json{{"url", server.url().toStdString()},
                {"token", server.token(id, id, QString::fromLatin1(kCallId)).toStdString()},
                {"limits", {{"audio_bitrate", 64000}}}};
  });
  relay.useVoiceGates();
  Client& a = relay.addClient(QStringLiteral("9"), 500);
  Client& b = relay.addClient(QStringLiteral("10"), 700);
  relay.begin(a);
  relay.begin(b);
  await(b.engine->joined(QStringList{QStringLiteral("9")}));
  ASSERT_TRUE(clientHears(relay, QStringLiteral("9"), QStringLiteral("10"), 700));

  // Both speak into their gates from now on.
  const QByteArray loud = loudGateChunk();
  QTimer speech;
  speech.setInterval(20);
  QObject::connect(&speech, &QTimer::timeout, [&] {
    for (Client* c : {&a, &b})
      for (const QPointer<FedRecorder>& recorder : c->gateRecorders)
        if (recorder) recorder->feed(loud);
  });
  speech.start();

  await(a.engine->escalate(), 30000);
  ASSERT_TRUE(waitUntil(
      [&] {
        return a.engine->mode() == QLatin1String("sfu") && b.engine->mode() == QLatin1String("sfu") &&
               a.voice->connected() && b.voice->connected();
      },
      30000))
      << a.engine->lastError().value_or(QString()).toStdString() << " / "
      << b.engine->lastError().value_or(QString()).toStdString();
  EXPECT_FALSE(a.gateRecorders.empty());
  EXPECT_FALSE(b.gateRecorders.empty());
  EXPECT_TRUE(roomHears(a, 700, 500)) << server.rooms().dump();
  EXPECT_TRUE(roomHears(b, 500, 700)) << server.rooms().dump();
  speech.stop();
  await(a.engine->close(), 15000);
  await(b.engine->close(), 15000);
}

// The engine's own reading of a libwebrtc peer: the 2-second sample names
// the route and counts bytes, the speech detection hears the peer's tone,
// and the last statistics go to the service once the peer is gone.
TEST_F(CallMeshInterop, SamplesAndSpeechReadTheLinkAndTheFinalStatisticsFollowTheLeave) {
  Mesh relay;
  Client& a = relay.addClient(QStringLiteral("9"), 500);
  relay.begin(a);
  Peer c(&relay, QStringLiteral("11"), 900);
  c.send(Json{{"cmd", "call"}, {"to", "9"}});
  ASSERT_TRUE(clientHears(relay, QStringLiteral("9"), QStringLiteral("11"), 900));
  ASSERT_TRUE(peerHears(c, QStringLiteral("9"), 500));
  const auto sampled = [&](qint64 atLeastReceived) {
    return waitUntil(
        [&] {
          const Json sample = a.engine->lastSample(QStringLiteral("11"));
          return sample.value("bytes_received", 0) > atLeastReceived;
        },
        5000);
  };
  a.clock.advance(MeshCallEngine::kSampleMs);
  ASSERT_TRUE(sampled(0));
  // RTCP round trips need a few seconds of media.
  waitUntil([] { return false; }, 1500);
  const qint64 first = a.engine->lastSample(QStringLiteral("11")).value("bytes_received", 0);
  a.clock.advance(MeshCallEngine::kSampleMs);
  ASSERT_TRUE(sampled(first));
  const Json sample = a.engine->lastSample(QStringLiteral("11"));
  EXPECT_EQ(sample.value("path", ""), "p2p") << sample.dump();
  EXPECT_EQ(sample.value("local_candidate", ""), "host") << sample.dump();
  EXPECT_EQ(sample.value("remote_candidate", ""), "host") << sample.dump();
  EXPECT_GT(sample.value("bytes_sent", 0), 0) << sample.dump();
  EXPECT_GE(sample.value("rtt_ms", -1.0), 0.0) << sample.dump();
  EXPECT_LT(sample.value("rtt_ms", 1e9), 400.0) << sample.dump();
  EXPECT_EQ(sample.value("quality", ""), "good") << sample.dump();
  EXPECT_EQ(a.engine->quality(), QStringLiteral("good"));

  // The peer's tone is its voice; ours is heard by our own capture's tap.
  const auto speaking = [&] { return a.engine->peersSpeaking() && a.engine->localSpeaking(); };
  for (int i = 0; i < 10 && !speaking(); ++i) {
    a.clock.advance(MeshCallEngine::kSpeechMs);
    waitUntil(speaking, 300);
  }
  EXPECT_TRUE(a.engine->peerSpeaking(QStringLiteral("11")));
  EXPECT_GT(a.engine->peerLevel(QStringLiteral("11")), 0.05);
  EXPECT_TRUE(a.engine->localSpeaking());

  const qint64 before = a.engine->lastSample(QStringLiteral("11")).value("bytes_received", 0);
  waitUntil([] { return false; }, 500);
  await(a.engine->close());
  ASSERT_EQ(a.statsPosted.size(), 1u) << a.paths.join(u'\n').toStdString();
  const auto& [body, peersThen] = a.statsPosted.back();
  EXPECT_EQ(peersThen, 0) << "sent after the peers went";
  EXPECT_EQ(body.value("peer_id", ""), "11");
  EXPECT_EQ(body.value("path", ""), "p2p");
  EXPECT_GT(body.value("bytes_received", 0), before) << "fresh numbers at the close";
  EXPECT_TRUE(c.errors.isEmpty()) << c.errors.join(u'\n').toStdString();
}

}  // namespace
}  // namespace kivora::test
