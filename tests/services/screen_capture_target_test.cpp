// What a screen share captures: the window it names, or the rectangle its
// monitor has at the start (an id that names neither: the whole screen); a
// monitor that is not there refuses the share quietly.
#include <gtest/gtest.h>

#include <vector>

#include "services/voice/adaptive_voice_interface.h"
#include "services/voice/screen_capture_target.h"
#include "support/cases/case_table.h"

namespace kivora {
namespace {

// A 960 x 480 screen with two monitors side by side; the server lists a
// third one (2) that lies off the screen, so nothing of it can be read.
std::optional<std::vector<QRect>> twoMonitors() {
  return std::vector<QRect>{QRect(0, 0, 640, 480), QRect(640, 0, 320, 240), QRect()};
}

class ScreenCaptureTargets : public ::testing::TestWithParam<test::CaseRow> {};

TEST_P(ScreenCaptureTargets, AimTheCaptureAtWhatTheSourceNames) {
  const Json& row = GetParam().row;
  ASSERT_FALSE(row.contains("unreadable"));
  const QString source = string(row["source"]);
  VideoSourceSpec spec;
  spec.kind = VideoSourceSpec::Kind::Screen;
  // Whatever an earlier share aimed at goes.
  spec.window = 99;
  spec.area = QRect(1, 2, 3, 4);
  if (row.value("refused", false)) {
    EXPECT_THROW(aimScreenCapture(spec, sourceWindow(source), sourceScreen(source), twoMonitors),
                 ScreenCaptureRefused);
    return;
  }
  aimScreenCapture(spec, sourceWindow(source), sourceScreen(source), twoMonitors);
  if (row.value("whole", false)) {
    EXPECT_FALSE(spec.window.has_value());
    EXPECT_FALSE(spec.area.has_value());
  } else if (row.contains("window")) {
    EXPECT_EQ(spec.window, std::optional<quint64>(row["window"].get<quint64>()));
    EXPECT_FALSE(spec.area.has_value());
  } else {
    const Json& a = row["area"];
    EXPECT_EQ(spec.area, std::optional<QRect>(QRect(a[0].get<int>(), a[1].get<int>(), a[2].get<int>(), a[3].get<int>())));
    EXPECT_FALSE(spec.window.has_value());
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, ScreenCaptureTargets,
                         testing::ValuesIn(test::loadCases("services", "screen_capture_targets")), test::rowName);

TEST(ScreenCaptureTarget, WithoutAnXServerToAskTheWholeScreenStaysTheTarget) {
  VideoSourceSpec spec;
  spec.area = QRect(1, 2, 3, 4);
  aimScreenCapture(spec, std::nullopt, 1, [] { return std::optional<std::vector<QRect>>(); });
  EXPECT_FALSE(spec.area.has_value());
  EXPECT_FALSE(spec.window.has_value());
}

TEST(ScreenCaptureTarget, WithoutAWayToLookMonitorsUpNoScreenIsCaptured) {
  VideoSourceSpec spec;
  EXPECT_THROW(aimScreenCapture(spec, std::nullopt, 0, ScreenAreaLookup()), ScreenCaptureRefused);
  // A window needs no monitor.
  aimScreenCapture(spec, 7, std::nullopt, ScreenAreaLookup());
  EXPECT_EQ(spec.window, std::optional<quint64>(7));
}

}  // namespace
}  // namespace kivora
