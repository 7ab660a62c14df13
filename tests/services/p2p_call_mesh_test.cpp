// The signalling side of a call mesh over recording connections: who gets a
// peer, which signals are taken, and how a remote user's new device takes
// the place of the old one.
#include <gtest/gtest.h>

#include <QStringList>
#include <memory>
#include <vector>

#include "model/base64url.h"
#include "services/calls/call_mesh.h"
#include "services/calls/media_sources.h"
#include "support/await.h"

namespace kivora::test {
namespace {

// Answers every description at once and keeps the signalling states.
class MeshConnection final : public CallConnection {
 public:
  // The user id prefixes each log entry, so connections sharing one log stay distinguishable: user
  // 1 writes "1:offer" and user 2 writes "2:offer".
  explicit MeshConnection(QStringList* log, QString user) : log_(log), user_(std::move(user)) {}
  QString signalingState() const override { return state_; }
  // Only logs and returns a fixed SDP. The signalling state stays as it was until
  // setLocalDescription is called, and the restart flag shows up solely as the ":restart" suffix.
  QCoro::Task<QString> createOffer(bool iceRestart) override {
    *log_ << user_ + (iceRestart ? QStringLiteral(":offer:restart") : QStringLiteral(":offer"));
    co_return QStringLiteral("v=0\r\ns=-\r\nm=audio 9 RTP 111\r\na=mid:0\r\n");
  }
  QCoro::Task<QString> createAnswer() override {
    *log_ << user_ + QStringLiteral(":answer");
    co_return QStringLiteral("v=0\r\ns=-\r\nm=audio 9 RTP 111\r\na=mid:0\r\n");
  }
  // Writes nothing to the log, so the expected logs in the tests list remote descriptions, offers,
  // answers and candidates but no local descriptions.
  QCoro::Task<void> setLocalDescription(QString type, QString) override {
    // Any type other than "offer" ends in "stable", so an answer closes the exchange.
    state_ = type == QLatin1String("offer") ? QStringLiteral("have-local-offer") : QStringLiteral("stable");
    co_return;
  }
  QCoro::Task<void> setRemoteDescription(QString type, QString) override {
    *log_ << user_ + QStringLiteral(":remote:") + type;
    state_ = type == QLatin1String("offer") ? QStringLiteral("have-remote-offer") : QStringLiteral("stable");
    co_return;
  }
  // Logs the candidate text alone; the media id and line index of the signal do not reach the
  // expectations.
  QCoro::Task<void> addIceCandidate(IceCandidate candidate) override {
    *log_ << user_ + QStringLiteral(":candidate:") + candidate.candidate;
    co_return;
  }

 private:
  // Borrowed from the fixture, which has to outlive every connection writing to it.
  QStringList* log_;
  QString user_;
  // Empty until the first description is set, so a new connection does not report "stable".
  QString state_;
};

// The user is taken by value so that the coroutine frame owns it. The counter rises once per
// connection created, which lets a test tell a replaced peer from a reused one.
QCoro::Task<std::unique_ptr<CallConnection>> meshConnection(QStringList* log, int* made, QString user) {
  ++*made;
  co_return std::make_unique<MeshConnection>(log, std::move(user));
}

// Stores the bodies in the order they are posted, so posted[0] is the first signal sent out.
QCoro::Task<void> meshPosted(std::vector<Json>* posted, Json body) {
  posted->push_back(std::move(body));
  co_return;
}

// The hooks capture this, so a Mesh has to stay where it was built; a copy or move would leave
// them pointing at the old object.
struct Mesh {
  Mesh()
      : mesh(CallMesh::Hooks{[this](QString user) { return meshConnection(&log, &made, user); },
                             [this](Json body) { return meshPosted(&posted, std::move(body)); },
                             [] {
                               LocalMediaSources local;
                               local.microphone = {QStringLiteral("my-mic")};
                               return media_sources::object(local);
                             },
                             [] { return true; }}) {
    // Our own user is "10" with ownership "own-device". Every test therefore begins with a session
    // that is already opened and started.
    mesh.open(QStringLiteral("call-1"), QStringLiteral("10"), QStringLiteral("own-device"));
    await(mesh.start());
  }

