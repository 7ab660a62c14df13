// The registered games: the scan with its switch and its newest-wins rule,
// manual games with their cleaned names, and the play activity shared in
// the presence.
#include <gtest/gtest.h>

#include "data/socket_gateway.h"
#include "platform/preferences.h"
#include "state/community/community_area.h"
#include "state/desktop/desktop_area.h"
#include "state/session/session_area.h"
#include "state/voice/voice_area.h"
#include "support/fixtures/state_fixture.h"
#include "voice_scene.h"

namespace kivora::test {
namespace {

InstalledGame game(const char* id, const char* name) {
  InstalledGame g;
  g.id = QString::fromLatin1(id);
  g.name = QString::fromLatin1(name);
  g.source = QStringLiteral("steam");
  g.installPath = QStringLiteral("/games/") + g.name;
  return g;
}

// Keeps order and repeats, so comparing with a list of ids checks the number of games and their
// order as well.
QStringList ids(const std::vector<InstalledGame>& games) {
  QStringList out;
  for (const InstalledGame& g : games) out << g.id;
  return out;
}

struct NameCase {
  const char* name;
  QString given;
  QString stored;
};

// GoogleTest finds this by argument-dependent lookup when it prints a parameter. Without it, the
// raw bytes of the struct would be printed.
void PrintTo(const NameCase& c, std::ostream* os) { *os << c.name; }

class GamesNames : public testing::TestWithParam<NameCase> {};

TEST_P(GamesNames, AreCleanedBeforeTheyReachAnyonesPresence) {
  EXPECT_EQ(VoiceArea::cleanGameName(GetParam().given), GetParam().stored);
}

// Control and direction characters are dropped without a space in their place, so "Half\nLife"
// becomes "HalfLife". The limit is 128 characters as a person counts them: 130 accented letters
// are 260 UTF-16 units, and 128 letters, or 256 units, remain. A cut at 128 units would leave just
// 64. QString() also equals an empty string in Qt, so only_controls does not tell null from empty.
INSTANTIATE_TEST_SUITE_P(
    Cases, GamesNames,
    testing::Values(
        NameCase{"trimmed", QStringLiteral("  Tetris \t"), QStringLiteral("Tetris")},
        NameCase{"line_break", QStringLiteral("Half\nLife"), QStringLiteral("HalfLife")},
        NameCase{"c1_control", QStringLiteral("Doom") + QChar(0x85) + QStringLiteral("II"), QStringLiteral("DoomII")},
        NameCase{"direction_override", QStringLiteral("Race") + QChar(0x202E) + QStringLiteral("gnirts"),
                 QStringLiteral("Racegnirts")},
        NameCase{"isolate_marks", QChar(0x2066) + QStringLiteral("Go") + QChar(0x2069), QStringLiteral("Go")},
        NameCase{"only_controls", QStringLiteral("\x01\x02"), QString()},
        NameCase{"long", QString(200, QLatin1Char('a')), QString(128, QLatin1Char('a'))},
        // A letter with its combining mark is one character to a person.
        NameCase{"graphemes", QString(130, QLatin1Char('e')).replace(QLatin1Char('e'), QStringLiteral("e\u0301")),
                 QString(128, QLatin1Char('e')).replace(QLatin1Char('e'), QStringLiteral("e\u0301"))}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Games, ManualGamesAreAddedOnceWhateverTheCaseAndKeptOnThisDevice) {
  VoiceScene v;
  // Cleaned before it is stored: the line break goes and 200 letters are cut to 128.
  await(v.voice().addManualGame(QString(200, QLatin1Char('z')) + QStringLiteral("\n")));
  await(v.voice().addManualGame(QStringLiteral("Celeste")));
  await(v.voice().addManualGame(QStringLiteral("CELESTE")));
  // Nothing is left of this name after cleaning, so no game is added. Together with the repeated
  // "CELESTE", two of the four calls leave the list as it was.
  await(v.voice().addManualGame(QStringLiteral("\n")));
  const std::vector<InstalledGame> games = v.voice().registeredGames();
  ASSERT_EQ(games.size(), 2u);
  EXPECT_EQ(games[0].name, QString(128, QLatin1Char('z')));
  EXPECT_EQ(games[1].name, QStringLiteral("Celeste"));
  EXPECT_EQ(games[1].source, QStringLiteral("manual"));
  EXPECT_TRUE(games[1].id.startsWith(QStringLiteral("manual:")));
  EXPECT_TRUE(games[1].installPath.isEmpty());
  const Json stored =
      parseJson(v.h.prefs().getString(QStringLiteral("device-settings:1")).value_or(QString()).toUtf8());
  // Checks the stored setting as well as the list, since a refused name could be hidden from the
  // list and still be saved.
  EXPECT_EQ(field(stored, "manual_games").size(), 2u);
  await(v.voice().removeManualGame(games[0].id));
  EXPECT_EQ(v.voice().registeredGames().size(), 1u);
}

TEST(Games, AHundredManualGamesAreTheMost) {
  VoiceScene v;
  Json many = Json::array();
  // Distinct names, so that the next game is refused for the number alone and not as a repeat. The
  // setting is written directly instead of through a hundred calls.
  for (int i = 0; i < 100; ++i)
    many.push_back({{"id", "manual:" + std::to_string(i)}, {"name", "g" + std::to_string(i)}});
  putSetting(v.s(), "manual_games", many);
  await(v.voice().addManualGame(QStringLiteral("One more")));
  EXPECT_EQ(v.voice().registeredGames().size(), 100u);
}

TEST(Games, WithTheScanOffTheListEmptiesWithoutAskingTheLibrary) {
  VoiceScene v;
  // The switch has not been set here, so this also shows that the scan is off by default. The
  // counter tells a scan that was skipped from one that found nothing.
  await(v.voice().scanGameLibrary());
  EXPECT_EQ(v.h.games->scans, 0);
  EXPECT_TRUE(v.voice().installedGames().empty());
  putSetting(v.s(), "games_scan", true);
  v.h.games->games = {game("steam:1", "Portal")};
  await(v.voice().scanGameLibrary());
  // Read through registeredGames(), which shows that a scanned game joins the registered ones.
  EXPECT_EQ(ids(v.voice().registeredGames()), QStringList{"steam:1"});
  EXPECT_FALSE(v.voice().scanningGames());
}

TEST(Games, TurningTheScanOffWhileItRunsEndsTheScanningAndKeepsNothingOfIt) {
  VoiceScene v;
  putSetting(v.s(), "games_scan", true);
  // Holds the scan inside the library, so that the switch can be turned off while it is still
  // running.
  v.h.games->gate.hold();
  v.h.games->games = {game("steam:1", "Portal")};
  Running scanning = v.start(v.voice().scanGameLibrary());
  ASSERT_TRUE(v.voice().scanningGames());
  putSetting(v.s(), "games_scan", false);
  // The gate is still closed, so this call can return only by not asking the library. It also has
  // to clear the scanning flag on behalf of the scan that is still waiting.
  await(v.voice().scanGameLibrary());
  EXPECT_FALSE(v.voice().scanningGames());
  v.h.games->gate.release();
  ASSERT_TRUE(v.finished(scanning));
  // The first scan has now come back with Portal after the switch went off, and its result must be
  // dropped.
  EXPECT_TRUE(v.voice().installedGames().empty());
  EXPECT_FALSE(v.voice().scanningGames());
}

TEST(Games, OnlyTheNewestScanCounts) {
  VoiceScene v;
  putSetting(v.s(), "games_scan", true);
  v.h.games->gate.hold();
  v.h.games->games = {game("old", "Old")};
  Running older = v.start(v.voice().scanGameLibrary());
  // Changed between the two starts, while the first scan is held, so the final list can be traced
  // to a scan.
  v.h.games->games = {game("new", "New")};
  Running newer = v.start(v.voice().scanGameLibrary());
  // One release lets both scans go on, so the result must not depend on which of them finishes
  // last.
  v.h.games->gate.release();
  ASSERT_TRUE(v.finished(older));
  ASSERT_TRUE(v.finished(newer));
  EXPECT_EQ(ids(v.voice().installedGames()), QStringList{"new"});
}

TEST(Games, AFailedScanEndsTheScanningAndReachesTheScreen) {
  VoiceScene v;
  putSetting(v.s(), "games_scan", true);
  v.h.games->failScan = true;
  // The exception has to reach the caller, and the flag has to be cleared on that path too.
  // Clearing it only after a successful scan would leave it set here.
  EXPECT_THROW(await(v.voice().scanGameLibrary()), std::runtime_error);
  EXPECT_FALSE(v.voice().scanningGames());
}

TEST(Games, ATeenNeverScansNorSharesAnActivity) {
  VoiceScene v;
  // Signs in account "1" with a teen's age group. Both switches are then turned on, so that the
  // age alone is what stops the scan and the sharing.
  v.h.signInLocally(QStringLiteral("1"), Json{{"age_group", "teen"}});
  putSetting(v.s(), "games_scan", true);
  putSetting(v.s(), "activity_enabled", true);
  await(v.voice().scanGameLibrary());
  EXPECT_EQ(v.h.games->scans, 0);
  // Adding a game by hand is still allowed, and front() below depends on it: on an empty vector it
  // would be undefined behaviour.
  await(v.voice().addManualGame(QStringLiteral("Chess")));
  v.voice().shareGameActivity(v.voice().registeredGames().front());
  EXPECT_FALSE(field(v.s().community().presences().value(QStringLiteral("1")), "activity").is_object());
}

TEST(Games, SharingAGameSendsThePresenceAndShowsItAtOnce) {
  VoiceScene v;
  // Connected first, so that there is a transport to record the presence sent.
  v.connectGateway();
  putSetting(v.s(), "activity_enabled", true);
  // A status set on purpose, so that the frame can be seen to carry the chosen one along with the
  // activity.
  putSetting(v.s(), "status", "idle");
  await(v.voice().addManualGame(QStringLiteral("Chess")));
  // Held by value, because the game is removed below and then shared again from this copy.
  const InstalledGame chess = v.voice().registeredGames().front();
  v.voice().shareGameActivity(chess);
  const std::vector<Json> sent = v.h.transport.last()->sentOps("presence");
  ASSERT_EQ(sent.size(), 1u);
  const Json& d = field(sent[0], "d");
  EXPECT_EQ(field(d, "status"), "idle");
  EXPECT_EQ(field(field(d, "activity"), "type"), "playing");
  EXPECT_EQ(field(field(d, "activity"), "name"), "Chess");
  EXPECT_TRUE(stringAt(field(d, "activity"), "started_at").endsWith(QLatin1Char('Z')));
  v.h.frame();
  // The test feeds in no presence from the service, so the activity shown here was put in place
  // locally.
  EXPECT_EQ(field(field(v.s().community().presences().value(QStringLiteral("1")), "activity"), "name"), "Chess");
  // A game removed meanwhile is no longer shared.
  await(v.voice().removeManualGame(chess.id));
  // The copy is intact but its id is no longer registered. The count of presence frames staying at
  // one shows that the list is consulted on each share.
  v.voice().shareGameActivity(chess);
  EXPECT_EQ(v.h.transport.last()->sentOps("presence").size(), 1u);
}

TEST(Games, TheStoreCatalogueCacheIsMadeOnceAndKeepsItsCopiesInThePreferenceStoreOnceItIsOpen) {
  // The plain fixture is used because the preference store must not be open yet; usePreferences()
  // opens it further down.
  StateFixture h;
  VoiceArea& voice = h.state->voice();
  StoreCatalogCache& cache = voice.storeCatalog();
  // Compares addresses: the second call must hand back the same cache, not an equal one.
  EXPECT_EQ(&voice.storeCatalog(), &cache);
  // Before start-up opened the store: nothing is read, nothing is kept.
  cache.write(QStringLiteral("store_catalog_v1:1:BR"), QStringLiteral("{\"etag\":\"a\"}"));
  EXPECT_FALSE(cache.read(QStringLiteral("store_catalog_v1:1:BR")).has_value());
  h.usePreferences();
  // The write made before the store was open is lost for good; opening does not bring "a" back.
  EXPECT_FALSE(cache.read(QStringLiteral("store_catalog_v1:1:BR")).has_value());
  cache.write(QStringLiteral("store_catalog_v1:1:BR"), QStringLiteral("{\"etag\":\"b\"}"));
  // The text arrives unchanged under the very key that was given, with no prefix added.
  EXPECT_EQ(h.prefs().getString(QStringLiteral("store_catalog_v1:1:BR")), QStringLiteral("{\"etag\":\"b\"}"));
  EXPECT_EQ(cache.read(QStringLiteral("store_catalog_v1:1:BR")), QStringLiteral("{\"etag\":\"b\"}"));
}

}  // namespace
}  // namespace kivora::test
