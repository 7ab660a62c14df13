// Watching the peers' screens in a peer-to-peer call, and the previews of our
// own shared screen that go every 45 s to the peers following the watch
// protocol, on FakeClock.
#include <gtest/gtest.h>

#include <QHash>
#include <QImage>
#include <QBuffer>
#include <stdexcept>
#include <vector>

#include "model/async/clock.h"
#include "services/calls/screen_watch.h"
#include "services/capture/screen_preview.h"
#include "support/await.h"
#include "support/fakes/fake_gate.h"

namespace kivora::test {
namespace {

// Plays both ends of a shared screen. In the first half a peer is described by its track ids and
// announced kinds, and ScreenWatch decides from that view which video to show and which screen to
// follow after a restart. In the second half SharingCall supplies the hooks of
// ScreenPreviewSender, whose pass captures a track, then sends the packet to the peers that
// qualify. The tests change the fields behind those hooks between steps and read the captured and
// sent lists afterwards.
struct RemotePeer {
  QString id;
  QStringList tracks;
  QHash<QString, QString> kinds;

  // The lookup owns a copy of the kinds, so a view taken from a temporary peer stays usable, and a
  // later change to the peer needs a new view. A track that was not announced gives nullopt, which
  // is different from being announced as a camera.
  ScreenWatchPeer view() const {
    QHash<QString, QString> announced = kinds;
    return ScreenWatchPeer{id, tracks, [announced](const QString& track) -> std::optional<QString> {
                             const auto found = announced.constFind(track);
                             if (found == announced.constEnd()) return std::nullopt;
                             return found.value();
                           }};
  }
};

RemotePeer sharingPeer() {
  return RemotePeer{
      QStringLiteral("10"),
      {QStringLiteral("cam-1"), QStringLiteral("scr-1")},
      {{QStringLiteral("cam-1"), QStringLiteral("camera")}, {QStringLiteral("scr-1"), QStringLiteral("screen")}}};
}

TEST(ScreenWatch, AScreenIsShownOnlyWhileWatchedAndTheCameraAlways) {
  ScreenWatch watch;
  const RemotePeer peer = sharingPeer();
  // The camera comes first in the track list, so the screen has to be found by its announced kind
  // and not by its position.
  EXPECT_EQ(ScreenWatch::remoteScreenId(peer.view()), QStringLiteral("scr-1"));
  EXPECT_EQ(watch.remoteVideoTrack(peer.view(), true), std::nullopt) << "an unwatched screen is no video";
  EXPECT_EQ(watch.remoteVideoTrack(peer.view(), false), QStringLiteral("cam-1"));
  watch.watch(QStringLiteral("scr-1"), {peer.view()});
  EXPECT_EQ(watch.remoteVideoTrack(peer.view(), true), QStringLiteral("scr-1"));
  EXPECT_EQ(watch.watchedFrom(QStringLiteral("10")), QStringLiteral("scr-1"));

  RemotePeer unannounced{QStringLiteral("11"), {QStringLiteral("v-9")}, {}};
  EXPECT_EQ(ScreenWatch::remoteScreenId(unannounced.view()), std::nullopt) << "without sources no screen is known";
  EXPECT_EQ(watch.remoteVideoTrack(unannounced.view(), false), std::nullopt);
}

TEST(ScreenWatch, WatchingAScreenNobodySharesChangesNothing) {
  ScreenWatch watch;
  try {
    watch.watch(QStringLiteral("cam-1"), {sharingPeer().view()});
    ADD_FAILURE() << "a camera is no screen";
  } catch (const std::logic_error& e) {
    // The refusal is thrown before anything is stored, which the two checks after the catch
    // confirm.
    EXPECT_STREQ(e.what(), "Screen publication unavailable");
  }
  EXPECT_TRUE(watch.watched().isEmpty());
  EXPECT_EQ(watch.watchedFrom(QStringLiteral("10")), std::nullopt);
}

TEST(ScreenWatch, TheWatchFollowsAPeerThatRestartsItsShare) {
  ScreenWatch watch;
  RemotePeer peer = sharingPeer();
  watch.watch(QStringLiteral("scr-1"), {peer.view()});
  // A restarted share comes back under a new track id, and the old id is gone from both the tracks
  // and the kinds.
  peer.tracks = {QStringLiteral("cam-1"), QStringLiteral("scr-2")};
  peer.kinds.remove(QStringLiteral("scr-1"));
  peer.kinds.insert(QStringLiteral("scr-2"), QStringLiteral("screen"));
  // True tells that the watch moved, here from scr-1 to scr-2; the second call finds the watched
  // screen still shared and returns false.
  EXPECT_TRUE(watch.restorePeerScreen(peer.view()));
  EXPECT_EQ(watch.watched(), QSet<QString>{QStringLiteral("scr-2")});
  EXPECT_EQ(watch.watchedFrom(QStringLiteral("10")), QStringLiteral("scr-2"));
  EXPECT_FALSE(watch.restorePeerScreen(peer.view())) << "nothing moves twice";
}

TEST(ScreenWatch, APeerEndingItsOtherScreenKeepsTheWatch) {
  ScreenWatch watch;
  RemotePeer peer{
      QStringLiteral("10"),
      {QStringLiteral("scr-a"), QStringLiteral("scr-b")},
      {{QStringLiteral("scr-a"), QStringLiteral("screen")}, {QStringLiteral("scr-b"), QStringLiteral("screen")}}};
  // The first screen is the one a watch asks for; watch the second through a
  // peer view that names only it first.
  RemotePeer second = peer;
  second.tracks = {QStringLiteral("scr-b")};
  watch.watch(QStringLiteral("scr-b"), {second.view()});
  // The peer lists scr-a first, yet the watch stays on scr-b: it moves when the watched screen is
  // gone, not when another one ranks before it.
  EXPECT_FALSE(watch.restorePeerScreen(peer.view())) << "the watched screen is still shared";
  EXPECT_EQ(watch.watched(), QSet<QString>{QStringLiteral("scr-b")});
  peer.tracks = {QStringLiteral("scr-b")};
  EXPECT_FALSE(watch.restorePeerScreen(peer.view()));
  EXPECT_EQ(watch.watched(), QSet<QString>{QStringLiteral("scr-b")});
}

TEST(ScreenWatch, UnwatchingForgetsTheScreenForEveryPeer) {
  ScreenWatch watch;
  const RemotePeer peer = sharingPeer();
  watch.watch(QStringLiteral("scr-1"), {peer.view()});
  watch.unwatch(QStringLiteral("scr-1"));
  EXPECT_TRUE(watch.watched().isEmpty());
  EXPECT_EQ(watch.watchedFrom(QStringLiteral("10")), std::nullopt);
  // The peer still shares scr-1, so a remembered entry for peer 10 could bring the watch back
  // after the user ended it.
  EXPECT_FALSE(watch.restorePeerScreen(peer.view())) << "nothing to follow";
  watch.watch(QStringLiteral("scr-1"), {peer.view()});
  watch.clear();
  EXPECT_TRUE(watch.watched().isEmpty());
}

QByteArray tinyPng() {
  QImage image(4, 4, QImage::Format_RGB32);
  image.fill(Qt::red);
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return bytes;
}

// Our side of a share: its tracks, the peers and what was sent to whom.
struct SharingCall {
  // The hooks capture this and read the fields at the time of the call, so a test can change the
  // tracks or the revision while the sender runs. They are matched by position, and a SharingCall
  // must stay where it was built.
  SharingCall()
      : sender(clock,
               ScreenPreviewSender::Hooks{
                   [this] { return open; }, [this] { return tracks; }, [this] { return streamRevision; },
                   [this] { return generation; }, [this](QString track) { return capture(std::move(track)); },
                   [this] { return peers; },
                   [this](QString peer, QByteArray packet) { return record(std::move(peer), std::move(packet)); }}) {}

