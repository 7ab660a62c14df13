// The desktop section kit on real widgets: the card grid's widths and rows,
// the heading's spacing, the choice menu's value or none, and the hover
// card's colours and lift by pointer, press, keyboard focus and motion.
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QLayout>
#include <QTest>
#include <gtest/gtest.h>

#include "model/async/detach.h"
#include "support/await.h"
#include "support/fixtures/widget_fixture.h"
#include "ui/design/k_motion.h"
#include "ui/design/kivora_surfaces.h"
#include "ui/kit/k_menu_host.h"
#include "ui/kit/k_menu_item.h"
#include "ui/layout/desktop_sections.h"

namespace kivora::test {
namespace {

// Shared ground for the grid, heading, choice, hover card and tab tests. Animations here are
// driven by the fake clock in state, so a colour or lift reaches its end only after runMotion,
// while a plain settle leaves the clock where it is.
class DesktopSections : public KitTest {
 protected:
  // Only the height is fixed, so the width a test reads back is the one the grid gave. The default
  // of 40 is the row height in the grid sums below.
  QWidget* fixedCard(int height = 40) {
    auto* w = new QWidget;
    w->setFixedHeight(height);
    return w;
  }
  // The builder writes the active flag it was given into the label's text, which lets a test tell
  // which state the content was built for. The content is as large as the card, so it rests at y 0
  // and a lift shows as a negative y.
  DesktopHoverCard* hoverCard(std::function<void()> onTap = nullptr) {
    auto* card = new DesktopHoverCard(
        [this](QWidget* parent, bool active) -> QWidget* {
          ++builds;
          auto* label = new QLabel(active ? QStringLiteral("active") : QStringLiteral("rest"), parent);
          label->setObjectName(QStringLiteral("hover-content"));
          label->setFixedSize(200, 100);
          return label;
        },
        std::move(onTap), 12, window.get());
    card->setGeometry(100, 100, 200, 100);
    card->show();
    // The keyboard focus rests elsewhere, as on a page with other controls.
    auto* elsewhere = new QLineEdit(window.get());
    elsewhere->setGeometry(0, 0, 50, 20);
    elsewhere->show();
    // Focus lifts a card just as hovering does, so a card holding it could not show the resting
    // colour and lift that the tests start from.
    elsewhere->setFocus();
    settle();
    return card;
  }
  // The event goes straight to the widget, so the real pointer's position plays no part. sendEvent
  // returns after delivery: the hovered state has changed by then, but its animation still needs
  // runMotion.
  void hover(QWidget* w, bool in) {
    if (in) {
      QEnterEvent enter(QPointF(10, 10), QPointF(10, 10), QPointF(10, 10));
      QCoreApplication::sendEvent(w, &enter);
    } else {
      QEvent leave(QEvent::Leave);
      QCoreApplication::sendEvent(w, &leave);
    }
  }
  // Twenty steps of 16 make 320 ms, well past the 120 ms colour change, so values read afterwards
  // are final.
  void runMotion() {
    for (int i = 0; i < 20; ++i) state.fakeClock.advance(16);
    settle();
  }
  int builds = 0;
};

// The choice's answer, kept where the test reads it.
QCoro::Task<void> askChoice(QWidget* anchor, QList<DesktopChoice> choices,
                            std::optional<std::optional<QString>>* result) {
  // The outer optional tells whether the menu has answered, the inner one whether a value was
  // chosen. A dismissed menu therefore leaves a filled outer optional around an empty inner one.
  // The result is written after the wait, so the caller's variable must outlive this coroutine.
  QCoro::Task<std::optional<QString>> asking = desktopChoice(anchor, std::move(choices));
  *result = co_await std::move(asking);
}

struct GridCase {
  const char* name;
  int width;
  int columns;
  int children;
  // The width less 16 for each gap between columns, divided by the columns: 1000 in 3 columns is
  // (1000 - 32) / 3 = 322.67. The number of children does not count, so two cards in five columns
  // of 900 are still 167.2 wide.
  double cardWidth;
  QList<int> rows;  // cards per row
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// GridCase; failures then print the case's name instead of its bytes.
void PrintTo(const GridCase& c, std::ostream* os) { *os << c.name; }

class DesktopSectionsGrid : public DesktopSections, public testing::WithParamInterface<GridCase> {};

TEST_P(DesktopSectionsGrid, GivesEqualWidthsAndWrapsIntoRows) {
  const GridCase& c = GetParam();
  EXPECT_NEAR(desktopGridCardWidth(c.width, c.columns), c.cardWidth, 0.01);
  QList<QWidget*> cards;
  for (int i = 0; i < c.children; ++i) cards << fixedCard();
  DesktopGrid* grid = desktopGrid(cards, c.columns);
  // setParent hides a widget, so show has to come after it. The window owns the grid from here on.
  grid->setParent(window.get());
  grid->setGeometry(0, 0, c.width, grid->heightForWidth(c.width));
  grid->show();
  settle();
  QList<int> rows;
  // No card sits at -1, so the first one always opens a row. After that each change of y opens
  // another: seven cards in three columns lie at y 0, 56 and 112 and count as 3, 3 and 1.
  int lastY = -1;
  for (QWidget* card : grid->cards()) {
    // Widgets have whole pixel widths, so a share such as 322.67 can only be met to within a
    // pixel.
    EXPECT_NEAR(card->width(), c.cardWidth, 1.0);
    if (card->y() != lastY) {
      rows << 0;
      lastY = card->y();
    }
    ++rows.last();
  }
  EXPECT_EQ(rows, c.rows);
  // An empty grid has no first card to ask, and the height sum would come to -16 for no rows.
  // Three rows of 40 with two gaps of 16 give 152.
  if (c.children > 0) {
    EXPECT_EQ(grid->cards().first()->x(), 0) << "rows start at the start";
    EXPECT_EQ(grid->heightForWidth(c.width), int(c.rows.size()) * 40 + (int(c.rows.size()) - 1) * 16);
  }
  // With a single column the second card lies under the first, so there is no horizontal gap to
  // measure.
  if (c.children > 1 && c.columns > 1) {
    const QWidget* a = grid->cards().at(0);
    const QWidget* b = grid->cards().at(1);
    EXPECT_NEAR(b->x() - (a->x() + a->width()), 16, 1) << "16 apart";
  }
  // The card at index columns is the first of the second row.
  if (c.children > c.columns) {
    EXPECT_EQ(grid->cards().at(c.columns)->y(), 40 + 16) << "rows 16 apart";
  }
}

INSTANTIATE_TEST_SUITE_P(Kit, DesktopSectionsGrid,
                         testing::Values(GridCase{"three_in_a_thousand", 1000, 3, 7, (1000 - 32) / 3.0, {3, 3, 1}},
                                         GridCase{"exactly_two_rows", 1000, 4, 8, (1000 - 48) / 4.0, {4, 4}},
                                         GridCase{"one_column", 500, 1, 3, 500, {1, 1, 1}},
                                         GridCase{"fewer_than_a_row", 900, 5, 2, (900 - 64) / 5.0, {2}},
                                         GridCase{"empty", 800, 3, 0, (800 - 32) / 3.0, {}}),
                         [](const auto& info) { return std::string(info.param.name); });

// Two columns share 416 - 16 as 200 each and 816 - 16 as 400 each, which puts the second card at
// 400 + 16 = 416. The height stays at 200, so the width alone causes the new layout.
TEST_F(DesktopSections, TheGridLaysOutAgainWhenItsWidthChanges) {
  QList<QWidget*> cards;
  for (int i = 0; i < 4; ++i) cards << fixedCard();
  DesktopGrid* grid = desktopGrid(cards, 2);
  grid->setParent(window.get());
  grid->setGeometry(0, 0, 416, 200);
  grid->show();
  settle();
  EXPECT_EQ(grid->cards().first()->width(), 200);
  grid->resize(816, 200);
  settle();
  EXPECT_EQ(grid->cards().first()->width(), 400);
  EXPECT_EQ(grid->cards().at(1)->x(), 416);
}

TEST_F(DesktopSections, AHeadingKeepsItsSpacingWithAndWithoutAnAction) {
  for (bool withAction : {false, true}) {
    QWidget* action = withAction ? new QLabel(QStringLiteral("all")) : nullptr;
    QWidget* heading = desktopHeading(window.get(), QStringLiteral("storeTitle"), action);
    const QMargins m = heading->layout()->contentsMargins();
    EXPECT_EQ(m.top(), 28);
    EXPECT_EQ(m.bottom(), 16);
    auto* title = heading->findChild<QLabel*>(QStringLiteral("desktop-heading-title"));
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(title->text(), state.t(QStringLiteral("storeTitle")));
    EXPECT_EQ(title->font().weight(), 700);
    EXPECT_EQ(heading->layout()->count(), withAction ? 2 : 1);
    // Both passes use the same window, so the heading is removed before the next one is made.
    delete heading;
  }
}

TEST_F(DesktopSections, AChoiceGivesTheValueOrNothing) {
  auto* anchor = new QWidget(window.get());
  anchor->setGeometry(40, 40, 100, 30);
  anchor->show();
  settle();
  const QList<DesktopChoice> choices{{QStringLiteral("all"), QStringLiteral("allMissions")},
                                     {QStringLiteral("completed"), QStringLiteral("completedMissions")}};
  std::optional<std::optional<QString>> result;
  // The test body is no coroutine: it starts the question detached, plays the user's part and then
  // polls for the answer.
  detach(askChoice(anchor, choices, &result), "choice");
  settle();
  KMenuHost* host = KMenuHost::active();
  ASSERT_NE(host, nullptr);
  EXPECT_EQ(host->panel(0)->width(), 220);
  QList<KMenuItem*> rows = host->rows(0);
  ASSERT_EQ(rows.size(), 2);
  EXPECT_EQ(rows[1]->label(), state.t(QStringLiteral("completedMissions")));
  EXPECT_FALSE(rows[1]->options().checked.has_value());
  EXPECT_GE(host->panel(0)->geometry().top(), anchor->geometry().bottom()) << "below the anchor";
  QTest::mouseClick(rows[1], Qt::LeftButton);
  ASSERT_TRUE(waitUntil([&] { return result.has_value(); }, 3000));
  EXPECT_EQ(*result, std::optional<QString>(QStringLiteral("completed"))) << "the value, not the label key";

  // Without the reset the next wait would end at once on the first answer.
  result.reset();
  detach(askChoice(anchor, choices, &result), "choice");
  settle();
  // The second question opens its own menu, so the host is fetched anew rather than kept from the
  // first.
  host = KMenuHost::active();
  ASSERT_NE(host, nullptr);
  host->dismiss();
  ASSERT_TRUE(waitUntil([&] { return result.has_value(); }, 3000));
  EXPECT_EQ(*result, std::nullopt) << "dismissed: none";
}

TEST_F(DesktopSections, AHoverCardBrightensAndLiftsWhileHovered) {
  DesktopHoverCard* card = hoverCard();
  const KivoraSurfaces surfaces = KivoraSurfaces::of(card);
  EXPECT_EQ(card->fill(), surfaces.container);
  EXPECT_EQ(card->lift(), 0);
  hover(card, true);
  EXPECT_TRUE(card->active());
  runMotion();
  EXPECT_EQ(card->fill(), surfaces.highest);
  EXPECT_EQ(card->lift(), 2);
  // Qt's y grows downwards, so a lift of 2 moves the content to -2.
  EXPECT_EQ(card->content()->y(), -2);
  EXPECT_EQ(qobject_cast<QLabel*>(card->content())->text(), QStringLiteral("active")) << "built for the active flag";
  hover(card, false);
  runMotion();
  EXPECT_EQ(card->fill(), surfaces.container);
  EXPECT_EQ(card->lift(), 0);
  EXPECT_EQ(card->content()->y(), 0);
}

TEST_F(DesktopSections, APressedHoverCardDarkensRestsAndLeavingReturnsIt) {
  int taps = 0;
  DesktopHoverCard* card = hoverCard([&] { ++taps; });
  const KivoraSurfaces surfaces = KivoraSurfaces::of(card);
  // The pointer's events as the card receives them; the pointer leaves
  // while the button is down and is let go outside.
  auto mouse = [card](QEvent::Type type, QPoint at) {
    // The buttons argument is the state after the event, so a release reports none held while a
    // press reports the left one.
    QMouseEvent e(type, QPointF(at), card->mapToGlobal(QPointF(at)), Qt::LeftButton,
                  type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(card, &e);
  };
  hover(card, true);
  mouse(QEvent::MouseButtonPress, QPoint(20, 20));
  runMotion();
  EXPECT_TRUE(card->pressed());
  const QColor pressed = card->fill();
  // The pressed colour is the resting colour with each channel at 0.84, even though the pointer is
  // still over the card: pressing wins over hovering for both colour and lift.
  EXPECT_NEAR(pressed.redF(), surfaces.container.redF() * 0.84, 0.01);
  EXPECT_NEAR(pressed.greenF(), surfaces.container.greenF() * 0.84, 0.01);
  EXPECT_NEAR(pressed.blueF(), surfaces.container.blueF() * 0.84, 0.01);
  EXPECT_EQ(card->lift(), 0) << "a pressed card does not lift";
  // Leaving ends the press as well as the hover, before the button is let go.
  hover(card, false);
  runMotion();
  EXPECT_FALSE(card->pressed());
  EXPECT_FALSE(card->hovered());
  EXPECT_EQ(card->fill(), surfaces.container);
  EXPECT_EQ(card->lift(), 0);
  mouse(QEvent::MouseButtonRelease, QPoint(-40, -40));
  EXPECT_EQ(taps, 0) << "let go outside: no tap";
  // A full press and release inside the card shows that the abandoned press did not stop later
  // taps; the count of 1 comes from this one alone.
  hover(card, true);
  mouse(QEvent::MouseButtonPress, QPoint(20, 20));
  mouse(QEvent::MouseButtonRelease, QPoint(20, 20));
  EXPECT_EQ(taps, 1);
  EXPECT_FALSE(card->pressed());
}

TEST_F(DesktopSections, AHoverCardFocusedByKeyboardLiftsLikeAHoveredOne) {
  DesktopHoverCard* card = hoverCard();
  card->setFocus(Qt::TabFocusReason);
  settle();
  ASSERT_TRUE(card->hasFocus());
  runMotion();
  EXPECT_TRUE(card->focused());
  EXPECT_EQ(card->fill(), KivoraSurfaces::of(card).highest);
  EXPECT_EQ(card->lift(), 2);
}

TEST_F(DesktopSections, WithoutMotionAHoverCardNeverLiftsAndChangesAtOnce) {
  KMotion::setUserReduceMotion(true);
  DesktopHoverCard* card = hoverCard();
  hover(card, true);
  // No tick of the clock: the colour is there at once.
  EXPECT_EQ(card->fill(), KivoraSurfaces::of(card).highest);
  EXPECT_EQ(card->lift(), 0);
  runMotion();
  EXPECT_EQ(card->lift(), 0);
  EXPECT_EQ(card->content()->y(), 0);
  // The setting is static and would carry over into later tests in the same process.
  KMotion::setUserReduceMotion(false);
}

TEST_F(DesktopSections, TheHoverColourIsHalfWayDuringTheChange) {
  DesktopHoverCard* card = hoverCard();
  const KivoraSurfaces surfaces = KivoraSurfaces::of(card);
  hover(card, true);
  // One step of 16 ms is about an eighth of the 120 ms change, so the end colour cannot be reached
  // yet.
  state.fakeClock.advance(16);
  settle();
  const QColor mid = card->fill();
  EXPECT_NE(mid, surfaces.highest) << "the colour animates over 120 ms";
  runMotion();
  EXPECT_EQ(card->fill(), surfaces.highest);
}

TEST_F(DesktopSections, ATextTabShowsItsSelection) {
  bool tapped = false;
  auto* on = new DesktopTextTab(
      QStringLiteral("allMissions"), true, false, [&] { tapped = true; }, window.get());
  auto* off = new DesktopTextTab(QStringLiteral("completedMissions"), false, true, nullptr, window.get());
  EXPECT_EQ(on->sizeHint().height(), 48);
  EXPECT_EQ(on->font().weight(), 700);
  EXPECT_EQ(off->font().weight(), 600);
  // The 16 beyond the text is not enough for a tab with the arrow flag; its hint must be wider
  // still.
  EXPECT_GT(off->sizeHint().width(), QFontMetrics(off->font()).horizontalAdvance(off->text()) + 16)
      << "room for the arrow";
  on->setGeometry(0, 0, on->sizeHint().width(), 48);
  on->show();
  settle();
  QTest::mouseClick(on, Qt::LeftButton);
  EXPECT_TRUE(tapped);
  const QImage shot = on->grab().toImage();
  // The middle of the image's lowest pixel row, where the border is drawn. Comparing rgb values
  // avoids differences in how the two QColor objects store their channels.
  const QColor line = shot.pixelColor(shot.width() / 2, shot.height() - 1);
  EXPECT_EQ(line.rgb(), KivoraTheme::of(on).colors.primary.rgb()) << "the selected tab's bottom border";
}

TEST_F(DesktopSections, APageHasItsBarOnTopAndItsChildrenBelow) {
  auto* bar = new DesktopSectionBar(lineIcon(KLineGlyph::store), QStringLiteral("storeTitle"),
                                    {new DesktopTextTab(QStringLiteral("allMissions"), true, false, nullptr)}, {});
  auto* child = fixedCard(60);
  auto* page = new DesktopSectionPage(bar, {child}, window.get());
  page->setGeometry(0, 0, 1000, 700);
  page->show();
  settle();
  EXPECT_EQ(bar->height(), 48);
  EXPECT_EQ(bar->y(), 0);
  // Mapped to the page because y() would be relative to the child's direct parent. The expected 64
  // is the bar's 48 and a gap of 16.
  const QPoint at = child->mapTo(page, QPoint(0, 0));
  EXPECT_EQ(at.x(), 20);
  EXPECT_EQ(at.y(), 48 + 16);
}

}  // namespace
}  // namespace kivora::test
