// The badges dialog of the own profile card: the badges held, in their
// order, the first selected at first and a tap moving the selection and the
// detail; nothing to detail for a user who holds none.
#include <QAbstractButton>
#include <QLabel>
#include <QTest>
#include <gtest/gtest.h>

#include <QRegularExpression>

#include "model/async/detach.h"
#include "sidebar_scene.h"
#include "support/await.h"
#include "state/session/session_area.h"
#include "ui/footer/badges_panel.h"
#include "ui/footer/own_profile_card.h"
#include "ui/kit/k_menu_host.h"
#include "ui/kit/kivora_dialog.h"
#include "ui/kit/k_menu_item.h"

namespace kivora::test {
namespace badges_panel {
namespace {

// One row of the table test: the flags given to the user and the badge ids expected back. The ids
// are compared as whole lists, so their order matters as much as their presence.
struct HeldCase {
  const char* name;
  Json flags;
  QStringList ids;
};

// GoogleTest finds this overload through the namespace of HeldCase and prints the row's name when
// a case fails, instead of the raw bytes of the struct.
void PrintTo(const HeldCase& c, std::ostream* os) { *os << c.name; }

class UserFooterBadgesHeld : public testing::TestWithParam<HeldCase> {};

TEST_P(UserFooterBadgesHeld, InTheTablesOrder) {
  QStringList ids;
  for (const HeldBadge& b : heldBadges(User(Json{{"id", "1"}, {"flags", GetParam().flags}}))) ids << b.id;
  EXPECT_EQ(ids, GetParam().ids);
}

// The order expected is not the order in which the flags are written: the row with gm, staff and
// owner must give owner, staffBadge, gameMaster. Flags that are absent, or that stand for no badge
// here such as bot, leave the list empty.
INSTANTIATE_TEST_SUITE_P(
    Badges, UserFooterBadgesHeld,
    testing::Values(HeldCase{"none", Json::object(), {}},
                    HeldCase{"owner_and_game_master", Json{{"gm", true}, {"owner", true}}, {"owner", "gameMaster"}},
                    HeldCase{"all_three",
                             Json{{"gm", true}, {"staff", true}, {"owner", true}},
                             {"owner", "staffBadge", "gameMaster"}},
                    HeldCase{"staff_only", Json{{"staff", true}}, {"staffBadge"}},
                    HeldCase{"bot_is_no_badge_here", Json{{"bot", true}}, {}}),
    [](const auto& info) { return std::string(info.param.name); });

class UserFooterBadges : public SidebarScene {
 protected:
  // Signs the user in before the panel is built, so the flags are already in the state the panel
  // is given. Settling afterwards lets the layout finish, which the position and size checks rely
  // on.
  BadgesPanel* open(Json flags) {
    h->signInLocally(QStringLiteral("1"), Json{{"username", "mia"}, {"flags", std::move(flags)}});
    auto* panel = new BadgesPanel(footerDeps(*h->state, neighbours), window.get());
    window->show();
    panel->show();
    settleWidgets();
    return panel;
  }
  // Looks a tile up by object name, so the id owner is sought as badge-owner. The result is null
  // for a badge without a tile, and tests use that to prove absence.
  QAbstractButton* tile(QWidget* panel, const char* id) const {
    return panel->findChild<QAbstractButton*>(QStringLiteral("badge-") + QLatin1String(id));
  }
  // Gives an empty string both when the label is missing and when it is hidden within the panel,
  // so an empty result means that no detail is on show.
  QString detail(QWidget* panel) const {
    auto* label = panel->findChild<QLabel*>(QStringLiteral("badge-detail-label"));
    return label && label->isVisibleTo(panel) ? label->text() : QString();
  }
};

TEST_F(UserFooterBadges, AnOwnerAndGameMasterSeesTwoTilesTheOwnerFirst) {
  BadgesPanel* panel = open(Json{{"owner", true}, {"gm", true}});
  EXPECT_EQ(panel->size(), QSize(680, 460));
  ASSERT_NE(tile(panel, "owner"), nullptr);
  ASSERT_NE(tile(panel, "gameMaster"), nullptr);
  EXPECT_EQ(tile(panel, "staffBadge"), nullptr);
  EXPECT_EQ(panel->selected(), QStringLiteral("owner"));
  EXPECT_TRUE(tile(panel, "owner")->isChecked());
  EXPECT_FALSE(tile(panel, "gameMaster")->isChecked());
  EXPECT_EQ(detail(panel), h->state->t(QStringLiteral("owner")));
  EXPECT_EQ(panel->findChild<QLabel*>(QStringLiteral("badge-detail-hint"))->text(),
            h->state->t(QStringLiteral("badgeOwnerHint")));
  EXPECT_LT(tile(panel, "owner")->x(), tile(panel, "gameMaster")->x());
  EXPECT_EQ(tile(panel, "owner")->size(), QSize(48, 48));
  EXPECT_EQ(panel->findChild<QWidget*>(QStringLiteral("badges-list"))->geometry(), QRect(0, 0, 264, 460));

  // The selection is exclusive: checking the second tile must also uncheck the first, and both the
  // title and the hint must follow.
  QTest::mouseClick(tile(panel, "gameMaster"), Qt::LeftButton);
  EXPECT_EQ(panel->selected(), QStringLiteral("gameMaster"));
  EXPECT_FALSE(tile(panel, "owner")->isChecked());
  EXPECT_TRUE(tile(panel, "gameMaster")->isChecked());
  EXPECT_EQ(detail(panel), h->state->t(QStringLiteral("gameMaster")));
  EXPECT_EQ(panel->findChild<QLabel*>(QStringLiteral("badge-detail-hint"))->text(),
            h->state->t(QStringLiteral("badgeGmHint")));
}

TEST_F(UserFooterBadges, HoldingNoneTheListIsEmptyAndNothingIsDetailed) {
  BadgesPanel* panel = open(Json::object());
  EXPECT_TRUE(panel->badges().isEmpty());
  EXPECT_TRUE(panel->selected().isEmpty());
  // The pattern ends in a hyphen, so badges-close, also a button, does not match and the count
  // covers tiles alone.
  EXPECT_EQ(panel->findChildren<QAbstractButton*>(QRegularExpression(QStringLiteral("^badge-"))).size(), 0);
  EXPECT_TRUE(detail(panel).isEmpty());
  EXPECT_NE(panel->findChild<QWidget*>(QStringLiteral("badges-close")), nullptr);
  QWidget* list = panel->findChild<QWidget*>(QStringLiteral("badges-list"));
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list->geometry(), QRect(0, 0, 264, 460)) << "the list column stays on the left";
}

TEST_F(UserFooterBadges, ASelectionOfABadgeNotHeldFallsBackToTheFirst) {
  BadgesPanel* panel = open(Json{{"staff", true}});
  // Only staff is held, so asking for owner must leave staffBadge selected rather than an empty or
  // foreign id.
  panel->select(QStringLiteral("owner"));
  EXPECT_EQ(panel->selected(), QStringLiteral("staffBadge"));
  EXPECT_TRUE(tile(panel, "staffBadge")->isChecked());
}

TEST_F(UserFooterBadges, TheOwnProfileCardOpensTheDialogAndItsCloseButtonClosesIt) {
  h->signInLocally(QStringLiteral("1"), Json{{"username", "mia"}, {"flags", {{"owner", true}}}});
  window->show();
  settleWidgets();
  // The task is started without being awaited, so the test can go on and click in the menu it
  // opens.
  detach(showOwnProfilePopover(QPointer<QWidget>(window.get()), footerDeps(*h->state, neighbours),
                               QRectF(20, 700, 200, 40)),
         "test own card");
  settleWidgets();
  KMenuHost* host = KMenuHost::active();
  ASSERT_NE(host, nullptr);
  auto* row = host->findChild<KMenuItem*>(QStringLiteral("own-profile-badges"));
  ASSERT_NE(row, nullptr);
  QTest::mouseClick(row, Qt::LeftButton);
  settleWidgets();
  BadgesPanel* panel = nullptr;
  // The panel may appear some turns after the click. The condition stores what it finds, so panel
  // is set once the wait succeeds.
  ASSERT_TRUE(waitUntil([&] { return (panel = window->findChild<BadgesPanel*>()) != nullptr; }, 3000));
  EXPECT_EQ(panel->selected(), QStringLiteral("owner"));
  auto* close = panel->findChild<QAbstractButton*>(QStringLiteral("badges-close"));
  ASSERT_NE(close, nullptr);
  // QRect::right() is left plus width minus 1, so a button 8 pixels from the edge of a panel 680
  // wide has its right at 671.
  EXPECT_EQ(close->geometry().right(), 680 - 8 - 1);
  EXPECT_EQ(close->y(), 8);
  QTest::mouseClick(close, Qt::LeftButton);
  // Closed: the dialog is hidden at once (motion is reduced here) and goes
  // at the next turn of the event loop.
  QPointer<BadgesPanel> shown(panel);
  // The panel may be deleted while the wait turns the event loop. The guarded pointer then becomes
  // null, and either null or hidden counts as closed.
  ASSERT_TRUE(waitUntil([&] { return !shown || !shown->isVisible(); }, 3000));
  // A host may still be listed for a moment, but it must already be closing; an empty list passes
  // as well.
  for (KDialogHost* dialog : KDialogHost::openIn(window.get())) EXPECT_TRUE(dialog->closing());
}

}  // namespace
}  // namespace badges_panel
}  // namespace kivora::test
