// The desktop hero on real widgets: its insets, title and mascot by width
// and compact form, the leading view in the mascot's place, the actions'
// wrap and the three-to-two split of the row.
#include <QLabel>
#include <QLayout>
#include <QPushButton>
#include <gtest/gtest.h>
#include <cmath>

#include "support/fixtures/widget_fixture.h"
#include "ui/brand/kivora_mascot.h"
#include "ui/layout/desktop_hero.h"

namespace kivora::test {
namespace {

class DesktopHeroTest : public KitTest {
 protected:
  DesktopHero* hero(int width, bool compact, QList<QWidget*> actions = {}, QWidget* note = nullptr,
                    QWidget* leading = nullptr) {
    auto* h = new DesktopHero(QStringLiteral("Find your people"), QStringLiteral("Servers for every interest"),
                              std::move(actions), note, leading, compact, window.get());
    h->setGeometry(0, 0, width, h->heightForWidth(width));
    h->show();
    settle();
    return h;
  }
};

struct HeroCase {
  int width;
  bool compact;
  int inset;
  double title;
  double mascot;
};

class DesktopHeroSizes : public DesktopHeroTest, public testing::WithParamInterface<HeroCase> {};

TEST_P(DesktopHeroSizes, TakeTheirInsetTitleAndMascotFromTheWidthAndTheCompactForm) {
  const HeroCase c = GetParam();
  DesktopHero* h = hero(c.width, c.compact);
  EXPECT_EQ(h->layout()->contentsMargins(), QMargins(c.inset, c.inset, c.inset, c.inset));
  EXPECT_DOUBLE_EQ(h->title()->pixelSize(), c.title);
  ASSERT_NE(h->mascot(), nullptr);
  EXPECT_EQ(h->mascot()->sizeHint(), KivoraMascot(c.mascot, QStringLiteral("excited"), false).sizeHint());
  EXPECT_GE(h->title()->geometry().left(), 0);
  // The text starts at the inset, inside the surface.
  EXPECT_EQ(h->title()->mapTo(h, QPoint(0, 0)).x(), c.inset);
}

INSTANTIATE_TEST_SUITE_P(Widths, DesktopHeroSizes,
                         testing::Values(HeroCase{1000, false, 20, 28, 120}, HeroCase{700, false, 20, 28, 120},
                                         HeroCase{699, false, 16, 24, 100}, HeroCase{650, false, 16, 24, 100},
                                         HeroCase{1000, true, 20, 22, 88}, HeroCase{650, true, 16, 22, 88}));

TEST_F(DesktopHeroTest, AResizeAcrossSevenHundredChangesTheInsetTitleAndMascotBothWays) {
  DesktopHero* h = hero(900, false);
  KivoraMascot* wide = h->mascot();
  ASSERT_NE(wide, nullptr);
  h->resize(650, h->heightForWidth(650));
  settle();
  EXPECT_TRUE(h->narrow());
  EXPECT_DOUBLE_EQ(h->title()->pixelSize(), 24);
  EXPECT_EQ(h->layout()->contentsMargins().left(), 16);
  ASSERT_NE(h->mascot(), nullptr);
  EXPECT_EQ(h->mascot()->sizeHint(), KivoraMascot(100, QStringLiteral("excited"), false).sizeHint());
  h->resize(900, h->heightForWidth(900));
  settle();
  EXPECT_FALSE(h->narrow());
  EXPECT_DOUBLE_EQ(h->title()->pixelSize(), 28);
  EXPECT_EQ(h->mascot()->sizeHint(), KivoraMascot(120, QStringLiteral("excited"), false).sizeHint());
}

TEST_F(DesktopHeroTest, ALeadingViewStandsInTheMascotsPlaceCentredInTheRightPart) {
  auto* leading = new QLabel(QStringLiteral("art"));
  leading->setFixedSize(60, 40);
  DesktopHero* h = hero(1000, false, {}, nullptr, leading);
  EXPECT_EQ(h->mascot(), nullptr);
  EXPECT_TRUE(h->findChildren<KivoraMascot*>().isEmpty());
  EXPECT_TRUE(leading->isVisible());
  QWidget* side = h->findChild<QWidget*>(QStringLiteral("desktop-hero-side"));
  ASSERT_NE(side, nullptr);
  const int sideMiddle = side->width() / 2;
  EXPECT_NEAR(leading->geometry().center().x(), sideMiddle, 1);
  // The compact form's title holds with a leading view too.
  DesktopHero* compact = hero(1000, true, {}, nullptr, new QLabel(QStringLiteral("art")));
  EXPECT_DOUBLE_EQ(compact->title()->pixelSize(), 22);
}

TEST_F(DesktopHeroTest, TheTextColumnTakesThreeFifthsOfTheRowAndTheMascotTwo) {
  DesktopHero* h = hero(1000, false);
  QWidget* text = h->findChild<QWidget*>(QStringLiteral("desktop-hero-text"));
  QWidget* side = h->findChild<QWidget*>(QStringLiteral("desktop-hero-side"));
  ASSERT_NE(text, nullptr);
  ASSERT_NE(side, nullptr);
  // 1000 less two insets of 20 and the 16 gap leaves 944: 566 and 377.
  EXPECT_NEAR(text->width(), 944 * 3 / 5.0, 2);
  EXPECT_NEAR(side->width(), 944 * 2 / 5.0, 2);
  EXPECT_EQ(side->geometry().left() - text->geometry().right() - 1, 16);
}

TEST_F(DesktopHeroTest, ActionsWrapTenApartAfterTheSubtitleAndANoteFollowsThem) {
  QList<QWidget*> actions;
  for (int i = 0; i < 6; ++i) {
    auto* b = new QPushButton(QStringLiteral("Action %1").arg(i));
    b->setFixedSize(120, 32);
    actions << b;
  }
  auto* note = new QLabel(QStringLiteral("note"));
  DesktopHero* h = hero(700, false, actions, note);
  // The text column is (700 - 40 - 16) * 3 / 5 = 386 wide: three buttons of
  // 120 with 10 between them fit a row, so six make two rows.
  EXPECT_EQ(actions[0]->geometry().top(), actions[2]->geometry().top());
  EXPECT_EQ(actions[1]->geometry().left() - actions[0]->geometry().right() - 1, 10);
  EXPECT_EQ(actions[3]->geometry().top() - actions[0]->geometry().bottom() - 1, 10);
  EXPECT_EQ(actions[3]->geometry().left(), actions[0]->geometry().left());
  QWidget* wrap = h->findChild<QWidget*>(QStringLiteral("desktop-hero-actions"));
  ASSERT_NE(wrap, nullptr);
  EXPECT_EQ(wrap->geometry().top() - h->subtitle()->geometry().bottom() - 1, 12);
  EXPECT_EQ(note->geometry().top() - wrap->geometry().bottom() - 1, 16);
  // Everything the hero holds fits the height it asks for.
  EXPECT_LE(h->mapFromGlobal(note->mapToGlobal(QPoint(0, note->height()))).y(), h->height() - 20);
}

TEST_F(DesktopHeroTest, WithoutActionsTheSubtitleEndsTheColumn) {
  DesktopHero* h = hero(1000, false);
  EXPECT_EQ(h->findChild<QWidget*>(QStringLiteral("desktop-hero-actions")), nullptr);
  EXPECT_EQ(h->subtitle()->geometry().top() - h->title()->geometry().bottom() - 1, 8);
  EXPECT_EQ(h->title()->accessibleName(), QStringLiteral("Find your people"));
}

TEST_F(DesktopHeroTest, TheTitleStepsEachLineByItsLineHeight) {
  // Each line takes 1.06 times the font's pixel size (the size under the
  // text scale in force): one word on a wide line, then a text that wraps
  // onto three lines in a narrow one.
  DesktopHeroTitle title(QStringLiteral("Word"));
  title.setPixelSize(28);
  const double step = title.titleFont().pixelSize() * 1.06;
  EXPECT_EQ(title.heightForWidth(400), int(std::ceil(step)));
  DesktopHeroTitle wrapped(QStringLiteral("Alpha Alpha Alpha"));
  wrapped.setPixelSize(28);
  EXPECT_EQ(wrapped.heightForWidth(wrapped.sizeHint().width() / 3 + 4), int(std::ceil(3 * step)));
  wrapped.setPixelSize(22);
  EXPECT_LT(wrapped.titleFont().pixelSize(), title.titleFont().pixelSize());
}

}  // namespace
}  // namespace kivora::test
