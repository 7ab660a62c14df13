// The profile card's four layouts offline (popover, docked, preview, full
// with its tabs), its banner, avatar and status bubble, the badges row, and
// the entries its "more" menu takes from the actions on the person.
#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QTest>
#include <gtest/gtest.h>

#include "state/community/community_area.h"
#include "support/fixtures/widget_fixture.h"
#include "ui/design/kivora_style.h"
#include "ui/design/kivora_theme.h"
#include "ui/kit/k_field.h"
#include "ui/people/user_badges.h"
#include "ui/people/user_profile_card.h"
#include "ui/shell/screen_deps.h"

namespace kivora::test {
namespace {

// Joins the lines without a trailing break, so 20 lines hold 19 breaks. The layout test counts
// lines as breaks plus one for that reason.
QString bioOf(int lines) {
  QStringList out;
  for (int i = 1; i <= lines; ++i) out << QStringLiteral("line %1").arg(i);
  return out.join(QLatin1Char('\n'));
}

// Shares a window fixture and two helpers among the tests that need a real card: open() builds and
// shows one, and visible() finds a part of it by object name.
class ProfileCardLayouts : public testing::Test {
 protected:
  ProfileCardLayouts() { h.root.usePreferences(); }
  // The window is the card's parent and deletes it at the end. A test that opens a second card
  // deletes the first one itself. Without a layout argument this is the popover.
  UserProfileCard* open(Json user, ProfileCardLayout layout = {}) {
    auto* card = new UserProfileCard(profileCardDeps(*h.root.state), User(std::move(user)), std::nullopt, layout,
                                     h.window.get());
    h.show(card);
    return card;
  }
  // Only what is shown (rebuilt views wait hidden for their deletion).
  template <typename T>
  T* visible(QWidget* root, const QString& name) const {
    // Searches all descendants but not `root` itself, and returns the first match that is not
    // hidden below `root`. Null means that the part is missing or only present as a hidden
    // leftover.
    for (T* w : root->findChildren<T*>(name))
      if (w->isVisibleTo(root)) return w;
    return nullptr;
  }

