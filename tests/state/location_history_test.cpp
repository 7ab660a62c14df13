// Pages and the back and forward lists: what a move records, what a step
// restores, which places a step skips for good, and who may step at all.
#include <gtest/gtest.h>

#include "state/messages/messages_area.h"
#include "state/messaging_scene.h"
#include "state/navigation/navigation_area.h"
#include "state/session/session_area.h"

namespace kivora::test {
namespace history_tests {

// Reduces places to their page names in list order, oldest first, so a whole history compares in
// one line.
QStringList pages(const QList<Location>& list) {
  QStringList out;
  for (const Location& l : list) out << l.page;
  return out;
}

TEST(LocationHistory, TheFiftyFirstRecordedPlaceDropsTheOldest) {
  MessagingScene m;
  NavigationArea& nav = m.nav();
  // Each move records the page it leaves: 51 moves record "chat" and page0 to page49, while page50
  // is shown and not yet recorded. That is one more than the 50 kept.
  for (int i = 0; i < 51; ++i) nav.open(QStringLiteral("page%1").arg(i));
  ASSERT_EQ(nav.backHistory().size(), 50);
  EXPECT_EQ(nav.backHistory().first().page, QStringLiteral("page0")) << "the first move recorded \"chat\", now gone";
  EXPECT_EQ(nav.backHistory().last().page, QStringLiteral("page49"));
}

TEST(LocationHistory, OpeningTheShownPageRecordsNothingButStillMovesAndNotifies) {
  MessagingScene m;
  NavigationArea& nav = m.nav();
  const qint64 generation = nav.navigationGeneration();
  // Clears what the setup counted, so the single notification expected below is that of open().
  m.h.resetCounts();
  nav.open(QStringLiteral("chat"));
  EXPECT_TRUE(nav.backHistory().isEmpty());
  EXPECT_EQ(nav.navigationGeneration(), generation + 1);
  EXPECT_EQ(m.h.notifications, 1);
}

TEST(LocationHistory, BackRestoresThePlaceAndASelectionAfterBackClearsForward) {
  MessagingScene m;
  NavigationArea& nav = m.nav();
  // The guild's selection records where the user was, its entry channel's
  // selection the guild without a channel.
  m.open("c1");
  m.open("c2");
  // Opening c1 recorded two places, the start and g1 without a channel; opening c2 in the same
  // guild recorded one more, c1.
  ASSERT_EQ(nav.backHistory().size(), 3);
  nav.navigateBack();
  EXPECT_EQ(nav.channelId(), QStringLiteral("c1"));
  EXPECT_EQ(nav.guildId(), QStringLiteral("g1"));
  nav.navigateBack();
  EXPECT_EQ(nav.guildId(), QStringLiteral("g1"));
  EXPECT_TRUE(nav.channelId().isEmpty());
  EXPECT_TRUE(nav.canGoForward());
  // Two steps back left c1 and c2 ahead. This step takes c1 and leaves c2, which is why forward
  // stays possible.
  nav.navigateForward();
  EXPECT_EQ(nav.channelId(), QStringLiteral("c1"));
  EXPECT_TRUE(nav.canGoForward()) << "forward keeps the rest of its list";
  // Goes back once more so that c1 and c2 both lie ahead when the new move is made; the move to c2
  // must clear them although c2 is one of them.
  nav.navigateBack();
  m.open("c2");
  EXPECT_FALSE(nav.canGoForward()) << "a new move empties the forward list";
  EXPECT_TRUE(nav.forwardHistory().isEmpty());
}

TEST(LocationHistory, TheListsTogetherNeverHoldMoreThanFifty) {
  MessagingScene m;
  NavigationArea& nav = m.nav();
  // The numbers: 60 moves fill the back list to its limit of 50, 20 steps back make it 30 and 20,
  // and 5 steps forward make it 35 and 15, still 50 together.
  for (int i = 0; i < 60; ++i) nav.open(QStringLiteral("p%1").arg(i));
  for (int i = 0; i < 20; ++i) nav.navigateBack();
  for (int i = 0; i < 5; ++i) nav.navigateForward();
  EXPECT_LE(nav.backHistory().size() + nav.forwardHistory().size(), 50);
  EXPECT_EQ(nav.backHistory().size() + nav.forwardHistory().size(), 50) << "a step moves a place, it loses none";
}

TEST(LocationHistory, BackSkipsAGuildTheUserLeftAndDropsItForGood) {
  MessagingScene m;
  NavigationArea& nav = m.nav();
  m.open("c1");
  m.open("c3");
  nav.open(QStringLiteral("friends"));
  // The user left g2: its place cannot be restored any more.
  m.community().setGuilds({m.guild("g1")});
  // One step passes both places recorded in g2, the one with c3 and the one without a channel,
  // before it reaches c1.
  nav.navigateBack();
  EXPECT_EQ(nav.channelId(), QStringLiteral("c1")) << "the place in g2 was skipped";
  EXPECT_EQ(nav.guildId(), QStringLiteral("g1"));
  // The place left behind is "friends". A skipped place must not move to the forward list, or a
  // step forward would meet g2 again.
  EXPECT_EQ(nav.forwardHistory().size(), 1) << "only the place left behind, not the skipped one";
}

TEST(LocationHistory, WhenNoPlaceIsReachableTheBackListEndsEmptyAndNothingIsRestored) {
  MessagingScene m;
  NavigationArea& nav = m.nav();
  // Puts the user in g2 without recording a move, so the back list holds just what the two open()
  // calls below add.
  nav._restoreHistory(Location{m.channel("c3"), m.guild("g2"), QStringLiteral("chat")});
  nav.open(QStringLiteral("friends"));
  nav.open(QStringLiteral("settings"));
  ASSERT_EQ(pages(nav.backHistory()), (QStringList{"chat", "friends"}));
  // Both recorded places lie in g2, which the user left; "friends" as
  // recorded still named g2 and c3.
  m.community().setGuilds({m.guild("g1")});
  m.h.resetCounts();
  ASSERT_TRUE(nav.canGoBack());
  nav.navigateBack();
  EXPECT_EQ(nav.page(), QStringLiteral("friends")) << "the place in g2 was dropped, \"friends\" has no guild";
  // What is left is the "chat" place in g2. The step drops it, finds the list empty and leaves the
  // shown page alone.
  nav.navigateBack();
  EXPECT_TRUE(nav.backHistory().isEmpty());
  EXPECT_EQ(nav.page(), QStringLiteral("friends")) << "nothing was restored";
  EXPECT_FALSE(nav.canGoBack());
  // A lower bound, because a step that restores a place may notify more than once.
  EXPECT_GE(m.h.notifications, 2) << "each step tells its listeners, restored or not";
}

TEST(LocationHistory, AGameMasterOpensAdminButNoStepReturnsToIt) {
  MessagingScene m;
  m.h.signInLocally(QStringLiteral("1"), Json{{"flags", {{"gm", true}}}}, QStringLiteral("family-a"));
  m.seed();
  NavigationArea& nav = m.nav();
  nav.open(QStringLiteral("admin"));
  ASSERT_EQ(nav.page(), QStringLiteral("admin"));
  nav.open(QStringLiteral("friends"));
  nav.open(QStringLiteral("home"));
  // Behind "home" lie "friends", then "admin", then the starting page. The first step takes
  // "friends", the second meets "admin" and must not stop there.
  nav.navigateBack();
  EXPECT_EQ(nav.page(), QStringLiteral("friends"));
  nav.navigateBack();
  EXPECT_NE(nav.page(), QStringLiteral("admin")) << "only staff come back to it";
}

TEST(LocationHistory, StaffStepBackToAdmin) {
  MessagingScene m;
  // The same walk as for the game master, with the staff flag instead of "gm": the flag alone
  // decides whether a step may return to "admin".
  m.h.signInLocally(QStringLiteral("1"), Json{{"flags", {{"staff", true}}}}, QStringLiteral("family-a"));
  m.seed();
  NavigationArea& nav = m.nav();
  nav.open(QStringLiteral("admin"));
  nav.open(QStringLiteral("friends"));
  nav.navigateBack();
  EXPECT_EQ(nav.page(), QStringLiteral("admin"));
}

TEST(LocationHistory, AdminStaysClosedToOrdinaryUsers) {
  MessagingScene m;
  m.nav().open(QStringLiteral("admin"));
  // The page shown before the move stays, since a refused page is not replaced by another one.
  EXPECT_EQ(m.nav().page(), QStringLiteral("chat"));
  EXPECT_EQ(m.nav().backHistory().size(), 1) << "the move was recorded before the refusal";
}

// One way to lock a session. The function runs in the middle of the test, on a scene that already
// has places in both directions. The name becomes part of the test's name, so it must be unique
// and made of letters, digits and underscores.
struct LockCase {
  const char* name;
  std::function<void(MessagingScene&)> lock;
};

// GoogleTest finds this overload by argument-dependent lookup and prints the name of the case in a
// failure, not the bytes of the struct.
void PrintTo(const LockCase& c, std::ostream* os) { *os << c.name; }

class LockedHistory : public ::testing::TestWithParam<LockCase> {};

TEST_P(LockedHistory, CanGoNeitherBackNorForward) {
  MessagingScene m;
  NavigationArea& nav = m.nav();
  nav.open(QStringLiteral("friends"));
  nav.open(QStringLiteral("settings"));
  // One step back leaves "chat" behind and "settings" ahead, so both directions are open before
  // the lock. The two refusals after it can then only come from the lock.
  nav.navigateBack();
  ASSERT_TRUE(nav.canGoBack() && nav.canGoForward());
  GetParam().lock(m);
  EXPECT_FALSE(nav.canGoBack());
  EXPECT_FALSE(nav.canGoForward());
  const QString page = nav.page();
  // The steps are called although both checks say no: navigateBack() and navigateForward() have to
  // refuse by themselves and not rely on the caller having asked.
  nav.navigateBack();
  nav.navigateForward();
  EXPECT_EQ(nav.page(), page);
}

INSTANTIATE_TEST_SUITE_P(LocationHistory, LockedHistory,
                         ::testing::Values(LockCase{"restricted",
                                                    [](MessagingScene& m) {
                                                      // The user record carries no guardian link, so the
                                                      // lock comes from the last argument alone.
                                                      m.h.signInLocally(QStringLiteral("1"), Json{{"username", "me"}},
                                                                        QStringLiteral("family-a"), "standing_only");
                                                    }},
                                           LockCase{"guardian_locked",
                                                    [](MessagingScene& m) {
                                                      // Here the lock comes from the user record, a teen
                                                      // whose guardian link is still pending, and not from
                                                      // an argument of the sign-in.
                                                      m.h.signInLocally(
                                                          QStringLiteral("1"),
                                                          Json{{"age_group", "teen"}, {"guardian_link", "pending"}},
                                                          QStringLiteral("family-a"));
                                                    }}),
                         [](const ::testing::TestParamInfo<LockCase>& info) { return std::string(info.param.name); });

TEST(LocationHistory, OpeningSettingsFromElsewhereResetsTheTabButNotFromThere) {
  MessagingScene m;
  NavigationArea& nav = m.nav();
  nav.openSettings(QStringLiteral("voice"));
  ASSERT_EQ(nav.settingsTab(), QStringLiteral("voice"));
  // Opening the page already shown must not lose the tab chosen by openSettings(); coming from
  // "friends" below does reset it.
  nav.open(QStringLiteral("settings"));
  EXPECT_EQ(nav.settingsTab(), QStringLiteral("voice")) << "already on settings";
  nav.open(QStringLiteral("friends"));
  nav.open(QStringLiteral("settings"));
  // Qt compares a null and an empty QString as equal, so either passes as "no tab".
  EXPECT_EQ(nav.settingsTab(), QString());
}

TEST(LocationHistory, HomeClearsThePlaceAndALockedSessionKeepsItsPage) {
  MessagingScene m;
  NavigationArea& nav = m.nav();
  m.open("c1");
  nav.open(QStringLiteral("home"));
  EXPECT_TRUE(nav.guildId().isEmpty());
  EXPECT_TRUE(nav.channelId().isEmpty());
  EXPECT_EQ(nav.page(), QStringLiteral("home"));

  // A second scene, because the lock must fall on a session that already has a channel and a page
  // to keep.
  MessagingScene locked;
  locked.open("c1");
  // "family" is neither the starting page nor the one asked for below, so finding it afterwards
  // proves that the page was kept.
  locked.nav().open(QStringLiteral("family"));
  locked.h.signInLocally(QStringLiteral("1"), Json{{"age_group", "teen"}, {"guardian_link", "required"}},
                         QStringLiteral("family-a"));
  locked.h.resetCounts();
  locked.nav().open(QStringLiteral("home"));
  EXPECT_TRUE(locked.nav().channelId().isEmpty()) << "the place goes before the guardian check";
  EXPECT_EQ(locked.nav().page(), QStringLiteral("family"));
  // The place was cleared without telling the listeners: the refusal returns before the
  // notification.
  EXPECT_EQ(locked.h.notifications, 0);
}

TEST(LocationHistory, ARestrictedSessionRecordsTheMoveAndStopsSilently) {
  MessagingScene m;
  m.h.signInLocally(QStringLiteral("1"), Json{{"username", "me"}}, QStringLiteral("family-a"), "standing_only");
  m.h.resetCounts();
  // Read after the sign-in, which might itself have changed the page.
  const QString page = m.nav().page();
  m.nav().open(QStringLiteral("friends"));
  EXPECT_EQ(m.nav().page(), page);
  // Recording comes before the check, as with the refused "admin" page, so the history grows by
  // one although nothing moved.
  EXPECT_EQ(m.nav().backHistory().size(), 1);
  EXPECT_EQ(m.h.notifications, 0);
}

TEST(LocationHistory, ARestoredPlaceLoadsTheMembersOfAnotherGuildOnly) {
  MessagingScene m;
  m.rest.on("GET", "/guilds/g2/members", Json::array({{{"user", {{"id", "1"}}}, {"roles", Json::array()}}}));
  NavigationArea& nav = m.nav();
  // g2 is visited first and g1 second. Going back then makes one step inside g1 and one across to
  // g2, the two cases compared here.
  m.open("c3");
  m.open("c1");
  // Visiting g2 may have asked for its members already, so the checks below count from this number
  // and not from zero.
  const int asked = m.rest.count("GET", "/guilds/g2/members");
  nav.navigateBack();
  ASSERT_EQ(nav.guildId(), QStringLiteral("g1")) << "g1 without a channel, as its selection recorded";
  EXPECT_EQ(m.rest.count("GET", "/guilds/g2/members"), asked) << "the same guild: its members stay";
  nav.navigateBack();
  ASSERT_EQ(nav.guildId(), QStringLiteral("g2"));
  EXPECT_EQ(nav.channelId(), QStringLiteral("c3"));
  // The members load on after navigateBack() has returned, so their request is waited for. It is
  // counted before its answer is stored, hence the second wait.
  ASSERT_TRUE(waitUntil([&] { return m.rest.count("GET", "/guilds/g2/members") == asked + 1; }, 5000));
  ASSERT_TRUE(waitUntil([&] { return m.community().members().size() == 1; }, 5000));
  // The one request is from opening c3 at the start; restoring the channel adds none.
  EXPECT_EQ(m.rest.count("GET", "/channels/c3/messages"), 1) << "a step fetches no history";
}

}  // namespace history_tests
}  // namespace kivora::test
