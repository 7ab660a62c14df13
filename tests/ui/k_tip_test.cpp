// The desktop tooltip on the fake clock: its delay, what cancels it, its
// side, and the toolkit's tooltip below the desktop width.
#include <QHelpEvent>
#include <QTest>
#include <gtest/gtest.h>

#include "data/pending.h"
#include "support/fixtures/widget_fixture.h"
#include "ui/kit/k_icon.h"
#include "ui/kit/k_menu_host.h"
#include "ui/kit/k_menu_panel.h"
#include "ui/kit/k_tip.h"

namespace kivora::test {
namespace {

// Each test puts a bare child widget in the fixture's window, sends it enter and leave events by
// hand and moves the fake clock itself, so the delay is checked to the millisecond without real
// waiting.
class KTipTest : public KitTest {
 protected:
  QWidget* control(QPoint at, QSize size = QSize(40, 40)) {
    auto* w = new QWidget(window.get());
    w->setGeometry(QRect(at, size));
    w->show();
    return w;
  }
  // sendEvent delivers at once and bypasses the real pointer, so the tip has already reacted when
  // this returns.
  static void enter(QWidget* w) {
    QEnterEvent e(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
    QCoreApplication::sendEvent(w, &e);
  }
  static void leave(QWidget* w) {
    QEvent e(QEvent::Leave);
    QCoreApplication::sendEvent(w, &e);
  }
};

TEST_F(KTipTest, ShowsAfter350MsOfRest) {
  QWidget* c = control(QPoint(100, 200));
  KTip* tip = KTip::attach(c, QStringLiteral("Settings"));
  enter(c);
  // 349 and then 1 make exactly 350: a delay one millisecond shorter fails the first check, one
  // millisecond longer the second.
  state.fakeClock.advance(349);
  EXPECT_FALSE(tip->shown());
  state.fakeClock.advance(1);
  ASSERT_TRUE(tip->shown());
  // The bubble never takes the pointer.
  EXPECT_TRUE(tip->bubble()->testAttribute(Qt::WA_TransparentForMouseEvents));
  leave(c);
  EXPECT_FALSE(tip->shown());
}

TEST_F(KTipTest, LeavingOrPressingCancelsIt) {
  QWidget* c = control(QPoint(100, 200));
  KTip* tip = KTip::attach(c, QStringLiteral("Settings"));
  enter(c);
  state.fakeClock.advance(200);
  leave(c);
  // 200 + 1000 is well past 350, so a wait that outlived the leave would show the tip here.
  state.fakeClock.advance(1000);
  EXPECT_FALSE(tip->shown());
  enter(c);
  state.fakeClock.advance(350);
  ASSERT_TRUE(tip->shown());
  QTest::mousePress(c, Qt::LeftButton);
  EXPECT_FALSE(tip->shown());
  QTest::mouseRelease(c, Qt::LeftButton);
  // The pointer has not left since the press, so this wait shows that the release alone does not
  // start the delay again.
  state.fakeClock.advance(1000);
  EXPECT_FALSE(tip->shown());
}

TEST_F(KTipTest, NoTipWhileAMenuIsOpen) {
  QWidget* c = control(QPoint(100, 200));
  KTip* tip = KTip::attach(c, QStringLiteral("Settings"));
  Pending<std::optional<std::any>> menu(showAnchoredMenuAny(window.get(), QRectF(600, 100, 10, 10),
                                                            [](KMenuHost&) -> QWidget* { return new KMenuPanel({}); }));
  ASSERT_NE(KMenuHost::active(), nullptr);
  enter(c);
  state.fakeClock.advance(350);
  EXPECT_FALSE(tip->shown());
  KMenuHost::active()->dismiss();
  // Leaving and entering again gives the tip a full 350 ms of rest that begins after the menu was
  // dismissed.
  leave(c);
  enter(c);
  state.fakeClock.advance(350);
  EXPECT_TRUE(tip->shown());
}

TEST_F(KTipTest, ItsSideFollowsTheControlsDistanceFromTheTop) {
  QWidget* high = control(QPoint(100, 40));
  QWidget* low = control(QPoint(300, 56));
  KTip* below = KTip::attach(high, QStringLiteral("Below"));
  KTip* above = KTip::attach(low, QStringLiteral("Above"));
  EXPECT_EQ(below->side(), KTipSide::down);
  EXPECT_EQ(above->side(), KTipSide::up);
  enter(high);
  enter(low);
  state.fakeClock.advance(350);
  ASSERT_TRUE(below->shown() && above->shown());
  // Top 40, height 40 and a gap of 4 put the bubble's top at 84.
  EXPECT_EQ(below->bubble()->geometry().top(), 40 + 40 + 4);
  // QRect::bottom() is top + height - 1, so the 1 is added back to get the true lower edge, here
  // 52.
  EXPECT_EQ(above->bubble()->geometry().bottom() + 1, 56 - 4);
}

TEST_F(KTipTest, ARightTipAtTheWindowsEdgeStaysInside) {
  // The control ends at 1190, which leaves 10 pixels beside it in a window 1200 wide: the bubble
  // has to move back to end at 1196.
  QWidget* c = control(QPoint(1150, 300));
  KTip* tip = KTip::attach(c, QStringLiteral("A tip beside the edge"), KTipSide::right);
  enter(c);
  state.fakeClock.advance(350);
  ASSERT_TRUE(tip->shown());
  EXPECT_EQ(tip->bubble()->geometry().right() + 1, 1200 - 4);
}

TEST_F(KTipTest, ALongMessageWrapsWithin320) {
  QWidget* c = control(QPoint(400, 300));
  // 300 characters cannot fit one line of 320 pixels, so the height check below shows that the
  // text wrapped and was not just cut.
  KTip* tip = KTip::attach(c, QString(QStringLiteral("word ")).repeated(60));
  enter(c);
  state.fakeClock.advance(350);
  ASSERT_TRUE(tip->shown());
  EXPECT_LE(tip->bubble()->width(), 320);
  EXPECT_GT(tip->bubble()->height(), 60);
}

TEST_F(KTipTest, AnEmptyMessageAddsNothing) {
  QWidget* c = control(QPoint(100, 200));
  KTip* tip = KTip::attach(c, QString());
  enter(c);
  EXPECT_FALSE(tip->waiting());
  state.fakeClock.advance(1000);
  EXPECT_FALSE(tip->shown());
}

TEST_F(KTipTest, BelowTheDesktopWidthTheToolkitTooltipShows) {
  QWidget* c = control(QPoint(100, 200));
  adaptiveTip(c, QStringLiteral("Home"));
  EXPECT_EQ(c->toolTip(), QStringLiteral("Home"));
  window->resize(899, 800);
  enter(c);
  EXPECT_FALSE(KTip::of(c)->waiting());
  state.fakeClock.advance(1000);
  EXPECT_FALSE(KTip::of(c)->shown());
  // The toolkit's own tooltip event passes below 900 and is held at 900.
  QHelpEvent help(QEvent::ToolTip, QPoint(5, 5), c->mapToGlobal(QPoint(5, 5)));
  // The filter's return value is the answer: false lets the event go on to the widget, true stops
  // it there.
  EXPECT_FALSE(KTip::of(c)->eventFilter(c, &help));
  window->resize(900, 800);
  EXPECT_TRUE(KTip::of(c)->eventFilter(c, &help));
  enter(c);
  state.fakeClock.advance(350);
  ASSERT_TRUE(KTip::of(c)->shown());
  EXPECT_EQ(KTip::of(c)->side(), KTipSide::right);
}

TEST_F(KTipTest, AnIconButtonCarriesTheTranslatedTip) {
  auto* icon = new KIcon(
      lineIcon(KLineGlyph::settings), QStringLiteral("settings"), [] {}, window.get());
  icon->show();
  ASSERT_NE(KTip::of(icon), nullptr);
  EXPECT_EQ(KTip::of(icon)->message(), QStringLiteral("[settings]"));
  // The text arrives after the button was built, so only retranslate() can replace the bracketed
  // key.
  state.texts.insert(QStringLiteral("settings"), QStringLiteral("Settings"));
  icon->retranslate();
  EXPECT_EQ(KTip::of(icon)->message(), QStringLiteral("Settings"));
}

}  // namespace
}  // namespace kivora::test
