// The mosaic's grid: column count and tile width for a box, from the
// table of cases, and the focused view's sizes.
#include <gtest/gtest.h>

#include "support/cases/case_table.h"
#include "ui/call/call_mosaic_rules.h"

namespace kivora::test {
namespace {

// Checks the mosaic's size rules as plain arithmetic, without widgets. The grid test takes its
// rows from a case table and compares the column count and tile width. The focus tests work out
// the main tile and the strip by hand: both are 16:9, and the main tile is limited by the width or
// by the height left over.
class CallMosaicGrid : public testing::TestWithParam<CaseRow> {};

TEST_P(CallMosaicGrid, ColumnsAndWidth) {
  const Json& row = GetParam().row;
  // A case file that can't be read arrives as a row with this key. Stopping here gives a clear
  // message before the missing fields are used.
  ASSERT_FALSE(row.contains("unreadable")) << "unreadable case file";
  const bool compact = row["compact"].get<bool>();
  // A row may leave out the minimum tile width; 120 when compact and 180 otherwise then apply.
  const double min = row.contains("min") ? row["min"].get<double>() : (compact ? 120.0 : 180.0);
  // A null height in the table stands for a box without a height limit.
  const std::optional<double> height =
      row["height"].is_null() ? std::nullopt : std::optional<double>(row["height"].get<double>());
  const MosaicGrid grid = mosaicGrid(row["count"].get<int>(), row["width"].get<double>(), height, compact, min);
  EXPECT_EQ(grid.columns, row["columns"].get<int>());
  EXPECT_NEAR(grid.tileWidth, row["tileWidth"].get<double>(), 1e-6);
}

INSTANTIATE_TEST_SUITE_P(Cases, CallMosaicGrid, testing::ValuesIn(loadCases("ui", "call_mosaic_grid")), rowName);

TEST(CallMosaicFocusSizes, StripBelowTheMainTile) {
  const MosaicFocusSizes s = mosaicFocusSizes(1280, 720, false, true);
  EXPECT_DOUBLE_EQ(s.strip, 112);
  EXPECT_DOUBLE_EQ(s.stripTileWidth, 112 * 16.0 / 9.0);
  // 720 - 112 - 8 = 600 high at most: 1066.67 wide.
  EXPECT_NEAR(s.mainWidth, 600 * 16.0 / 9.0, 1e-9);
  EXPECT_NEAR(s.mainHeight, 600, 1e-9);
}

TEST(CallMosaicFocusSizes, UnboundedHeightTakesTheWholeWidth) {
  const MosaicFocusSizes s = mosaicFocusSizes(800, std::nullopt, true, true);
  // With no height to respect, the width alone decides. The compact strip is 72 high instead of
  // 112.
  EXPECT_DOUBLE_EQ(s.mainWidth, 800);
  EXPECT_DOUBLE_EQ(s.strip, 72);
}

TEST(CallMosaicFocusSizes, NoStripWithoutOthers) {
  const MosaicFocusSizes s = mosaicFocusSizes(1000, 500, false, false);
  // Without a strip its gap goes too: the main tile gets the full 500, which makes it 888.89 wide,
  // still within 1000.
  EXPECT_DOUBLE_EQ(s.strip, 0);
  EXPECT_NEAR(s.mainWidth, 500 * 16.0 / 9.0, 1e-9);
}

}  // namespace
}  // namespace kivora::test
