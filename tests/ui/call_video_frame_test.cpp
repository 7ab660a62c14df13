// The frame around a call video: fill or fit, mirroring of the user's own
// video, and no buttons and no presses inside a mosaic card.
#include <QLabel>
#include <QTest>
#include <gtest/gtest.h>

#include "support/fixtures/widget_fixture.h"
#include "ui/call/call_overlay_button.h"
#include "ui/call/call_video_frame.h"

namespace kivora::test {
namespace {

// Puts frames around a plain label and checks how they fit, mirror and size their buttons. The
// builder callback records the last fit and mirror flag it was given, so a test can compare the
// frame's own state with what its video was built with. Those records are shared by all frames of
// a test and hold the latest build, so they are read before another frame is made.
class CallVideoFrameTest : public KitTest {
 protected:
  int builds = 0;
  VideoFit lastFit = VideoFit::cover;
  bool lastMirror = false;

  CallVideoFrame* frame(bool screen, bool mirrorable, QWidget* parent = nullptr) {
    auto* f = new CallVideoFrame(
        [this](VideoFit fit, bool mirrored) -> QWidget* {
          ++builds;
          lastFit = fit;
          lastMirror = mirrored;
          return new QLabel(QStringLiteral("video"));
        },
        {QStringLiteral("Fit"), QStringLiteral("Fill"), QStringLiteral("Mirror")}, screen, mirrorable, {},
        parent ? parent : window.get());
    f->setGeometry(0, 0, 320, 180);
    f->show();
    settle();
    return f;
  }
};

TEST_F(CallVideoFrameTest, CameraStartsFillingScreenStartsFitted) {
  CallVideoFrame* camera = frame(false, false);
  EXPECT_TRUE(camera->fill());
  EXPECT_EQ(lastFit, VideoFit::cover);
  EXPECT_EQ(camera->fitButton()->icon(), lineIcon(KLineGlyph::fullscreen));
  // The tooltip names what a press will do, not the present state: a filling camera offers Fit, a
  // fitted screen offers Fill.
  EXPECT_EQ(camera->fitButton()->toolTip(), QStringLiteral("Fit"));
  CallVideoFrame* screen = frame(true, true);
  EXPECT_FALSE(screen->fill());
  EXPECT_EQ(lastFit, VideoFit::contain);
  EXPECT_EQ(screen->fitButton()->icon(), lineIcon(KLineGlyph::fit));
  EXPECT_EQ(screen->fitButton()->toolTip(), QStringLiteral("Fill"));
}

TEST_F(CallVideoFrameTest, FitButtonFlipsTheFit) {
  CallVideoFrame* f = frame(false, false);
  QTest::mouseClick(f->fitButton(), Qt::LeftButton);
  settle();
  EXPECT_FALSE(f->fill());
  EXPECT_EQ(lastFit, VideoFit::contain);
  EXPECT_EQ(f->fitButton()->toolTip(), QStringLiteral("Fill"));
}

TEST_F(CallVideoFrameTest, OwnCameraMirrorsAScreenNever) {
  CallVideoFrame* own = frame(false, true);
  ASSERT_TRUE(own->mirrorButton()->isVisible());
  EXPECT_EQ(own->mirrorButton()->icon(), lineIcon(KLineGlyph::mirror));
  QTest::mouseClick(own->mirrorButton(), Qt::LeftButton);
  settle();
  EXPECT_TRUE(own->mirrored());
  EXPECT_TRUE(lastMirror);
  // This frame is mirrorable too, so it is being a screen that hides the button. The next one is a
  // camera and hides it because it is not mirrorable.
  CallVideoFrame* screen = frame(true, true);
  EXPECT_FALSE(screen->mirrorButton()->isVisible());
  CallVideoFrame* other = frame(false, false);
  EXPECT_FALSE(other->mirrorButton()->isVisible());
}

TEST_F(CallVideoFrameTest, TurningIntoAScreenClearsMirroringAndFits) {
  CallVideoFrame* f = frame(false, true);
  f->toggleMirror();
  ASSERT_TRUE(f->mirrored());
  // Mirrorable stays true here, so the mirroring is cleared because the video is now a screen. The
  // label is then built again, fitted and unmirrored.
  f->update(true, true);
  settle();
  EXPECT_FALSE(f->mirrored());
  EXPECT_FALSE(f->fill());
  EXPECT_FALSE(lastMirror);
  EXPECT_EQ(lastFit, VideoFit::contain);
}

TEST_F(CallVideoFrameTest, InsideACardNoButtonsAndPressesPassThrough) {
  auto* card = new CallVideoCard(nullptr, window.get());
  card->setGeometry(0, 0, 320, 180);
  card->show();
  // The parent makes the difference: the frame made outside the card further down has the same
  // flags and keeps its buttons.
  CallVideoFrame* f = frame(false, true, card);
  EXPECT_TRUE(f->inCard());
  EXPECT_FALSE(f->fitButton()->isVisible());
  EXPECT_FALSE(f->mirrorButton()->isVisible());
  // With this attribute Qt passes mouse events over the video on to what lies beneath, here the
  // card.
  EXPECT_TRUE(f->testAttribute(Qt::WA_TransparentForMouseEvents));
  EXPECT_TRUE(CallVideoCard::of(f));
  CallVideoFrame* outside = frame(false, true);
  EXPECT_FALSE(outside->inCard());
  EXPECT_TRUE(outside->fitButton()->isVisible());
}

TEST_F(CallVideoFrameTest, ButtonsAre36OnTheDesktopAnd48Below) {
  CallVideoFrame* f = frame(false, true);
  EXPECT_EQ(f->fitButton()->size(), QSize(36, 36));
  narrow();
  settle();
  // The size follows the window's width, as no phone theme is set here. A new frame is made after
  // narrowing; the first one is not measured again.
  CallVideoFrame* phone = frame(false, true);
  EXPECT_EQ(phone->fitButton()->size(), QSize(48, 48));
}

}  // namespace
}  // namespace kivora::test
