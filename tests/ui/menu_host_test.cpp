// Desktop menus on the fake clock: hover delays, the keyboard, activation,
// the active host, submenu placement and focus hand-back.
#include <QApplication>
#include <QGraphicsEffect>
#include <QKeyEvent>
#include <QTest>
#include <gtest/gtest.h>

#include "data/pending.h"
#include "support/fixtures/widget_fixture.h"
#include "ui/kit/anchor_rect.h"
#include "ui/kit/k_menu_host.h"
#include "ui/kit/k_menu_item.h"
#include "ui/kit/k_menu_panel.h"
#include "ui/kit/kivora_dialog.h"

namespace kivora::test {
namespace {

// Drives one real menu host per test through synthetic events and checks its open levels, focus
// and result. A test builds rows, hands them to open() as a builder, and gets back the active host
// while `pending` holds the result to come. Rows are then found by level and label, and hovered,
// keyed or activated directly, without a real pointer. Time moves when a test advances the fake
// clock, so a delay can be checked to the millisecond. Rows that count activations share `taps`.
class MenuHostTest : public KitTest {
 protected:
  void SetUp() override {
    KitTest::SetUp();
    window->activateWindow();
    settle();
  }
  // The menu goes first, then its result, and the window last in the base class. A menu left open
  // would otherwise still be the active host while the window under it is torn down.
  void TearDown() override {
    if (KMenuHost* h = KMenuHost::active()) h->dismiss();
    pending.reset();
    KitTest::TearDown();
  }
  // A row that runs `tap` (or none: a disabled row).
  static KMenuItem* row(
      const QString& label, std::function<void()> tap = [] {}) {
    // An empty `tap` leaves onTap empty, and that alone makes the row disabled.
    KMenuItem::Options o;
    o.onTap = std::move(tap);
    return new KMenuItem(label, std::move(o));
  }
  // An opener has no onTap. Its submenu builder is enough to make it an enabled row, which is why
  // the arrow keys stop on "more" but skip "off".
  static KMenuItem* opener(const QString& label, KMenuBuilder submenu) {
    KMenuItem::Options o;
    o.submenu = std::move(submenu);
    return new KMenuItem(label, std::move(o));
  }
  // The rows come from a function, not a ready list, so that each call of the builder makes new
  // widgets for a new panel.
  static KMenuBuilder panelOf(std::function<QList<QWidget*>()> rows) {
    return [rows](KMenuHost&) -> QWidget* { return new KMenuPanel(rows()); };
  }
  // A first panel of: "plain", "more" (submenu: "inner one", "inner two"),
  // "off" (disabled), "last".
  KMenuBuilder standardMenu() {
    return panelOf([this] {
      return QList<QWidget*>{row("plain", [this] { ++taps; }),
                             opener("more", panelOf([this] {
                                      return QList<QWidget*>{row("inner one", [this] { ++taps; }), row("inner two")};
                                    })),
                             row("off", nullptr), row("last")};
    });
  }
  KMenuHost* open(KMenuBuilder builder, QRectF anchor = QRectF(100, 100, 40, 30), AnchoredMenuOptions o = {}) {
    // The new menu is shown before the old `pending` is destroyed, because the right side of the
    // assignment runs first. Tests that open twice dismiss the first menu themselves.
    pending = std::make_unique<Pending<std::optional<std::any>>>(
        showAnchoredMenuAny(window.get(), anchor, std::move(builder), o));
    return KMenuHost::active();
  }
  // Looks in one panel, so equal labels on different levels do not clash. An unknown label gives
  // null, and most callers use the result unchecked: keep the labels in step with standardMenu().
  static KMenuItem* named(KMenuHost* host, int level, const QString& label) {
    for (KMenuItem* r : host->panel(level)->findChildren<KMenuItem*>())
      if (r->label() == label) return r;
    return nullptr;
  }
  // The event reaches the widget before this returns, so any hover timer is already running when
  // the test next advances the clock.
  static void hover(QWidget* w) {
    QEnterEvent enter(QPointF(2, 2), QPointF(2, 2), QPointF(2, 2));
    QCoreApplication::sendEvent(w, &enter);
  }
  // Sends a press without a release. `repeat` sets the auto-repeat flag that Qt puts on the
  // presses of a held key.
  static void key(QWidget* target, int k, bool repeat = false) {
    QKeyEvent press(QEvent::KeyPress, k, Qt::NoModifier, QString(), repeat);
    QCoreApplication::sendEvent(target, &press);
  }
  // Something must have the focus, since sendEvent needs a receiver. While no row is focused yet,
  // tests send the first key to the host instead.
  static void keyToFocus(int k, bool repeat = false) { key(QApplication::focusWidget(), k, repeat); }
  // Empty when the focus is on anything but a menu row, for example on the host itself just after
  // opening.
  static QString focusedLabel() {
    auto* r = qobject_cast<KMenuItem*>(QApplication::focusWidget());
    return r ? r->label() : QString();
  }

