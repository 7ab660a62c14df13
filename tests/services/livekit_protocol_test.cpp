// The signalling schema written from the protocol package: messages survive
// a round trip in C++, and speak with the package's own encoder and decoder
// in both directions.
#include <gtest/gtest.h>

#include <QProcess>
#include <QStandardPaths>

#include "livekit/livekit.pb.h"
#include "model/json.h"
#include "support/source_tree.h"

namespace kivora {
namespace {

// Messages are checked within C++ and against a Node script that uses the protocol package.
// runPeer runs that script with the given arguments and returns its output: base64 of an encoded
// message in one direction, JSON of a decoded one in the other. Base64 lets binary messages pass
// through arguments and text output. An empty result means there was no answer, either because
// node was not found or because the script failed or ran past 20 seconds, which is also recorded
// as a test failure.
QString runPeer(const QStringList& arguments) {
  const QString node = QStandardPaths::findExecutable(QStringLiteral("node"));
  if (node.isEmpty()) return {};
  QProcess peer;
  peer.start(node,
             QStringList{kivora::test::sourcePath(QStringLiteral("tests/services/livekit/protocol_peer.mjs"))} + arguments);
  // The wait is checked first, since an exit code means something only once the process has
  // finished.
  if (!peer.waitForFinished(20000) || peer.exitCode() != 0) {
    ADD_FAILURE() << peer.readAllStandardError().toStdString();
    return {};
  }
  return QString::fromUtf8(peer.readAllStandardOutput());
}

TEST(LiveKitProtocol, AnAddTrackRequestRoundTrips) {
  livekit::SignalRequest request;
  // Taking the mutable field also selects add_track as the message's case, which the parsed copy
  // is asked for below.
  livekit::AddTrackRequest* add = request.mutable_add_track();
  add->set_cid("mic-1");
  add->set_name("microphone");
  add->set_type(livekit::AUDIO);
  add->set_source(livekit::MICROPHONE);
  add->set_stream("kivora-primary-");
  add->set_disable_red(true);
  const std::string wire = request.SerializeAsString();

  livekit::SignalRequest back;
  ASSERT_TRUE(back.ParseFromString(wire));
  // Fatal, because reading a case that is not set gives a default message, and the checks below
  // would then report misleading values.
  ASSERT_EQ(back.message_case(), livekit::SignalRequest::kAddTrack);
  EXPECT_EQ(back.add_track().cid(), "mic-1");
  EXPECT_EQ(back.add_track().source(), livekit::MICROPHONE);
  EXPECT_EQ(back.add_track().stream(), "kivora-primary-");
  EXPECT_TRUE(back.add_track().disable_red());
}

TEST(LiveKitProtocol, GarbageDoesNotParseAsAMessage) {
  livekit::SignalResponse response;
  EXPECT_FALSE(response.ParseFromString(std::string("\xff\xff\xff\xff\x0f", 5)));
}

TEST(LiveKitProtocol, DecodesAJoinThePackageEncoded) {
  const QString encoded = runPeer({QStringLiteral("join")});
  ASSERT_FALSE(encoded.isEmpty());
  // Base64 is plain ASCII, so Latin-1 loses nothing, and Qt's decoder by default skips characters
  // outside the alphabet, such as a final line break.
  const QByteArray wire = QByteArray::fromBase64(encoded.toLatin1());
  livekit::SignalResponse response;
  ASSERT_TRUE(response.ParseFromArray(wire.constData(), static_cast<int>(wire.size())));
  ASSERT_EQ(response.message_case(), livekit::SignalResponse::kJoin);
  const livekit::JoinResponse& join = response.join();
  EXPECT_EQ(join.room().name(), "Lounge");
  EXPECT_EQ(join.participant().identity(), "42");
  EXPECT_TRUE(join.participant().permission().can_publish());
  // The counts are asserted before the entries are read, as indexing a repeated field beyond its
  // size is not allowed.
  ASSERT_EQ(join.participant().permission().can_publish_sources_size(), 1);
  EXPECT_EQ(join.participant().permission().can_publish_sources(0), livekit::MICROPHONE);
  ASSERT_EQ(join.other_participants_size(), 1);
  ASSERT_EQ(join.other_participants(0).tracks_size(), 1);
  EXPECT_TRUE(join.other_participants(0).tracks(0).muted());
  EXPECT_EQ(join.other_participants(0).tracks(0).stream(), "kivora-primary-");
  EXPECT_EQ(join.ping_interval(), 5);
  EXPECT_TRUE(join.subscriber_primary());
}

TEST(LiveKitProtocol, ThePackageDecodesOurTrickleAndSubscriptionRequests) {
  livekit::SignalRequest trickle;
  // The candidate is JSON text inside a protobuf string, so the package has to hand it back as a
  // string and not as a nested object.
  trickle.mutable_trickle()->set_candidateinit(
      R"({"candidate":"candidate:1 1 UDP 1 127.0.0.1 5000 typ host","sdpMid":"0"})");
  trickle.mutable_trickle()->set_target(livekit::SUBSCRIBER);
  const QString trickleWire = QString::fromLatin1(QByteArray::fromStdString(trickle.SerializeAsString()).toBase64());
  const Json decoded = parseJson(runPeer({QStringLiteral("request"), trickleWire}).toUtf8());
  // The decoded JSON gives the enum by name, not by number.
  EXPECT_EQ(stringAt(field(decoded, "trickle"), "target"), QStringLiteral("SUBSCRIBER"));
  EXPECT_TRUE(stringAt(field(decoded, "trickle"), "candidateInit").contains(QStringLiteral("127.0.0.1")));

  livekit::SignalRequest subscription;
  livekit::UpdateSubscription* update = subscription.mutable_subscription();
  update->add_track_sids("TR_9");
  // False is the default of a proto3 bool and is not written to the wire, which is why the
  // expected JSON below has no subscribe key.
  update->set_subscribe(false);
  livekit::ParticipantTracks* tracks = update->add_participant_tracks();
  tracks->set_participant_sid("PA_2");
  tracks->add_track_sids("TR_9");
  const QString subscriptionWire =
      QString::fromLatin1(QByteArray::fromStdString(subscription.SerializeAsString()).toBase64());
  const Json back = parseJson(runPeer({QStringLiteral("request"), subscriptionWire}).toUtf8());
  // The whole object is compared, so a field too many fails the test as much as a wrong value.
  EXPECT_EQ(
      field(back, "subscription"),
      (Json{{"trackSids", {"TR_9"}}, {"participantTracks", {{{"participantSid", "PA_2"}, {"trackSids", {"TR_9"}}}}}}));
}

}  // namespace
}  // namespace kivora
