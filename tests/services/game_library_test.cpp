// The installed-game scan: the path rules and the Steam and Heroic readers
// as tables, then whole fixture homes (tests/services/cases/games) copied to
// a temporary folder: none, Steam reached through its link and directly,
// Heroic's two settings folders, a name both list, 1001 manifests, dispose.
#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QTemporaryDir>
#include <atomic>

#include "services/desktop/game_library_rules.h"
#include "services/desktop/linux_game_library.h"
#include "support/await.h"
#include "support/source_tree.h"

namespace kivora {
namespace {

// The two expectations are checked separately: a path may be good as an absolute one, good as a
// relative one, or refused by both.
struct PathCase {
  const char* path;
  bool local;
  bool relative;
};

class GameLibraryPathRules : public testing::TestWithParam<PathCase> {};

TEST_P(GameLibraryPathRules, AcceptOnlyPlainPaths) {
  const PathCase& c = GetParam();
  const QString path = QString::fromUtf8(c.path);
  EXPECT_EQ(localPath(path), c.local) << c.path;
  EXPECT_EQ(relativePath(path), c.relative) << c.path;
}

// Two dots are judged differently by the two rules: "/home/ana/a..b" is refused as a local path
// although the dots are inside a name, while "Games/a..b" passes as a relative one and just a
// whole ".." segment is refused. A drive letter, a control character and the empty text fail both.
INSTANTIATE_TEST_SUITE_P(Table, GameLibraryPathRules,
                         testing::Values(PathCase{"/home/ana/Games/Hades", true, false},
                                         PathCase{"Games/Hades/Hades.exe", false, true},
                                         PathCase{"/home/ana/../root", false, false},
                                         PathCase{"/home/ana/a..b", false, false},
                                         PathCase{"Games/../etc", false, false}, PathCase{"Games/a..b", false, true},
                                         PathCase{"C:/Games", false, false}, PathCase{"/home/ana/\tx", false, false},
                                         PathCase{"", false, false}));

// The slash counts: 1 + 1023 characters make 1024 and pass, 1 + 1024 make 1025 and fail. A plain
// TEST can share the suite name because the table's cases run under the prefix "Table/".
TEST(GameLibraryPathRules, APathOf1024CharactersIsTheLongest) {
  EXPECT_TRUE(localPath(QLatin1Char('/') + QString(1023, QLatin1Char('a'))));
  EXPECT_FALSE(localPath(QLatin1Char('/') + QString(1024, QLatin1Char('a'))));
}

TEST(SteamLibraries, ReadEveryQuotedPathWithItsEscapes) {
  // Once the C++ escapes are taken away, the text holds `\"` inside the second path and `\\` in
  // the third. An escaped quote does not end the value and keeps its backslash, while a doubled
  // backslash becomes one. The key is found in capitals too.
  const QString vdf = QStringLiteral(
      "\"libraryfolders\" {\n \"0\" { \"path\"\t\t\"/home/ana/.local/share/Steam\" }\n"
      " \"1\" { \"PATH\" \"/mnt/My \\\"Big\\\" Disk\" \"label\" \"x\" }\n"
      " \"2\" { \"path\" \"D:\\\\Games\\\\Steam\" }\n}");
  EXPECT_EQ(steamLibraries(vdf),
            (QStringList{"/home/ana/.local/share/Steam", "/mnt/My \\\"Big\\\" Disk", "D:\\Games\\Steam"}));
  EXPECT_TRUE(steamLibraries(QStringLiteral("\"label\" \"x\"")).isEmpty());
}

// `name` becomes the last part of the test's name, so it must be unique in the table and made of
// letters and digits.
struct ManifestCase {
  const char* name;
  const char* text;
  bool game;
};
// GoogleTest finds this function by the type's namespace and prints the case's name in place of
// the raw bytes of the struct.
void PrintTo(const ManifestCase& c, std::ostream* os) { *os << c.name; }

class SteamManifests : public testing::TestWithParam<ManifestCase> {};

TEST_P(SteamManifests, YieldAGameOnlyForSoundValues) {
  const std::optional<InstalledGame> game = steamManifest(QString::fromUtf8(GetParam().text), QStringLiteral("/lib"));
  EXPECT_EQ(game.has_value(), GetParam().game);
}

// The rows probe one value at a time. An appid is digits, 12 at most, so 13 digits or "62a" yield
// no game; the name must be present and not empty; the installdir must be a single folder name, so
// separators, a colon and ".." are refused.
INSTANTIATE_TEST_SUITE_P(
    Table, SteamManifests,
    testing::Values(
        ManifestCase{"Plain", "\"appid\" \"620\"\n\"name\" \"Portal 2\"\n\"installdir\" \"Portal 2\"", true},
        ManifestCase{"TwelveDigits", "\"appid\" \"123456789012\" \"name\" \"n\" \"installdir\" \"d\"", true},
        ManifestCase{"ThirteenDigits", "\"appid\" \"1234567890123\" \"name\" \"n\" \"installdir\" \"d\"", false},
        ManifestCase{"Letter", "\"appid\" \"62a\" \"name\" \"n\" \"installdir\" \"d\"", false},
        ManifestCase{"NoName", "\"appid\" \"620\" \"installdir\" \"d\"", false},
        ManifestCase{"EmptyName", "\"appid\" \"620\" \"name\" \"\" \"installdir\" \"d\"", false},
        ManifestCase{"Slash", "\"appid\" \"620\" \"name\" \"n\" \"installdir\" \"a/b\"", false},
        ManifestCase{"Backslash", "\"appid\" \"620\" \"name\" \"n\" \"installdir\" \"a\\\\b\"", false},
        ManifestCase{"Colon", "\"appid\" \"620\" \"name\" \"n\" \"installdir\" \"a:b\"", false},
        ManifestCase{"Parent", "\"appid\" \"620\" \"name\" \"n\" \"installdir\" \"..\"", false}),
    [](const testing::TestParamInfo<ManifestCase>& info) { return std::string(info.param.name); });

TEST(SteamManifests, NameTheGameAndItsFolder) {
  const auto game = steamManifest(
      QStringLiteral("\"appid\" \"620\"\n\"name\" \"Portal 2\"\n\"installdir\" \"Portal 2\""), QStringLiteral("/lib"));
  ASSERT_TRUE(game);
  EXPECT_EQ(game->id, QStringLiteral("steam:620"));
  EXPECT_EQ(game->source, QStringLiteral("Steam"));
  // The path is the library folder, the fixed "steamapps/common" and the manifest's installdir,
  // not the game's name; here the two happen to be equal.
  EXPECT_EQ(game->installPath, QStringLiteral("/lib/steamapps/common/Portal 2"));
}

TEST(SteamArt, CandidatesFollowTheLibraryCache) {
  // These are candidates in order of preference, worked out from text alone; nothing exists under
  // "/s". For icons the flat file comes first, then the names of 40 hex digits in sorted order,
  // although they are passed in reverse. "cover.jpg" is no such name and drops out.
  const auto [art, icons] =
      steamArtPaths(QStringLiteral("/s"), QStringLiteral("620"),
                    {QStringLiteral("ffffffffffffffffffffffffffffffffffffffff.jpg"), QStringLiteral("cover.jpg"),
                     QStringLiteral("0000000000000000000000000000000000000000.jpg")});
  EXPECT_EQ(art, (QStringList{"/s/appcache/librarycache/620_library_600x900.jpg",
                              "/s/appcache/librarycache/620/library_600x900.jpg"}));
  EXPECT_EQ(icons, (QStringList{"/s/appcache/librarycache/620_icon.jpg",
                                "/s/appcache/librarycache/620/0000000000000000000000000000000000000000.jpg",
                                "/s/appcache/librarycache/620/ffffffffffffffffffffffffffffffffffffffff.jpg"}));
  // An id that is not a number gives no candidates, so it cannot lead the path out of the cache
  // folder.
  EXPECT_TRUE(steamArtPaths(QStringLiteral("/s"), QStringLiteral("../620")).first.isEmpty());
}

TEST(HeroicInstalled, ReadsEpicGamesAndSkipsDlcAndUnsafePaths) {
  // One sound entry and one reason to skip in each of the others: B is a DLC, C has a relative
  // install path, D an empty app name, and E is no object. A bad entry does not spoil its
  // neighbours.
  const std::vector<InstalledGame> games = heroicGames(R"({
    "A": {"app_name": "A", "title": "Alpha", "install_path": "/g/alpha", "executable": "a.exe"},
    "B": {"app_name": "B", "title": "Beta", "install_path": "/g/beta", "is_dlc": true},
    "C": {"app_name": "C", "title": "Gamma", "install_path": "g/gamma"},
    "D": {"app_name": "", "title": "Delta", "install_path": "/g/delta"},
    "E": "not an object"
  })");
  ASSERT_EQ(games.size(), 1u);
  EXPECT_EQ(games[0].id, QStringLiteral("epic:A"));
  EXPECT_EQ(games[0].name, QStringLiteral("Alpha"));
  EXPECT_EQ(games[0].source, QStringLiteral("Epic Games"));
  EXPECT_EQ(games[0].installPath, QStringLiteral("/g/alpha"));
  // Text that is not valid JSON gives an empty list and no error.
  EXPECT_TRUE(heroicGames("[nope").empty());
}

// ---- whole homes ------------------------------------------------------------

class GameLibraryHomes : public testing::Test {
 protected:
  // Copies the fixture home, with "@HOME@" in its files made the copy's path.
  void copyFixture() {
    const QString from = kivora::test::sourcePath(QStringLiteral("tests/services/cases/games/home"));
    // QDir::Hidden is needed because the home keeps its data under dot folders such as ".local",
    // which the iterator would otherwise pass over.
    QDirIterator it(from, QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
      const QString source = it.next();
      const QString target = home() + source.mid(from.size());
      // The iterator lists files and no folders, so the parent has to be made before the copy can
      // be opened.
      QDir().mkpath(QFileInfo(target).path());
      QFile in(source);
      // A failed ASSERT leaves just this helper; the test that called it goes on and then fails on
      // its own checks as well.
      ASSERT_TRUE(in.open(QIODevice::ReadOnly));
      QFile out(target);
      ASSERT_TRUE(out.open(QIODevice::WriteOnly));
      // The temporary folder has a new path in each run, so files that name absolute paths can be
      // completed just at this point.
      out.write(in.readAll().replace("@HOME@", home().toUtf8()));
    }
  }
  // A subfolder of the temporary folder that does not exist until the test creates it or copies
  // the fixture there.
  QString home() const { return dir.filePath(QStringLiteral("home")); }
  GameHomes homes() const { return {home(), home() + QStringLiteral("/.config")}; }
  std::vector<InstalledGame> scan() {
    // The flag stays false, so this is the full scan without any interruption.
    std::atomic<bool> disposed{false};
    return scanGameHomes(homes(), disposed);
  }
  static QStringList names(const std::vector<InstalledGame>& games) {
    QStringList out;
    for (const InstalledGame& g : games) out << g.name;
    return out;
  }

