// Our rooms and the official media-server client for Node in one room of
// the test media server (tools/test-sfu/official-peer.mjs, one process per
// participant), each run in a network namespace of its own: each hears the
// other's tone, sees the other's mute, speaking, leave, screen and data; the
// room tests of two of our clients run again with the official client as the
// second. Signalling faults the client and the test server would share show
// here, where the other side is a client we did not write.
#include <gtest/gtest.h>

#include <QElapsedTimer>

#include "platform/media_module.h"
#include "services/voice/livekit/livekit_room.h"
#include "services/voice/livekit_voice.h"
#include "support/await.h"
#include "support/official_peer.h"
#include "support/pcm_tone.h"
#include "support/test_media_server.h"

namespace kivora {
namespace {

using test::await;
using test::OfficialPeer;
using test::rms;
using test::TestMediaServer;
using test::tonePower;
using test::waitUntil;

// Tests tell the two voices apart by frequency. officialHearsTone compares the official client's
// reported hz with this constant by exact equality, so a new value must be one its report gives
// back unchanged, and the two tones must stay distinct for hearsTone's power ratio.
constexpr double kOurTone = 440.0;
constexpr double kTheirTone = 660.0;
const QString kLounge = QStringLiteral("lounge");
const QString kOfficial = QStringLiteral("off");

// An empty toneHz leaves the microphone without a test tone, and pattern turns on the video test
// pattern that the screen share test publishes. Nothing is played on a device: the tests read the
// received audio from the subscriber connection instead.
LiveKitRoomSetup roomSetup(std::optional<double> toneHz, bool pattern = false) {
  LiveKitRoomSetup setup;
  setup.loopbackCandidates = true;
  setup.playToDevice = false;
  setup.microphoneToneHz = toneHz;
  setup.videoTestPattern = pattern;
  setup.peerFactory = [](WebrtcPeerOptions options) {
    MediaEngines* engines = openMediaEngines(QStringLiteral(KIVORA_MEDIA_MODULE));
    // Without this check a module that fails to open would be dereferenced as a null pointer on
    // the next line. The throw gives the connection attempt a readable reason.
    if (!engines) throw std::runtime_error("the media module did not open");
    return engines->createPeerConnection(std::move(options));
  };
  return setup;
}

std::unique_ptr<LiveKitRoom> newRoom(std::optional<double> toneHz = kOurTone, bool pattern = false) {
  RoomOptions options;
  // With discontinuous transmission a quiet microphone sends few packets by design. Turned off, a
  // packet count that stands still can be put down to the mute itself. Engine below does not come
  // through here and keeps the options its voice engine passes.
  options.audio.dtx = false;
  return std::make_unique<LiveKitRoom>(roomSetup(toneHz, pattern), options);
}

// Accepts a null participant, so that a lookup such as microphoneOf(remote(room, id)) can run in a
// polling loop before the participant has appeared. The first publication with the source wins.
PublicationRef publicationOf(const ParticipantRef& participant, TrackSource source) {
  if (!participant) return nullptr;
  for (const PublicationRef& p : participant->publications) {
    if (p->source == source) return p;
  }
  return nullptr;
}

PublicationRef microphoneOf(const ParticipantRef& participant) {
  return publicationOf(participant, TrackSource::Microphone);
}

// Gives nullptr while the identity is not among the remote participants. The waiting loops call it
// afresh on every poll instead of keeping a reference, since a rejoin can replace what was found
// before.
ParticipantRef remote(const LiveKitRoom& room, const QString& identity) {
  for (const ParticipantRef& p : room.remoteParticipants()) {
    if (p->identity == identity) return p;
  }
  return nullptr;
}

QByteArray takeHeard(const LiveKitRoom& room) {
  PeerConnection* subscriber = room.subscriber();
  return subscriber ? subscriber->takeReceivedAudio() : QByteArray();
}

// Whatever one room hears in `ms`.
QByteArray listenFor(LiveKitRoom& room, int ms) {
  // Throws away the audio that piled up before the call, so that only what arrives from now on is
  // measured.
  takeHeard(room);
  QByteArray heard;
  // The predicate never becomes true, so the wait always lasts the full time. Its use is the side
  // effect: each poll moves the newly received audio into the result.
  waitUntil(
      [&] {
        heard += takeHeard(room);
        return false;
      },
      ms);
  return heard + takeHeard(room);
}

// Whether the last 100 ms a room heard are the tone `hz` (loud, and
// stronger than the other tone twentyfold), within `ms`.
bool hearsTone(LiveKitRoom& room, double hz, double other, int ms) {
  takeHeard(room);
  QByteArray heard;
  return waitUntil(
      [&] {
        heard += takeHeard(room);
        // At 48 kHz, 100 ms is 4800 samples of 2 bytes each, 9600 bytes in all. Until that much
        // has come in there is no verdict.
        constexpr qsizetype kTail = 4800 * 2;
        if (heard.size() < kTail) return false;
        // Only the newest 100 ms are kept for the next poll, which makes this a sliding window:
        // silence or another sound from before the tone set in drops out and cannot spoil a later
        // measurement.
        const QByteArray tail = heard.right(kTail);
        heard = tail;
        // The loudness test comes on top of the ratio, because in near silence both powers are
        // tiny and their ratio says nothing.
        return rms(tail) > 0.05 && tonePower(tail, hz) > 20 * tonePower(tail, other);
      },
      ms);
}

// What the official client hears of someone: its report's "heard".
OfficialPeer::Json heardBy(OfficialPeer& peer, const QString& identity) {
  const OfficialPeer::Json who = peer.participant(identity, 3000);
  // The result is a null value when the participant is not reported, or is reported without
  // "heard". Callers must test is_object() first, since value() throws on anything that is not an
  // object.
  return who.is_object() ? who.value("heard", OfficialPeer::Json()) : OfficialPeer::Json();
}

// What is left of `total` ms since `clock` started (at least 1).
int left(const QElapsedTimer& clock, int total) { return std::max(1, total - int(clock.elapsed())); }

bool officialHearsTone(OfficialPeer& peer, const QString& identity, double hz, int ms) {
  return waitUntil(
      [&] {
        const OfficialPeer::Json heard = heardBy(peer, identity);
        // Missing fields fall back to 0.0 and so count as not heard. A report without a level can
        // never pass as a tone.
        return heard.is_object() && heard.value("hz", 0.0) == hz && heard.value("level", 0.0) > 0.05;
      },
      ms);
}

bool officialHearsNothingOf(OfficialPeer& peer, const QString& identity, int ms) {
  return waitUntil(
      [&] {
        const OfficialPeer::Json heard = heardBy(peer, identity);
        // Here the fallback is 1.0, the opposite of officialHearsTone: a missing level counts as
        // loud. Silence has to be reported, and a participant who is absent altogether does not
        // count as silent.
        return heard.is_object() && heard.value("level", 1.0) < 0.01;
      },
      ms);
}

// Works in three steps: wait for the announcement, ask for the subscription, wait for the track.
// Its assertions return only from this function, so a caller that goes on afterwards must check
// HasFatalFailure() itself.
void subscribeToMicrophone(LiveKitRoom& room, const QString& identity) {
  ASSERT_TRUE(waitUntil([&] { return microphoneOf(remote(room, identity)) != nullptr; }, 10000))
      << "no microphone of " << identity.toStdString() << " announced";
  ParticipantRef who = remote(room, identity);
  await(room.setSubscribed(who, microphoneOf(who), true));
  // The finished request does not yet mean that media is there; the track is attached to the
  // publication separately. Without this second wait a caller could read a null track.
  ASSERT_TRUE(waitUntil(
      [&] {
        PublicationRef microphone = microphoneOf(remote(room, identity));
        return microphone && microphone->track != nullptr;
      },
      10000))
      << "the microphone of " << identity.toStdString() << " did not arrive";
}

qint64 serverPackets(TestMediaServer& server, const QString& identity) {
  // The copy must be held in a variable: items() only refers to the JSON it is called on, and a
  // temporary would be gone while the loop still runs over it.
  const auto rooms = server.rooms();
  for (const auto& [name, people] : rooms.items()) {
    for (const auto& person : people) {
      if (person["identity"] != identity.toStdString()) continue;
      for (const auto& track : person["tracks"]) {
        // Source 2 is the microphone in LiveKit's protocol. If the identity or its microphone is
        // not found, the function returns -1, which keeps "no such track" apart from "no packets
        // yet".
        if (track["source"] == 2) return track["packets"].get<qint64>();
      }
    }
  }
  return -1;
}

// Ana (our room, 440 Hz) and the official client (660 Hz) in the lounge,
// each with the other's microphone subscribed (the official client
// subscribes to everything itself).
struct Pair {
  // Declared first and therefore destroyed last: both clients are torn down while the server still
  // exists.
  TestMediaServer server;
  std::unique_ptr<LiveKitRoom> ana;
  std::unique_ptr<OfficialPeer> official;

