// A call video on screen: one renderer per shown view, attached after it is
// ready, following stream changes without a second attachment at a time,
// keeping the last frame across a swap, and released only after what runs
// on it has ended.
#include <QPainter>
#include <QTest>
#include <gtest/gtest.h>

#include "support/fixtures/widget_fixture.h"
#include "ui/call/fake_video_renderer.h"
#include "ui/call/rtc_media_view.h"

namespace kivora::test {
namespace {

// Puts an RtcMediaView on a fake renderer and a hand-moved clock, then reads what happened from a
// call log that both sides share. view() builds the widget, factory() hands it the renderer, and
// advance() moves the time and lets the resulting work run. An initialisation is done after 100 ms
// and setting a source takes 50 ms more, so a test that advances 100 stops with the source still
// being set, while 150 reaches an attached view. The log outlives the renderers, which lets tests
// check their disposal.
class RtcMediaViewTest : public KitTest {
 protected:
  std::shared_ptr<FakeRendererLog> log = std::make_shared<FakeRendererLog>();
  // Not owned: the view gets the renderer, and this points at the newest one made by factory().
  // Once the view is deleted or hidden it may dangle, so such tests read the log instead.
  FakeVideoRenderer* last = nullptr;

  VideoRendererFactory factory() {
    return [this]() -> std::unique_ptr<VideoRenderer> {
      auto r = std::make_unique<FakeVideoRenderer>(state.fakeClock, log);
      last = r.get();
      return r;
    };
  }
  // The window is the parent and owns the view, though a test may delete it earlier. Settling
  // without moving the clock leaves the initialisation started but not finished.
  RtcMediaView* view(QString stream, std::optional<QString> track = std::nullopt, bool show = true) {
    auto* v = new RtcMediaView(factory(), VideoFit::cover, std::move(stream), std::move(track), false, window.get());
    v->setGeometry(0, 0, 320, 180);
    if (show) v->show();
    settle();
    return v;
  }
  void advance(qint64 ms) {
    state.fakeClock.advance(ms);
    settle();
  }
};

TEST_F(RtcMediaViewTest, AttachesOnceTheRendererIsReady) {
  RtcMediaView* v = view(QStringLiteral("s1"), QStringLiteral("t1"));
  ASSERT_NE(v->surface(), nullptr);
  EXPECT_EQ(log->calls, QStringList{QStringLiteral("init")});
  EXPECT_FALSE(v->surface()->attached());
  advance(100);
  EXPECT_TRUE(v->surface()->rendererReady());
  // Entries read "set:stream/track". Without a track nothing follows the slash, as in "set:s1/".
  // The entry is written when the call starts, which is why attached() is still false on the next
  // check.
  EXPECT_EQ(log->calls.last(), QStringLiteral("set:s1/t1"));
  EXPECT_FALSE(v->surface()->attached());
  advance(50);
  EXPECT_TRUE(v->surface()->attached());
}

TEST_F(RtcMediaViewTest, RemovedWhileInitialisingDisposesWithoutASource) {
  RtcMediaView* v = view(QStringLiteral("s1"));
  delete v;
  settle();
  // The deletion comes at 0 ms, with the initialisation still running, so the disposal has to wait
  // until it ends at 100 ms.
  EXPECT_EQ(log->calls, QStringList{QStringLiteral("init")});
  advance(100);
  EXPECT_EQ(log->calls, (QStringList{QStringLiteral("init"), QStringLiteral("dispose")}));
  EXPECT_EQ(log->setAfterDispose, 0);
  settle();
  EXPECT_EQ(log->alive, 0);
}

TEST_F(RtcMediaViewTest, StreamChangeMidAttachEndsOnTheNewStream) {
  RtcMediaView* v = view(QStringLiteral("s1"));
  advance(100);
  ASSERT_EQ(log->calls.last(), QStringLiteral("set:s1/"));
  // The set of s1 runs from 100 to 150 ms. The change arrives at its start, so s2 is set from 150
  // to 200 ms, and finishing s1 in between does not count as attached.
  v->configure(VideoFit::cover, QStringLiteral("s2"), std::nullopt, false);
  advance(50);
  // One extra set-source, never two at a time.
  EXPECT_EQ(log->calls.last(), QStringLiteral("set:s2/"));
  EXPECT_FALSE(v->surface()->attached());
  advance(50);
  EXPECT_TRUE(v->surface()->attached());
  EXPECT_EQ(last->source(), QStringLiteral("s2"));
  EXPECT_EQ(log->calls.count(QStringLiteral("set:s1/")) + log->calls.count(QStringLiteral("set:s2/")), 2);
  EXPECT_EQ(log->concurrentSets, 0);
}

TEST_F(RtcMediaViewTest, SameStreamAndTrackTouchNothing) {
  RtcMediaView* v = view(QStringLiteral("s1"), QStringLiteral("t"));
  advance(150);
  // Only fit and mirror differ in the next configure(), so the number of renderer calls must stay
  // the same. The 200 ms that follow are longer than a fresh initialisation and attachment would
  // need.
  const int calls = log->calls.size();
  v->configure(VideoFit::contain, QStringLiteral("s1"), QStringLiteral("t"), true);
  advance(200);
  EXPECT_EQ(log->calls.size(), calls);
  EXPECT_EQ(v->surface()->fit(), VideoFit::contain);
  EXPECT_TRUE(v->surface()->mirror());
}

TEST_F(RtcMediaViewTest, SwapKeepsTheLastFrameUntilTheNewSourceIsSet) {
  RtcMediaView* v = view(QStringLiteral("s1"));
  advance(150);
  last->deliver(Qt::red);
  v->surface()->repaint();
  ASSERT_FALSE(v->surface()->shownFrame().isNull());
  v->configure(VideoFit::cover, QStringLiteral("s2"), std::nullopt, false);
  // The clock stands still here, so s2 is not set yet. Unlike a first attachment, a swap keeps
  // attached() true and the red frame painted meanwhile.
  settle();
  v->surface()->repaint();
  EXPECT_TRUE(v->surface()->attached());
  EXPECT_EQ(v->surface()->shownFrame().pixelColor(1, 1), QColor(Qt::red));
  advance(50);
  EXPECT_EQ(last->source(), QStringLiteral("s2"));
}

TEST_F(RtcMediaViewTest, HiddenViewHoldsNoRenderer) {
  RtcMediaView* v = view(QStringLiteral("s1"));
  advance(150);
  ASSERT_EQ(log->alive, 1);
  v->hide();
  settle();
  EXPECT_EQ(v->surface(), nullptr);
  settle();
  EXPECT_EQ(log->alive, 0);
  EXPECT_EQ(log->calls.last(), QStringLiteral("dispose"));
  v->show();
  settle();
  // Showing again makes a second renderer instead of reviving the disposed one.
  EXPECT_EQ(log->made, 2);
  EXPECT_NE(v->surface(), nullptr);
}

TEST_F(RtcMediaViewTest, RemovedMidAttachDisposesAfterTheSetInFlight) {
  RtcMediaView* v = view(QStringLiteral("s1"));
  advance(100);
  delete v;
  settle();
  // The set started at 100 ms is still under way, so the disposal may only follow when it ends at
  // 150 ms.
  EXPECT_FALSE(log->calls.contains(QStringLiteral("dispose")));
  advance(50);
  EXPECT_EQ(log->calls.last(), QStringLiteral("dispose"));
  EXPECT_EQ(log->setAfterDispose, 0);
}

TEST_F(RtcMediaViewTest, FailedInitialisationStaysEmpty) {
  // A factory of its own, because failInit must be set before the view receives the renderer and
  // starts it. The member last stays null in this test.
  VideoRendererFactory failing = [this]() -> std::unique_ptr<VideoRenderer> {
    auto r = std::make_unique<FakeVideoRenderer>(state.fakeClock, log);
    r->failInit = true;
    return r;
  };
  auto* v = new RtcMediaView(failing, VideoFit::cover, QStringLiteral("s1"), std::nullopt, false, window.get());
  v->show();
  advance(200);
  EXPECT_FALSE(v->surface()->attached());
  EXPECT_FALSE(v->surface()->rendererReady());
  delete v;
  advance(10);
  // An initialisation that failed leaves nothing to dispose.
  EXPECT_FALSE(log->calls.contains(QStringLiteral("dispose")));
  EXPECT_EQ(log->alive, 0);
}

TEST_F(RtcMediaViewTest, ResizeReachesTheRendererAfterItRests) {
  RtcMediaView* v = view(QStringLiteral("s1"));
  advance(150);
  v->resize(640, 360);
  settle();
  // The clock is moved directly, 99 ms and then 1, to pin the wait at exactly 100 ms after the
  // resize. The target is in device pixels: at a ratio of 2, 640x360 becomes 1280x720.
  state.fakeClock.advance(99);
  EXPECT_NE(last->target(), QSize(640, 360) * v->devicePixelRatioF());
  state.fakeClock.advance(1);
  EXPECT_EQ(last->target(), (QSizeF(640, 360) * v->devicePixelRatioF()).toSize());
}

// A frame that fills the view is all that is painted for it; one that
// leaves bars (contain, another shape) lets what is under the view show in
// them, and a view that was opaque paints its bars itself once.
TEST_F(RtcMediaViewTest, OnlyAFrameThatFillsTheViewPaintsItAlone) {
  auto* backdrop = new QWidget(window.get());
  backdrop->setGeometry(0, 0, 320, 180);
  backdrop->setAutoFillBackground(true);
  QPalette green = backdrop->palette();
  green.setColor(QPalette::Window, Qt::green);
  backdrop->setPalette(green);
  backdrop->show();
  auto* v = new RtcMediaView(factory(), VideoFit::cover, QStringLiteral("s1"), std::nullopt, false, backdrop);
  v->setGeometry(0, 0, 320, 180);
  v->show();
  advance(150);
  RtcMediaSurface* surface = v->surface();
  ASSERT_NE(surface, nullptr);
  EXPECT_FALSE(surface->testAttribute(Qt::WA_OpaquePaintEvent)) << "no frame yet";
  last->deliver(Qt::red, QSize(64, 64));
  EXPECT_TRUE(surface->testAttribute(Qt::WA_OpaquePaintEvent)) << "cover fills the view";
  EXPECT_EQ(backdrop->grab().toImage().pixelColor(2, 90), QColor(Qt::red));
  // No new frame is delivered, so the change of fit alone must clear the attribute. The 64x64
  // frame now covers 180x180 from x = 70 to 250, which puts x = 2 in the left bar and x = 160 on
  // the picture.
  v->configure(VideoFit::contain, QStringLiteral("s1"), std::nullopt, false);
  EXPECT_FALSE(surface->testAttribute(Qt::WA_OpaquePaintEvent));
  const QImage bars = backdrop->grab().toImage();
  EXPECT_EQ(bars.pixelColor(2, 90), QColor(Qt::green)) << "the bar shows what is under the view";
  EXPECT_EQ(bars.pixelColor(160, 90), QColor(Qt::red));
  // 64x36 scales by 5 to exactly 320x180, so even contain leaves no bars.
  last->deliver(Qt::blue, QSize(64, 36));
  EXPECT_TRUE(surface->testAttribute(Qt::WA_OpaquePaintEvent)) << "the same shape as the view";
  EXPECT_EQ(backdrop->grab().toImage().pixelColor(2, 90), QColor(Qt::blue));
}

// Contain takes the smaller scale, min(2, 1) = 1, and centres the 100 wide picture at x = 50.
// Cover takes the larger, 2, giving 200x200 with y = (100 - 200) / 2 = -50, so it overflows evenly
// above and below.
TEST(RtcMediaViewFit, CoverAndContain) {
  const QRectF box(0, 0, 200, 100);
  EXPECT_EQ(fittedVideoRect(QSizeF(100, 100), box, VideoFit::contain), QRectF(50, 0, 100, 100));
  EXPECT_EQ(fittedVideoRect(QSizeF(100, 100), box, VideoFit::cover), QRectF(0, -50, 200, 200));
  EXPECT_EQ(fittedVideoRect(QSizeF(200, 100), box, VideoFit::cover), box);
}

}  // namespace
}  // namespace kivora::test
