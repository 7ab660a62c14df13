// Rooms of the media server against the test media server, on loopback only
// (each run in a network namespace of its own): two rooms hear each other's
// tone (told apart by frequency), nothing arrives while one is muted, data
// packets reach the others stamped with their sender, the server takes up the
// microphone's level extension, a forged token is refused, a leave during the
// connect leaves nobody in the room, and a revoked microphone is
// unpublished; a lost signalling link joins again and publishes and
// subscribes what it had, a leave from the server ends the room.
#include <gtest/gtest.h>

#include <QtEndian>
#include <cmath>
#include <numbers>

#include "platform/media_module.h"
#include "services/voice/livekit/livekit_room.h"
#include "services/voice/livekit_voice.h"
#include "support/await.h"
#include "support/test_media_server.h"
#include "support/pcm_tone.h"

namespace kivora {
namespace {

using test::await;
using test::rms;
using test::TestMediaServer;
using test::tonePower;
using test::waitUntil;

LiveKitRoomSetup roomSetup(std::optional<double> toneHz) {
  LiveKitRoomSetup setup;
  setup.loopbackCandidates = true;
  setup.playToDevice = false;
  setup.microphoneToneHz = toneHz;
  setup.peerFactory = [](WebrtcPeerOptions options) {
    MediaEngines* engines = openMediaEngines(QStringLiteral(KIVORA_MEDIA_MODULE));
    if (!engines) throw std::runtime_error("the media module did not open");
    return engines->createPeerConnection(std::move(options));
  };
  return setup;
}

std::unique_ptr<LiveKitRoom> newRoom(std::optional<double> toneHz = std::nullopt) {
  RoomOptions options;
  options.audio.dtx = false;
  return std::make_unique<LiveKitRoom>(roomSetup(toneHz), options);
}

void connect(LiveKitRoom& room, TestMediaServer& server, const QString& identity, const QString& channel) {
  await(room.connect(server.url(), server.token(identity, identity, channel), RoomConnectOptions{}), 15000);
}

PublicationRef microphoneOf(const ParticipantRef& participant) {
  if (!participant) return nullptr;
  for (const PublicationRef& p : participant->publications) {
    if (p->source == TrackSource::Microphone) return p;
  }
  return nullptr;
}

ParticipantRef remote(const LiveKitRoom& room, const QString& identity) {
  for (const ParticipantRef& p : room.remoteParticipants()) {
    if (p->identity == identity) return p;
  }
  return nullptr;
}

// What one room's subscriber heard since the last take: nothing once the
// room lost its connections, so a test fails on what it heard rather than on
// a subscriber that is gone.
QByteArray takeHeard(const LiveKitRoom& room) {
  PeerConnection* subscriber = room.subscriber();
  return subscriber ? subscriber->takeReceivedAudio() : QByteArray();
}

// About a second of what one room's subscriber hears.
QByteArray listen(LiveKitRoom& room, int ms = 1000) {
  takeHeard(room);
  QByteArray heard;
  waitUntil(
      [&] {
        heard += takeHeard(room);
        return heard.size() >= qsizetype(48) * 2 * ms;
      },
      ms + 8000);
  return heard;
}

// Whatever one room's subscriber hears in `ms` (nothing at all counts too).
QByteArray listenFor(LiveKitRoom& room, int ms) {
  takeHeard(room);
  QByteArray heard;
  waitUntil(
      [&] {
        heard += takeHeard(room);
        return false;
      },
      ms);
  return heard + takeHeard(room);
}

// The RTP packets the server received of someone's microphone.
qint64 serverPackets(TestMediaServer& server, const QString& identity) {
  const auto rooms = server.rooms();
  for (const auto& [name, people] : rooms.items()) {
    for (const auto& person : people) {
      if (person["identity"] != identity.toStdString()) continue;
      for (const auto& track : person["tracks"]) {
        if (track["source"] == 2) return track["packets"].get<qint64>();
      }
    }
  }
  return -1;
}

void subscribeToMicrophone(LiveKitRoom& room, const QString& identity) {
  ASSERT_TRUE(waitUntil([&] { return microphoneOf(remote(room, identity)) != nullptr; }, 10000))
      << "no microphone of " << identity.toStdString() << " announced";
  ParticipantRef who = remote(room, identity);
  await(room.setSubscribed(who, microphoneOf(who), true));
  ASSERT_TRUE(waitUntil(
      [&] {
        PublicationRef microphone = microphoneOf(remote(room, identity));
        return microphone && microphone->track != nullptr;
      },
      10000))
      << "the microphone of " << identity.toStdString() << " did not arrive";
}

struct Pair {
  TestMediaServer server;
  std::unique_ptr<LiveKitRoom> ana = newRoom(440.0);
  std::unique_ptr<LiveKitRoom> ben = newRoom(660.0);

