// What the desktop source lister decides from plain values: the windows a
// share may offer, the source ids, whether the session can capture, and
// where a picture sits in its thumbnail.
#include <gtest/gtest.h>

#include "platform/desktop_source_rules.h"
#include "support/cases/case_table.h"

namespace kivora {
namespace {

// Checks the pure decisions behind listing capture sources, with no display needed. The window and
// id rules take their cases from JSON tables, one test per row, while session support and
// thumbnail placement are spelled out in the code. Ids are tested in both directions, parsed and
// then written again.
class DesktopSourceWindows : public testing::TestWithParam<test::CaseRow> {};

// Builds the window list from the row, filters it and compares only the ids. They are compared as
// vectors, so the order of the kept windows counts too.
TEST_P(DesktopSourceWindows, KeepOnlyOtherProgramsTitledViewableWindows) {
  const Json& row = GetParam().row;
  std::vector<ListedWindow> listed;
  for (const Json& w : row.at("listed")) {
    ListedWindow window;
    window.id = w.at("id").get<quint64>();
    // A row may leave the pid out; the window then keeps the value that ListedWindow starts with.
    if (w.contains("pid")) window.pid = w.at("pid").get<qint64>();
    window.name = QString::fromStdString(w.at("name").get<std::string>());
    window.viewable = w.at("viewable").get<bool>();
    listed.push_back(window);
  }
  // The filter is given the program's own window ids as well as its pid.
  std::set<quint64> own;
  for (const Json& id : row.at("own_windows")) own.insert(id.get<quint64>());
  std::vector<quint64> kept;
  for (const ListedWindow& w : capturableWindows(listed, row.at("own_pid").get<qint64>(), own)) kept.push_back(w.id);
  EXPECT_EQ(kept, row.at("kept").get<std::vector<quint64>>());
}

INSTANTIATE_TEST_SUITE_P(Cases, DesktopSourceWindows,
                         testing::ValuesIn(test::loadCases("platform", "desktop_source_windows")), test::rowName);

class DesktopSourceIds : public testing::TestWithParam<test::CaseRow> {};

TEST_P(DesktopSourceIds, ParseOnlyTheirOwnDigits) {
  const Json& row = GetParam().row;
  const QString id = QString::fromStdString(row.at("id").get<std::string>());
  const std::optional<DesktopSourceRef> parsed = parseDesktopSourceId(id);
  // A row without a number is one whose id must be refused.
  if (!row.contains("number")) {
    EXPECT_FALSE(parsed.has_value()) << id.toStdString();
    return;
  }
  ASSERT_TRUE(parsed.has_value()) << id.toStdString();
  // Parsing and writing must be exact inverses for an accepted id. Two spellings of the same
  // source therefore can't both be accepted, because only one of them would be written back.
  EXPECT_EQ(parsed->screen, row.at("screen").get<bool>());
  EXPECT_EQ(parsed->number, row.at("number").get<quint64>());
  // And the id written for it is the id read.
  EXPECT_EQ(parsed->screen ? screenCaptureSourceId(static_cast<int>(parsed->number))
                           : windowCaptureSourceId(parsed->number),
            id);
}

INSTANTIATE_TEST_SUITE_P(Cases, DesktopSourceIds, testing::ValuesIn(test::loadCases("platform", "desktop_source_ids")),
                         test::rowName);

// An empty session type still allows capture under xcb, but a Wayland session type refuses it. The
// last argument refuses by itself, even when both names say X11.
TEST(DesktopCaptureAvailability, OnlyAnX11SessionCaptures) {
  EXPECT_TRUE(desktopCaptureAvailable(QStringLiteral("xcb"), QStringLiteral("x11"), false));
  EXPECT_TRUE(desktopCaptureAvailable(QStringLiteral("xcb"), QString(), false));
  EXPECT_FALSE(desktopCaptureAvailable(QStringLiteral("wayland"), QStringLiteral("wayland"), true));
  EXPECT_FALSE(desktopCaptureAvailable(QStringLiteral("wayland-egl"), QString(), false));
  EXPECT_FALSE(desktopCaptureAvailable(QStringLiteral("xcb"), QStringLiteral("wayland"), false))
      << "the X server of a Wayland session shows only its own clients";
  EXPECT_FALSE(desktopCaptureAvailable(QStringLiteral("xcb"), QStringLiteral("x11"), true));
}

TEST(DesktopThumbnailPlacement, FitsThePictureCentredWithItsProportions) {
  // The smaller of the two scale factors wins and the rest is split evenly. 800 x 600 scales by
  // 0.45 to 360 x 270, leaving (480 - 360) / 2 = 60 on the left; 1000 x 200 scales by 0.48 to 480
  // x 96, leaving (270 - 96) / 2 = 87 on top.
  const QSize box(480, 270);
  EXPECT_EQ(thumbnailPlacement(QSize(1920, 1080), box), QRect(0, 0, 480, 270));
  EXPECT_EQ(thumbnailPlacement(QSize(800, 600), box), QRect(60, 0, 360, 270));
  EXPECT_EQ(thumbnailPlacement(QSize(1000, 200), box), QRect(0, 87, 480, 96));
  EXPECT_EQ(thumbnailPlacement(QSize(240, 135), box), QRect(0, 0, 480, 270)) << "a small window grows to fill";
  // 5000 x 1 scales by 0.096, which would round the height to 0, so it is raised to 1. An empty
  // picture or an empty box gives a null rectangle.
  EXPECT_EQ(thumbnailPlacement(QSize(5000, 1), box).height(), 1) << "never thinner than a pixel";
  EXPECT_TRUE(thumbnailPlacement(QSize(0, 100), box).isNull());
  EXPECT_TRUE(thumbnailPlacement(QSize(100, 100), QSize()).isNull());
}

}  // namespace
}  // namespace kivora