  WidgetFixture h{{.state = {.signedIn = true, .texts = true}}};
};

// One layout and what its card should hold. The flags say whether a part must be visible or must
// not be, so both directions are checked.
struct LayoutCase {
  const char* name;
  ProfileCardLayout layout;
  int width;
  bool note;
  bool actions;
  bool tabs;
  // Lines expected out of the 20 that the test gives the user.
  int bioLines;
};

// GoogleTest finds this by the argument's type, so it has to stay in the same namespace. Without
// it a failing case would be printed as raw bytes.
void PrintTo(const LayoutCase& c, std::ostream* os) { *os << c.name; }

class ProfileCardLayoutTable : public ProfileCardLayouts, public testing::WithParamInterface<LayoutCase> {};

TEST_P(ProfileCardLayoutTable, ShowWhatTheirLayoutHolds) {
  const LayoutCase& c = GetParam();
  // The bio is longer than the shortened layouts show, so cutting becomes visible. The user has a
  // friend in common, which gives the full layout a second tab.
  UserProfileCard* card = open(Json{{"id", "5"},
                                    {"username", "sofia"},
                                    {"bio", bioOf(20).toStdString()},
                                    {"mutual_friends", Json::array({{{"id", "7"}, {"username", "x"}}})}},
                               c.layout);
  EXPECT_EQ(card->width(), c.width);
  // The note field's object name ends in the user's id, here 5.
  EXPECT_EQ(visible<KField>(card, QStringLiteral("profile-note-5")) != nullptr, c.note);
  EXPECT_EQ(visible<QWidget>(card, QStringLiteral("user-card-actions")) != nullptr, c.actions);
  EXPECT_EQ(visible<QWidget>(card, QStringLiteral("user-card-tabs")) != nullptr, c.tabs);
  QLabel* bio = visible<QLabel>(card, QStringLiteral("user-card-bio"));
  ASSERT_NE(bio, nullptr);
  // Counts breaks in the label's own text, so the bio has to be shortened there and not merely
  // clipped when painted. Six lines are five breaks.
  EXPECT_EQ(bio->text().count(QLatin1Char('\n')) + 1, c.bioLines);
  // The full layout has its "message" and "more" in the name row; the
  // popover in its action row; the others none.
  EXPECT_EQ(visible<QWidget>(card, QStringLiteral("user-card-message")) != nullptr, c.actions || c.tabs);
}

// Popover, docked and preview all stop at 6 lines, and only the full layout shows all 20. Actions
// belong to the popover and tabs to the full layout.
INSTANTIATE_TEST_SUITE_P(Layouts, ProfileCardLayoutTable,
                         testing::Values(LayoutCase{"popover", {}, 300, true, true, false, 6},
                                         LayoutCase{"docked", {.docked = true}, 339, false, false, false, 6},
                                         LayoutCase{"preview", {.preview = true}, 300, false, false, false, 6},
                                         LayoutCase{"full", {.full = true}, 600, false, false, true, 20}),
                         [](const auto& info) { return std::string(info.param.name); });

// A null `decorations` means that the user record gets no such key at all. `top` is the avatar's
// expected y inside the card.
struct AvatarCase {
  const char* name;
  Json decorations;
  int top;
};

void PrintTo(const AvatarCase& c, std::ostream* os) { *os << c.name; }

class ProfileCardAvatar : public ProfileCardLayouts, public testing::WithParamInterface<AvatarCase> {};

TEST_P(ProfileCardAvatar, SitsLowerWithoutAFrame) {
  Json user{{"id", "5"}, {"username", "sofia"}};
  if (!GetParam().decorations.is_null()) user["decorations"] = GetParam().decorations;
  UserProfileCard* card = open(std::move(user));
  QWidget* avatar = visible<QWidget>(card, QStringLiteral("user-card-avatar"));
  ASSERT_NE(avatar, nullptr);
  EXPECT_EQ(avatar->y(), GetParam().top);
  // Only the height depends on the decorations; the left edge stays at 12 in each case.
  EXPECT_EQ(avatar->x(), 12);
}

// A set frame lifts the avatar from 48 to 38. An effect alone does so too, so the rule is not
// about frames only.
INSTANTIATE_TEST_SUITE_P(Header, ProfileCardAvatar,
                         testing::Values(AvatarCase{"no_decorations", Json(), 48},
                                         AvatarCase{"empty_frame", Json{{"frame", ""}}, 48},
                                         AvatarCase{"frame", Json{{"frame", "d1"}}, 38},
                                         AvatarCase{"effect_without_frame", Json{{"effect", "e1"}}, 38}),
                         [](const auto& info) { return std::string(info.param.name); });

struct BubbleCase {
  const char* name;
  Json presence;  // null: no presence record
  Json userText;  // null: no "status_text" on the user
  const char* shown;
};

void PrintTo(const BubbleCase& c, std::ostream* os) { *os << c.name; }

class ProfileCardBubble : public testing::TestWithParam<BubbleCase> {};

// Calls the function directly with a presence and a user, so no card or window is needed.
TEST_P(ProfileCardBubble, TakesThePresenceTextFirst) {
  const BubbleCase& c = GetParam();
  Json user{{"id", "5"}};
  if (!c.userText.is_null()) user["status_text"] = c.userText;
  EXPECT_EQ(profileStatusText(c.presence, user), QString::fromUtf8(c.shown));
}

// The presence text wins over the user's own. One made of spaces counts as missing and falls back
// to the user's, and a number is turned into text, so 4 reads "4".
INSTANTIATE_TEST_SUITE_P(
    Header, ProfileCardBubble,
    testing::Values(BubbleCase{"presence_text", Json{{"status_text", "at the lake"}}, Json("old"), "at the lake"},
                    BubbleCase{"blank_presence_text_reads_the_user", Json{{"status_text", "  "}}, Json("old"), "old"},
                    BubbleCase{"no_presence", Json(), Json("reading"), "reading"},
                    BubbleCase{"neither", Json(), Json(), ""},
                    BubbleCase{"a_number_reads_as_its_text", Json{{"status_text", 4}}, Json(), "4"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ProfileCardLayouts, TheBubbleShowsAtMostTwoLinesInTheBanner) {
  // Set before the card opens and matched by "user_id", so the card for id 5 finds it, while the
  // one for id 6 further down has no presence.
  h.root.state->community().setPresences(
      {Json{{"user_id", "5"},
            {"status", "idle"},
            {"status_text",
             "a very long status text that goes on and on about the lake, the boats, the birds "
             "and the weather, much more than two lines can hold"}}});
  UserProfileCard* card = open(Json{{"id", "5"}, {"username", "sofia"}});
  QLabel* bubble = visible<QLabel>(card, QStringLiteral("user-card-status"));
  ASSERT_NE(bubble, nullptr);
  EXPECT_EQ(bubble->x(), 110);
  EXPECT_EQ(bubble->y(), 100);
  // The card's 300 less the bubble's left edge at 110 and 12 kept free on the right leaves 178.
  EXPECT_EQ(bubble->width(), 300 - 110 - 12);
  // One break at most means two lines. The breaks and the final ellipsis are in the label's text
  // itself, so the shortening can be read from it.
  EXPECT_LE(bubble->text().count(QLatin1Char('\n')), 1);
  EXPECT_TRUE(bubble->text().endsWith(QStringLiteral("…")));
  // Removed before the next card is opened in the same window, so only one is there at a time.
  delete card;
  UserProfileCard* quiet = open(Json{{"id", "6"}, {"username", "rui"}});
  EXPECT_EQ(visible<QLabel>(quiet, QStringLiteral("user-card-status")), nullptr);
}

// The parts of tabs that are not selected must not be visible, so the checks run in both
// directions before and after the click.
TEST_F(ProfileCardLayouts, TheFullLayoutShowsOneTabAtATime) {
  UserProfileCard* card = open(Json{{"id", "5"},
                                    {"username", "sofia"},
                                    {"bio", "hello"},
                                    {"mutual_guilds", Json::array({{{"id", "g"}, {"name", "G"}}})},
                                    {"mutual_friends", Json::array()}},
                               {.full = true});
  EXPECT_EQ(card->tab(), QStringLiteral("profileMain"));
  EXPECT_NE(visible<QLabel>(card, QStringLiteral("user-card-bio")), nullptr);
  EXPECT_EQ(visible<QWidget>(card, QStringLiteral("user-card-mutual-servers")), nullptr);
  auto* servers = visible<QAbstractButton>(card, QStringLiteral("user-card-tab-mutualServers"));
  ASSERT_NE(servers, nullptr);
  QTest::mouseClick(servers, Qt::LeftButton);
  h.settle();
  EXPECT_EQ(card->tab(), QStringLiteral("mutualServers"));
  EXPECT_EQ(visible<QLabel>(card, QStringLiteral("user-card-bio")), nullptr);
  QWidget* serverList = visible<QWidget>(card, QStringLiteral("user-card-mutual-servers"));
  ASSERT_NE(serverList, nullptr);
  EXPECT_EQ(visible<QWidget>(card, QStringLiteral("user-card-mutual-friends")), nullptr);
  // Looked up again and not taken from `servers`: a rebuild after the click may have replaced the
  // button, and the old pointer would then be stale.
  auto* selected = visible<QAbstractButton>(card, QStringLiteral("user-card-tab-mutualServers"));
  ASSERT_NE(selected, nullptr);
  EXPECT_TRUE(selected->isChecked());
  EXPECT_TRUE(selected->font().bold());
  // Comes after the switch to another tab, so falling back to the first tab would be noticed as
  // well.
  card->selectTab(QStringLiteral("nonsense"));
  EXPECT_EQ(card->tab(), QStringLiteral("mutualServers")) << "an unknown tab changes nothing";
}

struct TabCase {
  const char* name;
  Json user;
  QStringList tabs;
};

void PrintTo(const TabCase& c, std::ostream* os) { *os << c.name; }

class ProfileCardTabs : public testing::TestWithParam<TabCase> {};

// Works on the plain user record, without a card. The result is the list of tab keys in the order
// they are shown.
TEST_P(ProfileCardTabs, FollowTheListsTheProfileHolds) { EXPECT_EQ(profileTabs(GetParam().user), GetParam().tabs); }

// What counts is that the key holds a list: an empty one still gives its tab, an object does not.
// Friends come before servers even though the record names the servers first.
INSTANTIATE_TEST_SUITE_P(
    Full, ProfileCardTabs,
    testing::Values(TabCase{"neither", Json{{"id", "5"}}, {"profileMain"}},
                    TabCase{"both",
                            Json{{"mutual_guilds", Json::array()}, {"mutual_friends", Json::array()}},
                            {"profileMain", "mutualFriends", "mutualServers"}},
                    TabCase{"servers_only", Json{{"mutual_guilds", Json::array()}}, {"profileMain", "mutualServers"}},
                    TabCase{"not_a_list", Json{{"mutual_friends", Json::object()}}, {"profileMain"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ProfileCardLayouts, TheMessageButtonIsWhollyInsideTheCard) {
  // Under the application's style sheet, as in the program: its buttons ask
  // for more height and a margin.
  const KivoraTheme& theme = kivoraTheme(Brightness::dark, QStringLiteral("en"), false);
  // The application is shared by all tests in the process, and the sheet has to be in place before
  // the card is opened and measured.
  qApp->setStyleSheet(kivoraStyleSheet(theme, KTextScaler::application()));
  // Clears the sheet when the test is left by any way, including the early return of a failed
  // ASSERT. Otherwise later tests would measure styled widgets.
  struct Reset {
    ~Reset() { qApp->setStyleSheet(QString()); }
  } reset;
  UserProfileCard* card = open(Json{{"id", "5"}, {"username", "sofia"}, {"bio", "hello"}});
  // Size and layout have to settle before any geometry is read, or the checks would see stale
  // positions.
  card->adjustSize();
  h.settle();
  QWidget* message = visible<QWidget>(card, QStringLiteral("user-card-message"));
  ASSERT_NE(message, nullptr);
  // The button sits inside a row, so its position is converted to the card's coordinates before
  // the two are compared.
  const QRect inCard(message->mapTo(card, QPoint(0, 0)), message->size());
  EXPECT_EQ(message->height(), 32);
  EXPECT_TRUE(card->rect().contains(inCard))
      << "button " << inCard.y() << "+" << inCard.height() << " in " << card->height();
  // QRect::bottom() is the last row inside the rectangle, hence the extra 1. A button at y 154
  // with height 32 has its bottom at 185, and in a card 200 high that leaves 200 - 185 - 1 = 14.
  EXPECT_GE(card->height() - inCard.bottom() - 1, 14) << "14 of space below the actions";
  QWidget* row = message->parentWidget();
  // A child is clipped to its parent, so a row that is too low would cut the button even while it
  // lies within the card.
  EXPECT_GE(row->height(), message->height()) << "the row does not cut the button";
}

TEST_F(ProfileCardLayouts, TheBannerIsThePictureOrTheAccent) {
  UserProfileCard* plain = open(Json{{"id", "5"}, {"username", "sofia"}, {"accent_color", "3366ff"}});
  // An accent makes no banner widget of its own, so the test has to look at the painted pixels
  // instead.
  EXPECT_EQ(visible<QWidget>(plain, QStringLiteral("user-card-banner")), nullptr);
  const QImage shot = plain->grab().toImage();
  // The accent at 55 % over the card's background, across the banner.
  const QColor top = shot.pixelColor(150, 40);
  // The accent 3366ff has red 51 and blue 255, so the tint shows as more blue than red. Comparing
  // the two avoids tying the test to the exact background colour.
  EXPECT_GT(top.blue(), top.red()) << "the accent tints the banner";
  delete plain;
  UserProfileCard* pictured =
      open(Json{{"id", "5"}, {"username", "sofia"}, {"banner_url", "/api/v1/files/banner.png"}});
  QWidget* banner = visible<QWidget>(pictured, QStringLiteral("user-card-banner"));
  ASSERT_NE(banner, nullptr);
  // The picture spans the popover's full width of 300 and the top 96 of the card.
  EXPECT_EQ(banner->geometry(), QRect(0, 0, 300, 96));
}

struct BadgeCase {
  const char* name;
  Json user;
  // Passed in beside the user record, which does not decide this badge itself.
  bool gameMaster;
  QStringList keys;
};

void PrintTo(const BadgeCase& c, std::ostream* os) { *os << c.name; }

class ProfileCardBadges : public testing::TestWithParam<BadgeCase> {};

TEST_P(ProfileCardBadges, ListTheMarksInOrder) {
  QStringList keys;
  // Compares the keys, not the translated labels, so the test does not depend on a language.
  for (const UserBadge& b : userBadgeList(User(GetParam().user), GetParam().gameMaster)) keys << b.key;
  EXPECT_EQ(keys, GetParam().keys);
}

// The order is fixed: owner, staff, game master, bot. A bot that is also official still gets a
// single "bot" entry, and a "gm" flag on the user alone gives no badge.
INSTANTIATE_TEST_SUITE_P(
    Row, ProfileCardBadges,
    testing::Values(
        BadgeCase{"none", Json{{"id", "5"}}, false, {}},
        BadgeCase{
            "owner_and_game_master", Json{{"id", "5"}, {"flags", {{"owner", true}}}}, true, {"owner", "gameMaster"}},
        BadgeCase{
            "everything",
            Json{{"id", "5"}, {"flags", {{"owner", true}, {"staff", true}, {"official_bot", true}}}, {"bot", true}},
            true,
            {"owner", "staffBadge", "gameMaster", "bot"}},
        BadgeCase{"a_bot_that_is_not_official",
                  Json{{"id", "5"}, {"bot", true}, {"flags", {{"official_bot", false}}}},
                  false,
                  {"bot"}},
        BadgeCase{"game_master_flag_but_the_state_says_no", Json{{"id", "5"}, {"flags", {{"gm", true}}}}, false, {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ProfileCardLayouts, TheBadgesRowShowsUnderTheHandle) {
  UserProfileCard* card = open(Json{{"id", "5"}, {"username", "sofia"}, {"flags", {{"staff", true}}}});
  QWidget* row = visible<QWidget>(card, QStringLiteral("user-card-badges"));
  ASSERT_NE(row, nullptr);
  // Searched below the row and not the whole card, which also proves that the pill sits inside it.
  QWidget* pill = visible<QWidget>(row, QStringLiteral("user-badge-staffBadge"));
  ASSERT_NE(pill, nullptr);
  EXPECT_FALSE(pill->accessibleName().isEmpty());
  EXPECT_NE(pill->accessibleName(), QStringLiteral("staffBadge")) << "the label is translated";
  EXPECT_TRUE(pill->toolTip().isEmpty()) << "the label shows in the pill: no tooltip repeats it";
  delete card;
  UserProfileCard* none = open(Json{{"id", "5"}, {"username", "sofia"}});
  // Without any badge the row is left out or hidden, not shown empty.
  EXPECT_EQ(visible<QWidget>(none, QStringLiteral("user-card-badges")), nullptr);
}

// The "more" menu from the actions on the person.
struct MoreCase {
  const char* name;
  // Labels of the actions on the person, in the order in which they are handed over.
  QStringList personLabels;
  bool full;
  // The expected labels in order; "-" stands for the separator between the two groups.
  QStringList more;
};

void PrintTo(const MoreCase& c, std::ostream* os) { *os << c.name; }

class ProfileCardMore : public testing::TestWithParam<MoreCase> {};

TEST_P(ProfileCardMore, TakesTheFriendMuteAndCopyEntriesThenReportAndBlock) {
  std::vector<MenuAction> person;
  for (const QString& l : GetParam().personLabels) {
    MenuAction a;
    a.label = l;
    // Does nothing, as only the labels of the person's actions are compared.
    a.onTap = [] {};
    person.push_back(a);
  }
  bool viewed = false;
  // The callback sets a local by reference, so it may be run only within this test.
  const std::vector<MenuAction> more = profileMoreActions(person, GetParam().full, [&] { viewed = true; });
  QStringList labels;
  for (const MenuAction& a : more) labels << a.label;
  EXPECT_EQ(labels, GetParam().more);
  // The full profile has no such entry and may even give an empty list, so the tap is tried only
  // when the entry comes first.
  if (!more.empty() && more.front().label == QLatin1String("viewFullProfile")) {
    more.front().onTap();
    EXPECT_TRUE(viewed);
  }
}

// "viewFullProfile" leads unless the full profile is open already. "message", "joinCall" and
// "volume" are dropped, while friend, mute and copy entries keep their order. "block" or "unblock"
// and then "report" follow a "-", which appears only with entries on both sides: "oneself" has
// nothing after it, and a lone "report" nothing before it.
INSTANTIATE_TEST_SUITE_P(
    Menu, ProfileCardMore,
    testing::Values(MoreCase{"oneself", {"profile", "copyId"}, false, {"viewFullProfile", "copyId"}},
                    MoreCase{"a_stranger",
                             {"profile", "message", "addFriend", "block", "report", "copyId"},
                             false,
                             {"viewFullProfile", "addFriend", "copyId", "-", "block", "report"}},
                    MoreCase{"a_heard_friend_in_the_full_profile",
                             {"profile", "message", "joinCall", "volume", "muteUser", "removeFriend", "block", "report",
                              "copyId"},
                             true,
                             {"muteUser", "removeFriend", "copyId", "-", "block", "report"}},
                    MoreCase{"an_incoming_request_of_a_blocked_person",
                             {"profile", "message", "accept", "reject", "unblock", "report", "copyId"},
                             false,
                             {"viewFullProfile", "accept", "reject", "copyId", "-", "unblock", "report"}},
                    MoreCase{"nothing_in_the_full_profile", {}, true, {}},
                    MoreCase{"only_report_in_the_full_profile", {"report"}, true, {"report"}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace kivora::test
