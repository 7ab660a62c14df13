// The call overlay window as the runner shows it: its size for the people
// it holds, its place in the work area's top right corner, the flags that
// keep it above everything, out of the focus and out of the way of clicks,
// and what it paints.
#include <QGuiApplication>
#include <QImage>
#include <QScreen>
#include <gtest/gtest.h>

#include "runner/call_overlay_window.h"
#include "runner/engine_window.h"
#include "runner/runner_harness.h"

namespace kivora::test {
namespace {

// Most tests drive the overlay directly: show() makes the window or updates the one there is, and
// hide() leaves window() null and the count at 0. The last test does the same through the runner's
// method calls and reads the state back. The people built here cover the marks by position: the
// first one speaks, the second is muted, the others are neither.
QList<OverlayPerson> overlayPeople(int n) {
  QList<OverlayPerson> out;
  for (int i = 0; i < n; ++i) out.push_back({QStringLiteral("Person %1").arg(i + 1), i == 0, i == 1});
  return out;
}

struct OverlayCase {
  int people;
  int rows;
};

class CallOverlayWindowSize : public testing::TestWithParam<OverlayCase> {};

TEST_P(CallOverlayWindowSize, HeightFollowsTheRows) {
  CallOverlayWindow overlay;
  ASSERT_TRUE(overlay.show(overlayPeople(GetParam().people)));
  ASSERT_NE(overlay.window(), nullptr);
  EXPECT_EQ(overlay.count(), GetParam().rows);
  EXPECT_EQ(overlay.window()->size(), QSize(260, 42 + 34 * GetParam().rows));
  const QScreen* screen = overlay.window()->screen();
  ASSERT_NE(screen, nullptr);
  const QRect work = screen->availableGeometry();
  // The margin is 20 device pixels turned into Qt's logical ones: 20 at a ratio of 1, 10 at a
  // ratio of 2.
  const int margin = qRound(20 / screen->devicePixelRatio());
  // QRect::right() is left + width - 1 on both sides of the comparison, so the difference is
  // exactly the margin.
  EXPECT_EQ(overlay.window()->geometry().right(), work.right() - margin);
  EXPECT_EQ(overlay.window()->geometry().top(), work.top() + margin);
}

// Rows stop at six: eight people give 42 + 6 x 34 = 246 in height. With nobody in the call the
// window still shows, 42 high.
INSTANTIATE_TEST_SUITE_P(Cases, CallOverlayWindowSize,
                         testing::Values(OverlayCase{0, 0}, OverlayCase{1, 1}, OverlayCase{6, 6}, OverlayCase{8, 6}),
                         [](const testing::TestParamInfo<OverlayCase>& i) {
                           // GoogleTest allows only letters, digits and underscores in a case's
                           // name.
                           return "people_" + std::to_string(i.param.people);
                         });

TEST(CallOverlayWindow, NeverTakesFocusOrClicksAndStaysOnTop) {
  CallOverlayWindow overlay;
  ASSERT_TRUE(overlay.show(overlayPeople(2)));
  QWidget* w = overlay.window();
  const Qt::WindowFlags flags = w->windowFlags();
  EXPECT_TRUE(flags.testFlag(Qt::Tool));
  EXPECT_TRUE(flags.testFlag(Qt::FramelessWindowHint));
  EXPECT_TRUE(flags.testFlag(Qt::WindowStaysOnTopHint));
  // This flag lets clicks through to whatever lies below; the next one keeps the keyboard focus
  // away.
  EXPECT_TRUE(flags.testFlag(Qt::WindowTransparentForInput));
  EXPECT_TRUE(flags.testFlag(Qt::WindowDoesNotAcceptFocus));
  EXPECT_TRUE(w->testAttribute(Qt::WA_ShowWithoutActivating));
  EXPECT_EQ(w->focusPolicy(), Qt::NoFocus);
  // The tolerance is a little more than one step of 1 / 255, so an opacity rounded to 8 bits still
  // passes.
  EXPECT_NEAR(w->windowOpacity(), 238 / 255.0, 0.005);
  EXPECT_EQ(w->windowTitle(), QStringLiteral("Kivora"));
  EXPECT_NE(QGuiApplication::focusWindow(), w->windowHandle());
}

TEST(CallOverlayWindow, ShowTwiceUpdatesOneWindowHideEndsIt) {
  CallOverlayWindow overlay;
  ASSERT_TRUE(overlay.show(overlayPeople(1)));
  // Kept to compare with the window after the second show(). It is not used once hide() has run.
  QWidget* first = overlay.window();
  ASSERT_TRUE(overlay.show(overlayPeople(3)));
  EXPECT_EQ(overlay.window(), first);
  EXPECT_EQ(first->height(), 42 + 3 * 34);
  EXPECT_TRUE(overlay.isVisible());
  overlay.hide();
  EXPECT_FALSE(overlay.isVisible());
  EXPECT_EQ(overlay.window(), nullptr);
  EXPECT_EQ(overlay.count(), 0);
}

TEST(CallOverlayWindow, PaintsMarksInTheirColoursAndElidesNames) {
  CallOverlayWindow overlay;
  // One row for each mark: both flags set, muted only, and neither. The last name, 200 wide
  // letters, is far too long for a window 260 wide, so it has to be cut.
  QList<OverlayPerson> people{{QStringLiteral("Speaks & muted"), true, true},
                              {QStringLiteral("Muted"), false, true},
                              {QString(200, QLatin1Char('W')), false, false}};
  ASSERT_TRUE(overlay.show(people));
  const QImage image = overlay.window()->grab().toImage();
  const double dpr = image.devicePixelRatio();
  // The grabbed image is in device pixels, so logical positions are scaled before a pixel is read.
  const auto at = [&](int x, int y) { return image.pixelColor(qRound(x * dpr), qRound(y * dpr)); };
  EXPECT_EQ(at(2, 2), QColor(21, 27, 34));
  // Marks: row k at y = 57 + 34k, an 8 x 8 square from (14, y - 8).
  EXPECT_EQ(at(18, 53), QColor(145, 227, 172)) << "speaking wins over muted";
  // The samples hit the centre of each mark: in row 0 the square runs from (14, 49) to (22, 57),
  // with its centre at (18, 53). Each further row lies 34 lower.
  EXPECT_EQ(at(18, 53 + 34), QColor(255, 173, 165));
  EXPECT_EQ(at(18, 53 + 68), QColor(123, 141, 154));
  // The long name stops before the right inset.
  for (int x = 260 - 11; x < 260; ++x) EXPECT_EQ(at(x, 57 + 68), QColor(21, 27, 34)) << x;
}

TEST(CallOverlayWindow, ChannelStatusTellsTheTruth) {
  RunnerHarness runner;
  EncodableList list;
  for (int i = 0; i < 2; ++i)
    list.push_back(EncodableMap{{"name", QStringLiteral("P%1").arg(i)}, {"speaking", false}, {"muted", false}});
  EXPECT_EQ(runner.call("callOverlay", EncodableMap{{"visible", true}, {"people", list}}), Outcome::of({}));
  ASSERT_NE(runner.window->overlayWindow(), nullptr);
  EXPECT_TRUE(runner.window->overlayVisible());
  // The status has to match what is on the screen, so it is asked once while the overlay shows and
  // once after it is hidden.
  EXPECT_EQ(runner.call("callOverlayStatus"), Outcome::of(EncodableMap{{"visible", true}, {"count", 2}}));
  // Hiding needs no list of people.
  runner.call("callOverlay", EncodableMap{{"visible", false}});
  EXPECT_EQ(runner.window->overlayWindow(), nullptr);
  EXPECT_EQ(runner.call("callOverlayStatus"), Outcome::of(EncodableMap{{"visible", false}, {"count", 0}}));
}

}  // namespace
}  // namespace kivora::test
