// The footer's controls in motion and the rail's bottom: the identity's hover
// background and the buttons' colours come in over 120 ms on the clock (none
// of it rebuilds the avatar), the footer card casts the standard shadow, and
// the rail's bottom button and gap follow the window's width and the
// desktop scale.
#include <QGraphicsDropShadowEffect>
#include <QTest>
#include <gtest/gtest.h>

#include "sidebar_scene.h"
#include "ui/design/colour_helpers.h"
#include "ui/design/k_text_size.h"
#include "ui/design/kivora_surfaces.h"
#include "ui/footer/footer_controls.h"
#include "ui/footer/user_footer.h"
#include "ui/kit/k_icon.h"
#include "ui/kit/presence_symbol.h"
#include "ui/kit/user_avatar.h"
#include "ui/shell/server_rail.h"
#include "ui/shell/shell_metrics.h"

namespace kivora::test {
namespace footer_controls {
namespace {

class FooterControls : public SidebarScene {
 protected:
  void SetUp() override {
    SidebarScene::SetUp();
    // Motion as a person has it: the transitions run on the clock.
    KMotion::setUserReduceMotion(false);
    window->show();
    settleWidgets();
  }
  // Sends the event straight to the widget, so the hover starts before the call returns and needs
  // no real pointer. The point (2, 2) serves as local and scene position and is mapped for the
  // global one.
  static void enter(QWidget* w) {
    QEnterEvent e(QPointF(2, 2), QPointF(2, 2), w->mapToGlobal(QPointF(2, 2)));
    QApplication::sendEvent(w, &e);
  }
  static void leave(QWidget* w) {
    QEvent e(QEvent::Leave);
    QApplication::sendEvent(w, &e);
  }
};

TEST_F(FooterControls, TheIdentityHoverComesInOver120MsWithoutANewAvatar) {
  h->signInLocally(QStringLiteral("1"), Json{{"username", "mia"}});
  FooterIdentity::Look look;
  look.displayName = QStringLiteral("Mia");
  look.username = QStringLiteral("mia");
  look.user = h->state->session().user();
  auto* identity = new FooterIdentity(look, [] {}, window.get());
  identity->setGeometry(10, 700, 200, 40);
  identity->show();
  settleWidgets();
  // Taken after the first layout, so the avatar's initial building is not counted against the
  // hovers.
  const int builds = identity->avatarBuilds();
  UserAvatar* avatar = identity->avatar();
  ASSERT_NE(avatar, nullptr);
  enter(identity);
  // Still 0 right after entering: the value moves with the clock, not with the event.
  EXPECT_EQ(identity->hoverValue(), 0);
  h->clock.advance(60);
  // 60 of 120 ms have passed. The test asks for a value strictly in between and leaves the easing
  // curve open. Another 70 ms bring the total to 130, just past the end.
  EXPECT_GT(identity->hoverValue(), 0);
  EXPECT_LT(identity->hoverValue(), 1);
  h->clock.advance(70);
  EXPECT_EQ(identity->hoverValue(), 1);
  leave(identity);
  h->clock.advance(130);
  EXPECT_EQ(identity->hoverValue(), 0);
  // Enters and leaves without advancing the clock, so each hover is broken off by the next event.
  // Interrupted ones must not build an avatar either.
  for (int i = 0; i < 5; ++i) {
    enter(identity);
    leave(identity);
  }
  EXPECT_EQ(identity->avatarBuilds(), builds) << "a hover only tints the ring";
  EXPECT_EQ(identity->avatar(), avatar);
  look.status = QStringLiteral("idle");
  // The same widget takes the new look, and the count goes up by exactly one, which also shows
  // that the counter does count.
  identity->setLook(look, [] {});
  EXPECT_EQ(identity->avatarBuilds(), builds + 1) << "a new status is a new avatar";
}

TEST_F(FooterControls, AButtonsColoursMoveToTheLitLookOver120Ms) {
  auto* button = new FooterButton(lineIcon(KLineGlyph::settings), 20, [] {}, QStringLiteral("settings"), 32, {},
                                  window.get());
  button->move(20, 20);
  button->show();
  settleWidgets();
  EXPECT_EQ(button->background(), button->restingBackground());
  enter(button);
  EXPECT_EQ(button->litValue(), 0);
  h->clock.advance(60);
  EXPECT_GT(button->litValue(), 0);
  EXPECT_LT(button->litValue(), 1);
  // Part of the way through, the colour has not yet reached the lit one, so a jump at the start
  // would be caught here.
  EXPECT_NE(button->background(), button->litBackground());
  h->clock.advance(70);
  EXPECT_EQ(button->background(), button->litBackground());
  EXPECT_EQ(button->contentColor(), KivoraTheme::of(button).colors.onSurface);
  leave(button);
  h->clock.advance(130);
  EXPECT_EQ(button->background(), button->restingBackground());
  // Active holds the lit look without a pointer.
  button->setActive(true);
  // The button was back at rest before setActive, so the lit background here comes from the active
  // state and not from what was left of the hover.
  h->clock.advance(130);
  EXPECT_EQ(button->background(), button->litBackground());
}

TEST_F(FooterControls, TheFooterCardCastsTheStandardCardShadow) {
  h->signInLocally(QStringLiteral("1"), Json{{"username", "mia"}});
  auto* footer = new UserFooter(footerDeps(*h->state, neighbours), window.get());
  // The footer is not shown first: the effect has to be in place once it is constructed.
  auto* shadow = qobject_cast<QGraphicsDropShadowEffect*>(footer->graphicsEffect());
  ASSERT_NE(shadow, nullptr);
  // Compared with the first shadow of the shared elevation list and not with fixed numbers, so a
  // change of the design's shadow carries over to this test.
  const KShadow standard = KivoraSurfaces::elevation().first();
  EXPECT_EQ(shadow->color(), standard.color);
  EXPECT_EQ(shadow->offset(), standard.offset);
  EXPECT_EQ(shadow->blurRadius(), standard.blurRadius);
}

TEST_F(FooterControls, TheRailsBottomFollowsTheWindowsWidthAndTheDesktopScale) {
  auto* rail = new ServerRail(*h->state, window.get());
  rail->setGeometry(0, 0, 68, 800);
  rail->show();
  settleWidgets();
  ASSERT_NE(rail->bottomButton(), nullptr);
  EXPECT_EQ(rail->bottomButton()->icon(), lineIcon(KLineGlyph::info));
  // In the wide window the gap is the footer's room times the desktop scale, rounded to whole
  // pixels. The narrow gap further down is a plain metric without the scale.
  EXPECT_EQ(rail->bottomGap()->height(), qRound(kShellMetrics.footerRoom * KDesktopMetrics::scale(rail)));
  // Resizes the window and leaves the rail's own 68 by 800 as it was, so the change can't come
  // from the rail's size. Going back to 1280 shows that the switch works both ways.
  window->resize(800, 800);
  settleWidgets();
  EXPECT_EQ(rail->bottomButton()->icon(), lineIcon(KLineGlyph::help)) << "narrow: the help page";
  EXPECT_EQ(rail->bottomGap()->height(), kRailMetrics.bottomGapNarrow);
  window->resize(1280, 800);
  settleWidgets();
  EXPECT_EQ(rail->bottomButton()->icon(), lineIcon(KLineGlyph::info));
}

}  // namespace
}  // namespace footer_controls
}  // namespace kivora::test