  QTemporaryDir dir;
};

TEST_F(GameLibraryHomes, AnEmptyHomeHasNoGames) {
  QDir().mkpath(home());
  EXPECT_TRUE(scan().empty());
}

TEST_F(GameLibraryHomes, SteamThroughItsLinkAndDirectlyListsEachGameOnceWithItsArt) {
  copyFixture();
  QDir().mkpath(home() + QStringLiteral("/.steam"));
  // The link makes one Steam folder reachable by two paths, so a scan that did not recognise it as
  // the same folder would list its games twice.
  ASSERT_TRUE(QFile::link(home() + QStringLiteral("/.local/share/Steam"), home() + QStringLiteral("/.steam/steam")));
  const std::vector<InstalledGame> games = scan();
  EXPECT_EQ(names(games), (QStringList{"Celeste", "Hades", "Portal 2", "TUNIC"}));
  const auto portal = std::find_if(games.begin(), games.end(), [](const auto& g) { return g.name == "Portal 2"; });
  ASSERT_NE(portal, games.end());
  EXPECT_EQ(portal->id, QStringLiteral("steam:620"));
  EXPECT_TRUE(portal->artPath.endsWith(QStringLiteral("/appcache/librarycache/620_library_600x900.jpg")));
  EXPECT_TRUE(portal->iconPath.endsWith(QStringLiteral("/appcache/librarycache/620_icon.jpg")));
  const auto hades = std::find_if(games.begin(), games.end(), [](const auto& g) { return g.name == "Hades"; });
  ASSERT_NE(hades, games.end());
  EXPECT_EQ(hades->id, QStringLiteral("steam:1145360")) << "Steam's entry wins over Heroic's \"HADES\"";
  // Hades lies in a second library outside the Steam folder, while its icon still comes from the
  // Steam folder's cache. It has no art there, which leaves the path empty and the game listed.
  EXPECT_TRUE(hades->installPath.endsWith(QStringLiteral("/Games/SteamLibrary/steamapps/common/Hades")));
  EXPECT_TRUE(hades->iconPath.endsWith(QStringLiteral("/1145360/0123456789abcdef0123456789abcdef01234567.jpg")));
  EXPECT_TRUE(hades->artPath.isEmpty());
}

TEST_F(GameLibraryHomes, HeroicGamesComeFromBothSettingsFolders) {
  copyFixture();
  // Without Steam, Hades shows up under Heroic's own spelling "HADES", the entry that Steam's hid
  // in the test before.
  QDir(home() + QStringLiteral("/.local/share/Steam")).removeRecursively();
  const std::vector<InstalledGame> games = scan();
  EXPECT_EQ(names(games), (QStringList{"Celeste", "HADES", "TUNIC"}));
  for (const InstalledGame& g : games) EXPECT_EQ(g.source, QStringLiteral("Epic Games"));
}

TEST_F(GameLibraryHomes, ManifestsStopAtAThousand) {
  const QString apps = home() + QStringLiteral("/.local/share/Steam/steamapps");
  // All manifests share one folder that exists, and their ids and names differ. Neither a missing
  // folder nor merging by name can lower the count, so 1001 becoming 1000 is the limit at work.
  QDir().mkpath(apps + QStringLiteral("/common/shared"));
  for (int i = 1; i <= 1001; ++i) {
    QFile f(apps + QStringLiteral("/appmanifest_%1.acf").arg(i));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(QStringLiteral("\"appid\" \"%1\"\n\"name\" \"Game %1\"\n\"installdir\" \"shared\"\n").arg(i).toUtf8());
  }
  EXPECT_EQ(scan().size(), 1000u);
}

TEST_F(GameLibraryHomes, ADisposeDuringTheScanGivesNothing) {
  copyFixture();
  LinuxGameLibrary library(homes());
  // The full result first, which shows that the empty ones below come from the dispose and not
  // from the fixture.
  EXPECT_EQ(test::await(library.scan()).size(), 4u);
  // A QCoro task starts running when it is called, so the scan is already under way when dispose()
  // comes, before its result is taken.
  QCoro::Task<std::vector<InstalledGame>> running = library.scan();
  library.dispose();
  EXPECT_TRUE(test::await(std::move(running)).empty());
  EXPECT_TRUE(test::await(library.scan()).empty());
  // The same rule one level down: with the flag set beforehand, the scan function itself returns
  // nothing.
  std::atomic<bool> disposed{true};
  EXPECT_TRUE(scanGameHomes(homes(), disposed).empty());
}

}  // namespace
}  // namespace kivora