  // The track is noted before the gate, so a held capture already shows in the list. The id is
  // taken by value because the coroutine outlives the caller's argument while it waits at the
  // gate.
  QCoro::Task<std::optional<QByteArray>> capture(QString track) {
    captured << track;
    co_await gate.pass();
    if (blankTracks.contains(track)) co_return std::nullopt;
    co_return tinyPng();
  }
  // Stores the peer and the decoded source id as in 9:scr-1; a packet that does not decode leaves
  // a question mark and fails the comparison.
  QCoro::Task<void> record(QString peer, QByteArray packet) {
    const std::optional<ScreenPreview> preview = ScreenPreview::decode(packet);
    sent << peer + QLatin1Char(':') + (preview ? preview->sourceId : QStringLiteral("?"));
    co_return;
  }

  FakeClock clock;
  FakeGate gate;
  bool open = true;
  qint64 generation = 1;
  qint64 streamRevision = 0;
  QStringList tracks{QStringLiteral("scr-1")};
  QStringList blankTracks;
  // The first flag says that the peer follows the watch protocol, the second that its channel is
  // open. Peer 9 has both, and the other two lack one each.
  std::vector<ScreenPreviewSender::PreviewPeer> peers{
      {QStringLiteral("9"), true, true}, {QStringLiteral("10"), false, true}, {QStringLiteral("11"), true, false}};
  QStringList captured;
  QStringList sent;
  // Declared last so that the fields its hooks read exist before it and are destroyed after it.
  ScreenPreviewSender sender;
};

TEST(ScreenWatchPreviews, GoAtOnceAndEvery45SecondsOnlyToPeersFollowingTheProtocol) {
  SharingCall call;
  call.sender.sync();
  EXPECT_TRUE(call.sender.running());
  // The gate is open, so the first pass has finished by the time sync returns and no clock step is
  // needed.
  EXPECT_EQ(call.sent, QStringList{"9:scr-1"}) << "10 keeps the screen itself, 11 has no open channel";
  call.clock.advance(44'999);
  EXPECT_EQ(call.sent.size(), 1);
  call.clock.advance(1);
  EXPECT_EQ(call.sent, (QStringList{"9:scr-1", "9:scr-1"}));
  call.sender.sync();
  EXPECT_EQ(call.sent.size(), 2) << "a running timer is not started again";

  call.tracks.clear();
  call.sender.sync();
  EXPECT_FALSE(call.sender.running());
  // Two whole intervals without a preview show that the timer itself was stopped.
  call.clock.advance(90'000);
  EXPECT_EQ(call.sent.size(), 2);
}

TEST(ScreenWatchPreviews, ATrackWithoutAFrameIsSkippedAndAChangedShareEndsThePass) {
  SharingCall call;
  call.tracks = {QStringLiteral("scr-1"), QStringLiteral("scr-2")};
  call.blankTracks = {QStringLiteral("scr-1")};
  await(call.sender.pass());
  EXPECT_EQ(call.captured, (QStringList{"scr-1", "scr-2"}));
  EXPECT_EQ(call.sent, QStringList{"9:scr-2"});

  call.captured.clear();
  call.sent.clear();
  call.blankTracks.clear();
  call.gate.hold();
  // A QCoro task starts running when it is called, so this pass is already waiting in its first
  // capture when sending() is checked.
  QCoro::Task<void> pass = call.sender.pass();
  EXPECT_TRUE(call.sender.sending());
  // Returns although the gate is still held, since a second pass gives up at once instead of
  // capturing.
  await(call.sender.pass());
  EXPECT_EQ(call.captured.size(), 1) << "one pass at a time";
  // Changes the stream while the first capture is pending, so its finished image belongs to an
  // outdated share and must not be sent.
  ++call.streamRevision;
  call.gate.release();
  // The held pass uses the call's fields, so it has to finish before the call goes out of scope.
  await(std::move(pass));
  EXPECT_TRUE(call.sent.isEmpty()) << "a pass stops when the shared stream changed";
  EXPECT_FALSE(call.sender.sending());
}

TEST(ScreenWatchPreviews, NothingGoesOutOfAClosedSession) {
  SharingCall call;
  call.open = false;
  call.sender.sync();
  EXPECT_FALSE(call.sender.running());
  // A pass started directly checks the session too and does not depend on sync having refused.
  await(call.sender.pass());
  EXPECT_TRUE(call.captured.isEmpty());
}

}  // namespace
}  // namespace kivora::test