  void join() {
    ASSERT_TRUE(server.started()) << server.error().toStdString();
    connect(*ana, server, QStringLiteral("ana"), QStringLiteral("lounge"));
    connect(*ben, server, QStringLiteral("ben"), QStringLiteral("lounge"));
    ASSERT_EQ(ana->connection(), RoomConnection::Connected);
    ASSERT_NE(await(ana->setMicrophoneEnabled(true, {}), 15000), nullptr);
    ASSERT_NE(await(ben->setMicrophoneEnabled(true, {}), 15000), nullptr);
    subscribeToMicrophone(*ana, QStringLiteral("ben"));
    subscribeToMicrophone(*ben, QStringLiteral("ana"));
  }
};

TEST(LiveKitRoomOnTheTestServer, TwoRoomsHearEachOthersTone) {
  Pair pair;
  pair.join();
  if (HasFatalFailure()) return;
  const QByteArray benHears = listen(*pair.ben);
  const QByteArray anaHears = listen(*pair.ana);
  ASSERT_GE(benHears.size(), 48000 * 2);
  ASSERT_GE(anaHears.size(), 48000 * 2);
  EXPECT_GT(tonePower(benHears, 440.0), 20 * tonePower(benHears, 660.0));
  EXPECT_GT(tonePower(anaHears, 660.0), 20 * tonePower(anaHears, 440.0));
}

TEST(LiveKitRoomOnTheTestServer, NothingIsHeardWhileMutedAndTheServerKnowsIt) {
  Pair pair;
  pair.join();
  if (HasFatalFailure()) return;
  ASSERT_GT(rms(listen(*pair.ben)), 0.05);
  PublicationRef mine = await(pair.ana->setMicrophoneEnabled(false, {}));
  ASSERT_NE(mine, nullptr);
  EXPECT_TRUE(mine->muted);
  // Ben's copy of Ana's publication reads muted once the server says so.
  EXPECT_TRUE(waitUntil(
      [&] {
        PublicationRef theirs = microphoneOf(remote(*pair.ben, QStringLiteral("ana")));
        return theirs && theirs->muted;
      },
      5000));
  // What was in flight drains first; then nothing leaves our valve and
  // nothing is heard.
  waitUntil([] { return false; }, 600);
  const qint64 before = serverPackets(pair.server, QStringLiteral("ana"));
  EXPECT_GT(before, 0);
  EXPECT_LT(rms(listenFor(*pair.ben, 1000)), 0.01);
  EXPECT_EQ(serverPackets(pair.server, QStringLiteral("ana")), before);
  // Unmuted again, the tone is back.
  await(pair.ana->setMicrophoneEnabled(true, {}));
  waitUntil([] { return false; }, 300);
  EXPECT_GT(rms(listen(*pair.ben)), 0.05);
}

// What the server holds of someone: their entry of the server's room.
TestMediaServer::Json serverPerson(TestMediaServer& server, const QString& identity) {
  const auto rooms = server.rooms();
  for (const auto& [name, people] : rooms.items()) {
    for (const auto& person : people) {
      if (person["identity"] == identity.toStdString()) return person;
    }
  }
  return nullptr;
}

TEST(LiveKitRoomOnTheTestServer, TheMicrophoneOffersItsLevelInEachPacketAndUsesDtx) {
  TestMediaServer server;
  ASSERT_TRUE(server.started()) << server.error().toStdString();
  // The room's own defaults: discontinuous transmission on.
  LiveKitRoom ana(roomSetup(440.0), RoomOptions{});
  connect(ana, server, QStringLiteral("ana"), QStringLiteral("lounge"));
  ASSERT_NE(await(ana.setMicrophoneEnabled(true, {}), 15000), nullptr);
  TestMediaServer::Json person;
  ASSERT_TRUE(waitUntil(
      [&] {
        person = serverPerson(server, QStringLiteral("ana"));
        return person.is_object() && !person["tracks"].empty() && person["tracks"][0]["packets"].get<qint64>() > 0;
      },
      10000))
      << person.dump();
  EXPECT_EQ(person["tracks"][0]["dtx"], true);
  // The server's libwebrtc took the audio-level extension up in its answer,
  // so it reads the level from every packet it gets.
  bool level = false;
  for (const auto& uri : person["publisherExtensions"])
    level = level || uri == "urn:ietf:params:rtp-hdrext:ssrc-audio-level";
  EXPECT_TRUE(level) << person["publisherExtensions"].dump();
}

TEST(LiveKitRoomOnTheTestServer, PlaybackVolumeZeroSilencesOneVoice) {
  Pair pair;
  pair.join();
  if (HasFatalFailure()) return;
  PublicationRef theirs = microphoneOf(remote(*pair.ben, QStringLiteral("ana")));
  ASSERT_NE(theirs, nullptr);
  TrackRef track = theirs->track;
  ASSERT_FALSE(pair.ben->midOf(track).isEmpty());
  await(pair.ben->setTrackVolume(track, 0.0));
  waitUntil([] { return false; }, 300);
  EXPECT_LT(rms(listen(*pair.ben)), 0.001);
  await(pair.ben->setTrackVolume(track, 1.0));
  waitUntil([] { return false; }, 300);
  EXPECT_GT(rms(listen(*pair.ben)), 0.05);
}

TEST(LiveKitRoomOnTheTestServer, AMicrophoneSubscribedAgainIsBoundToTheSectionItNowComesOn) {
  Pair pair;
  pair.join();
  if (HasFatalFailure()) return;
  // Each round takes Ana's microphone off a section of Ben's subscriber
  // and puts it on a new one; the old sections stay in the description,
  // sending nothing.
  QStringList mids;
  for (int round = 0; round < 4; ++round) {
    ParticipantRef who = remote(*pair.ben, QStringLiteral("ana"));
    await(pair.ben->setSubscribed(who, microphoneOf(who), false));
    ASSERT_TRUE(waitUntil([&] { return pair.server.rooms()["lounge"].size() == 2 &&
                                       serverPerson(pair.server, QStringLiteral("ben"))["subscribed"].empty(); },
                          5000));
    subscribeToMicrophone(*pair.ben, QStringLiteral("ana"));
    if (HasFatalFailure()) return;
    mids << pair.ben->midOf(microphoneOf(remote(*pair.ben, QStringLiteral("ana")))->track);
  }
  // Bound to the live section: its level is Ana's tone, and its volume
  // silences her.
  TrackRef track = microphoneOf(remote(*pair.ben, QStringLiteral("ana")))->track;
  const QString mid = pair.ben->midOf(track);
  EXPECT_TRUE(waitUntil([&] { return pair.ben->subscriber()->receivedLevel(mid) > 0.01; }, 5000))
      << "bound to section " << mid.toStdString() << " of " << mids.join(QLatin1Char(',')).toStdString();
  await(pair.ben->setTrackVolume(track, 0.0));
  waitUntil([] { return false; }, 300);
  EXPECT_LT(rms(listen(*pair.ben)), 0.001);
}

TEST(LiveKitRoomOnTheTestServer, DataPacketsArriveStampedWithTheirSender) {
  Pair pair;
  pair.join();
  if (HasFatalFailure()) return;
  QList<std::tuple<QByteArray, QString, QString>> received;
  QObject::connect(pair.ben.get(), &MediaRoom::dataReceived, [&](QByteArray payload, QString topic, QString sender) {
    received.append({payload, topic, sender});
  });
  ASSERT_TRUE(waitUntil(
      [&] {
        try {
          await(pair.ana->publishData(QByteArrayLiteral("{\"preview\":1}"), QStringLiteral("screen-preview")));
          return true;
        } catch (const std::runtime_error&) {
          return false;
        }
      },
      5000));
  ASSERT_TRUE(waitUntil([&] { return !received.isEmpty(); }, 5000));
  EXPECT_EQ(std::get<0>(received.first()), QByteArrayLiteral("{\"preview\":1}"));
  EXPECT_EQ(std::get<1>(received.first()), QStringLiteral("screen-preview"));
  EXPECT_EQ(std::get<2>(received.first()), QStringLiteral("ana"));
}

TEST(LiveKitRoomOnTheTestServer, AForgedTokenIsRefused) {
  TestMediaServer server;
  ASSERT_TRUE(server.started()) << server.error().toStdString();
  auto room = newRoom();
  const QString forged =
      server.token(QStringLiteral("eve"), QStringLiteral("Eve"), QStringLiteral("lounge"), true, true);
  EXPECT_THROW(await(room->connect(server.url(), forged, RoomConnectOptions{}), 15000), std::exception);
  EXPECT_EQ(room->connection(), RoomConnection::Disconnected);
  EXPECT_TRUE(server.rooms().empty());
}

TEST(LiveKitRoomOnTheTestServer, ALeaveDuringTheConnectLeavesNobodyInTheRoom) {
  TestMediaServer server;
  ASSERT_TRUE(server.started()) << server.error().toStdString();
  server.knobs({{"delay_join_ms", 800}});
  auto room = newRoom();
  auto connecting =
      room->connect(server.url(), server.token(QStringLiteral("ana"), QStringLiteral("Ana"), QStringLiteral("lounge")),
                    RoomConnectOptions{});
  waitUntil([] { return false; }, 200);
  await(room->disconnect());
  EXPECT_THROW(await(std::move(connecting), 15000), std::exception);
  EXPECT_EQ(room->connection(), RoomConnection::Disconnected);
  // Past the delayed join, the server holds nobody.
  waitUntil([] { return false; }, 1500);
  EXPECT_TRUE(server.rooms().empty()) << server.rooms().dump();
}

TEST(LiveKitRoomOnTheTestServer, ARevokedMicrophoneIsUnpublishedAndNoLongerAllowed) {
  Pair pair;
  pair.join();
  if (HasFatalFailure()) return;
  ASSERT_TRUE(pair.server.revoke(QStringLiteral("ana"), QStringLiteral("microphone")));
  // Still in the room, without the microphone (a room that ended holds no
  // microphone either).
  ASSERT_TRUE(waitUntil(
      [&] {
        ParticipantRef local = pair.ana->localParticipant();
        return local && microphoneOf(local) == nullptr;
      },
      5000));
  ParticipantRef local = pair.ana->localParticipant();
  ASSERT_TRUE(local->permissions.has_value());
  const auto& sources = local->permissions->sources;
  EXPECT_EQ(std::find(sources.begin(), sources.end(), TrackSource::Microphone), sources.end());
  EXPECT_TRUE(waitUntil([&] { return microphoneOf(remote(*pair.ben, QStringLiteral("ana"))) == nullptr; }, 5000));
}

TEST(LiveKitRoomOnTheTestServer, ALostSignallingLinkJoinsAgainRepublishesAndResubscribes) {
  Pair pair;
  pair.join();
  if (HasFatalFailure()) return;
  const QString before = microphoneOf(pair.ana->localParticipant())->sid;
  // Published muted: it comes back muted, and nothing of it is heard.
  await(pair.ana->setMicrophoneEnabled(false, {}));
  ASSERT_TRUE(pair.server.drop(QStringLiteral("ana")));
  ASSERT_TRUE(waitUntil([&] { return pair.ana->connection() != RoomConnection::Connected; }, 5000));
  ASSERT_TRUE(waitUntil(
      [&] {
        PublicationRef mine = microphoneOf(pair.ana->localParticipant());
        return pair.ana->connection() == RoomConnection::Connected && mine && mine->sid != before;
      },
      15000))
      << "the room did not join again with its microphone";
  EXPECT_TRUE(microphoneOf(pair.ana->localParticipant())->muted);
  // The server holds Ana once, with the new microphone, muted.
  ASSERT_TRUE(waitUntil(
      [&] {
        const auto rooms = pair.server.rooms();
        if (!rooms.contains("lounge") || rooms["lounge"].size() != 2) return false;
        for (const auto& person : rooms["lounge"]) {
          if (person["identity"] != "ana") continue;
          return person["tracks"].size() == 1 && person["tracks"][0]["muted"] == true;
        }
        return false;
      },
      10000))
      << pair.server.rooms().dump();
  // Ben sees the new publication; Ana hears Ben again without asking.
  EXPECT_TRUE(waitUntil(
      [&] {
        PublicationRef theirs = microphoneOf(remote(*pair.ben, QStringLiteral("ana")));
        return theirs && theirs->sid != before;
      },
      10000));
  ASSERT_TRUE(waitUntil(
      [&] {
        return microphoneOf(remote(*pair.ana, QStringLiteral("ben"))) &&
               microphoneOf(remote(*pair.ana, QStringLiteral("ben")))->track;
      },
      10000));
  const QByteArray anaHears = listen(*pair.ana);
  EXPECT_GT(tonePower(anaHears, 660.0), 20 * tonePower(anaHears, 440.0));
}

TEST(LiveKitRoomOnTheTestServer, ALeaveFromTheServerEndsTheRoomWithoutJoiningAgain) {
  Pair pair;
  pair.join();
  if (HasFatalFailure()) return;
  // The same identity joins elsewhere: the server tells the first one to
  // leave, and two rooms must not take turns for ever.
  auto other = newRoom();
  connect(*other, pair.server, QStringLiteral("ana"), QStringLiteral("lounge"));
  EXPECT_TRUE(waitUntil([&] { return pair.ana->connection() == RoomConnection::Disconnected; }, 5000));
  waitUntil([] { return false; }, 1500);
  EXPECT_EQ(pair.ana->connection(), RoomConnection::Disconnected);
  EXPECT_EQ(other->connection(), RoomConnection::Connected);
}

// Two media-server engines as the facade runs them, through the server.
struct Engines {
  TestMediaServer server;
  std::unique_ptr<LiveKitVoice> ana = engine(440.0);
  std::unique_ptr<LiveKitVoice> ben = engine(660.0);