  QStringList log;
  int made = 0;
  std::vector<Json> posted;
  // Declared last so that it is built after the log, counter and list its hooks use, and destroyed
  // before them.
  CallMesh mesh;
};

// Without an ownership the key is left out altogether rather than set to null. Only offers and
// answers carry an SDP, and only "ice" carries a candidate.
Json meshSignal(const char* from, const char* type, const char* ownership = nullptr) {
  Json s = {{"call_id", "call-1"}, {"from", from}, {"type", type}};
  if (ownership) s["media_ownership_id"] = ownership;
  if (QLatin1String(type) == QLatin1String("offer") || QLatin1String(type) == QLatin1String("answer"))
    s["sdp"] = "v=0\r\nm=audio 9 RTP 111\r\nm=audio 9 RTP 111\r\nm=video 9 RTP 96\r\nm=video 9 RTP 96\r\n";
  if (QLatin1String(type) == QLatin1String("ice"))
    s["candidate"] = {{"candidate", "cand"}, {"sdpMid", "0"}, {"sdpMLineIndex", 0}};
  return s;
}

TEST(P2PCallMesh, JoinedOffersToTheFirstThreeOthersAndNeverToItself) {
  Mesh m;
  // "10" is ourselves and the second "2" is a duplicate, so neither takes a place. Users 1, 2 and
  // 3 fill the three places and 4 gets no peer.
  await(m.mesh.joined({"10", "1", "2", "2", "3", "4"}));
  EXPECT_EQ(m.mesh.peerIds(), (QStringList{"1", "2", "3"}));
  EXPECT_EQ(m.log, (QStringList{"1:offer", "2:offer", "3:offer"}));
  ASSERT_EQ(m.posted.size(), 3u);
  const Json& first = m.posted[0];
  // Pins the key order of the posted body. Sorted keys would put "media_ownership_id" ahead of
  // "to", so this passes only if insertion order is kept.
  EXPECT_EQ(dumpJson(Json::array({first.begin().key(), std::next(first.begin()).key()})), R"(["to","type"])");
  EXPECT_EQ(field(first, "to"), "1");
  EXPECT_EQ(field(first, "type"), "offer");
  EXPECT_EQ(field(first, "media_ownership_id"), "own-device");
  // The sent SDP carries our sources; the peer reads our microphone from it.
  const std::optional<Json> announced = media_sources::announcedInSdp(stringAt(first, "sdp"));
  ASSERT_TRUE(announced.has_value());
  EXPECT_EQ(field(*announced, "microphone_tracks"), Json::array({"my-mic"}));
}

TEST(P2PCallMesh, AFourthRemoteUserIsRefused) {
  Mesh m;
  await(m.mesh.joined({"1", "2", "3"}));
  // The refusal comes as an exception out of the awaited task. The count of 3 below shows that no
  // connection was created for user 4 before it.
  EXPECT_THROW(await(m.mesh.handleSignal(meshSignal("4", "offer"))), std::runtime_error);
  EXPECT_EQ(m.mesh.peerIds().size(), 3);
  EXPECT_EQ(m.made, 3);
}

TEST(P2PCallMesh, SignalsBeforeTheStartWaitAndAreHandledInOrder) {
  Mesh m;
  // Opening again puts the started mesh back into the waiting state, this time without an
  // ownership of our own.
  m.mesh.open(QStringLiteral("call-1"), QStringLiteral("10"), std::nullopt);
  // The candidate is sent ahead of its offer on purpose. The log below shows it applied after the
  // remote offer and before the answer, although it arrived first.
  await(m.mesh.handleSignal(meshSignal("9", "ice")));
  await(m.mesh.handleSignal(meshSignal("9", "offer")));
  EXPECT_EQ(m.mesh.queuedSignals(), 2);
  EXPECT_TRUE(m.log.isEmpty());
  await(m.mesh.start());
  EXPECT_EQ(m.log, (QStringList{"9:remote:offer", "9:candidate:cand", "9:answer"}));
  EXPECT_EQ(m.mesh.queuedSignals(), 0);
  ASSERT_EQ(m.posted.size(), 1u);
  EXPECT_EQ(field(m.posted[0], "type"), "answer");
  EXPECT_FALSE(m.posted[0].contains("media_ownership_id")) << "no ownership held";
}

TEST(P2PCallMesh, SignalsOfAnotherSessionOfOurselvesWithoutSenderOrOfUnknownTypeAreDropped) {
  Mesh m;
  // Otherwise a valid offer, so the foreign call id is the only reason to drop it. The next three
  // signals likewise each break one rule: own id, empty sender, unknown type.
  Json other = meshSignal("9", "offer");
  other["call_id"] = "call-2";
  await(m.mesh.handleSignal(other));
  await(m.mesh.handleSignal(meshSignal("10", "offer")));
  await(m.mesh.handleSignal(meshSignal("", "offer")));
  await(m.mesh.handleSignal(meshSignal("9", "hello")));
  EXPECT_TRUE(m.mesh.peerIds().isEmpty());
  EXPECT_EQ(m.made, 0);
  // The same offer would get a peer in an open session, so the count staying at 0 comes from the
  // close.
  m.mesh.close();
  await(m.mesh.handleSignal(meshSignal("9", "offer")));
  EXPECT_EQ(m.made, 0) << "nothing after the close";
}

TEST(P2PCallMesh, ANewDeviceOfTheUserReplacesThePeerAndTheOldDevicesLateSignalsAreDropped) {
  Mesh m;
  await(m.mesh.handleSignal(meshSignal("9", "offer", "phone")));
  ASSERT_NE(m.mesh.peer(QStringLiteral("9")), nullptr);
  EXPECT_EQ(m.mesh.peer(QStringLiteral("9"))->ownership, QStringLiteral("phone"));
  const CallMesh::Peer* phonePeer = m.mesh.peer(QStringLiteral("9"));
  // The desktop offers with its own ownership: a fresh peer takes it.
  await(m.mesh.handleSignal(meshSignal("9", "offer", "desktop")));
  const CallMesh::Peer* desktopPeer = m.mesh.peer(QStringLiteral("9"));
  EXPECT_NE(desktopPeer, phonePeer);
  EXPECT_EQ(desktopPeer->ownership, QStringLiteral("desktop"));
  // One connection for each device: the phone's is not reused for the desktop.
  EXPECT_EQ(m.made, 2);
  EXPECT_TRUE(m.mesh.ownerships().stale(QStringLiteral("9"), QStringLiteral("phone")));
  // Clears the entries of both offers, so that an empty log afterwards speaks for the late
  // candidate alone.
  m.log.clear();
  await(m.mesh.handleSignal(meshSignal("9", "ice", "phone")));
  EXPECT_TRUE(m.log.isEmpty()) << "a late candidate of the phone";
  EXPECT_EQ(m.mesh.peer(QStringLiteral("9")), desktopPeer);
}

TEST(P2PCallMesh, ATransferNoticeRemovesThePeerAndTheNewDeviceGetsAFreshOne) {
  Mesh m;
  await(m.mesh.handleSignal(meshSignal("9", "offer", "phone")));
  // The notice names the user, the old ownership and the new one. The peer goes at once, while
  // "desktop" stays pending until that device sends its own offer.
  m.mesh.peerTransferred(QStringLiteral("9"), QStringLiteral("phone"), QStringLiteral("desktop"));
  EXPECT_EQ(m.mesh.peer(QStringLiteral("9")), nullptr);
  EXPECT_EQ(m.mesh.ownerships().pending(QStringLiteral("9")), QStringLiteral("desktop"));
  // With no peer left, this offer would look like a first contact; the remembered stale ownership
  // is what keeps the phone from getting a new peer.
  await(m.mesh.handleSignal(meshSignal("9", "offer", "phone")));
  EXPECT_EQ(m.mesh.peer(QStringLiteral("9")), nullptr) << "the old device is stale";
  await(m.mesh.handleSignal(meshSignal("9", "offer", "desktop")));
  ASSERT_NE(m.mesh.peer(QStringLiteral("9")), nullptr);
  EXPECT_EQ(m.mesh.peer(QStringLiteral("9"))->ownership, QStringLiteral("desktop"));
  // The desktop's offer has used up the pending entry.
  EXPECT_FALSE(m.mesh.ownerships().pending(QStringLiteral("9")).has_value());
}

TEST(P2PCallMesh, ByeRemovesThePeerAndRestartOffersAnIceRestart) {
  Mesh m;
  await(m.mesh.handleSignal(meshSignal("9", "offer")));
  // The remote side asks for the restart, but the new offer comes from us. Only the last log entry
  // is compared because the first exchange has already written its own.
  await(m.mesh.handleSignal(meshSignal("9", "restart")));
  EXPECT_EQ(m.log.last(), QStringLiteral("9:offer:restart"));
  EXPECT_EQ(field(m.posted.back(), "type"), "offer");
  await(m.mesh.handleSignal(meshSignal("9", "bye")));
  EXPECT_EQ(m.mesh.peer(QStringLiteral("9")), nullptr);
  EXPECT_TRUE(m.mesh.peerIds().isEmpty());
}

}  // namespace
}  // namespace kivora::test
