// The root view: which page the window shows in which situation, the
// signed-in window's shortcuts, the quick switcher, the break reminder and
// the start-up screen's texts.
#include <gtest/gtest.h>

#include <QLayout>
#include <QListWidget>
#include <QTest>

#include "model/async/detach.h"
#include "state/desktop/desktop_area.h"
#include "state/navigation/navigation_area.h"
#include "support/fixtures/state_fixture.h"
#include "ui/brand/kivora_opening.h"
#include "ui/brand/vinheta_da_casa.h"
#include "ui/break_reminder/break_reminder.h"
#include "ui/kit/k_button.h"
#include "ui/kit/kivora_dialog.h"
#include "ui/learning/learning_startup.h"
#include "ui/quick_switch/quick_switch.h"
#include "ui/sidebar/channel_steps.h"
#include "ui/shell/kivora_app.h"
#include "ui/shell/channel_header.h"
#include "ui/sidebar/channel_steps.h"
#include "ui/sidebar/channel_sidebar.h"
#include "ui/sidebar/sidebar_rows.h"
#include "ui/shell/main_shell.h"
#include "ui/shell/rail_item.h"
#include "ui/shell/server_rail.h"
#include "ui/shell/root_view.h"
#include "ui/shell/screen_deps.h"
#include "ui/shortcuts/shortcut_list.h"
#include "ui/sign_in/browser_login_approval.h"
#include "ui/sign_in/sign_in_page.h"

using namespace kivora;
using namespace kivora::test;