  int taps = 0;
  std::unique_ptr<Pending<std::optional<std::any>>> pending;
};

TEST_F(MenuHostTest, OpeningMakesTheHostActiveAndClosingEndsIt) {
  KMenuHost* host = open(standardMenu());
  ASSERT_NE(host, nullptr);
  EXPECT_EQ(host->levelCount(), 1);
  host->dismiss();
  EXPECT_EQ(KMenuHost::active(), nullptr);
  // The host stops being active at once, but the result may arrive later, hence the wait.
  // Dismissing gives an empty optional, unlike close() with a value.
  ASSERT_TRUE(waitUntil([&] { return pending->done(); }));
  EXPECT_FALSE(pending->get().has_value());
}

TEST_F(MenuHostTest, ASubmenuOpensAfter90MsOfHover) {
  KMenuHost* host = open(standardMenu());
  KMenuItem* more = named(host, 0, "more");
  hover(more);
  // 89 ms is the last moment before the delay ends. One more makes exactly 90, so a shorter or a
  // longer delay fails one of the two checks.
  state.fakeClock.advance(89);
  EXPECT_EQ(host->levelCount(), 1);
  state.fakeClock.advance(1);
  ASSERT_EQ(host->levelCount(), 2);
  EXPECT_TRUE(host->isOpen(0, more));
  // The opener stays highlighted while its submenu is open.
  EXPECT_TRUE(more->highlighted());
  // Hovering the opener again starts no timer.
  hover(more);
  EXPECT_FALSE(host->hoverTimerPending());
}

TEST_F(MenuHostTest, APlainRowClosesTheSubmenuAfter60Ms) {
  KMenuHost* host = open(standardMenu());
  // Opened directly, without hovering, so that the only timer in play is the one started by
  // "plain" below.
  host->openSubmenu(0, named(host, 0, "more"));
  ASSERT_EQ(host->levelCount(), 2);
  hover(named(host, 0, "plain"));
  state.fakeClock.advance(59);
  EXPECT_EQ(host->levelCount(), 2);
  state.fakeClock.advance(1);
  EXPECT_EQ(host->levelCount(), 1);
}

TEST_F(MenuHostTest, ReachingTheSubmenuInTimeKeepsItOpen) {
  KMenuHost* host = open(standardMenu());
  host->openSubmenu(0, named(host, 0, "more"));
  hover(named(host, 0, "last"));
  // 40 of the 60 ms have passed when the pointer reaches the submenu. The next 200 take the total
  // to 240, so two open levels show that the inner row cancelled the close and did not just delay
  // it.
  state.fakeClock.advance(40);
  hover(named(host, 1, "inner one"));
  state.fakeClock.advance(200);
  EXPECT_EQ(host->levelCount(), 2);
}

TEST_F(MenuHostTest, DisabledRowsStartNoTimerAndAreNeverHighlighted) {
  KMenuHost* host = open(standardMenu());
  KMenuItem* off = named(host, 0, "off");
  hover(off);
  EXPECT_FALSE(host->hoverTimerPending());
  EXPECT_FALSE(off->highlighted());
  // Without a focus policy the row cannot be reached by clicking or tabbing either.
  EXPECT_EQ(off->focusPolicy(), Qt::NoFocus);
}

TEST_F(MenuHostTest, ArrowKeysMoveThroughEnabledRowsAndWrap) {
  KMenuHost* host = open(standardMenu());
  // Opening gives the focus to the host and to no row, so the first arrow key has to be sent to
  // the host.
  EXPECT_EQ(QApplication::focusWidget(), host);
  key(host, Qt::Key_Down);
  EXPECT_EQ(focusedLabel(), "plain");
  keyToFocus(Qt::Key_Down);
  EXPECT_EQ(focusedLabel(), "more");
  // "off" is skipped.
  keyToFocus(Qt::Key_Down);
  EXPECT_EQ(focusedLabel(), "last");
  keyToFocus(Qt::Key_Down);
  EXPECT_EQ(focusedLabel(), "plain");
  keyToFocus(Qt::Key_Up);
  EXPECT_EQ(focusedLabel(), "last");
}

TEST_F(MenuHostTest, ArrowUpWithNothingFocusedTakesTheLastRow) {
  KMenuHost* host = open(standardMenu());
  // With no current row, Up starts from the end of the list just as Down starts from its
  // beginning.
  key(host, Qt::Key_Up);
  EXPECT_EQ(focusedLabel(), "last");
}

TEST_F(MenuHostTest, RightOpensAndFocusesTheSubmenuLeftComesBack) {
  KMenuHost* host = open(standardMenu());
  key(host, Qt::Key_Down);
  keyToFocus(Qt::Key_Down);
  ASSERT_EQ(focusedLabel(), "more");
  keyToFocus(Qt::Key_Right);
  ASSERT_EQ(host->levelCount(), 2);
  // Focused after the next frame.
  EXPECT_EQ(focusedLabel(), "more");
  // Runs the awaited frame. Until then the focus is still on the opener, so a key sent earlier
  // would reach "more" and not the submenu.
  state.fakeClock.flush();
  EXPECT_EQ(focusedLabel(), "inner one");
  keyToFocus(Qt::Key_Left);
  EXPECT_EQ(host->levelCount(), 1);
  EXPECT_EQ(focusedLabel(), "more");
}

TEST_F(MenuHostTest, LeftInTheFirstPanelAndRightOnAPlainRowAreConsumed) {
  KMenuHost* host = open(standardMenu());
  key(host, Qt::Key_Down);
  // Sent to the host while "plain" keeps the focus. QWidget's default key handler ignores the
  // event, so a flag that is still accepted means a handler took the key.
  QKeyEvent left(QEvent::KeyPress, Qt::Key_Left, Qt::NoModifier);
  QCoreApplication::sendEvent(host, &left);
  EXPECT_TRUE(left.isAccepted());
  QKeyEvent right(QEvent::KeyPress, Qt::Key_Right, Qt::NoModifier);
  QCoreApplication::sendEvent(host, &right);
  EXPECT_TRUE(right.isAccepted());
  EXPECT_EQ(host->levelCount(), 1);
  EXPECT_EQ(focusedLabel(), "plain");
}

TEST_F(MenuHostTest, EscapeClosesTheWholeMenuFromAnyLevel) {
  KMenuHost* host = open(standardMenu());
  // The last argument asks for the submenu's first row to be focused, which happens in the flushed
  // frame, as with the Right key.
  host->openSubmenu(0, named(host, 0, "more"), true);
  state.fakeClock.flush();
  ASSERT_EQ(focusedLabel(), "inner one");
  keyToFocus(Qt::Key_Escape);
  EXPECT_EQ(KMenuHost::active(), nullptr);
  // The host stops being active before it is deleted, so it can still be asked for its state here.
  EXPECT_TRUE(host->closing());
}

TEST_F(MenuHostTest, EnterActivatesButAHeldKeyDoesNot) {
  KMenuHost* host = open(standardMenu());
  key(host, Qt::Key_Down);
  // An auto-repeated Return must not activate: a user who opens a menu with a held key would
  // otherwise trigger its first row. The fresh Space press then counts once.
  keyToFocus(Qt::Key_Return, true);
  EXPECT_EQ(taps, 0);
  keyToFocus(Qt::Key_Space);
  EXPECT_EQ(taps, 1);
}

TEST_F(MenuHostTest, ACloseOnTapRowClosesTheMenuBeforeItsActionRuns) {
  // A marker that is not null and is never dereferenced. If `seen` ends as null, the action itself
  // must have written it, after the host had stopped being active.
  KMenuHost* seen = reinterpret_cast<KMenuHost*>(1);
  bool ran = false;
  KMenuBuilder b = panelOf([&] {
    KMenuItem::Options o;
    o.closeOnTap = true;
    o.onTap = [&] {
      ran = true;
      seen = KMenuHost::active();
    };
    KMenuItem::Options stay;
    stay.onTap = [this] { ++taps; };
    return QList<QWidget*>{new KMenuItem("closes", o), new KMenuItem("stays", stay)};
  });
  KMenuHost* host = open(b);
  // settle() may delete the host, so the last check goes through a QPointer: gone or closing are
  // both right.
  QPointer<KMenuHost> guard(host);
  named(host, 0, "stays")->activate();
  EXPECT_EQ(taps, 1);
  EXPECT_EQ(KMenuHost::active(), host);
  named(host, 0, "closes")->activate();
  EXPECT_TRUE(ran);
  EXPECT_EQ(seen, nullptr);
  settle();
  EXPECT_TRUE(guard.isNull() || guard->closing());
}

TEST_F(MenuHostTest, ASubmenuNearTheRightEdgeOpensToTheLeft) {
  // The anchor spans x from 1100 to 1160 in a window 1200 wide, which leaves no room for a submenu
  // on the right.
  KMenuHost* host = open(standardMenu(), QRectF(1100, 100, 60, 30), AnchoredMenuOptions{true});
  QWidget* first = host->panel(0);
  ASSERT_NE(first, nullptr);
  host->openSubmenu(0, named(host, 0, "more"));
  QWidget* second = host->panel(1);
  ASSERT_NE(second, nullptr);
  // QRect::right() is the last pixel inside, one less than the edge, hence the 1; the 6 is the
  // gap. With the first panel at x = 940, the submenu's right() must be 933.
  EXPECT_EQ(second->geometry().right() + 1 + 6, first->geometry().left());
  // Its top stands 8 above the opener's top.
  EXPECT_EQ(second->geometry().top(), qRound(windowRectOf(named(host, 0, "more")).top()) - 8);
  // In the open, it stands 6 to the right.
  host->dismiss();
  KMenuHost* left = open(standardMenu(), QRectF(100, 100, 60, 30));
  left->openSubmenu(0, named(left, 0, "more"));
  EXPECT_EQ(left->panel(1)->geometry().left(), left->panel(0)->geometry().right() + 1 + 6);
}

TEST_F(MenuHostTest, PanelsStayInsideTheWindow) {
  // The anchor fills the bottom right corner of the 1200 by 800 window, so the panel has to move
  // both left and up. With the margin of 8 its edges may reach 1192 and 792 at most.
  KMenuHost* host = open(standardMenu(), QRectF(1190, 790, 10, 10));
  const QRect r = host->panel(0)->geometry();
  EXPECT_GE(r.left(), 8);
  EXPECT_GE(r.top(), 8);
  EXPECT_LE(r.right() + 1, 1200 - 8);
  EXPECT_LE(r.bottom() + 1, 800 - 8);
}

TEST_F(MenuHostTest, FocusReturnsToWhereItWasWhenTheMenuCloses) {
  auto* before = new KButton(
      "save", [] {}, window.get());
  before->show();
  // The focus must be on the button before open(), because the widget focused at that moment is
  // the one that gets it back.
  before->setFocus(Qt::TabFocusReason);
  ASSERT_EQ(QApplication::focusWidget(), before);
  KMenuHost* host = open(standardMenu());
  key(host, Qt::Key_Down);
  ASSERT_EQ(focusedLabel(), "plain");
  keyToFocus(Qt::Key_Escape);
  EXPECT_EQ(QApplication::focusWidget(), before);
}

TEST_F(MenuHostTest, AMenuOverADialogTakesTheKeyboardAndGivesItBack) {
  auto dialog = std::make_unique<Pending<bool>>(confirmAction(window.get(), QStringLiteral("deleteChannel")));
  // Whatever the dialog focused by itself when it opened. The menu has to return the focus there
  // and not to the window below.
  QWidget* inDialog = QApplication::focusWidget();
  ASSERT_NE(inDialog, nullptr);
  KMenuHost* host = open(standardMenu());
  key(host, Qt::Key_Down);
  // The dialog does not pull the focus back behind the menu.
  EXPECT_EQ(focusedLabel(), "plain");
  keyToFocus(Qt::Key_Escape);
  EXPECT_EQ(QApplication::focusWidget(), inDialog);
}

TEST_F(MenuHostTest, OpeningAnotherMenuClosesTheActiveOne) {
  KMenuHost* first = open(standardMenu());
  QPointer<KMenuHost> guard(first);
  // Kept in its own variable so that the first menu's `pending` stays alive. The first menu then
  // closes because another one opened, not because its result was dropped.
  auto second = std::make_unique<Pending<std::optional<std::any>>>(
      showAnchoredMenuAny(window.get(), QRectF(300, 300, 10, 10), standardMenu()));
  EXPECT_TRUE(guard.isNull() || guard->closing());
  EXPECT_NE(KMenuHost::active(), first);
  ASSERT_NE(KMenuHost::active(), nullptr);
  KMenuHost::active()->dismiss();
}

TEST_F(MenuHostTest, APanelCanCloseTheMenuWithAValue) {
  KMenuHost* host = open([](KMenuHost& h) -> QWidget* {
    // The row's action can outlive the host, so it holds a QPointer and does nothing once the host
    // is gone.
    QPointer<KMenuHost> menu(&h);
    KMenuItem::Options o;
    o.onTap = [menu] {
      if (menu) menu->close(std::any(42));
    };
    return new KMenuPanel({new KMenuItem("answer", o)});
  });
  named(host, 0, "answer")->activate();
  ASSERT_TRUE(waitUntil([&] { return pending->done(); }));
  ASSERT_TRUE(pending->get().has_value());
  // any_cast throws when the stored type differs, so this checks that an int went through as well
  // as its value.
  EXPECT_EQ(std::any_cast<int>(*pending->get()), 42);
}

TEST_F(MenuHostTest, WithMotionOffTheMenuShowsAndGoesAtOnce) {
  // The setting is global, not per window. It must be on before the menu opens and off again at
  // the end, or later tests would run without motion. The checks between are EXPECTs, so a failed
  // one does not skip the reset.
  KMotion::setUserReduceMotion(true);
  KMenuHost* host = open(standardMenu());
  QPointer<KMenuHost> guard(host);
  EXPECT_FALSE(host->graphicsEffect()->isEnabled());
  host->dismiss();
  EXPECT_TRUE(host->isHidden());
  settle();
  EXPECT_TRUE(guard.isNull());
  KMotion::setUserReduceMotion(false);
}

TEST_F(MenuHostTest, APressOutsideThePanelsCloses) {
  KMenuHost* host = open(standardMenu());
  EXPECT_TRUE(host->contains(host->panel(0)->geometry().topLeft()));
  // The right edge itself is outside. A panel at x = 100 and 220 wide contains 100 to 319, and
  // right() + 1 is 320.
  EXPECT_FALSE(host->contains(QPointF(host->panel(0)->geometry().right() + 1, host->panel(0)->geometry().top())));
  // Far from the panel, which opened near (100, 100), but still on the host, which receives the
  // click.
  QTest::mouseClick(host, Qt::LeftButton, Qt::NoModifier, QPoint(1000, 700));
  EXPECT_EQ(KMenuHost::active(), nullptr);
}

}  // namespace
}  // namespace kivora::test