  explicit Pair(bool pattern = false) : ana(newRoom(kOurTone, pattern)) {}

  // Ana connects and publishes before the official client is started, so the official client finds
  // her microphone already in the room. A failed assertion leaves only join(), which is why each
  // test checks HasFatalFailure() right after it.
  void join() {
    ASSERT_TRUE(server.started()) << server.error().toStdString();
    await(ana->connect(server.url(), server.token(QStringLiteral("ana"), QStringLiteral("Ana"), kLounge), {}),
          15000);
    ASSERT_EQ(ana->connection(), RoomConnection::Connected);
    ASSERT_NE(await(ana->setMicrophoneEnabled(true, {}), 15000), nullptr);
    official = std::make_unique<OfficialPeer>(server.url(), server.token(kOfficial, QStringLiteral("Official"), kLounge),
                                              kTheirTone);
    ASSERT_TRUE(official->waitJoined()) << official->errors().join(QLatin1Char(' ')).toStdString();
    subscribeToMicrophone(*ana, kOfficial);
  }
};

TEST(LiveKitRoomWithTheOfficialClient, EachHearsTheOthersToneWithinThreeSeconds) {
  TestMediaServer server;
  ASSERT_TRUE(server.started()) << server.error().toStdString();
  auto ana = newRoom();
  await(ana->connect(server.url(), server.token(QStringLiteral("ana"), QStringLiteral("Ana"), kLounge), {}), 15000);
  OfficialPeer official(server.url(), server.token(kOfficial, QStringLiteral("Official"), kLounge), kTheirTone);
  ASSERT_TRUE(official.waitJoined()) << official.errors().join(QLatin1Char(' ')).toStdString();
  // From our microphone's publication to the official client hearing it.
  QElapsedTimer clock;
  // Started before the microphone is enabled, so publishing counts towards the three seconds. If
  // publishing takes 900 ms, left(clock, 3000) leaves 2100 ms for the tone to be heard.
  clock.start();
  ASSERT_NE(await(ana->setMicrophoneEnabled(true, {}), 15000), nullptr);
  EXPECT_TRUE(officialHearsTone(official, QStringLiteral("ana"), kOurTone, left(clock, 3000)))
      << heardBy(official, QStringLiteral("ana")).dump();
  // From our subscription to its microphone to hearing it.
  clock.restart();
  // The waits in here allow up to ten seconds each, but the clock keeps running. If the
  // subscription took 3500 ms, left() would give hearsTone only 1 ms, and the test would fail on
  // the tone rather than on the subscription.
  subscribeToMicrophone(*ana, kOfficial);
  if (HasFatalFailure()) return;
  EXPECT_TRUE(hearsTone(*ana, kTheirTone, kOurTone, left(clock, 3000)));
  // Its participant as we read it: its name from the token, its microphone
  // an unmuted audio track.
  ParticipantRef them = remote(*ana, kOfficial);
  ASSERT_NE(them, nullptr);
  EXPECT_EQ(them->name, QStringLiteral("Official"));
  EXPECT_FALSE(microphoneOf(them)->video);
  EXPECT_FALSE(microphoneOf(them)->muted);
  // Ours as it reads it.
  const OfficialPeer::Json mine = official.track(QStringLiteral("ana"), QStringLiteral("microphone"));
  ASSERT_TRUE(mine.is_object()) << official.report().dump();
  EXPECT_EQ(mine["kind"], "audio");
  EXPECT_EQ(mine["muted"], false);
  EXPECT_EQ(mine["subscribed"], true);
}

TEST(LiveKitRoomWithTheOfficialClient, OurMuteIsSeenAsAMutedPublicationAndTheToneStops) {
  Pair pair;
  pair.join();
  if (HasFatalFailure()) return;
  // The tone must be heard first. Otherwise the silence checked further down could come from a
  // voice that never arrived instead of from the mute.
  ASSERT_TRUE(officialHearsTone(*pair.official, QStringLiteral("ana"), kOurTone, 5000));
  ASSERT_NE(await(pair.ana->setMicrophoneEnabled(false, {})), nullptr);
  EXPECT_TRUE(waitUntil(
      [&] {
        const OfficialPeer::Json mine = pair.official->track(QStringLiteral("ana"), QStringLiteral("microphone"));
        return mine.is_object() && mine["muted"] == true;
      },
      5000));
  EXPECT_TRUE(pair.official->saw({{"event", "mute"}, {"identity", "ana"}, {"muted", true}}));
  EXPECT_TRUE(officialHearsNothingOf(*pair.official, QStringLiteral("ana"), 3000))
      << heardBy(*pair.official, QStringLiteral("ana")).dump();
  // Nothing leaves our valve while muted.
  const qint64 before = serverPackets(pair.server, QStringLiteral("ana"));
  // Rules out the -1 of a missing track and a count of zero, since two equal values of either kind
  // would satisfy the comparison below without proving anything. The count is taken only after the
  // official client's wait for silence, which gives packets under way time to arrive.
  EXPECT_GT(before, 0);
  waitUntil([] { return false; }, 1000);
  EXPECT_EQ(serverPackets(pair.server, QStringLiteral("ana")), before);
  // Unmuted, the tone is back and the publication reads unmuted.
  await(pair.ana->setMicrophoneEnabled(true, {}));
  EXPECT_TRUE(officialHearsTone(*pair.official, QStringLiteral("ana"), kOurTone, 5000));
  EXPECT_TRUE(pair.official->saw({{"event", "mute"}, {"identity", "ana"}, {"muted", false}}));
}

TEST(LiveKitRoomWithTheOfficialClient, ItsMuteIsSeenByOurStateAndNothingOfItIsHeard) {
  Pair pair;
  pair.join();
  if (HasFatalFailure()) return;
  ASSERT_TRUE(hearsTone(*pair.ana, kTheirTone, kOurTone, 5000));
  pair.official->send({{"cmd", "mute"}});
  EXPECT_TRUE(waitUntil(
      [&] {
        PublicationRef theirs = microphoneOf(remote(*pair.ana, kOfficial));
        return theirs && theirs->muted;
      },
      5000));
  // The muted flag and the audio travel separately, so sound already under way may still come in
  // after the flag is seen. The 600 ms let it pass before the level is measured.
  waitUntil([] { return false; }, 600);
  EXPECT_LT(rms(listenFor(*pair.ana, 1000)), 0.01);
  pair.official->send({{"cmd", "unmute"}});
  EXPECT_TRUE(waitUntil(
      [&] {
        PublicationRef theirs = microphoneOf(remote(*pair.ana, kOfficial));
        return theirs && !theirs->muted;
      },
      5000));
  EXPECT_TRUE(hearsTone(*pair.ana, kTheirTone, kOurTone, 5000));
}

TEST(LiveKitRoomWithTheOfficialClient, SpeakingIsReportedBothWays) {
  Pair pair;
  pair.join();
  if (HasFatalFailure()) return;
  EXPECT_TRUE(waitUntil(
      [&] {
        ParticipantRef them = remote(*pair.ana, kOfficial);
        return them && them->speaking && them->audioLevel > 0.0;
      },
      5000));
  EXPECT_TRUE(waitUntil(
      [&] {
        const OfficialPeer::Json ana = pair.official->participant(QStringLiteral("ana"));
        return ana.is_object() && ana["speaking"] == true;
      },
      5000));
  // Silent, neither is a speaker any more.
  pair.official->send({{"cmd", "tone"}, {"hz", 0}});
  await(pair.ana->setMicrophoneEnabled(false, {}));
  EXPECT_TRUE(waitUntil(
      [&] {
        ParticipantRef them = remote(*pair.ana, kOfficial);
        return them && !them->speaking;
      },
      5000));
  EXPECT_TRUE(waitUntil(
      [&] {
        const OfficialPeer::Json ana = pair.official->participant(QStringLiteral("ana"));
        return ana.is_object() && ana["speaking"] == false;
      },
      5000));
}

TEST(LiveKitRoomWithTheOfficialClient, OneWhoJoinsWhileItSpeaksIsToldSo) {
  // The official client speaks alone in the room before Ana comes: the set
  // of speakers does not change when she joins, and she must still hear of it.
  Pair pair;
  // Pair::join() is not used because it connects Ana first, and this test needs the opposite
  // order. Ana neither publishes nor subscribes here, so the speaking flag has to come from
  // signalling alone.
  ASSERT_TRUE(pair.server.started()) << pair.server.error().toStdString();
  pair.official = std::make_unique<OfficialPeer>(
      pair.server.url(), pair.server.token(kOfficial, QStringLiteral("Official"), kLounge), kTheirTone);
  ASSERT_TRUE(pair.official->waitJoined()) << pair.official->errors().join(QLatin1Char(' ')).toStdString();
  // Gives the server time to register the official client as a speaker before Ana arrives. If she
  // came sooner, the change could reach her as an ordinary update and the case would not be
  // tested.
  waitUntil([] { return false; }, 1500);
  await(pair.ana->connect(pair.server.url(),
                          pair.server.token(QStringLiteral("ana"), QStringLiteral("Ana"), kLounge), {}),
        15000);
  ASSERT_EQ(pair.ana->connection(), RoomConnection::Connected);
  EXPECT_TRUE(waitUntil(
      [&] {
        ParticipantRef them = remote(*pair.ana, kOfficial);
        return them && them->speaking;
      },
      5000));
}

TEST(LiveKitRoomWithTheOfficialClient, ALeaveIsSeenWithinTwoSecondsEitherWay) {
  Pair pair;
  pair.join();
  if (HasFatalFailure()) return;
  // Ours leaves: the official client sees the participant go.
  auto ben = newRoom(std::nullopt);
  await(ben->connect(pair.server.url(), pair.server.token(QStringLiteral("ben"), QStringLiteral("Ben"), kLounge), {}),
        15000);
  // Ben's arrival must have reached the official client before he leaves, so that the departure is
  // one of a participant it knew.
  ASSERT_TRUE(waitUntil([&] { return pair.official->saw({{"event", "participant"}, {"identity", "ben"}}); }, 5000));
  QElapsedTimer clock;
  clock.start();
  await(ben->disconnect());
  EXPECT_TRUE(waitUntil(
      [&] {
        return pair.official->saw({{"event", "participant"}, {"identity", "ben"}, {"state", "left"}});
      },
      left(clock, 2000)));
  // It leaves: ours sees it go, and the server holds nobody of it.
  clock.restart();
  pair.official->leave();
  EXPECT_TRUE(waitUntil([&] { return remote(*pair.ana, kOfficial) == nullptr; }, left(clock, 2000)));
  const auto rooms = pair.server.rooms();
  ASSERT_TRUE(rooms.contains("lounge")) << rooms.dump();
  // Ben and the official client have both left by now, so the one entry that remains is Ana's.
  EXPECT_EQ(rooms["lounge"].size(), 1u) << rooms.dump();
}

TEST(LiveKitRoomWithTheOfficialClient, OurScreenShareIsSeenWithItsSource) {
  // The test pattern gives publishVideo frames to send without capturing a real screen.
  Pair pair(true);
  pair.join();
  if (HasFatalFailure()) return;
  VideoPublishOptions screen;
  screen.source = TrackSource::ScreenShare;
  screen.width = 640;
  screen.height = 360;
  screen.streamName = QStringLiteral("kivora-primary-");
  ASSERT_NE(await(pair.ana->publishVideo(screen), 15000), nullptr);
  // Kept outside the lambda so that the last report seen can be examined after the wait. If the
  // track never showed up, the kind is not checked, as the failed wait has already been recorded.
  OfficialPeer::Json theirs;
  EXPECT_TRUE(waitUntil(
      [&] {
        theirs = pair.official->track(QStringLiteral("ana"), QStringLiteral("screen_share"));
        return theirs.is_object() && theirs["subscribed"] == true;
      },
      10000))
      << pair.official->report().dump();
  if (theirs.is_object()) {
    EXPECT_EQ(theirs["kind"], "video");
  }
  EXPECT_TRUE(pair.official->saw({{"event", "subscribed"}, {"identity", "ana"}, {"source", "screen_share"}}));
}

TEST(LiveKitRoomWithTheOfficialClient, ADataPacketReachesEachSideStampedWithItsSender) {
  Pair pair;
  pair.join();
  if (HasFatalFailure()) return;
  QList<std::tuple<QByteArray, QString, QString>> received;
  QObject::connect(pair.ana.get(), &MediaRoom::dataReceived, [&](QByteArray payload, QString topic, QString sender) {
    received.append({payload, topic, sender});
  });
  ASSERT_TRUE(waitUntil(
      [&] {
        // publishData can throw while the room is not yet able to send. The exception becomes a
        // false, so waitUntil tries again for up to five seconds. Only a throw leads to another
        // attempt: the first success ends the loop.
        try {
          await(pair.ana->publishData(QByteArrayLiteral("{\"preview\":1}"), QStringLiteral("screen-preview")));
          return true;
        } catch (const std::runtime_error&) {
          return false;
        }
      },
      5000));
  EXPECT_TRUE(waitUntil(
      [&] {
        return pair.official->saw({{"event", "data"},
                                   {"from", "ana"},
                                   {"topic", "screen-preview"},
                                   {"payload", "{\"preview\":1}"}});
      },
      5000));
  pair.official->send({{"cmd", "data"}, {"payload", "hello"}, {"topic", "chat"}});
  ASSERT_TRUE(waitUntil([&] { return !received.isEmpty(); }, 5000));
  EXPECT_EQ(std::get<0>(received.first()), QByteArrayLiteral("hello"));
  EXPECT_EQ(std::get<1>(received.first()), QStringLiteral("chat"));
  // The sender is the identity from the token, "off", and not the display name "Official".
  EXPECT_EQ(std::get<2>(received.first()), kOfficial);
}

TEST(LiveKitRoomWithTheOfficialClient, AForgedTokenIsRefusedWithItsReason) {
  TestMediaServer server;
  ASSERT_TRUE(server.started()) << server.error().toStdString();
  OfficialPeer official(server.url(),
                        server.token(kOfficial, QStringLiteral("Official"), kLounge, true, /*forged=*/true),
                        kTheirTone);
  EXPECT_FALSE(official.waitJoined());
  ASSERT_FALSE(official.errors().isEmpty());
  // The client asked the server why (GET /rtc/validate) and says so.
  EXPECT_TRUE(official.errors().first().contains(QStringLiteral("401"))) << official.errors().first().toStdString();
  EXPECT_TRUE(official.errors().first().contains(QStringLiteral("invalid token")))
      << official.errors().first().toStdString();
  // A refused client must not leave an entry behind: not even the room it asked for exists on the
  // server.
  EXPECT_TRUE(server.rooms().empty());
}

// The two-room tests of our own clients, with the official client second.

TEST(LiveKitRoomWithTheOfficialClient, PlaybackVolumeZeroSilencesItsVoice) {
  Pair pair;
  pair.join();
  if (HasFatalFailure()) return;
  PublicationRef theirs = microphoneOf(remote(*pair.ana, kOfficial));
  ASSERT_NE(theirs, nullptr);
  TrackRef track = theirs->track;
  // The track must be tied to a media section before its volume is changed, so that the silence
  // below is measured on a voice that is really bound to playback.
  ASSERT_FALSE(pair.ana->midOf(track).isEmpty());
  ASSERT_TRUE(hearsTone(*pair.ana, kTheirTone, kOurTone, 5000));
  await(pair.ana->setTrackVolume(track, 0.0));
  waitUntil([] { return false; }, 300);
  // The official client is neither muted nor unsubscribed and goes on sending its tone, so this
  // silence comes from our playback volume alone. The limit is ten times stricter than the 0.01
  // used for a mute.
  EXPECT_LT(rms(listenFor(*pair.ana, 1000)), 0.001);
  await(pair.ana->setTrackVolume(track, 1.0));
  EXPECT_TRUE(hearsTone(*pair.ana, kTheirTone, kOurTone, 5000));
}

TEST(LiveKitRoomWithTheOfficialClient, ARevokedMicrophoneOfEitherIsUnpublishedForTheOther) {
  Pair pair;
  pair.join();
  if (HasFatalFailure()) return;
  ASSERT_TRUE(pair.server.revoke(kOfficial, QStringLiteral("microphone")));
  EXPECT_TRUE(waitUntil([&] { return microphoneOf(remote(*pair.ana, kOfficial)) == nullptr; }, 5000));
  // The second half turns the direction round. Our own publication must vanish from the local
  // participant, and the official client must get an event for it, which shows that the server
  // told both sides.
  ASSERT_TRUE(pair.server.revoke(QStringLiteral("ana"), QStringLiteral("microphone")));
  EXPECT_TRUE(waitUntil([&] { return microphoneOf(pair.ana->localParticipant()) == nullptr; }, 5000));
  EXPECT_TRUE(waitUntil(
      [&] { return pair.official->saw({{"event", "unpublished"}, {"identity", "ana"}}); }, 5000));
}

TEST(LiveKitRoomWithTheOfficialClient, ALostSignallingLinkOfOursJoinsAgainAndIsHeardAgain) {
  Pair pair;
  pair.join();
  if (HasFatalFailure()) return;
  // A publication made after a rejoin has a new sid. Comparing it with the old one proves that the
  // room really joined again, because connection() alone may still read Connected just after the
  // link is dropped.
  const QString before = microphoneOf(pair.ana->localParticipant())->sid;
  ASSERT_TRUE(officialHearsTone(*pair.official, QStringLiteral("ana"), kOurTone, 5000));
  ASSERT_TRUE(pair.server.drop(QStringLiteral("ana")));
  ASSERT_TRUE(waitUntil(
      [&] {
        PublicationRef mine = microphoneOf(pair.ana->localParticipant());
        return pair.ana->connection() == RoomConnection::Connected && mine && mine->sid != before;
      },
      15000))
      << "the room did not join again with its microphone";
  // The official client subscribes to the new publication by itself and
  // hears it; we hear it again without asking.
  EXPECT_TRUE(waitUntil(
      [&] {
        const OfficialPeer::Json mine = pair.official->track(QStringLiteral("ana"), QStringLiteral("microphone"));
        return mine.is_object() && mine["sid"] != before.toStdString() && mine["subscribed"] == true;
      },
      10000))
      << pair.official->report().dump();
  EXPECT_TRUE(officialHearsTone(*pair.official, QStringLiteral("ana"), kOurTone, 5000));
  ASSERT_TRUE(waitUntil(
      [&] {
        PublicationRef theirs = microphoneOf(remote(*pair.ana, kOfficial));
        return theirs && theirs->track;
      },
      10000));
  EXPECT_TRUE(hearsTone(*pair.ana, kTheirTone, kOurTone, 5000));
}

TEST(LiveKitRoomWithTheOfficialClient, ALeaveFromTheServerEndsOurRoomWhenItTakesOurIdentity) {
  Pair pair;
  pair.join();
  if (HasFatalFailure()) return;
  // The official client joins as Ana: the server tells our room to leave,
  // and our room does not join again to take turns with it.
  OfficialPeer other(pair.server.url(), pair.server.token(QStringLiteral("ana"), QStringLiteral("Ana"), kLounge), 0.0,
                     {QStringLiteral("--no-publish")});
  ASSERT_TRUE(other.waitJoined());
  EXPECT_TRUE(waitUntil([&] { return pair.ana->connection() == RoomConnection::Disconnected; }, 5000));
  // A room that wrongly tried to come back would need a moment to do so. After this pause it must
  // still be disconnected, and the newcomer must not have been pushed out in its turn.
  waitUntil([] { return false; }, 1500);
  EXPECT_EQ(pair.ana->connection(), RoomConnection::Disconnected);
  EXPECT_FALSE(other.saw({{"event", "disconnected"}}));
}

// Our engine as the facade runs it, beside the official client.
struct Engine {
  TestMediaServer server;
  std::unique_ptr<LiveKitVoice> ana;
  std::unique_ptr<OfficialPeer> official;

