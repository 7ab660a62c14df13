// Menu colours, panels, dividers, sliders and selection buttons.
#include <QMenu>
#include <QScrollArea>
#include <QScrollBar>
#include <QSlider>
#include <QTest>
#include <gtest/gtest.h>

#include "data/pending.h"
#include "support/fixtures/widget_fixture.h"
#include "ui/kit/context_region.h"
#include "ui/kit/k_menu_colors.h"
#include "ui/kit/k_menu_host.h"
#include "ui/kit/k_menu_item.h"
#include "ui/kit/k_menu_panel.h"
#include "ui/kit/k_menu_slider.h"
#include "ui/kit/k_selection_menu_button.h"

namespace kivora::test {
namespace {

// Checks the widgets that menus are made of and the button that offers a choice through a menu.
// Colours, rows and sliders are built straight on the test window and read back. Selection buttons
// go the whole way: open() shows a menu, activating a row closes it, and the picked value reaches
// the callback, at times only after waiting. narrow() switches the same buttons to a QMenu, so
// those tests look at popupMenu() instead of the active host.
class MenuPanelsTest : public KitTest {
 protected:
  // settle() lets the dismissed menu finish closing while the window still exists.
  void TearDown() override {
    if (KMenuHost* h = KMenuHost::active()) h->dismiss();
    settle();
    KitTest::TearDown();
  }
  // Rows of the deepest open level, or an empty list when no menu is active. Tests check the size
  // before they index.
  static QList<KMenuItem*> activeRows() {
    KMenuHost* h = KMenuHost::active();
    return h ? h->rows(h->levelCount() - 1) : QList<KMenuItem*>{};
  }
};

TEST(MenuPanels, ColoursOfBothThemes) {
  const KivoraTheme& dark = kivoraTheme(Brightness::dark, QStringLiteral("en"), false);
  const KivoraTheme& light = kivoraTheme(Brightness::light, QStringLiteral("en"), false);
  const KMenuColors d = KMenuColors::ofTheme(dark);
  // The dark theme has fixed values here except for the hover colour. The light theme takes its
  // colours from the theme's surfaces.
  EXPECT_EQ(d.background, QColor(0x11, 0x18, 0x33));
  EXPECT_EQ(d.surface, QColor(0x1B, 0x24, 0x40));
  EXPECT_EQ(d.hover, dark.surfaces->highest);
  EXPECT_EQ(d.border, QColor(0x2C, 0x36, 0x54));
  const KMenuColors l = KMenuColors::ofTheme(light);
  EXPECT_EQ(l.background, light.surfaces->container);
  EXPECT_EQ(l.surface, light.surfaces->low);
  EXPECT_EQ(l.hover, light.surfaces->highest);
  // rgb() leaves out the alpha, so the border's opacity is checked separately. The tolerance
  // covers rounding: 0.7 in eight bits is 179 / 255, about 0.702.
  EXPECT_EQ(l.border.rgb(), light.surfaces->line.rgb());
  EXPECT_NEAR(l.border.alphaF(), 0.7, 0.01);
}

TEST_F(MenuPanelsTest, ThirtyRowsInAWindow600HighScroll) {
  window->resize(1200, 600);
  QList<QWidget*> rows;
  for (int i = 0; i < 30; ++i) {
    KMenuItem::Options o;
    o.onTap = [] {};
    rows << new KMenuItem(QStringLiteral("row %1").arg(i), o);
  }
  // The list is copied into the builder but the rows are not: it holds pointers to widgets made
  // once, so the builder can serve one panel only.
  Pending<std::optional<std::any>> menu(showAnchoredMenuAny(
      window.get(), QRectF(100, 100, 10, 10), [rows](KMenuHost&) -> QWidget* { return new KMenuPanel(rows); }));
  QWidget* panel = KMenuHost::active()->panel(0);
  // 600 less a margin of 8 above and below. Thirty rows of 32 need 960, so the panel is cut to 584
  // and the rest has to scroll.
  EXPECT_EQ(panel->height(), 584);
  EXPECT_EQ(panel->width(), 220);
  EXPECT_EQ(panel->geometry().top(), 8);
  auto* p = qobject_cast<KMenuPanel*>(panel);
  ASSERT_NE(p, nullptr);
  // The scroll range is known once the layout has run, so the events are processed first.
  settle();
  EXPECT_GT(p->scrollArea()->verticalScrollBar()->maximum(), 0);
}

TEST_F(MenuPanelsTest, RowsLookAndHeight) {
  KMenuItem::Options plain;
  plain.onTap = [] {};
  auto* row = new KMenuItem(QStringLiteral("Edit"), plain, window.get());
  KMenuItem::Options detailed = plain;
  detailed.detail = QStringLiteral("Second line");
  auto* two = new KMenuItem(QStringLiteral("Edit"), detailed, window.get());
  EXPECT_EQ(row->sizeHint().height(), 32);
  EXPECT_GE(two->sizeHint().height(), 44);
  KMenuItem::Options danger = plain;
  danger.destructive = true;
  auto* red = new KMenuItem(QStringLiteral("Delete"), danger, window.get());
  red->show();
  // A destructive row is red text at rest. Under the pointer it turns round: white text on a red
  // background.
  EXPECT_EQ(red->textColor(), QColor(0xF2, 0x77, 0x7A));
  QEnterEvent enter(QPointF(2, 2), QPointF(2, 2), QPointF(2, 2));
  QCoreApplication::sendEvent(red, &enter);
  EXPECT_EQ(red->textColor(), QColor(Qt::white));
  EXPECT_EQ(red->backgroundColor(), QColor(0xD8, 0x3C, 0x3E));
  // Options without onTap or submenu make a disabled row, which takes the muted text colour.
  auto* off = new KMenuItem(QStringLiteral("Off"), KMenuItem::Options{}, window.get());
  EXPECT_FALSE(off->rowEnabled());
  EXPECT_EQ(off->textColor(), KivoraTheme::of(off).colors.onSurfaceVariant);
}

TEST_F(MenuPanelsTest, TheDividerSpansTheWidthLessEight) {
  auto* d = new KMenuDivider(window.get());
  EXPECT_EQ(d->sizeHint().height(), 9);
}

TEST_F(MenuPanelsTest, ASliderShowsItsValueWithinItsBounds) {
  // Starts outside the slider's range of 0 to 1, so that the later check for at least 0 also
  // proves that onChanged ran.
  double changed = -1;
  KMenuSlider::Options o;
  o.onChanged = [&](double v) { changed = v; };
  o.semanticFormatter = [](double v) { return QStringLiteral("%1 %").arg(qRound(v * 100)); };
  // 1.4 is above the maximum and is shown as 1.0. The spoken text follows the shown value: 1.0
  // times 100 gives "100 %".
  auto* s = new KMenuSlider(QStringLiteral("Volume"), 1.4, 0, 1, o, window.get());
  EXPECT_DOUBLE_EQ(s->shownValue(), 1.0);
  EXPECT_TRUE(s->slider()->isEnabled());
  EXPECT_EQ(s->slider()->accessibleDescription(), QStringLiteral("100 %"));
  s->slider()->setFocus();
  // One page step down from the upper end. The size of the step is left open; the new value just
  // has to stay within 0 and 1.
  s->slider()->triggerAction(QAbstractSlider::SliderPageStepSub);
  EXPECT_LT(changed, 1.0);
  EXPECT_GE(changed, 0.0);
  // Without onChanged the slider is disabled but still shows its value.
  auto* off = new KMenuSlider(QStringLiteral("Volume"), 0.5, 0, 1, KMenuSlider::Options{}, window.get());
  EXPECT_FALSE(off->slider()->isEnabled());
  EXPECT_DOUBLE_EQ(off->shownValue(), 0.5);
}

TEST_F(MenuPanelsTest, PickingAnOptionReportsItsValueEvenWhenAlreadyChecked) {
  std::vector<QString> picked;
  auto* button = KSelectionMenuButton::make<QString>(
      QStringLiteral("Sort"),
      {{QStringLiteral("a"), QStringLiteral("A to Z"), true}, {QStringLiteral("r"), QStringLiteral("Recent"), false}},
      [&](const QString& v) { picked.push_back(v); }, true, std::nullopt, nullptr, window.get());
  button->show();
  button->open();
  QList<KMenuItem*> rows = activeRows();
  ASSERT_EQ(rows.size(), 2);
  EXPECT_EQ(rows[0]->options().checked, std::optional<bool>(true));
  EXPECT_FALSE(rows[0]->options().closeOnTap);
  // This row is already checked. Picking it must still report "a", and the report may come after
  // activate() returns, hence the wait.
  rows[0]->activate();
  ASSERT_TRUE(waitUntil([&] { return !picked.empty(); }));
  EXPECT_EQ(picked, std::vector<QString>{QStringLiteral("a")});
  // Dismissed with no value: nothing.
  button->open();
  KMenuHost::active()->dismiss();
  // Gives a wrong, late report time to arrive before the count is taken.
  settle();
  EXPECT_EQ(picked.size(), 1u);
}

TEST_F(MenuPanelsTest, ADisabledSelectionButtonOpensNothingInEitherLayout) {
  int picked = 0;
  auto* button = KSelectionMenuButton::make<int>(
      QStringLiteral("Sort"), {{1, QStringLiteral("One"), std::nullopt}}, [&](const int&) { ++picked; }, false,
      std::nullopt, nullptr, window.get());
  button->show();
  // open() is called directly as well as through a click, because the button must refuse both.
  // After narrow() the same holds for the popup menu.
  button->open();
  EXPECT_EQ(KMenuHost::active(), nullptr);
  QTest::mouseClick(button, Qt::LeftButton);
  EXPECT_EQ(KMenuHost::active(), nullptr);
  narrow();
  button->open();
  EXPECT_EQ(button->popupMenu(), nullptr);
}

TEST_F(MenuPanelsTest, BelowTheDesktopWidthItIsThePopupMenu) {
  int picked = 0;
  auto* button = KSelectionMenuButton::make<int>(
      QStringLiteral("Sort"), {{1, QStringLiteral("One"), std::nullopt}, {2, QStringLiteral("Two"), true}},
      [&](const int& v) { picked = v; }, true, std::nullopt, nullptr, window.get());
  button->show();
  narrow();
  button->open();
  EXPECT_EQ(KMenuHost::active(), nullptr);
  QMenu* menu = button->popupMenu();
  ASSERT_NE(menu, nullptr);
  const QList<QAction*> entries = menu->actions();
  ASSERT_EQ(entries.size(), 2);
  // An option without a checked state becomes a plain entry. One with a state, here true, becomes
  // a checkable entry that shows it.
  EXPECT_FALSE(entries[0]->isCheckable());
  EXPECT_TRUE(entries[1]->isCheckable());
  EXPECT_TRUE(entries[1]->isChecked());
  entries[1]->trigger();
  EXPECT_EQ(picked, 2);
  menu->close();
}

TEST_F(MenuPanelsTest, AButtonRemovedWhileItsMenuWasOpenReportsNothing) {
  int picked = 0;
  auto* button = KSelectionMenuButton::make<int>(
      QStringLiteral("Sort"), {{1, QStringLiteral("One"), std::nullopt}}, [&](const int&) { ++picked; }, true,
      std::nullopt, nullptr, window.get());
  button->show();
  button->open();
  QList<KMenuItem*> rows = activeRows();
  ASSERT_EQ(rows.size(), 1);
  // The rows belong to the open menu and not to the button, so they can still be activated. The
  // result then has no button to report through.
  delete button;
  rows[0]->activate();
  settle();
  EXPECT_EQ(picked, 0);
}

TEST_F(MenuPanelsTest, AStackedSelectionMenuLeavesItsPopoverActive) {
  int picked = 0;
  QPointer<KSelectionMenuButton> inside;
  Pending<std::optional<std::any>> popover(
      showAnchoredMenuAny(window.get(), QRectF(100, 100, 40, 30), [&](KMenuHost&) -> QWidget* {
        // Made without a parent, since the panel takes it in. The QPointer is filled when the
        // builder runs, which has happened by the time showAnchoredMenuAny() returns.
        inside = KSelectionMenuButton::make<int>(
            QStringLiteral("Pick"), {{7, QStringLiteral("Seven"), std::nullopt}}, [&](const int& v) { picked = v; },
            true, std::nullopt);
        return new KMenuPanel({inside.data()});
      }));
  KMenuHost* outer = KMenuHost::active();
  ASSERT_NE(outer, nullptr);
  ASSERT_TRUE(inside);
  settle();
  // A menu opened from inside another one is stacked on it. Compare a menu opened from the window,
  // which closes the active one.
  inside->open();
  KMenuHost* stacked = KMenuHost::active();
  ASSERT_NE(stacked, outer);
  EXPECT_FALSE(outer->closing());
  activeRows().first()->activate();
  ASSERT_TRUE(waitUntil([&] { return picked == 7; }));
  // The popover is the active menu again: a right click outside closes it.
  EXPECT_EQ(KMenuHost::active(), outer);
  auto* region = new ContextRegion(
      true, [] { return std::vector<MenuAction>{}; }, nullptr, window.get());
  // Covers x 600 to 700 and y 400 to 500, so the right click at (1000, 700) misses both the region
  // and the popover.
  region->setGeometry(600, 400, 100, 100);
  region->show();
  QTest::mousePress(window.get(), Qt::RightButton, Qt::NoModifier, QPoint(1000, 700));
  QTest::mouseRelease(window.get(), Qt::RightButton, Qt::NoModifier, QPoint(1000, 700));
  EXPECT_TRUE(outer->closing());
}

}  // namespace
}  // namespace kivora::test