  static std::unique_ptr<LiveKitVoice> engine(double hz) {
    LiveKitVoiceSetup setup;
    setup.clock = &Clock::system();
    setup.roomFactory = [hz](const RoomOptions& options) -> std::unique_ptr<MediaRoom> {
      return std::make_unique<LiveKitRoom>(roomSetup(hz), options);
    };
    return std::make_unique<LiveKitVoice>(std::move(setup));
  }
  Json answer(const QString& identity) const {
    return Json{{"url", server.url().toStdString()},
                {"token", server.token(identity, identity, QStringLiteral("lounge")).toStdString()},
                {"limits", {{"audio_bitrate", 64000}}}};
  }
  static LiveKitRoom* roomOf(const LiveKitVoice& voice) { return qobject_cast<LiveKitRoom*>(voice.room()); }
  void join() {
    ASSERT_TRUE(server.started()) << server.error().toStdString();
    await(ana->configure(Json{{"mode", "voice_activity"}}));
    await(ben->configure(Json{{"mode", "voice_activity"}}));
    await(ana->join(answer(QStringLiteral("ana")), false), 20000);
    await(ben->join(answer(QStringLiteral("ben")), false), 20000);
    ASSERT_TRUE(ana->connected());
    ASSERT_TRUE(ben->connected());
  }
};

TEST(LiveKitVoiceOnTheTestServer, TwoEnginesHearEachOtherAndSubscribeThemselves) {
  Engines e;
  e.join();
  if (HasFatalFailure()) return;
  LiveKitRoom* anaRoom = Engines::roomOf(*e.ana);
  LiveKitRoom* benRoom = Engines::roomOf(*e.ben);
  ASSERT_NE(anaRoom, nullptr);
  ASSERT_NE(benRoom, nullptr);
  // Nobody asked: the engines' own reconciler subscribes to every voice.
  ASSERT_TRUE(waitUntil(
      [&] {
        return microphoneOf(remote(*benRoom, QStringLiteral("ana"))) &&
               microphoneOf(remote(*benRoom, QStringLiteral("ana")))->track;
      },
      10000));
  ASSERT_TRUE(waitUntil(
      [&] {
        return microphoneOf(remote(*anaRoom, QStringLiteral("ben"))) &&
               microphoneOf(remote(*anaRoom, QStringLiteral("ben")))->track;
      },
      10000));
  const QByteArray benHears = listen(*benRoom);
  const QByteArray anaHears = listen(*anaRoom);
  EXPECT_GT(tonePower(benHears, 440.0), 20 * tonePower(benHears, 660.0));
  EXPECT_GT(tonePower(anaHears, 660.0), 20 * tonePower(anaHears, 440.0));
  // The people of the room as the voice page reads them.
  bool sawAna = false;
  for (const VoicePerson& person : e.ben->participants()) sawAna = sawAna || person.id == QStringLiteral("ana");
  EXPECT_TRUE(sawAna);
}

TEST(LiveKitVoiceOnTheTestServer, ARevokedMicrophoneClosesWithoutTheUser) {
  Engines e;
  e.join();
  if (HasFatalFailure()) return;
  ASSERT_TRUE(e.ana->microphoneEnabled());
  ASSERT_TRUE(e.server.revoke(QStringLiteral("ana"), QStringLiteral("microphone")));
  EXPECT_TRUE(waitUntil([&] { return !e.ana->microphoneEnabled(); }, 5000));
  EXPECT_TRUE(e.ana->microphoneWanted());
}

TEST(LiveKitVoiceOnTheTestServer, AfterADroppedLinkTheOthersHearTheRejoinedVoiceAgain) {
  Engines e;
  e.join();
  if (HasFatalFailure()) return;
  LiveKitRoom* benRoom = Engines::roomOf(*e.ben);
  ASSERT_TRUE(waitUntil(
      [&] {
        return microphoneOf(remote(*benRoom, QStringLiteral("ana"))) &&
               microphoneOf(remote(*benRoom, QStringLiteral("ana")))->track;
      },
      10000));
  const QString before = microphoneOf(remote(*benRoom, QStringLiteral("ana")))->sid;
  ASSERT_TRUE(e.server.drop(QStringLiteral("ana")));
  // Ben's engine subscribes to the new publication by itself.
  ASSERT_TRUE(waitUntil(
      [&] {
        PublicationRef theirs = microphoneOf(remote(*benRoom, QStringLiteral("ana")));
        return e.ana->connected() && theirs && theirs->sid != before && theirs->track;
      },
      15000));
  EXPECT_TRUE(e.ana->microphoneEnabled());
  const QByteArray benHears = listen(*benRoom);
  EXPECT_GT(tonePower(benHears, 440.0), 20 * tonePower(benHears, 660.0));
}

TEST(LiveKitVoiceOnTheTestServer, ALeaveLeavesNobodyBehindAndPublishesNothing) {
  Engines e;
  e.join();
  if (HasFatalFailure()) return;
  await(e.ana->leave(), 15000);
  EXPECT_FALSE(e.ana->connected());
  ASSERT_TRUE(waitUntil(
      [&] {
        const auto rooms = e.server.rooms();
        return rooms.contains("lounge") && rooms["lounge"].size() == 1;
      },
      5000))
      << e.server.rooms().dump();
  EXPECT_EQ(e.server.rooms()["lounge"][0]["identity"], "ben");
  LiveKitRoom* benRoom = Engines::roomOf(*e.ben);
  EXPECT_TRUE(waitUntil([&] { return remote(*benRoom, QStringLiteral("ana")) == nullptr; }, 5000));
}

}  // namespace
}  // namespace kivora
