// The registered-games page offscreen, by keyboard and mouse: the scan
// switch finding the games of a fixture home, the scan's progress and
// button, cards and list with the stored choice, adding by the prompt and
// Enter, the tile menu by right click and by the menu key, what a teen
// account sees, and covers from art, icon and placeholder.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QDirIterator>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QTemporaryDir>
#include <QTest>

#include "platform/preferences.h"
#include "services/desktop/linux_game_library.h"
#include "state/desktop/desktop_area.h"
#include "state/session/session_area.h"
#include "state/voice/voice_area.h"
#include "support/fixtures/widget_fixture.h"
#include "ui/games/game_cover.h"
#include "ui/games/game_tile.h"
#include "ui/games/registered_games.h"
#include "ui/games/registered_games_rules.h"
#include "ui/kit/k_icon.h"
#include "ui/kit/k_menu_host.h"
#include "ui/kit/k_menu_item.h"
#include "ui/kit/kivora_dialog.h"
#include "ui/layout/layout_controls.h"
#include "ui/shell/screen_deps.h"
#include "support/source_tree.h"

namespace kivora::test {
namespace {

// A real RegisteredGames page runs in a test window on a game library the test fills, and clicks
// and keys travel through the page to the state and come back as tiles. The fixture owns the
// window and the state, while open() builds the page, so settings, games and the account are put
// in place before that call. Scans, saved settings and cover decoding finish later, which is why
// tests poll with waitFor() before they look. The last test leaves the fixture aside and gives the
// state a LinuxGameLibrary that reads a copied home directory.
InstalledGame detected(const char* id, const char* name) {
  InstalledGame g;
  g.id = QString::fromLatin1(id);
  g.name = QString::fromLatin1(name);
  g.source = QStringLiteral("Steam");
  g.installPath = QStringLiteral("/games/") + g.name;
  return g;
}

// A copy of the launchers' fixture home with "@HOME@" made the copy's path.
void copyFixtureHome(const QString& home) {
  const QString from = kivora::test::sourcePath(QStringLiteral("tests/services/cases/games/home"));
  // Without the Hidden flag, entries whose names start with a dot would be left out, and the
  // library is later pointed at the home's .config.
  QDirIterator it(from, QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
  while (it.hasNext()) {
    const QString source = it.next();
    // The part cut from the source path keeps its leading slash, so it joins the new home without
    // a separator.
    const QString target = home + source.mid(from.size());
    // QFile does not create missing directories, so the target's folder has to exist before the
    // open.
    QDir().mkpath(QFileInfo(target).path());
    QFile in(source);
    // ASSERT macros return from the function they stand in, so they need one that returns void.
    // The test that called this helper is not ended by them.
    ASSERT_TRUE(in.open(QIODevice::ReadOnly));
    QFile out(target);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(in.readAll().replace("@HOME@", home.toUtf8()));
  }
}

class RegisteredGamesTest : public testing::Test {
 protected:
  void SetUp() override {
    f.root.usePreferences();
    // This setting belongs to the class and not to an object, so a value left by an earlier test
    // would otherwise carry over.
    KMotion::setUserReduceMotion(false);
  }
  void TearDown() override {
    // Menus and dialogs are closed while the window and the state still exist; the fixture's
    // members are destroyed after TearDown().
    if (KMenuHost* h = KMenuHost::active()) h->dismiss();
    for (KDialogHost* d : KDialogHost::openIn(f.window.get())) d->close(std::nullopt);
    f.settle();
  }

  RegisteredGames* open() {
    // The window is the page's parent and owns it, so the fixture keeps a plain pointer.
    page = new RegisteredGames(registeredGamesDeps(*f.root.state), f.window.get());
    f.show(page);
    // QApplication::focusWidget() has a widget to name just while a window is active, and the
    // prompt tests type into that widget.
    f.window->activateWindow();
    f.settle();
    return page;
  }
  KivoraState& s() { return *f.root.state; }
  QStringList shownNames() const {
    QStringList out;
    for (const GameTile* tile : page->gameTiles()->tiles()) out << tile->game().name;
    return out;
  }
  static void press(QWidget* w, int key, Qt::KeyboardModifiers m = Qt::NoModifier) {
    QTest::keyClick(w, static_cast<Qt::Key>(key), m);
  }
  static QStringList menuLabels() {
    QStringList out;
    // With no menu open the list stays empty, so a comparison fails with a readable difference
    // instead of reading through a null host.
    if (KMenuHost* h = KMenuHost::active())
      for (KMenuItem* r : h->panel(0)->findChildren<KMenuItem*>()) out << r->label();
    return out;
  }
  void rightClick(QWidget* w) {
    const QPoint at = w->rect().center();
    // Press and release are both sent, so the helper does not depend on which of the two opens the
    // menu.
    QTest::mousePress(w, Qt::RightButton, Qt::NoModifier, at);
    QTest::mouseRelease(w, Qt::RightButton, Qt::NoModifier, at);
    f.settle();
  }
  bool waitFor(std::function<bool()> done) {
    return waitUntil(
        [&] {
          // Events are processed before each look at the condition, so changes of the state have
          // reached the widgets by then.
          settleWidgets(1);
          return done();
        },
        5000);
  }

  WidgetFixture f;
  RegisteredGames* page = nullptr;
};

TEST_F(RegisteredGamesTest, WithNothingRegisteredItSaysSoAndTheScanButtonWaitsForTheSwitch) {
  open();
  // isVisibleTo(page) tells whether the widget would show if the page did, so the check does not
  // depend on the window being on screen.
  EXPECT_TRUE(page->emptyState()->isVisibleTo(page));
  EXPECT_FALSE(page->progress()->isVisibleTo(page));
  ASSERT_TRUE(page->scanRow());
  EXPECT_FALSE(page->scanRow()->toggle()->value());
  ASSERT_TRUE(page->scanButton());
  EXPECT_FALSE(page->scanButton()->isEnabled()) << "no scan while detection is off";
  EXPECT_TRUE(page->gameTiles()->tiles().empty());
}

TEST_F(RegisteredGamesTest, WhileAScanRunsABarMovesAndTheButtonWaits) {
  putSetting(s(), "games_scan", true);
  f.root.games->games = {detected("steam:620", "Portal 2")};
  // The gate is held before the click, so the scan cannot end before the running state has been
  // checked.
  f.root.games->gate.hold();
  open();
  ASSERT_TRUE(page->scanButton()->isEnabled());
  QTest::mouseClick(page->scanButton(), Qt::LeftButton);
  ASSERT_TRUE(waitFor([&] { return s().voice().scanningGames(); }));
  EXPECT_TRUE(page->progress()->isVisibleTo(page));
  // QProgressBar shows a busy bar when its minimum and maximum are both 0.
  EXPECT_EQ(page->progress()->maximum(), 0) << "a bar without a fraction";
  EXPECT_FALSE(page->scanButton()->isEnabled());
  EXPECT_FALSE(page->emptyState()->isVisibleTo(page)) << "no empty state while scanning";
  f.root.games->gate.release();
  ASSERT_TRUE(waitFor([&] { return !s().voice().scanningGames(); }));
  EXPECT_FALSE(page->progress()->isVisibleTo(page));
  EXPECT_EQ(shownNames(), QStringList{"Portal 2"});
  EXPECT_TRUE(page->scanButton()->isEnabled());
}

TEST_F(RegisteredGamesTest, ACardGridFitsTheWidthAndTheListIsKeptForTheNextVisit) {
  putSetting(s(), "games_scan", true);
  f.root.games->games = {detected("a", "Alpha"), detected("b", "Beta"), detected("c", "Gamma"), detected("d", "Delta")};
  // The scan is awaited before the page exists, so the tiles are there as soon as it opens.
  await(s().voice().scanGameLibrary());
  open();
  EXPECT_FALSE(page->showsList());
  ASSERT_EQ(page->gameTiles()->tiles().size(), 4u);
  GameTiles* grid = page->gameTiles();
  // The grid is held to the same rule function the table tests cover, fed with the width it really
  // got.
  EXPECT_EQ(grid->columns(), registeredGameColumns(grid->width()));
  const std::vector<GameTile*>& cards = grid->tiles();
  EXPECT_TRUE(cards[0]->card());
  EXPECT_EQ(cards[0]->y(), cards[1]->y()) << "side by side";
  // QRect::right() is x + width - 1, hence the further 1. A card at 0 that is 100 wide ends at 99,
  // and a neighbour at 112 leaves 112 - 99 - 1 = 12.
  EXPECT_EQ(cards[1]->x() - cards[0]->geometry().right() - 1, 12);
  EXPECT_EQ(cards[0]->height(), cards[0]->cardHeightFor(cards[0]->width()));
  EXPECT_EQ(cards[0]->sourceLabel(), QStringLiteral("Steam"));

  QTest::mouseClick(page->listButton(), Qt::LeftButton);
  f.settle();
  EXPECT_TRUE(page->showsList());
  // The GameTiles object outlives the change of view, but its tiles are asked for again because
  // cards and rows differ.
  ASSERT_EQ(grid->tiles().size(), 4u);
  for (const GameTile* row : grid->tiles()) {
    EXPECT_FALSE(row->card());
    EXPECT_EQ(row->width(), grid->width());
    EXPECT_GE(row->height(), 44);
  }
  EXPECT_LT(grid->tiles()[0]->y(), grid->tiles()[1]->y());
  EXPECT_EQ(f.root.prefs().getString(QStringLiteral("registered-games-view")), QStringLiteral("list"));
  EXPECT_EQ(page->listButton()->iconColor(), KivoraTheme::of(page).colors.primary) << "the list is the one selected";

  // The next visit opens on the list.
  delete page;
  // The stored choice lies in the preferences, which outlive the deleted page. open() also
  // replaces the pointer that no longer points to a page.
  open();
  EXPECT_TRUE(page->showsList());
  QTest::mouseClick(page->cardsButton(), Qt::LeftButton);
  f.settle();
  EXPECT_FALSE(page->showsList());
  EXPECT_EQ(f.root.prefs().getString(QStringLiteral("registered-games-view")), QStringLiteral("cards"));
}

TEST_F(RegisteredGamesTest, AGameIsAddedByThePromptAndEnterAndRemovedByRightClick) {
  open();
  QTest::mouseClick(page->addButton(), Qt::LeftButton);
  f.settle();
  const QList<KDialogHost*> dialogs = KDialogHost::openIn(f.window.get());
  ASSERT_EQ(dialogs.size(), 1);
  // The field is taken from the keyboard focus and not searched for, so the test fails if the
  // prompt opens without focusing it.
  auto* field = qobject_cast<QLineEdit*>(QApplication::focusWidget());
  ASSERT_TRUE(field) << "the name field has the focus";
  QTest::keyClicks(field, QStringLiteral("Celeste"));
  press(field, Qt::Key_Return);
  ASSERT_TRUE(waitFor([&] { return page->gameTiles()->tiles().size() == 1; }));
  // A closed dialog may still be listed while its closing transition runs, so being gone and being
  // on the way out both count.
  EXPECT_TRUE(KDialogHost::openIn(f.window.get()).isEmpty() || KDialogHost::openIn(f.window.get()).front()->closing());
  GameTile* tile = page->gameTiles()->tiles().front();
  EXPECT_EQ(tile->game().name, QStringLiteral("Celeste"));
  EXPECT_EQ(tile->sourceLabel(), f.t("manualGame"));
  EXPECT_FALSE(page->emptyState()->isVisibleTo(page));

  // Without the activity switched on, remove is the one entry.
  putSetting(s(), "activity_enabled", false);
  // The page is already open, so the changed setting is announced to it before the menu is asked
  // for.
  s().notifyListeners();
  f.settle();
  rightClick(tile);
  EXPECT_EQ(menuLabels(), QStringList{f.t("remove")});
  KMenuItem* remove = KMenuHost::active()->panel(0)->findChild<KMenuItem*>();
  ASSERT_TRUE(remove);
  QTest::mouseClick(remove, Qt::LeftButton);
  ASSERT_TRUE(waitFor([&] { return page->gameTiles()->tiles().empty(); }));
  // The game has to be gone from the state as well, not just from the page.
  EXPECT_TRUE(s().voice().registeredGames().empty());
  EXPECT_TRUE(page->emptyState()->isVisibleTo(page));
}

TEST_F(RegisteredGamesTest, ABlankNameAddsNothing) {
  open();
  QTest::mouseClick(page->addButton(), Qt::LeftButton);
  f.settle();
  auto* field = qobject_cast<QLineEdit*>(QApplication::focusWidget());
  ASSERT_TRUE(field);
  QTest::keyClicks(field, QStringLiteral("   "));
  press(field, Qt::Key_Return);
  // Settling gives a wrongly added game time to arrive; checking at once could pass too early.
  f.settle();
  EXPECT_TRUE(s().voice().registeredGames().empty());
}

TEST_F(RegisteredGamesTest, TheMenuKeyAndShiftF10OpenTheMenuOfTheFocusedTileAndPlaySharesTheGame) {
  putSetting(s(), "activity_enabled", true);
  putSetting(s(), "games_scan", true);
  f.root.games->games = {detected("steam:620", "Portal 2")};
  await(s().voice().scanGameLibrary());
  open();
  GameTile* tile = page->gameTiles()->tiles().front();
  EXPECT_TRUE(tile->menuAvailable());
  EXPECT_TRUE(tile->actionsButton()->isEnabled());
  tile->setFocus(Qt::TabFocusReason);
  press(tile, Qt::Key_Menu);
  EXPECT_EQ(menuLabels(), QStringList{f.t("playActivity")}) << "a detected game cannot be removed";
  // The first menu is dismissed before Shift+F10, so the labels read next cannot be left over from
  // it.
  KMenuHost::active()->dismiss();
  f.settle();
  tile->setFocus(Qt::TabFocusReason);
  press(tile, Qt::Key_F10, Qt::ShiftModifier);
  ASSERT_EQ(menuLabels(), QStringList{f.t("playActivity")});
  KMenuItem* play = KMenuHost::active()->panel(0)->findChild<KMenuItem*>();
  QTest::mouseClick(play, Qt::LeftButton);
  f.settle();
  // The result of play is read from the state's presences, under id 1, and not from the page.
  const Json activity = field(s().community().presences().value(QStringLiteral("1")), "activity");
  EXPECT_EQ(field(activity, "name"), "Portal 2");
  EXPECT_EQ(field(activity, "type"), "playing");

  // With the activity hidden a detected game has no menu at all.
  putSetting(s(), "activity_enabled", false);
  s().notifyListeners();
  f.settle();
  // The tile is fetched again because the notification may have rebuilt the list.
  tile = page->gameTiles()->tiles().front();
  EXPECT_FALSE(tile->menuAvailable());
  rightClick(tile);
  // An empty list of entries opens no menu, rather than an empty panel.
  EXPECT_EQ(KMenuHost::active(), nullptr);
}

TEST_F(RegisteredGamesTest, TheSwitchesSaveTheirSettingsAndTurningTheScanOffEmptiesTheList) {
  f.root.games->games = {detected("steam:620", "Portal 2")};
  open();
  ASSERT_TRUE(page->activityRow());
  page->activityRow()->toggle()->setFocus(Qt::TabFocusReason);
  // The starting value is read and not assumed, so the check holds whichever way the setting
  // begins.
  const bool before = isTrue(s().desktop().settings(), "activity_enabled");
  press(page->activityRow()->toggle(), Qt::Key_Space);
  ASSERT_TRUE(waitFor([&] { return isTrue(s().desktop().settings(), "activity_enabled") != before; }));
  EXPECT_EQ(page->activityRow()->toggle()->value(), !before);

  page->scanRow()->toggle()->setFocus(Qt::TabFocusReason);
  press(page->scanRow()->toggle(), Qt::Key_Space);
  // The scan button is not touched here: switching detection on is enough to start a scan.
  ASSERT_TRUE(waitFor([&] { return page->gameTiles()->tiles().size() == 1; }));
  EXPECT_TRUE(page->scanRow()->toggle()->value());
  press(page->scanRow()->toggle(), Qt::Key_Space);
  ASSERT_TRUE(waitFor([&] { return page->gameTiles()->tiles().empty(); }));
  EXPECT_FALSE(isTrue(s().desktop().settings(), "games_scan"));
  EXPECT_FALSE(page->scanButton()->isEnabled());
}

TEST_F(RegisteredGamesTest, CoversShowTheArtTheIconOrThePlaceholder) {
  QTemporaryDir dir;
  // Larger than any cover: each is decoded down to the size it is shown at.
  QImage picture(1200, 1600, QImage::Format_RGB32);
  picture.fill(Qt::red);
  const QString art = dir.filePath(QStringLiteral("art.png"));
  const QString icon = dir.filePath(QStringLiteral("icon.png"));
  ASSERT_TRUE(picture.save(art));
  ASSERT_TRUE(picture.save(icon));
  InstalledGame withArt = detected("a", "Alpha");
  withArt.artPath = art;
  withArt.iconPath = icon;
  InstalledGame artGone = detected("b", "Beta");
  // No file of this name is written, so the path is set but cannot be read. That differs from a
  // game without any art path.
  artGone.artPath = dir.filePath(QStringLiteral("deleted.png"));
  artGone.iconPath = icon;
  InstalledGame nothing = detected("c", "Gamma");
  nothing.artPath = dir.filePath(QStringLiteral("deleted.png"));
  putSetting(s(), "games_scan", true);
  f.root.games->games = {withArt, artGone, nothing};
  await(s().voice().scanGameLibrary());
  open();
  const std::vector<GameTile*>& tiles = page->gameTiles()->tiles();
  ASSERT_EQ(tiles.size(), 3u);
  // Decoding ends some time after the tiles appear, so what a cover shows is checked once none of
  // the three is loading.
  ASSERT_TRUE(waitFor(
      [&] { return !tiles[0]->cover()->loading() && !tiles[1]->cover()->loading() && !tiles[2]->cover()->loading(); }));
  GameCover* first = tiles[0]->cover();
  EXPECT_EQ(first->shown(), GameCover::Shown::art);
  EXPECT_EQ(first->decodedWidth(), gameCoverDecodePixels(first->width(), first->devicePixelRatioF()));
  EXPECT_EQ(tiles[1]->cover()->shown(), GameCover::Shown::icon) << "a deleted art file falls back to the icon";
  EXPECT_EQ(tiles[2]->cover()->shown(), GameCover::Shown::placeholder);
  // The height is a whole number of pixels: a width of 130 asks for 173.33, which the tolerance of
  // 1 allows for.
  EXPECT_NEAR(first->height(), first->width() * 4.0 / 3, 1) << "3:4";

  QTest::mouseClick(page->listButton(), Qt::LeftButton);
  f.settle();
  GameCover* compact = page->gameTiles()->tiles()[0]->cover();
  EXPECT_EQ(compact->size(), QSize(28, 28));
  // The compact cover loads for itself, so it is waited for again. Alpha has both files, which
  // makes the icon a choice here and not a fallback.
  ASSERT_TRUE(waitFor([&] { return !compact->loading(); }));
  EXPECT_EQ(compact->shown(), GameCover::Shown::icon) << "a compact cover never shows the art";
}

class RegisteredGamesTeenTest : public RegisteredGamesTest {};

TEST_F(RegisteredGamesTeenTest, ATeenSeesOnlyTheNoticeAndAddAndRemovesOnlyGamesAddedByHand) {
  // The account is changed before open(), so the page is built for a teen from the start.
  f.root.signInLocally(QStringLiteral("1"), Json{{"age_group", "teen"}});
  putSetting(s(), "activity_enabled", true);
  await(s().voice().addManualGame(QStringLiteral("Chess")));
  open();
  // The accessors return null for parts a teen does not get, so this checks that they are absent
  // and not merely hidden.
  EXPECT_FALSE(page->scanRow());
  EXPECT_FALSE(page->activityRow());
  EXPECT_FALSE(page->scanButton());
  ASSERT_TRUE(page->manualNotice());
  EXPECT_EQ(page->manualNotice()->text(), f.t("gamesManualMobile"));
  ASSERT_TRUE(page->addButton());
  ASSERT_EQ(page->gameTiles()->tiles().size(), 1u);
  GameTile* tile = page->gameTiles()->tiles().front();
  rightClick(tile);
  // The activity is switched on above, so play is missing because of the account's age group and
  // not because of the setting.
  EXPECT_EQ(menuLabels(), QStringList{f.t("remove")});
}

TEST(RegisteredGamesHome, SpaceOnTheScanSwitchFindsTheGamesOfTheHome) {
  QTemporaryDir dir;
  const QString home = dir.filePath(QStringLiteral("home"));
  copyFixtureHome(home);
  WidgetFixtureOptions o;
  // The library has to be swapped while the services are being put together, which is why this
  // test builds its own fixture. The closure keeps its own copy of the path.
  o.state.services = [home](KivoraServices& services) {
    services.gameLibrary = std::make_unique<LinuxGameLibrary>(GameHomes{home, home + QStringLiteral("/.config")});
  };
  WidgetFixture f(o);
  f.root.usePreferences();
  auto* page = new RegisteredGames(registeredGamesDeps(*f.root.state), f.window.get());
  f.show(page);
  KSwitch* scan = page->scanRow()->toggle();
  scan->setFocus(Qt::TabFocusReason);
  QTest::keyClick(scan, Qt::Key_Space);
  QStringList names;
  ASSERT_TRUE(waitUntil(
      [&] {
        f.settle();
        // Cleared on each poll, since names from earlier rounds would add up and could reach four
        // by repetition.
        names.clear();
        for (const GameTile* tile : page->gameTiles()->tiles()) names << tile->game().name;
        return names.size() == 4;
      },
      5000))
      << names.join(QLatin1Char(',')).toStdString();
  EXPECT_EQ(names, (QStringList{"Celeste", "Hades", "Portal 2", "TUNIC"}));
  EXPECT_TRUE(isTrue(f.root.state->desktop().settings(), "games_scan"));
  EXPECT_FALSE(page->progress()->isVisibleTo(page));
}

}  // namespace
}  // namespace kivora::test
