// Context regions: which region a right click opens, what it does inside a
// menu and over a dialog, the narrow layout's floating list, long presses
// and the rows the actions become.
#include <QApplication>
#include <QLabel>
#include <QTest>
#include <QVBoxLayout>
#include <gtest/gtest.h>

#include "data/pending.h"
#include "support/fixtures/widget_fixture.h"
#include "ui/kit/anchor_rect.h"
#include "ui/kit/context_region.h"
#include "ui/kit/desktop_menu_rows.h"
#include "ui/kit/k_menu_host.h"
#include "ui/kit/k_menu_item.h"
#include "ui/kit/k_menu_panel.h"
#include "ui/kit/kivora_dialog.h"

namespace kivora::test {
namespace {

// Mouse events go to a shown window, and the tests then look at what came up: a KMenuHost with its
// panels at desktop width, a floating list in a narrow window. Both are reached through static
// functions and not through the fixture, so each test has to leave none behind for the next. A
// test builds its actions here, gives them to a region and clicks in window coordinates; long
// presses come due on the fixture's fake clock. Labels are read back in brackets, as the fixture's
// texts show keys.
MenuAction action(
    const char* label, std::function<void()> tap = [] {}) {
  MenuAction a;
  a.label = QString::fromLatin1(label);
  a.icon = lineIcon(KLineGlyph::settings);
  a.onTap = std::move(tap);
  return a;
}

class ContextRegionTest : public KitTest {
 protected:
  void SetUp() override {
    KitTest::SetUp();
    // The focus checks below need an active window, as Qt gives keyboard focus only inside one.
    window->activateWindow();
    settle();
  }
  void TearDown() override {
    // Offscreen there is no pointer to ask, as before a test replaced it.
    ContextRegion::setPointerNow({});
    // A list or a menu still open would be found by the next test. Both are taken down before the
    // base class ends its own part.
    ContextRegion::close();
    if (KMenuHost* h = KMenuHost::active()) h->dismiss();
    settle();
    KitTest::TearDown();
  }
  // The closure holds its own copy of the actions and returns them afresh for each opening. With
  // enabled set to false only the long press is off; a right click still opens the menu.
  ContextRegion* region(QWidget* parent, QRect at, std::vector<MenuAction> actions, bool enabled = true) {
    auto* child = new QLabel(QStringLiteral("content"));
    auto* r = new ContextRegion(
        enabled, [actions] { return actions; }, child, parent);
    r->setGeometry(at);
    r->show();
    return r;
  }
  // QTest hands the events to the window itself, not to the widget under the point. A region
  // therefore opens only if it is found by position.
  void rightClick(QPoint at) {
    QTest::mousePress(window.get(), Qt::RightButton, Qt::NoModifier, at);
    QTest::mouseRelease(window.get(), Qt::RightButton, Qt::NoModifier, at);
  }
  // Reads the first panel only, so rows of an open submenu are not included. Without a menu the
  // list is empty, which no test should take for a menu without rows.
  static QStringList menuLabels() {
    QStringList out;
    if (KMenuHost* h = KMenuHost::active())
      for (KMenuItem* r : h->panel(0)->findChildren<KMenuItem*>()) out << r->label();
    return out;
  }
};

TEST_F(ContextRegionTest, ARightClickOpensAMenuAtThePointer) {
  region(window.get(), QRect(100, 100, 300, 200), {action("edit"), action("delete"), action("copyId")});
  rightClick(QPoint(150, 160));
  KMenuHost* host = KMenuHost::active();
  ASSERT_NE(host, nullptr);
  EXPECT_EQ(menuLabels(), QStringList({"[edit]", "[delete]", "[copyId]"}));
  // No row is focused: the host holds the focus until the first arrow.
  EXPECT_EQ(QApplication::focusWidget(), host);
  // There is room to the right and below, so the corner lies exactly on the pointer without being
  // moved.
  EXPECT_EQ(host->panel(0)->geometry().topLeft(), QPoint(150, 160));
}

// The inner region sits at (20, 20) in the outer one, which makes it (70, 70) to (170, 120) in the
// window. The point (90, 90) lies in both and goes to the inner; (400, 300) lies only in the
// outer.
TEST_F(ContextRegionTest, TheInnerRegionWins) {
  ContextRegion* outer = region(window.get(), QRect(50, 50, 600, 400), {action("outer")});
  auto* inner = new ContextRegion(
      true, [] { return std::vector<MenuAction>{action("inner")}; }, new QLabel(QStringLiteral("inner")), outer);
  inner->setGeometry(20, 20, 100, 50);
  inner->show();
  rightClick(QPoint(90, 90));
  EXPECT_EQ(menuLabels(), QStringList({"[inner]"}));
  // Closed first, so the next click is judged by its position alone and not as a click outside an
  // open menu.
  KMenuHost::active()->dismiss();
  rightClick(QPoint(400, 300));
  EXPECT_EQ(menuLabels(), QStringList({"[outer]"}));
}

TEST_F(ContextRegionTest, ARightClickInsideAMenuDoesNothingOutsideItClosesIt) {
  region(window.get(), QRect(0, 0, 1200, 800), {action("first")});
  rightClick(QPoint(100, 100));
  KMenuHost* host = KMenuHost::active();
  ASSERT_NE(host, nullptr);
  const QPoint inside = host->panel(0)->geometry().center();
  rightClick(inside);
  EXPECT_EQ(KMenuHost::active(), host);
  EXPECT_FALSE(host->closing());
  // The old host is still there while it closes, but active() already gives the new one. That is
  // why both can be compared after this click.
  rightClick(QPoint(900, 600));
  EXPECT_TRUE(host->closing());
  // ... and opens the menu of the region under the pointer instead.
  ASSERT_NE(KMenuHost::active(), nullptr);
  EXPECT_NE(KMenuHost::active(), host);
  QWidget* p = KMenuHost::active()->panel(0);
  // The expected corner is worked out with the placement function from the panel's real size, as a
  // menu opened here may have to be moved to stay in the window.
  EXPECT_EQ(p->geometry().topLeft(), anchoredMenuPosition(false, QRectF(900, 600, 0, 0), QSizeF(p->size()),
                                                          KMenuPlacement::cursor, QSizeF(1200, 800), 8, 0)
                                         .toPoint());
}

TEST_F(ContextRegionTest, ARightClickOnADialogOpensNothingBehindIt) {
  region(window.get(), QRect(0, 0, 1200, 800), {action("behind")});
  // Nobody answers the question, so the dialog stays open for both clicks. The region fills the
  // window and would open a menu at either point if the dialog let the click through.
  Pending<bool> asked(confirmAction(window.get(), QStringLiteral("deleteChannel")));
  settle();
  rightClick(QPoint(600, 400));
  EXPECT_EQ(KMenuHost::active(), nullptr);
  // Off the card but on the barrier: still the dialog, not the page.
  rightClick(QPoint(20, 20));
  EXPECT_EQ(KMenuHost::active(), nullptr);
}

TEST_F(ContextRegionTest, ARegionWithoutLongPressStillOpensOnARightClick) {
  region(window.get(), QRect(10, 10, 200, 100), {action("still")}, false);
  rightClick(QPoint(50, 50));
  EXPECT_EQ(menuLabels(), QStringList({"[still]"}));
}

// Dividers alone do not count as content, and neither does an empty list. The second region starts
// at x = 300, beyond the first one's right edge, so the second click can only meet the empty one.
TEST_F(ContextRegionTest, OnlyDividersOpenNothingAtDesktopWidth) {
  region(window.get(), QRect(10, 10, 200, 100), {MenuAction::divider(), MenuAction::divider()});
  rightClick(QPoint(50, 50));
  EXPECT_EQ(KMenuHost::active(), nullptr);
  region(window.get(), QRect(300, 10, 200, 100), {});
  rightClick(QPoint(350, 50));
  EXPECT_EQ(KMenuHost::active(), nullptr);
}

TEST_F(ContextRegionTest, ALongPressOpensAfter500MsHeldInPlace) {
  region(window.get(), QRect(100, 100, 300, 200), {action("held")});
  QTest::mousePress(window.get(), Qt::LeftButton, Qt::NoModifier, QPoint(150, 150));
  // The bare clock is enough here: the timer runs inside advance(), so the menu is up without
  // settling. At 499 ms nothing may show; the next millisecond opens it.
  state.fakeClock.advance(499);
  EXPECT_EQ(KMenuHost::active(), nullptr);
  state.fakeClock.advance(1);
  ASSERT_NE(KMenuHost::active(), nullptr);
  EXPECT_EQ(KMenuHost::active()->panel(0)->geometry().topLeft(), QPoint(150, 150));
  QTest::mouseRelease(window.get(), Qt::LeftButton, Qt::NoModifier, QPoint(150, 150));
  KMenuHost::active()->dismiss();
  // Moved beyond the drag distance, or let go: nothing.
  QTest::mousePress(window.get(), Qt::LeftButton, Qt::NoModifier, QPoint(150, 150));
  // Two pixels over the drag distance make the press a drag. The 600 ms that follow are longer
  // than the 500 needed, so a timer still armed would open the menu.
  QTest::mouseMove(window.get(), QPoint(150 + QApplication::startDragDistance() + 2, 150));
  state.fakeClock.advance(600);
  EXPECT_EQ(KMenuHost::active(), nullptr);
  QTest::mouseRelease(window.get(), Qt::LeftButton, Qt::NoModifier, QPoint(160, 150));
  QTest::mousePress(window.get(), Qt::LeftButton, Qt::NoModifier, QPoint(150, 150));
  QTest::mouseRelease(window.get(), Qt::LeftButton, Qt::NoModifier, QPoint(150, 150));
  state.fakeClock.advance(600);
  EXPECT_EQ(KMenuHost::active(), nullptr);
  // A region that detects long presses itself does not get them here.
  region(window.get(), QRect(600, 100, 200, 200), {action("own")}, false);
  QTest::mousePress(window.get(), Qt::LeftButton, Qt::NoModifier, QPoint(650, 150));
  state.fakeClock.advance(600);
  EXPECT_EQ(KMenuHost::active(), nullptr);
  QTest::mouseRelease(window.get(), Qt::LeftButton, Qt::NoModifier, QPoint(650, 150));
}

// No move or release is sent before the timer comes due, so the press alone looks held in place in
// all five cases. Only the answer set through setPointerNow can make the difference.
TEST_F(ContextRegionTest, ALongPressComingDueAsksWhereThePointerIsNow) {
  // The moves of a drag may still wait in the queue when the timer comes
  // due; the window system's own answer decides then.
  region(window.get(), QRect(100, 100, 300, 200), {action("held")});
  // The pointer state is in screen coordinates, while the press below is given in those of the
  // window.
  const QPoint pressed = window->mapToGlobal(QPoint(150, 150));
  // The smallest distance that counts as moved. One pixel less is exactly the drag distance, and
  // that still opens the menu.
  const int away = QApplication::startDragDistance() + 1;
  struct Case {
    const char* name;
    QPoint pointer;
    bool held;
    bool opens;
  };
  const Case cases[] = {
      {"held in place", pressed, true, true},
      {"held within the drag distance", pressed + QPoint(away - 1, 0), true, true},
      {"moved beyond the drag distance", pressed + QPoint(away, 0), true, false},
      {"moved up beyond it", pressed - QPoint(0, away), true, false},
      {"let go in place", pressed, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The case is captured by value, since the function stays set after this turn of the loop
    // until it is replaced or cleared in TearDown.
    ContextRegion::setPointerNow([c] { return std::optional(ContextRegion::PointerState{c.pointer, c.held}); });
    QTest::mousePress(window.get(), Qt::LeftButton, Qt::NoModifier, QPoint(150, 150));
    state.fakeClock.advance(500);
    EXPECT_EQ(KMenuHost::active() != nullptr, c.opens);
    if (KMenuHost* host = KMenuHost::active()) host->dismiss();
    QTest::mouseRelease(window.get(), Qt::LeftButton, Qt::NoModifier, QPoint(150, 150));
    // Lets the dismissed menu finish before the next case looks for an active one.
    settle();
  }
}

TEST_F(ContextRegionTest, NoKeyOpensARegion) {
  ContextRegion* r = region(window.get(), QRect(10, 10, 200, 100), {action("never")});
  // A region that cannot take the focus would never see the keys, and the test would pass without
  // proving anything.
  r->setFocusPolicy(Qt::StrongFocus);
  r->setFocus();
  QTest::keyClick(r, Qt::Key_Menu);
  QTest::keyClick(r, Qt::Key_F10, Qt::ShiftModifier);
  EXPECT_EQ(KMenuHost::active(), nullptr);
}

TEST_F(ContextRegionTest, TheNarrowLayoutShowsAFloatingList) {
  // At this width the region shows the floating list instead of a menu host, so
  // KMenuHost::active() stays null throughout.
  window->resize(300, 600);
  settle();
  bool tapped = false;
  std::vector<MenuAction> actions = {action("edit", [&] { tapped = true; }), MenuAction::divider(), action("delete")};
  region(window.get(), QRect(0, 0, 300, 600), actions);
  // Opened at x = 290 the list would leave the window, so it is moved left to 27. Its top stays at
  // the pointer's 100.
  rightClick(QPoint(290, 100));
  EXPECT_EQ(KMenuHost::active(), nullptr);
  QWidget* list = ContextRegion::floatingList();
  ASSERT_NE(list, nullptr);
  // 265 wide, 2 rows of 38 plus 12, its left edge at 300 - 265 - 8.
  EXPECT_EQ(list->geometry(), QRect(27, 100, 265, 88));
  // A right click inside the list does nothing; a press outside closes it.
  rightClick(QPoint(100, 120));
  EXPECT_EQ(ContextRegion::floatingList(), list);
  QWidget* entry = list->findChild<QWidget*>(QStringLiteral("floating-edit"));
  ASSERT_NE(entry, nullptr);
  // A click on an entry runs its action and closes the list, so neither list nor entry may be used
  // after this line.
  QTest::mouseClick(entry, Qt::LeftButton);
  EXPECT_TRUE(tapped);
  EXPECT_EQ(ContextRegion::floatingList(), nullptr);
  // Too close to the corner: the list keeps 8 from the left and top edges as well and opens at (8,
  // 8).
  rightClick(QPoint(2, 2));
  ASSERT_NE(ContextRegion::floatingList(), nullptr);
  EXPECT_EQ(ContextRegion::floatingList()->geometry().topLeft(), QPoint(8, 8));
  // The list now ends at (273, 96), so this point is outside and the press closes it.
  QTest::mousePress(window.get(), Qt::LeftButton, Qt::NoModifier, QPoint(200, 500));
  QTest::mouseRelease(window.get(), Qt::LeftButton, Qt::NoModifier, QPoint(200, 500));
  EXPECT_EQ(ContextRegion::floatingList(), nullptr);
}

TEST_F(ContextRegionTest, AFloatingListGoesWithItsRegionAndOnClose) {
  window->resize(300, 600);
  settle();
  ContextRegion* r = region(window.get(), QRect(0, 0, 300, 600), {action("edit")});
  rightClick(QPoint(50, 50));
  ASSERT_NE(ContextRegion::floatingList(), nullptr);
  ContextRegion::close();
  EXPECT_EQ(ContextRegion::floatingList(), nullptr);
  rightClick(QPoint(50, 50));
  ASSERT_NE(ContextRegion::floatingList(), nullptr);
  // The list must not outlive the region whose actions it shows.
  delete r;
  EXPECT_EQ(ContextRegion::floatingList(), nullptr);
}

// The search goes from the widget up through its parents. It finds the region from a child inside
// it, but nothing from the window, which lies above the region.
TEST_F(ContextRegionTest, OpenForFindsTheNearestRegion) {
  ContextRegion* r = region(window.get(), QRect(10, 10, 400, 300), {action("found")});
  auto* deep = new QWidget(r);
  ContextRegion::openFor(deep, QPointF(30, 40));
  EXPECT_EQ(menuLabels(), QStringList({"[found]"}));
  KMenuHost::active()->dismiss();
  ContextRegion::openFor(window.get(), QPointF(30, 40));
  EXPECT_EQ(KMenuHost::active(), nullptr);
}

TEST_F(ContextRegionTest, DesktopRowsTranslateOrderAndCloseBeforeTheirAction) {
  QRectF at;
  // A marker that is never followed as a pointer. The callback has to overwrite it with null; had
  // it started as null, the check below would pass even if the action never ran.
  KMenuHost* during = reinterpret_cast<KMenuHost*>(1);
  // With both callbacks set a desktop row must use onTapAt, so running this one fails the test.
  MenuAction share = action("share", [] { ADD_FAILURE() << "onTap runs instead of onTapAt"; });
  share.onTapAt = [&](QRectF r) {
    at = r;
    during = KMenuHost::active();
  };
  MenuAction sub = action("moveTo");
  sub.submenu = [] { return std::vector<MenuAction>{action("inbox")}; };
  MenuAction off = action("rename");
  // Disabled but with a submenu: the row has to lose its arrow too, so that it cannot be opened.
  off.enabled = false;
  off.submenu = sub.submenu;
  // The order given is not the order shown. The copyId action goes in first and comes out last,
  // after the destructive delete, and the groups are parted by two dividers.
  region(window.get(), QRect(0, 0, 1200, 800), {action("copyId"), share, sub, off, action("delete")});
  rightClick(QPoint(100, 100));
  KMenuHost* host = KMenuHost::active();
  ASSERT_NE(host, nullptr);
  QList<KMenuItem*> rows = host->panel(0)->findChildren<KMenuItem*>();
  ASSERT_EQ(rows.size(), 5);
  EXPECT_EQ(rows[0]->objectName(), "menu-share");
  EXPECT_EQ(rows[1]->objectName(), "menu-moveTo");
  // A submenu row shows its arrow and no icon; a disabled one neither.
  EXPECT_TRUE(rows[1]->hasSubmenu());
  EXPECT_FALSE(rows[1]->options().icon.has_value());
  EXPECT_FALSE(rows[2]->hasSubmenu());
  EXPECT_FALSE(rows[2]->rowEnabled());
  EXPECT_TRUE(rows[3]->options().destructive);
  EXPECT_EQ(host->panel(0)->findChildren<KMenuDivider*>().size(), 2);
  // Taken before activate(), because the menu is closed by then and the row's place can no longer
  // be asked.
  const QRectF rowRect = windowRectOf(rows[0]);
  rows[0]->activate();
  // The menu is already gone when the action runs, so the action can open something of its own
  // without meeting it.
  EXPECT_EQ(during, nullptr);
  EXPECT_EQ(at, rowRect);
}

TEST_F(ContextRegionTest, TheFloatingListRunsOnTapNotOnTapAt) {
  window->resize(300, 600);
  settle();
  int taps = 0;
  MenuAction share = action("share", [&] { ++taps; });
  // The list passes no rectangle on, so an action that sets onTapAt needs a working onTap as well
  // for narrow windows.
  share.onTapAt = [](QRectF) { ADD_FAILURE() << "the floating list has no row rectangle"; };
  region(window.get(), QRect(0, 0, 300, 600), {share});
  rightClick(QPoint(50, 50));
  ASSERT_NE(ContextRegion::floatingList(), nullptr);
  QTest::mouseClick(ContextRegion::floatingList()->findChild<QWidget*>(QStringLiteral("floating-share")),
                    Qt::LeftButton);
  EXPECT_EQ(taps, 1);
}

}  // namespace
}  // namespace kivora::test