namespace {

// A KivoraApp runs on a StateFixture with a fake clock, and the tests read which page, dialog or
// row it shows. The usual path is to change the state through h.root, announce it with notify(),
// let settle() run events and due timers, and then look at the view; a check made before settle()
// may see the old page. Page precedence, shortcut keys and channel steps are tables whose rows
// name themselves. The quick switcher's matching, the break reminder and the start-up screen are
// also built directly on a StateFixture, without the app around them.
struct RootHarness {
  // `initialized`: the state ran its start-up; without it the state stays
  // where the program is before initialize finished.
  explicit RootHarness(int width = 1200, bool initialized = true) {
    if (initialized) root.initialize();
    app = std::make_unique<KivoraApp>(*root.state);
    app->resize(width, 800);
    app->show();
    // The opening ends at once on a click; the tests look at what follows.
    app->opening()->setPlaying(false);
    QCoreApplication::processEvents();
  }
  RootView& view() { return *app->root(); }
  void settle() {
    // One round is not enough when an event starts work on the clock and that work posts new
    // events, so the two are run in turn ten times.
    for (int i = 0; i < 10; ++i) {
      QCoreApplication::processEvents();
      root.clock.flush();
    }
  }
  // Members are destroyed in reverse order, so the app goes before the state it refers to.
  // Swapping these two lines would break that.
  StateFixture root{{.signedIn = false}};
  std::unique_ptr<KivoraApp> app;
};

// The thread is put straight into the state from a made-up root message, so nothing has to be
// fetched.
void openThread(KivoraState& state, const QString& channelId) {
  const Json rootMessage = {{"id", "500"}, {"channel_id", channelId.toStdString()}, {"content", "root"}};
  state.community().setActiveThread(std::make_shared<ThreadConversation>(Message(rootMessage)));
}

// ---- precedence ----------------------------------------------------------------

struct BranchRow {
  const char* name;
  bool initialized;
  bool signedIn;
  // A session that is restricted from sign-in on, with the scope "standing_only".
  bool restricted;
  // A normal session that is suspended after sign-in. It has to lead to the same page as a
  // restricted one.
  bool sanctioned;
  bool voiceConnected;
  bool compactWindow;
  int width;
  RootBranch branch;
  bool windowBar;
};

void PrintTo(const BranchRow& row, std::ostream* os) { *os << row.name; }

class RootPrecedenceTest : public testing::TestWithParam<BranchRow> {};

TEST_P(RootPrecedenceTest, ShowsTheFirstPageWhoseSituationHolds) {
  const BranchRow& row = GetParam();
  RootHarness h(row.width, row.initialized);
  // Signing in does not depend on row.initialized, which lets a row have a user while start-up is
  // still unfinished. It comes before suspend(), which acts on the signed-in account.
  if (row.signedIn)
    h.root.signInLocally(QStringLiteral("1"), Json{{"username", "ana"}}, std::nullopt,
                         row.restricted ? "standing_only" : nullptr);
  if (row.sanctioned) h.root.suspend();
  // These are fields of the fakes and are simply assigned, so the view is told to look again by
  // the notify() that follows.
  h.root.voice->isConnected = row.voiceConnected;
  h.root.presentation->compactWindow = row.compactWindow;
  h.root.notify();
  h.settle();
  // The names are compared instead of the enum values, so a failure says which page was meant.
  EXPECT_EQ(rootBranchName(h.view().branch()), rootBranchName(row.branch));
  EXPECT_EQ(h.view().windowBarShown(), row.windowBar);
  ASSERT_NE(h.view().page(), nullptr);
  // The sign-in page has no entry here and is recognised by its type below; the others are
  // recognised by their object names.
  const char* pageName = row.branch == RootBranch::startup       ? "learningStartup"
                         : row.branch == RootBranch::restricted  ? "restrictedAccountPage"
                         : row.branch == RootBranch::main        ? "mainShell"
                         : row.branch == RootBranch::compactCall ? "compactCallPage"
                                                                 : nullptr;
  if (row.branch == RootBranch::signIn) {
    EXPECT_NE(qobject_cast<SignInPage*>(h.view().page()), nullptr);
  }
  if (pageName) {
    EXPECT_EQ(h.view().page()->objectName().toStdString(), pageName);
  }
}

// The rows fix the order: a compact call comes first, even before start-up has finished, but it
// needs a connected voice, a compact window, a user and no restriction. Start-up comes next, then
// the restricted page, then sign-in or the main window. The window bar belongs to the sign-in and
// restricted pages of a wide window: 900 has it and 899 does not.
INSTANTIATE_TEST_SUITE_P(
    Situations, RootPrecedenceTest,
    testing::Values(
        BranchRow{"CompactCallBeforeEverything", false, true, false, false, true, true, 1200, RootBranch::compactCall,
                  false},
        BranchRow{"CompactNeedsAConnectedVoice", true, true, false, false, false, true, 1200, RootBranch::main, false},
        BranchRow{"CompactNeedsACompactWindow", true, true, false, false, true, false, 1200, RootBranch::main, false},
        BranchRow{"CompactNotWhileRestricted", true, true, true, false, true, true, 1200, RootBranch::restricted, true},
        BranchRow{"CompactNeedsASignedInUser", true, false, false, false, true, true, 1200, RootBranch::signIn, true},
        BranchRow{"StartupEvenWithARestoredUser", false, true, false, false, false, false, 1200, RootBranch::startup,
                  false},
        BranchRow{"RestrictedWide", true, true, true, false, false, false, 1200, RootBranch::restricted, true},
        BranchRow{"SanctionedNarrow", true, true, false, true, false, false, 800, RootBranch::restricted, false},
        BranchRow{"SignedIn", true, true, false, false, false, false, 1200, RootBranch::main, false},
        BranchRow{"SignedOutWide", true, false, false, false, false, false, 900, RootBranch::signIn, true},
        BranchRow{"SignedOutNarrow", true, false, false, false, false, false, 899, RootBranch::signIn, false}),
    [](const testing::TestParamInfo<BranchRow>& info) { return std::string(info.param.name); });

// The view waits behind the opening, hidden and not laid out, when the
// start-up ends: it builds the sign-in page once, for the window's width,
// and the end of the opening shows that same page.
TEST(RootViewTest, ThePageBuiltBehindTheOpeningIsTheOneItShows) {
  // RootHarness would not do here, because it initializes the state before the app exists and ends
  // the opening itself. This test needs start-up to end while the opening still plays.
  StateFixture root{{.signedIn = false}};
  KivoraApp app(*root.state);
  app.resize(1200, 800);
  app.show();
  QCoreApplication::processEvents();
  // Makes sure the opening still covers the view; otherwise the rest would pass without testing
  // anything.
  ASSERT_NE(app.opening()->stage(), KivoraOpening::Stage::done);
  root.initialize();
  QCoreApplication::processEvents();
  // QPointer turns null when the page is deleted, so a new page at the same address cannot pass
  // for the old one.
  const QPointer<QWidget> page = app.root()->page();
  ASSERT_NE(qobject_cast<SignInPage*>(page.data()), nullptr);
  EXPECT_TRUE(app.root()->windowBarShown());
  app.opening()->setPlaying(false);
  for (int i = 0; i < 10; ++i) {
    QCoreApplication::processEvents();
    root.clock.flush();
  }
  EXPECT_EQ(app.root()->page(), page.data()) << "built again when the opening ended";
  EXPECT_TRUE(app.root()->windowBarShown());
  EXPECT_TRUE(page && page->isVisible());
}

TEST(RootViewTest, ASanctionClosesOpenDialogsAndTakesTheShortcutsAway) {
  RootHarness h;
  h.root.signIn();
  h.root.setGuilds({{"Alpha", {{"general", "text"}}}});
  h.root.notify();
  h.settle();
  h.view().runShortcut(RootShortcut::shortcutList);
  h.settle();
  ASSERT_EQ(KDialogHost::openIn(h.app.get()).size(), 1);

  h.root.suspend();
  h.root.notify();
  h.settle();
  // The closing transition is timed by the fake clock, so it does not end unless the test moves
  // time past transitionMs.
  h.root.clock.advance(KDialogHost::transitionMs + 10);
  h.settle();
  // A dialog may be gone or still closing. Both are accepted, and an empty list passes.
  for (KDialogHost* d : KDialogHost::openIn(h.app.get())) EXPECT_TRUE(d->closing());
  EXPECT_EQ(h.view().branch(), RootBranch::restricted);
  // Ctrl+K opens the quick switcher in the main window, so a dialog that is not closing after this
  // key would mean the shortcuts outlived the sanction.
  QTest::keyClick(h.view().page(), Qt::Key_K, Qt::ControlModifier);
  h.settle();
  for (KDialogHost* d : KDialogHost::openIn(h.app.get())) EXPECT_TRUE(d->closing());
}

// ---- shortcuts -------------------------------------------------------------------

struct KeyRow {
  const char* name;
  int key;
  Qt::KeyboardModifiers modifiers;
  // No value means the key is not a shortcut and is left to the page.
  std::optional<RootShortcut> shortcut;
};

void PrintTo(const KeyRow& row, std::ostream* os) { *os << row.name; }

class RootShortcutKeysTest : public testing::TestWithParam<KeyRow> {};

TEST_P(RootShortcutKeysTest, OnlyTheExactModifiersMatch) {
  const KeyRow& row = GetParam();
  EXPECT_EQ(rootShortcutFor(row.key, row.modifiers), row.shortcut);
}

// An extra Shift turns Ctrl+K into no shortcut, and Ctrl+F needs its Shift. The keypad modifier is
// the one left out of the comparison, since it tells where a key sits and not what is held with
// it.
INSTANTIATE_TEST_SUITE_P(
    Keys, RootShortcutKeysTest,
    testing::Values(KeyRow{"CtrlK", Qt::Key_K, Qt::ControlModifier, RootShortcut::quickSwitch},
                    KeyRow{"CtrlShiftK", Qt::Key_K, Qt::ControlModifier | Qt::ShiftModifier, std::nullopt},
                    KeyRow{"CtrlShiftF", Qt::Key_F, Qt::ControlModifier | Qt::ShiftModifier, RootShortcut::reportDesk},
                    KeyRow{"CtrlF", Qt::Key_F, Qt::ControlModifier, std::nullopt},
                    KeyRow{"AltUp", Qt::Key_Up, Qt::AltModifier, RootShortcut::previousChannel},
                    KeyRow{"AltDownOnTheKeypad", Qt::Key_Down, Qt::AltModifier | Qt::KeypadModifier,
                           RootShortcut::nextChannel},
                    KeyRow{"PlainDown", Qt::Key_Down, Qt::NoModifier, std::nullopt},
                    KeyRow{"Esc", Qt::Key_Escape, Qt::NoModifier, RootShortcut::escape},
                    KeyRow{"ShiftEsc", Qt::Key_Escape, Qt::ShiftModifier, std::nullopt},
                    KeyRow{"CtrlSlash", Qt::Key_Slash, Qt::ControlModifier, RootShortcut::shortcutList}),
    [](const testing::TestParamInfo<KeyRow>& info) { return std::string(info.param.name); });

struct StepRow {
  const char* name;
  // False walks the direct messages instead of a guild's channels.
  bool inGuild;
  // Index of the open channel in the walked list; -1 for none.
  int open;
  int key;
  QString expected;
};

void PrintTo(const StepRow& row, std::ostream* os) { *os << row.name; }

class ChannelStepTest : public testing::TestWithParam<StepRow> {};

TEST_P(ChannelStepTest, AltUpAndDownWalkTheOpenGuildOrTheDirectMessages) {
  const StepRow& row = GetParam();
  RootHarness h;
  h.root.signIn();
  // The category must be skipped, while the channel without a type must be walked like a text
  // channel. That leaves general, voice and memes as 0, 1 and 2.
  h.root.setGuilds({{"Alpha", {{"Info", "category"}, {"general", nullptr}, {"voice", "voice"}, {"memes", "text"}}}});
  h.root.setDms({"bia", "caio", "duda"});
  KivoraState& s = *h.root.state;
  // Selections set the place before their first request; their pages are
  // not what these tests look at, and no service answers them.
  detach(s.navigation().selectGuild(row.inGuild ? s.community().guilds().first().id() : QString()), "guild");
  // The list depends on the open guild, so it is read after the guild has been selected. With no
  // guild it holds the direct messages.
  const QList<Channel> walked = steppableChannels(s.navigation().guild(), s.community().dms());
  // For -1 the channel is closed explicitly, so none is open whatever selecting the guild did.
  if (row.open >= 0)
    detach(s.navigation().selectChannel(walked[row.open]), "channel");
  else
    s.navigation().closeChannel();
  h.root.notify();
  h.settle();
  QTest::keyClick(h.view().page(), static_cast<Qt::Key>(row.key), Qt::AltModifier);
  h.settle();
  ASSERT_TRUE(s.navigation().channel().has_value());
  const std::optional<Channel> open = s.navigation().channel();
  // A direct message takes its shown name from directMessageName(), whereas a guild channel has
  // its own.
  const QString shown = s.navigation().guild() ? open->name() : directMessageName(*open);
  EXPECT_EQ(shown, row.expected);
}

// The walk wraps at both ends. Down from index 2 of three channels goes to 0, which is general
// because the category has no index, and Up from 0 goes to 2. With none open, Down starts at the
// first.
INSTANTIATE_TEST_SUITE_P(Steps, ChannelStepTest,
                         testing::Values(StepRow{"DownFromTheLastWrapsToTheFirstPastTheCategory", true, 2, Qt::Key_Down,
                                                 "general"},
                                         StepRow{"DownFromTheFirst", true, 0, Qt::Key_Down, "voice"},
                                         StepRow{"UpFromTheFirstWrapsToTheLast", true, 0, Qt::Key_Up, "memes"},
                                         StepRow{"DownWithNoneOpenTakesTheFirst", true, -1, Qt::Key_Down, "general"},
                                         StepRow{"UpWithoutAGuildWalksTheDirectMessages", false, 0, Qt::Key_Up, "duda"},
                                         StepRow{"DownInTheDirectMessages", false, 1, Qt::Key_Down, "duda"}),
                         [](const testing::TestParamInfo<StepRow>& info) { return std::string(info.param.name); });

TEST(RootViewTest, EscClosesTheOpenThreadFirstThenMarksTheChannelRead) {
  RootHarness h;
  h.root.signIn();
  h.root.setGuilds({{"Alpha", {{"general", "text"}}}});
  KivoraState& s = *h.root.state;
  detach(s.navigation().selectGuild(s.community().guilds().first().id()), "guild");
  detach(s.navigation().selectChannel(s.community().guilds().first().channels().first()), "channel");
  // The thread is opened on the selected channel, so that channel has to be set before this line.
  openThread(s, s.navigation().channel()->id());
  h.root.notify();
  h.settle();
  QTest::keyClick(h.view().page(), Qt::Key_Escape);
  h.settle();
  EXPECT_FALSE(s.community()._activeThread());
  // The same key now finds no thread and falls through to the channel, which must stay selected.
  QTest::keyClick(h.view().page(), Qt::Key_Escape);
  h.settle();
  EXPECT_EQ(s.navigation().channelId(), s.community().guilds().first().channels().first().id())
      << "marking read stays put";
}

TEST(RootViewTest, ReportDeskAndShortcutListOpenFromTheirKeys) {
  RootHarness h;
  h.root.signIn();
  h.root.notify();
  h.settle();
  QTest::keyClick(h.view().page(), Qt::Key_F, Qt::ControlModifier | Qt::ShiftModifier);
  h.settle();
  // page() is asked for again and not kept from the first key, so this one reaches whatever page
  // is showing by then.
  QTest::keyClick(h.view().page(), Qt::Key_Slash, Qt::ControlModifier);
  h.settle();
  const QList<KDialogHost*> open = KDialogHost::openIn(h.app.get());
  ASSERT_EQ(open.size(), 1);
  EXPECT_NE(open.first()->findChild<ShortcutList*>(), nullptr);
}

// ---- quick switcher -------------------------------------------------------------

TEST(QuickSwitchTest, ShowsTheFirstTenMatchesAndSearchesRegardlessOfCase) {
  StateFixture s({.signedIn = false});
  std::vector<StateFixture::ChannelSpec> many;
  // The channel specs keep the pointers from c_str(), so the strings have to outlive them. Being
  // static, the vector is cleared first in case the test runs more than once in a process.
  static std::vector<std::string> names;
  names.clear();
  for (int i = 0; i < 25; ++i) names.push_back("talk-" + std::to_string(i));
  many.reserve(names.size() + 1);
  // Pointers are taken after the names are complete. A growing vector moves its strings, and a
  // short string's characters move with it.
  for (const std::string& n : names) many.push_back({n.c_str(), "text"});
  many.insert(many.begin(), {"Talk Category", "category"});
  s.setGuilds({{"Alpha", many}, {"Beta", {{"Lobby", "voice"}, {"talk-beta", nullptr}}}});
  QuickSwitch sw(s.state->community(), {});
  // 26 text channels could match the empty search, and the list stops at ten. A row's text is the
  // channel and its guild on two lines.
  EXPECT_EQ(sw.rowTexts().size(), 10);
  EXPECT_EQ(sw.rowTexts().first(), "talk-0\nAlpha");
  sw.search()->setText(QStringLiteral("TALK-B"));
  EXPECT_EQ(sw.rowTexts(), (QStringList{"talk-beta\nBeta"}));
  sw.search()->setText(QStringLiteral("lob"));
  EXPECT_EQ(sw.rowTexts(), (QStringList{"Lobby\nBeta"}));
  // The one name containing this word is the category's, and a category cannot be opened, so
  // nothing is left.
  sw.search()->setText(QStringLiteral("category"));
  EXPECT_TRUE(sw.rowTexts().isEmpty());
}

TEST(QuickSwitchTest, ChoosingARowOpensItsGuildThenTheChannel) {
  RootHarness h;
  h.root.signIn();
  h.root.setGuilds({{"Alpha", {{"general", "text"}}}, {"Beta", {{"welcome", "text"}, {"memes", "text"}}}});
  h.root.notify();
  h.settle();
  QTest::keyClick(h.view().page(), Qt::Key_K, Qt::ControlModifier);
  h.settle();
  auto* sw = h.app->findChild<QuickSwitch*>();
  ASSERT_NE(sw, nullptr);
  sw->search()->setText(QStringLiteral("MEM"));
  ASSERT_EQ(sw->rowTexts(), (QStringList{"memes\nBeta"}));
  // The index counts the filtered rows. After "MEM" row 0 is memes, whereas without the search it
  // would be another channel.
  sw->choose(0);
  h.settle();
  KivoraState& s = *h.root.state;
  // The channel lies in a guild that was not open, so choosing it has to set both.
  ASSERT_TRUE(s.navigation().guild() && s.navigation().channel());
  EXPECT_EQ(s.navigation().guild()->name(), "Beta");
  EXPECT_EQ(s.navigation().channel()->name(), "memes");
}

TEST(QuickSwitchTest, TypingGoesToTheSearchAndEscGivesTheKeysBackToThePage) {
  // Keys go where the keyboard focus is, as a person's would.
  RootHarness h;
  // Without an active window there is no focus widget, and the keys below would have nowhere to
  // go.
  h.app->activateWindow();
  h.root.signIn();
  h.root.setGuilds({{"Alpha", {{"general", "text"}, {"art", "text"}}}});
  h.root.notify();
  h.settle();
  // Asked again for each key, because the focus moves from the page to the search field and back.
  const auto focused = [] { return QApplication::focusWidget(); };
  ASSERT_NE(focused(), nullptr);
  QTest::keyClick(focused(), Qt::Key_K, Qt::ControlModifier);
  h.settle();
  auto* sw = h.app->findChild<QuickSwitch*>();
  ASSERT_NE(sw, nullptr);
  ASSERT_NE(focused(), nullptr);
  // Typed into the focused widget and not into sw->search(), so the test fails if the dialog opens
  // without focusing its search.
  QTest::keyClicks(focused(), QStringLiteral("AR"));
  h.settle();
  EXPECT_EQ(sw->search()->text(), QStringLiteral("AR"));
  EXPECT_EQ(sw->rowTexts(), (QStringList{"art\nAlpha"}));

  QTest::keyClick(focused(), Qt::Key_Escape);
  h.settle();
  EXPECT_TRUE(KDialogHost::openIn(h.app.get()).isEmpty());
  ASSERT_NE(focused(), nullptr);
  // The focus may return to the page or to any widget inside it; either way the page's shortcuts
  // can see the keys.
  EXPECT_TRUE(h.view().page()->isAncestorOf(focused()) || focused() == h.view().page());
  // Where the focus lies is not proof enough, so a shortcut is pressed to show that the page
  // answers again.
  QTest::keyClick(focused(), Qt::Key_Slash, Qt::ControlModifier);
  h.settle();
  const QList<KDialogHost*> open = KDialogHost::openIn(h.app.get());
  ASSERT_EQ(open.size(), 1);
  EXPECT_NE(open.first()->findChild<ShortcutList*>(), nullptr);
}

TEST(QuickSwitchTest, TheArrowsMoveTheRowReturnOpensAndReturnWithoutAMatchOpensNothing) {
  RootHarness h;
  h.app->activateWindow();
  h.root.signIn();
  h.root.setGuilds({{"Alpha", {{"general", "text"}, {"art", "text"}}}, {"Beta", {{"arcade", "text"}}}});
  h.root.notify();
  h.settle();
  const auto focused = [] { return QApplication::focusWidget(); };
  QTest::keyClick(focused(), Qt::Key_K, Qt::ControlModifier);
  h.settle();
  auto* sw = h.app->findChild<QuickSwitch*>();
  ASSERT_NE(sw, nullptr);
  QTest::keyClicks(focused(), QStringLiteral("zz"));
  h.settle();
  // No row matches "zz", and -1 stands for no current row, which Return has to cope with.
  EXPECT_EQ(sw->current(), -1);
  QTest::keyClick(focused(), Qt::Key_Return);
  h.settle();
  ASSERT_EQ(KDialogHost::openIn(h.app.get()).size(), 1) << "Return without a match closes nothing";

  sw->search()->setText(QStringLiteral("ar"));
  h.settle();
  ASSERT_EQ(sw->rowTexts(), (QStringList{"art\nAlpha", "arcade\nBeta"}));
  // New matches move the current row from -1 to the first, so Return works without an arrow key.
  EXPECT_EQ(sw->current(), 0);
  QTest::keyClick(focused(), Qt::Key_Up);
  EXPECT_EQ(sw->current(), 0) << "no row above the first";
  QTest::keyClick(focused(), Qt::Key_Down);
  // There are two rows: the first Down reaches index 1, and this one has to stay there and not
  // wrap.
  QTest::keyClick(focused(), Qt::Key_Down);
  EXPECT_EQ(sw->current(), 1) << "no row below the last";
  // The keypad's Enter is another key code than Return and carries the keypad modifier, so it
  // needs its own press.
  QTest::keyClick(focused(), Qt::Key_Enter, Qt::KeypadModifier);
  h.settle();
  EXPECT_TRUE(KDialogHost::openIn(h.app.get()).isEmpty());
  KivoraState& s = *h.root.state;
  ASSERT_TRUE(s.navigation().guild() && s.navigation().channel());
  EXPECT_EQ(s.navigation().guild()->name(), "Beta");
  EXPECT_EQ(s.navigation().channel()->name(), "arcade");
}

// ---- frame -----------------------------------------------------------------------

TEST(MainFrameTest, ListsTheStatesGuildsAndTheOpenGuildsChannels) {
  RootHarness h;
  h.root.signIn();
  // Beta has no channels and must still get its place in the rail.
  h.root.setGuilds({{"Alpha", {{"Info", "category"}, {"general", "text"}, {"Lobby", "voice"}}}, {"Beta", {}}});
  h.root.setDms({"bia"});
  h.root.notify();
  h.settle();
  auto* frame = qobject_cast<MainShell*>(h.view().page());
  ASSERT_NE(frame, nullptr);
  ASSERT_NE(frame->channelList(), nullptr);
  EXPECT_EQ(frame->rail()->guildNames(), (QStringList{"Alpha", "Beta"}));
  // No guild is open after signing in, so the list holds the direct messages.
  EXPECT_EQ(frame->channelList()->channelLabels(), (QStringList{"bia"}));
  // A click on a guild opens it on its entry channel.
  RailItem* alpha = frame->rail()->guildItem(h.root.state->community().guilds().first().id());
  ASSERT_NE(alpha, nullptr);
  alpha->activate();
  h.settle();
  ASSERT_NE(frame->channelList(), nullptr);
  // The category heads its channels; the rows are its channels.
  EXPECT_EQ(frame->channelList()->channelLabels(), (QStringList{"general", "Lobby"}));
  ASSERT_NE(frame->header(), nullptr);
  EXPECT_EQ(frame->header()->titleText(), "general");
}

TEST(MainFrameTest, ARefusedChannelLeavesTheMarkOnTheOpenOne) {
  RootHarness h;
  h.root.signIn();
  h.root.setGuilds({{"Alpha", {{"general", "text"}, {"late", "text"}}}});
  QList<Guild> guilds = h.root.state->community().guilds();
  // The channel specs carry just a name and a type, so the age mark is added to the guild's JSON
  // and the guild is built again from it.
  Json alpha = guilds[0].json();
  alpha["channels"][1]["age_restricted"] = true;
  guilds[0] = Guild(alpha);
  h.root.state->community().setGuilds(std::move(guilds));
  h.root.notify();
  h.settle();
  auto* frame = qobject_cast<MainShell*>(h.view().page());
  ASSERT_NE(frame, nullptr);
  RailItem* alphaItem = frame->rail()->guildItem(h.root.state->community().guilds().first().id());
  ASSERT_NE(alphaItem, nullptr);
  alphaItem->activate();
  h.settle();
  ChannelSidebar* channels = frame->channelList();
  ASSERT_NE(channels, nullptr);
  // Confirms the starting point: general is open and marked before the other channel is tried.
  EXPECT_EQ(channels->selectedLabel(), "general");
  const QString lateId = h.root.state->community().guilds().first().channels()[1].id();
  SidebarNavRow* late = channels->channelRow(lateId);
  ASSERT_NE(late, nullptr);
  // The click goes through the same path as on an open channel, and the refusal comes after it. A
  // row that marked itself on the click would leave the wrong channel marked.
  late->activate();
  h.settle();
  ASSERT_NE(frame->header(), nullptr);
  EXPECT_EQ(frame->header()->titleText(), "general");
  EXPECT_FALSE(frame->failureText().isEmpty()) << "the refusal is shown";
  EXPECT_EQ(channels->selectedLabel(), "general") << "the open channel stays marked";
  // The row is looked up again because the refusal may have rebuilt the list.
  ASSERT_NE(channels->channelRow(lateId), nullptr);
  // The mark is checked from both sides, since selectedLabel() alone would not reveal a second row
  // drawn as selected.
  EXPECT_FALSE(channels->channelRow(lateId)->look().selected);
}

TEST(MainFrameTest, TheFrameHoldsTheReminderAndTheBrowserApprovalAboveTheRoot) {
  RootHarness h;
  auto* reminder = h.app->findChild<BreakReminder*>();
  auto* approval = h.app->findChild<BrowserLoginApproval*>();
  ASSERT_TRUE(reminder && approval);
  QWidget* frame = h.view().parentWidget();
  ASSERT_NE(frame->layout(), nullptr);
  // indexOf() gives -1 for a widget outside the layout, so these three checks cover membership as
  // well as order.
  EXPECT_EQ(frame->layout()->indexOf(reminder), 0);
  EXPECT_EQ(frame->layout()->indexOf(approval), 1);
  EXPECT_EQ(frame->layout()->indexOf(&h.view()), 2);
}

// ---- break reminder and start-up screen ---------------------------------------

TEST(BreakReminderTest, DismissingHidesTheBarAndMovesEveryRevisionOn) {
  StateFixture s({.signedIn = false});
  s.state->desktop().showBreakReminder();
  // The state holds the key of the text and not the text itself, which leaves the wording to the
  // bar.
  ASSERT_EQ(s.state->desktop().breakReminder(), std::optional<QString>(QStringLiteral("breakReminder")));
  BreakReminder bar(breakReminderDeps(*s.state));
  bar.show();
  EXPECT_TRUE(bar.isVisible());
  // The counters are read after the bar is up, so the differences below come from the dismissal
  // alone.
  const qint64 settings = s.state->desktop().settingsRevision(), guilds = s.state->community().guildsRevision(),
               members = s.state->community().membersRevision(), dms = s.state->community().dmsRevision();
  bar.dismissButton()->click();
  EXPECT_FALSE(bar.isVisible());
  EXPECT_FALSE(s.state->desktop().breakReminder().has_value());
  // Exactly one step is expected: an unchanged counter fails, and so does a dismissal that
  // announces itself twice.
  EXPECT_EQ(s.state->desktop().settingsRevision(), settings + 1);
  EXPECT_EQ(s.state->community().guildsRevision(), guilds + 1);
  EXPECT_EQ(s.state->community().membersRevision(), members + 1);
  EXPECT_EQ(s.state->community().dmsRevision(), dms + 1);
}

TEST(LearningStartupTest, ShowsTheStageTextAndItsOwnBeforeTheTablesAreLoaded) {
  StateFixture s({.signedIn = false});
  // The screen is built before initialize(), when the state has no text tables to translate with.
  LearningStartup screen(learningStartupDeps(*s.state));
  // No table is loaded yet: the screen's own text.
  EXPECT_EQ(screen.stageText(), ownStageText("learnLoadingPreferences", "en"));
  EXPECT_FALSE(screen.stageText().isEmpty());
  s.initialize();
  // The stage is announced as a key, and the screen picks it up with the notify() that follows.
  s.state->announceLoadingStage(QStringLiteral("learnLoadingSession"));
  s.notify();
  EXPECT_EQ(screen.stageText(), s.state->t("learnLoadingSession"));
  // The check above would also pass if both sides fell back to the bare key, so the key itself is
  // ruled out here.
  EXPECT_NE(screen.stageText(), "learnLoadingSession");
  EXPECT_EQ(ownStageText("learnLoadingLanguage", "pt"), QString::fromUtf8("Preparando idioma e textos…"));
  EXPECT_EQ(ownStageText("learnLoadingSession", "pt"), QString::fromUtf8("Lendo as preferências deste aparelho…"));
  // An unknown language code gives the English text and not an empty screen.
  EXPECT_EQ(ownStageText("learnLoadingLanguage", "xx"), ownStageText("learnLoadingLanguage", "en"));
}

}  // namespace
