// The geometry of menus and tooltip bubbles and the order of menu rows, as
// tables.
#include <gtest/gtest.h>

#include "support/cases/case_table.h"
#include "ui/kit/menu_action.h"
#include "ui/kit/menu_placement.h"

namespace kivora::test {
namespace {

// Checks pure geometry and ordering functions without showing a window. Most cases are rows of
// JSON tables read by loadCases(): a test turns a row into Qt types, calls one function and
// compares the result with the row's "expect". Rectangles are stored as left, top, right and
// bottom, so [100, 100, 140, 130] is 40 by 30; sizes are width and height. Limits that are easier
// to read as plain numbers are written out in separate tests.
QRectF edgesAt(const Json& v) {
  return QRectF(QPointF(v[0].get<double>(), v[1].get<double>()), QPointF(v[2].get<double>(), v[3].get<double>()));
}
QSizeF sizeAt(const Json& v) { return QSizeF(v[0].get<double>(), v[1].get<double>()); }

// Every other name, "below" included, gives below.
KMenuPlacement placementNamed(const std::string& name) {
  if (name == "above") return KMenuPlacement::above;
  if (name == "right") return KMenuPlacement::right;
  if (name == "cursor") return KMenuPlacement::cursor;
  return KMenuPlacement::below;
}

class MenuPlacementTable : public testing::TestWithParam<CaseRow> {};

TEST_P(MenuPlacementTable, PlacesThePanelInsideTheWindow) {
  const Json& c = GetParam().row;
  // A row marked unreadable fails here, before its other keys are read.
  ASSERT_FALSE(c.contains("unreadable"));
  // "alignEnd" and "offset" may be left out of a row and then count as false and 0. The other keys
  // are required.
  const QPointF at = anchoredMenuPosition(c.value("alignEnd", false), edgesAt(c["anchor"]), sizeAt(c["child"]),
                                          placementNamed(c["placement"].get<std::string>()), sizeAt(c["window"]),
                                          c["gap"].get<double>(), c.value("offset", 0.0));
  EXPECT_DOUBLE_EQ(at.x(), c["expect"][0].get<double>());
  EXPECT_DOUBLE_EQ(at.y(), c["expect"][1].get<double>());
}

INSTANTIATE_TEST_SUITE_P(Cases, MenuPlacementTable, testing::ValuesIn(loadCases("ui", "menu_placement")), rowName);

class MenuPlacementRefineAnchor : public testing::TestWithParam<CaseRow> {};

TEST_P(MenuPlacementRefineAnchor, AnchorsLargeViewsAtThePressOrTheFocus) {
  const Json& c = GetParam().row;
  ASSERT_FALSE(c.contains("unreadable"));
  // Focus and press stay empty unless the row names them, so a table can cover either one, both or
  // neither.
  std::optional<QRectF> focus;
  if (c.contains("focus")) focus = edgesAt(c["focus"]);
  std::optional<QPointF> press;
  if (c.contains("press")) press = QPointF(c["press"][0].get<double>(), c["press"][1].get<double>());
  // A row without "age" means a press made just now. The default is a qint64 so that value()
  // returns that type and large ages fit.
  const QRectF got = refineAnchor(edgesAt(c["view"]), focus, press, c.value("age", qint64(0)));
  EXPECT_EQ(got, edgesAt(c["expect"]));
}

INSTANTIATE_TEST_SUITE_P(Cases, MenuPlacementRefineAnchor, testing::ValuesIn(loadCases("ui", "refine_anchor")),
                         rowName);

TEST(MenuPlacement, NoPressBeforeTheFirstOneIsAnOldPress) {
  // Before the first press the record holds the epoch: any age is huge.
  const QRectF view(0, 0, 600, 200);
  // The press lies inside the view and would be used if it were recent. At this age it is ignored
  // and the whole view stays the anchor.
  EXPECT_EQ(refineAnchor(view, std::nullopt, QPointF(10, 10), std::numeric_limits<qint64>::max()), view);
}

// The height is 12 plus 38 for each action, so three give 126. The left edge is kept between 8 and
// the window's width less 265 and 8: for 300 that is 27.
TEST(MenuPlacement, FloatingListOfANarrowWindow) {
  // 300 wide: the list is 265 wide; a press at x = 290 puts it at 27, at 2 at 8.
  EXPECT_EQ(floatingListGeometry(QSizeF(300, 600), 3, QPointF(290, 100)), QRectF(27, 100, 265, 126));
  EXPECT_EQ(floatingListGeometry(QSizeF(300, 600), 3, QPointF(2, 2)), QRectF(8, 8, 265, 126));
  // Ten actions in a window 300 high: 12 + 380 capped at 284.
  EXPECT_EQ(floatingListGeometry(QSizeF(300, 300), 10, QPointF(100, 100)), QRectF(27, 8, 265, 284));
  // Nothing left: an empty card 12 high.
  EXPECT_EQ(floatingListGeometry(QSizeF(600, 600), 0, QPointF(100, 100)), QRectF(100, 100, 265, 12));
  // A window narrower than the list: 16 less than the window.
  EXPECT_EQ(floatingListGeometry(QSizeF(200, 600), 1, QPointF(100, 100)).width(), 184);
}

class KTipPlacement : public testing::TestWithParam<CaseRow> {};

TEST_P(KTipPlacement, PlacesTheBubbleBesideItsControl) {
  const Json& c = GetParam().row;
  ASSERT_FALSE(c.contains("unreadable"));
  const QRectF anchor = edgesAt(c["anchor"]);
  // The side is worked out from the anchor first. A row with "side" overrides it, and a row with
  // "expectSide" checks it.
  KTipSide side = automaticTipSide(anchor);
  if (c.contains("side")) {
    const std::string s = c["side"].get<std::string>();
    // Anything but "right" and "up" is taken as down.
    side = s == "right" ? KTipSide::right : s == "up" ? KTipSide::up : KTipSide::down;
  }
  if (c.contains("expectSide")) {
    EXPECT_EQ(side, c["expectSide"] == "up" ? KTipSide::up : KTipSide::down);
  }
  const QPointF at = tipPosition(side, anchor, sizeAt(c["bubble"]), sizeAt(c["window"]));
  EXPECT_DOUBLE_EQ(at.x(), c["expect"][0].get<double>());
  EXPECT_DOUBLE_EQ(at.y(), c["expect"][1].get<double>());
}

INSTANTIATE_TEST_SUITE_P(Cases, KTipPlacement, testing::ValuesIn(loadCases("ui", "tip_placement")), rowName);

TEST(KTipPlacement, BubbleWidthFollowsNarrowWindows) {
  // The width is the window's less 16, at most 320 and never below 0: 300 gives 284, while 10
  // would give -6 and so gives 0.
  EXPECT_DOUBLE_EQ(tipMaxWidth(1200), 320);
  EXPECT_DOUBLE_EQ(tipMaxWidth(300), 284);
  EXPECT_DOUBLE_EQ(tipMaxWidth(10), 0);
}

class ContextRegionMenuRows : public testing::TestWithParam<CaseRow> {};

TEST_P(ContextRegionMenuRows, OrdersRowsAndDividers) {
  const Json& c = GetParam().row;
  ASSERT_FALSE(c.contains("unreadable"));
  std::vector<MenuAction> actions;
  for (const Json& label : c["actions"]) {
    QString text = QString::fromStdString(label.get<std::string>());
    MenuAction a;
    // A leading @ marks an action with its own row builder. It is cut off the label here and put
    // back in front of the results, so "@x" in "actions" is compared as "@x" in "expect".
    if (text.startsWith(QLatin1Char('@'))) {
      text = text.mid(1);
      // Returns null because the test looks at whether a builder is set and does not call it.
      a.rowBuilder = [] { return nullptr; };
    }
    a.label = text;
    a.onTap = [] {};
    actions.push_back(a);
  }
  QStringList got;
  for (const MenuAction& a : arrangedMenuActions(actions, c.value("preserveOrder", false)))
    got << (a.rowBuilder ? QStringLiteral("@") : QString()) + a.label;
  QStringList expected;
  for (const Json& label : c["expect"]) expected << QString::fromStdString(label.get<std::string>());
  EXPECT_EQ(got, expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, ContextRegionMenuRows, testing::ValuesIn(loadCases("ui", "menu_rows")), rowName);

TEST(ContextRegionMenuRows, TheDividerConstant) {
  const MenuAction& d = MenuAction::divider();
  EXPECT_TRUE(d.isDivider());
  EXPECT_TRUE(d.enabled);
  EXPECT_EQ(d.icon, lineIcon(KLineGlyph::divider));
  // The divider carries a callable onTap that can be run without effect on the test, so code that
  // calls it needs no special case.
  ASSERT_TRUE(d.onTap);
  d.onTap();
  // A label of "-" is enough to make an ordinary action a divider, without the shared constant's
  // icon or onTap.
  MenuAction dash;
  dash.label = QStringLiteral("-");
  EXPECT_TRUE(dash.isDivider());
  EXPECT_FALSE(dash.destructive());
}

}  // namespace
}  // namespace kivora::test
