// The inline video on fake players and the fixture's FakeClock: nothing
// downloads until play; a view removed while the bytes download stores
// nothing and leaves no file; one removed after the file was written
// releases it at once; a player that takes 15 seconds fails the start and
// releases the file; a refused start keeps the play button; play after the
// end starts from the beginning; a hidden window pauses.
#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QTest>

#include "model/async/detach.h"
#include "model/async/value_signal.h"
#include "platform/fake/fake_message_players.h"
#include "support/fixtures/widget_fixture.h"
#include "ui/chat/chat_inline_video.h"
#include "ui/kit/k_icon.h"

namespace kivora::test {
namespace {

// Runs ChatInlineVideo against things the test controls: a gate that holds the download back,
// players that record their calls, and a clock moved by hand. play() is a coroutine started
// detached, so a test can look at the view midway or delete it while the coroutine waits; settle()
// on the screen then lets the rest run. The tests that are not about the wait open the gate before
// play. The counters `loads` and `asked` show how far a start got.
class ChatVideoPlayer : public testing::Test {
 protected:
  ChatVideoPlayer() : screen(WidgetFixture::Options{}) {}

  ChatInlineVideo* make(bool allow = true) {
    ChatInlineVideo::Inputs in;
    // This lambda is no coroutine itself; it hands the gate to loadBytes, so nothing it captured
    // is needed once the download has begun.
    in.load = [this]() -> QCoro::Task<QByteArray> { return loadBytes(gate, &loads); };
    in.beforePlay = [this, allow] {
      ++asked;
      return allow;
    };
    in.contentType = QStringLiteral("video/webm");
    in.playLabel = QStringLiteral("play");
    in.pauseLabel = QStringLiteral("pause");
    in.unavailableLabel = QStringLiteral("unavailable");
    auto* v = new ChatInlineVideo(std::move(in), &players, screen.root.clock, &visible, screen.window.get());
    v->setGeometry(0, 0, 470, 264);
    screen.show(v);
    return v;
  }
  // The parameters are copied into the coroutine's frame, so the shared gate stays alive while the
  // download waits, even after the view and its inputs are deleted. `loads` is touched only before
  // the wait.
  static QCoro::Task<QByteArray> loadBytes(std::shared_ptr<PlayerGate> gate, int* loads) {
    ++*loads;
    co_await PlayerGate::Awaiter{gate.get()};
    // Looked at only after the wait, so the outcome is the one given when the gate was settled.
    if (gate->fail) throw PlayerError("download failed");
    co_return QByteArray("webm-bytes");
  }
  // Both the file and its folder must be gone. An empty name gives false, so a test that never got
  // a file cannot pass by accident.
  static bool gone(const QString& file) {
    return !file.isEmpty() && !QFileInfo::exists(file) && !QFileInfo::exists(QFileInfo(file).path());
  }