  Engine() {
    LiveKitVoiceSetup setup;
    setup.clock = &Clock::system();
    // Only the setup comes from the test; the room options are those the voice engine chooses, so
    // its own audio settings are exercised here.
    setup.roomFactory = [](const RoomOptions& options) -> std::unique_ptr<MediaRoom> {
      return std::make_unique<LiveKitRoom>(roomSetup(kOurTone), options);
    };
    ana = std::make_unique<LiveKitVoice>(std::move(setup));
  }
  // Gives nullptr when the engine holds no room or one of another type, so tests check it before
  // use.
  LiveKitRoom* room() const { return qobject_cast<LiveKitRoom*>(ana->room()); }
  std::optional<VoicePerson> person(const QString& id) const {
    for (const VoicePerson& p : ana->participants()) {
      if (p.id == id) return p;
    }
    return std::nullopt;
  }
  // The order is the reverse of Pair::join(): the official client is in the room, with its
  // microphone, before our engine arrives. The engine is configured before it joins, and the
  // answer carries the url, token and limits from which it connects.
  void join() {
    ASSERT_TRUE(server.started()) << server.error().toStdString();
    official = std::make_unique<OfficialPeer>(server.url(), server.token(kOfficial, QStringLiteral("Official"), kLounge),
                                              kTheirTone);
    ASSERT_TRUE(official->waitJoined()) << official->errors().join(QLatin1Char(' ')).toStdString();
    await(ana->configure(Json{{"mode", "voice_activity"}}));
    const Json answer{{"url", server.url().toStdString()},
                      {"token", server.token(QStringLiteral("ana"), QStringLiteral("Ana"), kLounge).toStdString()},
                      {"limits", {{"audio_bitrate", 64000}}}};
    await(ana->join(answer, false), 20000);
    ASSERT_TRUE(ana->connected());
  }
};

TEST(LiveKitVoiceWithTheOfficialClient, EachHearsTheOtherAndItsMuteAndSpeakingShowInThePeople) {
  Engine e;
  e.join();
  if (HasFatalFailure()) return;
  LiveKitRoom* room = e.room();
  ASSERT_NE(room, nullptr);
  // Nobody asked: the engine subscribes to its voice by itself.
  ASSERT_TRUE(waitUntil(
      [&] {
        PublicationRef theirs = microphoneOf(remote(*room, kOfficial));
        return theirs && theirs->track;
      },
      10000));
  EXPECT_TRUE(hearsTone(*room, kTheirTone, kOurTone, 3000));
  EXPECT_TRUE(officialHearsTone(*e.official, QStringLiteral("ana"), kOurTone, 5000));
  EXPECT_TRUE(waitUntil(
      [&] {
        const auto them = e.person(kOfficial);
        // All conditions must hold in the same poll, so the list of people has to show name, mute
        // and speaking consistently for one entry.
        return them && them->speaking && !them->muted && them->name == QStringLiteral("Official");
      },
      5000));
  e.official->send({{"cmd", "mute"}});
  EXPECT_TRUE(waitUntil(
      [&] {
        const auto them = e.person(kOfficial);
        // A mute must also clear the speaking flag; an entry that is muted but still shown as
        // speaking does not pass.
        return them && them->muted && !them->speaking;
      },
      5000));
  e.official->send({{"cmd", "unmute"}});
  EXPECT_TRUE(waitUntil(
      [&] {
        const auto them = e.person(kOfficial);
        return them && !them->muted;
      },
      5000));
}

TEST(LiveKitVoiceWithTheOfficialClient, AfterADroppedLinkItHearsOurRejoinedVoiceAgain) {
  Engine e;
  e.join();
  if (HasFatalFailure()) return;
  ASSERT_TRUE(officialHearsTone(*e.official, QStringLiteral("ana"), kOurTone, 5000));
  const OfficialPeer::Json first = e.official->track(QStringLiteral("ana"), QStringLiteral("microphone"));
  ASSERT_TRUE(first.is_object());
  ASSERT_TRUE(e.server.drop(QStringLiteral("ana")));
  EXPECT_TRUE(waitUntil(
      [&] {
        const OfficialPeer::Json mine = e.official->track(QStringLiteral("ana"), QStringLiteral("microphone"));
        // Being connected is not enough, since that may still be read from before the drop. The
        // official client must hold a publication with another sid and be subscribed to it.
        return e.ana->connected() && mine.is_object() && mine["sid"] != first["sid"] && mine["subscribed"] == true;
      },
      15000))
      << e.official->report().dump();
  // The test never enables the microphone itself, so this shows that the engine kept it on across
  // the rejoin.
  EXPECT_TRUE(e.ana->microphoneEnabled());
  EXPECT_TRUE(officialHearsTone(*e.official, QStringLiteral("ana"), kOurTone, 5000));
}

TEST(LiveKitVoiceWithTheOfficialClient, ALeaveLeavesNobodyBehindForTheOfficialClient) {
  Engine e;
  e.join();
  if (HasFatalFailure()) return;
  // Ana must first have been seen in the room, so that her leaving is a change the official client
  // can report.
  ASSERT_TRUE(waitUntil([&] { return e.official->saw({{"event", "participant"}, {"identity", "ana"}}); }, 5000));
  QElapsedTimer clock;
  clock.start();
  await(e.ana->leave(), 15000);
  EXPECT_FALSE(e.ana->connected());
  EXPECT_TRUE(waitUntil(
      [&] { return e.official->saw({{"event", "participant"}, {"identity", "ana"}, {"state", "left"}}); },
      left(clock, 2000)));
  const OfficialPeer::Json report = e.official->report();
  ASSERT_TRUE(report.is_object());
  // The event alone shows only that a departure was announced. The report must also have dropped
  // her from its participants, which are keyed by identity.
  EXPECT_FALSE(report["participants"].contains("ana")) << report.dump();
}

}  // namespace
}  // namespace kivora