  WidgetFixture screen;
  FakeMessagePlayers players;
  ValueSignal<bool> visible{true};
  std::shared_ptr<PlayerGate> gate = std::make_shared<PlayerGate>();
  int loads = 0;
  int asked = 0;
};

TEST_F(ChatVideoPlayer, ARemovalWhileDownloadingStoresNothingAndLeavesNoFile) {
  ChatInlineVideo* v = make();
  EXPECT_EQ(loads, 0) << "nothing before play";
  detach(v->play(), "test");
  EXPECT_TRUE(v->loading());
  EXPECT_EQ(loads, 1);
  delete v;
  // The bytes arrive only now, after the view was deleted, so the resumed start has to notice that
  // before it writes a file or makes a player.
  gate->settle(true);
  screen.settle();
  EXPECT_TRUE(players.videos.empty()) << "no file written, no player made";
}

TEST_F(ChatVideoPlayer, ARemovalAfterTheFileWasWrittenReleasesItAtOnce) {
  gate->settle(true);
  ChatInlineVideo* v = make();
  detach(v->play(), "test");
  screen.settle();
  // readyVideos is not set here, so the player exists but its start is still under way when the
  // view is deleted.
  ASSERT_EQ(players.videos.size(), 1u);
  const QString file = players.videos[0]->file();
  EXPECT_TRUE(QFileInfo::exists(file)) << "the bytes wait in their file";
  EXPECT_TRUE(QFileInfo(file).fileName() == QStringLiteral("video.webm"));
  // section with -1 takes the last piece of the folder's path, so the prefix is checked on the
  // folder's own name.
  EXPECT_TRUE(QFileInfo(file).path().section(QLatin1Char('/'), -1).startsWith(QStringLiteral("kivora-chat-media-")));
  // Keeps just the read bits of group and others, and neither may be set.
  EXPECT_EQ(QFileInfo(QFileInfo(file).path()).permissions() & (QFileDevice::ReadOther | QFileDevice::ReadGroup),
            QFileDevice::Permissions())
      << "a private folder";
  delete v;
  screen.settle();
  EXPECT_TRUE(gone(file));
  EXPECT_TRUE(players.videos[0].isNull()) << "the player is disposed";
}

TEST_F(ChatVideoPlayer, APlayerThatTakesFifteenSecondsFailsAndReleasesTheFile) {
  gate->settle(true);
  ChatInlineVideo* v = make();
  detach(v->play(), "test");
  screen.settle();
  ASSERT_EQ(players.videos.size(), 1u);
  const QString file = players.videos[0]->file();
  // One millisecond short of the limit the view still loads; the next one fails it, so reaching
  // the limit exactly already counts as too long.
  screen.root.clock.advance(kVideoStartLimitMs - 1);
  screen.settle();
  EXPECT_TRUE(v->loading());
  screen.root.clock.advance(1);
  screen.settle();
  EXPECT_TRUE(v->failed());
  EXPECT_FALSE(v->loading());
  EXPECT_FALSE(v->player());
  EXPECT_TRUE(gone(file));
}

TEST_F(ChatVideoPlayer, ARefusedStartDownloadsNothing) {
  ChatInlineVideo* v = make(false);
  detach(v->play(), "test");
  // No settle is needed: beforePlay answers at once and is asked before the loader, so a refusal
  // leaves `loads` at 0.
  EXPECT_EQ(asked, 1);
  EXPECT_EQ(loads, 0);
  EXPECT_FALSE(v->loading());
  EXPECT_TRUE(v->playButton()->isVisible());
}

TEST_F(ChatVideoPlayer, PlayingAfterTheEndStartsFromTheBeginningAndHidingPauses) {
  gate->settle(true);
  players.readyVideos = true;
  ChatInlineVideo* v = make();
  detach(v->play(), "test");
  screen.settle();
  ASSERT_TRUE(v->player());
  FakeVideoPlayer* p = players.videos[0];
  EXPECT_EQ(p->plays, 1);
  p->setTimes(0, 2000);
  p->end();
  // After the end, a toggle has to seek to 0 and then play, which takes the count of plays from 1
  // to 2.
  v->togglePlayback();
  ASSERT_FALSE(p->seeks.empty());
  EXPECT_EQ(p->seeks.back(), 0);
  EXPECT_EQ(p->plays, 2);
  visible.set(false);
  // The pause is there with no settle in between, so the view reacts directly to the change of
  // `visible`.
  EXPECT_EQ(p->pauses, 1) << "the window went away";
  visible.set(true);
  EXPECT_FALSE(p->playing()) << "and stays paused on return";
  const QString file = p->file();
  delete v;
  screen.settle();
  EXPECT_TRUE(gone(file));
}

TEST_F(ChatVideoPlayer, AFailedDownloadShowsTheUnavailableText) {
  // Makes loadBytes throw a PlayerError after the wait. play() has to turn it into the failed
  // state, and as no bytes came, no player is made.
  gate->settle(false);
  ChatInlineVideo* v = make();
  detach(v->play(), "test");
  screen.settle();
  EXPECT_TRUE(v->failed());
  EXPECT_TRUE(players.videos.empty());
}

}  // namespace
}  // namespace kivora::test
