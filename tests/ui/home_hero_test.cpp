// The home hero as a person meets it, in a window of its own over the real
// state (its deps made by the shell's own maker): stepping with the keys and
// the dots, the options menu's hiding, the spotlight, the rotation on the
// fake clock, the impressions the service receives, and what the calls to
// action open.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QCursor>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QVBoxLayout>

#include "model/async/detach.h"
#include "state/home/home_area.h"
#include "state/navigation/navigation_area.h"
#include "support/fakes/fake_rest.h"
#include "support/fixtures/widget_fixture.h"
#include "ui/home/home_actions.h"
#include "ui/home/home_hero.h"
#include "ui/home/home_hero_art.h"
#include "ui/kit/k_icon.h"
#include "ui/kit/k_menu_item.h"
#include "ui/shell/screen_deps.h"

namespace kivora::test {
namespace {

// The four items are read by position all through these tests: 0 is the route, 1 the guild invite,
// 2 the mailto address and 3 the web address. Adding or moving one changes the expected names,
// dots and wrap-around, such as "2 of 4" or the step left from 0 to 3.
Json homeHeroFeed(int rotate = 8) {
  return Json{{"rotate_seconds", rotate},
              {"hero",
               {{{"id", "route"}, {"title", "Learn the ropes"}, {"cta", {{"type", "route"}, {"route", "learn"}}}},
                {{"id", "invite"}, {"title", "Join the jam"}, {"cta", {{"type", "guild"}, {"invite_code", "jam 24"}}}},
                {{"id", "mail"}, {"title", "Write to us"}, {"cta", {{"type", "url"}, {"url", "mailto:a@b.test"}}}},
                {{"id", "site"}, {"title", "Our site"}, {"cta", {{"type", "url"}, {"url", "https://kivora.test/x"}}}}}}};
}

class HomeHeroScene {
 public:
  // The motion switches are static, so they are set here rather than taken as the test before left
  // them. The answers are in place before any hero is built, and a test that wants others calls
  // rest.on again before show().
  HomeHeroScene() : w(options(rest)) {
    KMotion::setUserReduceMotion(false);
    KMotion::setPlatformAnimationsDisabled(false);
    w.root.usePreferences();
    rest.on("GET", QStringLiteral("/home/feed"), homeHeroFeed());
    rest.on("GET", QStringLiteral("/home/pulse"), Json::object());
    s().navigation().open(QStringLiteral("home"));
  }
  // A test may have turned reduced motion on. Left on, it would stop the rotation in whatever runs
  // next in the same process.
  ~HomeHeroScene() { KMotion::setUserReduceMotion(false); }

  KivoraState& s() { return *w.root.state; }
  HomeFeedSession& feed() { return s().home().feedSession(); }

  // Focus and hover both hold the rotation, so they are cleared last, once the window is active
  // and the feed has loaded. A test that calls this starts with the hero ready to rotate unless it
  // has changed the motion setting.
  HomeHero* show(bool explore = false, QString page = QStringLiteral("home")) {
    auto* hero = new HomeHero(homeHeroDeps(s()), explore, page);
    w.show(hero);
    w.window->activateWindow();
    settleLoad();
    pointerAway(hero);
    return hero;
  }
  // The pointer rests outside the hero, as a person's would while reading.
  void pointerAway(QWidget* hero) {
    // The window's activation gives the hero the keyboard focus; a person
    // reading the page has it elsewhere.
    hero->clearFocus();
    // Moving the cursor alone may not reach the hero as an event before the test goes on, so the
    // Leave is also sent by hand.
    QCursor::setPos(QPoint(5000, 5000));
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(hero, &leave);
    w.settle();
  }
  // The feed's answer comes in real time while the hero's timers run on the fake clock, so waiting
  // here doesn't use up any of the rotation interval.
  void settleLoad() {
    waitUntil([&] { return !feed().loading(); }, 5000);
    frame();
  }
  // The next turn of the event loop: frames and zero timers run.
  void frame() {
    w.settle();
    // The flush sits between two settles. Queued events get to put their work on the clock first,
    // and whatever the clock's callbacks queue in turn is handled before the caller looks.
    w.root.clock.flush();
    w.settle();
  }
  // Counts the reports the fake service has received up to now. A report may still be on its way,
  // so an expected one is looked for inside waitUntil.
  int impressions(const char* id) {
    int n = 0;
    for (const Json& b : rest.bodies("POST", QStringLiteral("/home/feed/events")))
      if (b["id"] == id && b["type"] == "impression") ++n;
    return n;
  }
  // Clicks go to the same address as impressions and differ only in their type, so an item that
  // was merely shown adds nothing here.
  int clicks(const char* id) {
    int n = 0;
    for (const Json& b : rest.bodies("POST", QStringLiteral("/home/feed/events")))
      if (b["id"] == id && b["type"] == "click") ++n;
    return n;
  }

  // Must stay declared before w: members are built in this order and the fixture's options read
  // rest.apiBase(). Destruction runs the other way, so the state is gone before the service it
  // talks to.
  FakeRest rest;
  WidgetFixture w;

 private:
  // Static because it runs in the constructor's initialiser list, while w does not exist yet. It
  // is handed rest, which is already built by then.
  static WidgetFixtureOptions options(FakeRest& rest) {
    WidgetFixtureOptions o;
    o.state.apiBase = rest.apiBase();
    o.state.texts = true;
    return o;
  }
};

TEST(HomeHeroKeys, TabRightAndEnterRunARouteItem) {
  HomeHeroScene scene;
  HomeHero* hero = scene.show();
  ASSERT_EQ(hero->shows(), HomeHero::Shows::carousel);
  ASSERT_EQ(hero->items().size(), 4u);
  EXPECT_EQ(hero->accessibleName(), QStringLiteral("Learn the ropes, 1 of 4"));
  QTest::keyClick(scene.w.window.get(), Qt::Key_Tab);
  scene.w.settle();
  // Focus is set directly after the Tab press, so the arrow keys below reach the hero wherever
  // that press landed.
  hero->setFocus(Qt::TabFocusReason);
  ASSERT_TRUE(hero->hasFocus());
  QTest::keyClick(hero, Qt::Key_Right);
  EXPECT_EQ(hero->index(), 1);
  EXPECT_EQ(hero->accessibleName(), QStringLiteral("Join the jam, 2 of 4"));
  // From index 1 the first Left gives 0 and the second wraps to 3. The Right after them wraps back
  // to 0, which leaves the route item as the one Return acts on.
  QTest::keyClick(hero, Qt::Key_Left);
  QTest::keyClick(hero, Qt::Key_Left);
  EXPECT_EQ(hero->index(), 3);
  QTest::keyClick(hero, Qt::Key_Right);
  EXPECT_EQ(hero->index(), 0);
  QTest::keyClick(hero, Qt::Key_Return);
  scene.frame();
  EXPECT_EQ(scene.s().navigation().page(), QStringLiteral("learn"));
  // The page has already changed after one frame, but the click report travels to the service on
  // its own and has to be waited for.
  ASSERT_TRUE(waitUntil([&] { return scene.clicks("route") == 1; }, 5000));
}

TEST(HomeHeroKeys, EnterOnAButtonInsideTheHeroDoesNotActivateTheItem) {
  HomeHeroScene scene;
  HomeHero* hero = scene.show();
  ASSERT_TRUE(hero->moreButton());
  hero->moreButton()->setFocus();
  QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
  // The key goes to the hero itself while the button holds the focus, as an unhandled key press
  // passed up from a child would. Item 0 leads to "learn", so still being on "home" shows that it
  // was not activated.
  QApplication::sendEvent(hero, &enter);
  scene.frame();
  EXPECT_EQ(scene.s().navigation().page(), QStringLiteral("home"));
}

TEST(HomeHeroDots, AClickSelectsItsItem) {
  HomeHeroScene scene;
  HomeHero* hero = scene.show();
  QList<QWidget*> dots = hero->dots();
  ASSERT_EQ(dots.size(), 4);
  // The whole 44 by 44 square is the widget that takes the click, whatever smaller mark is drawn
  // in it. The tooltip counts from one, so dots[2] reads "3 of 4".
  EXPECT_EQ(dots[2]->size(), QSize(44, 44));
  EXPECT_EQ(dots[2]->toolTip(), QStringLiteral("3 of 4"));
  QTest::mouseClick(dots[2], Qt::LeftButton);
  scene.w.settle();
  EXPECT_EQ(hero->index(), 2);
  ASSERT_TRUE(hero->card());
  EXPECT_EQ(hero->card()->item().id(), QStringLiteral("mail"));
}

// The row of the menu opened last (one closing may still be on screen).
KMenuItem* homeMenuRow(const char* name) {
  KMenuItem* found = nullptr;
  // A menu is a window of its own, so the search starts from the application's top-level widgets
  // and not from the hero. Without a visible row of that name the result is null, which is why
  // callers assert it before clicking.
  for (QWidget* top : QApplication::topLevelWidgets())
    for (KMenuItem* row : top->findChildren<KMenuItem*>())
      if (row->objectName() == QLatin1String(name) && row->isVisible()) found = row;
  return found;
}

// The text printed when a check on the rotation fails: the conditions it depends on as 0 or 1, and
// the name and class of the widget holding the focus, or "none".
std::string heroFlags(const HomeHero* hero) {
  const QWidget* focus = QApplication::focusWidget();
  return "focused=" + std::to_string(hero->focusedInside()) + " hovered=" + std::to_string(hero->hovered()) +
         " visible=" + std::to_string(hero->visibleOnScreen()) + " active=" + std::to_string(hero->active()) +
         " menu=" + std::to_string(hero->menuOpen()) + " focus=" +
         (focus ? focus->objectName().toStdString() + ":" + focus->metaObject()->className() : std::string("none"));
}

TEST(HomeHeroOptions, HideShowsTheHiddenRowAndShowBringsTheHeroBack) {
  HomeHeroScene scene;
  HomeHero* hero = scene.show();
  ASSERT_TRUE(hero->moreButton()->isVisible());
  QTest::mouseClick(hero->moreButton(), Qt::LeftButton);
  scene.w.settle();
  EXPECT_TRUE(hero->menuOpen());
  // An open menu holds the rotation, so the item can't change under the person choosing.
  EXPECT_FALSE(hero->rotating());
  KMenuItem* hide = homeMenuRow("choice-hide");
  ASSERT_TRUE(hide);
  QTest::mouseClick(hide, Qt::LeftButton);
  scene.frame();
  EXPECT_FALSE(hero->menuOpen());
  EXPECT_EQ(hero->shows(), HomeHero::Shows::hidden);
  EXPECT_TRUE(hero->hiddenLabel()->isVisible());
  EXPECT_EQ(hero->hiddenLabel()->text(), scene.w.t("homeHidden"));
  // The choice is kept as a preference, not just in this widget. The value is the word "forever"
  // for this menu row, though the key's name speaks of a time.
  EXPECT_EQ(scene.w.root.prefs().getString(QStringLiteral("home.hero.hiddenUntil")), QStringLiteral("forever"));
  QTest::mouseClick(hero->showButton(), Qt::LeftButton);
  scene.frame();
  EXPECT_EQ(hero->shows(), HomeHero::Shows::carousel);
}

TEST(HomeHeroOptions, TheDataSaverIsTickedInTheMenu) {
  HomeHeroScene scene;
  HomeHero* hero = scene.show();
  QTest::mouseClick(hero->moreButton(), Qt::LeftButton);
  scene.w.settle();
  KMenuItem* data = homeMenuRow("choice-data");
  ASSERT_TRUE(data);
  QTest::mouseClick(data, Qt::LeftButton);
  scene.frame();
  EXPECT_TRUE(scene.feed().dataSaver());
  QTest::mouseClick(hero->moreButton(), Qt::LeftButton);
  scene.w.settle();
  // The row is looked up again because the first menu has closed and its rows may be gone. The
  // tick is part of the label, a check mark and a space before the text.
  data = homeMenuRow("choice-data");
  ASSERT_TRUE(data);
  EXPECT_TRUE(data->label().startsWith(QStringLiteral("\u2713 ")));
  // Escape leaves the menu without choosing a row, so the setting just checked is not touched
  // again.
  QTest::keyClick(data, Qt::Key_Escape);
  scene.frame();
}

// Two heroes share one state here. The spotlight cuts the four items down to the first, has no
// dots, and its corner button hides at once instead of opening a menu. Since the hidden state is
// shared, closing the spotlight hides the home hero too, and the home hero's show button brings
// both back.
TEST(HomeHeroSpotlight, ShowsTheFirstItemAndItsCloseHidesEveryHero) {
  HomeHeroScene scene;
  auto* holder = new QWidget;
  auto* column = new QVBoxLayout(holder);
  auto* home = new HomeHero(homeHeroDeps(scene.s()), false, QStringLiteral("home"), holder);
  QWidget* spot = exploreSpotlightCard(homeHeroDeps(scene.s()), holder);
  column->addWidget(home);
  column->addWidget(spot);
  scene.w.show(holder);
  scene.settleLoad();
  // The maker returns a plain QWidget, so the hero is searched for inside it.
  auto* spotlight = spot->findChild<HomeHero*>();
  ASSERT_TRUE(spotlight);
  ASSERT_EQ(spotlight->items().size(), 1u);
  EXPECT_EQ(spotlight->items()[0].id(), QStringLiteral("route"));
  EXPECT_TRUE(spotlight->dots().isEmpty());
  EXPECT_EQ(spotlight->moreButton()->tooltipKey(), QStringLiteral("homeHideForever"));
  QTest::mouseClick(spotlight->moreButton(), Qt::LeftButton);
  scene.frame();
  EXPECT_EQ(spotlight->shows(), HomeHero::Shows::hidden);
  EXPECT_EQ(home->shows(), HomeHero::Shows::hidden);
  QTest::mouseClick(home->showButton(), Qt::LeftButton);
  scene.frame();
  EXPECT_EQ(spotlight->shows(), HomeHero::Shows::carousel);
  EXPECT_EQ(home->shows(), HomeHero::Shows::carousel);
}

TEST(HomeHeroRotation, AdvancesAfterTheFeedsIntervalAndStopsWhileHovered) {
  HomeHeroScene scene;
  // Replaces the scene's feed of 8 seconds before the hero is shown. With 5 seconds the turn falls
  // at 5000 on the clock: 4999 leaves index 0 and one more gives 1.
  scene.rest.on("GET", QStringLiteral("/home/feed"), homeHeroFeed(5));
  HomeHero* hero = scene.show();
  ASSERT_TRUE(hero->active()) << heroFlags(hero);
  ASSERT_TRUE(hero->rotating()) << heroFlags(hero);
  scene.w.root.clock.advance(4999);
  EXPECT_EQ(hero->index(), 0);
  scene.w.root.clock.advance(1);
  EXPECT_EQ(hero->index(), 1);
  // The pointer over the hero stops it; leaving gives a full interval.
  QEnterEvent enter(QPointF(10, 10), QPointF(10, 10), QPointF(10, 10));
  QApplication::sendEvent(hero, &enter);
  EXPECT_FALSE(hero->rotating());
  // Twelve whole intervals pass under the pointer without a step. Had the hero merely put its
  // steps off, the index would have moved by now or right after the Leave.
  scene.w.root.clock.advance(60'000);
  EXPECT_EQ(hero->index(), 1);
  QEvent leave(QEvent::Leave);
  QApplication::sendEvent(hero, &leave);
  EXPECT_TRUE(hero->rotating()) << heroFlags(hero);
  scene.w.root.clock.advance(4999);
  EXPECT_EQ(hero->index(), 1);
  scene.w.root.clock.advance(1);
  EXPECT_EQ(hero->index(), 2);
}

TEST(HomeHeroRotation, TheNextCardIsMadeAheadAtTheCardsSizeAndShownAtItsTurn) {
  HomeHeroScene scene;
  scene.rest.on("GET", QStringLiteral("/home/feed"), homeHeroFeed(5));
  HomeHero* hero = scene.show();
  ASSERT_TRUE(hero->rotating()) << heroFlags(hero);
  // A second after the first card shows, the second one waits hidden, laid
  // out at the size the shown card has.
  scene.w.root.clock.advance(1000);
  HomeHeroArt* upcoming = nullptr;
  // Besides the shown card, only the one made ahead should exist at this point, so whichever art
  // is not card() is taken as the upcoming one.
  for (HomeHeroArt* art : hero->findChildren<HomeHeroArt*>())
    if (art != hero->card()) upcoming = art;
  ASSERT_NE(upcoming, nullptr);
  EXPECT_FALSE(upcoming->isVisible());
  EXPECT_EQ(upcoming->item().id(), QStringLiteral("invite"));
  EXPECT_EQ(upcoming->size(), hero->card()->size());
  // A QPointer turns null when its object is deleted. If the hero threw the prepared card away and
  // built another at the turn, the comparison with card() below would fail.
  QPointer<HomeHeroArt> made(upcoming);
  // 1000 and 4000 together make the 5 second interval, so this is the very turn the card was
  // prepared for.
  scene.w.root.clock.advance(4000);
  ASSERT_EQ(hero->index(), 1);
  EXPECT_EQ(hero->card(), made.data());
  EXPECT_TRUE(hero->card()->isVisible());
  EXPECT_EQ(hero->card()->geometry(), hero->rect());
  // With the keyboard inside, the card sits within the focus ring; the one
  // made ahead for the arrow key's step follows it.
  hero->setFocus(Qt::TabFocusReason);
  scene.w.settle();
  ASSERT_TRUE(hero->focusedInside());
  // Focus has stopped the rotation, yet the following card is still prepared. Moving by key then
  // uses that same object, at the narrower size the focus ring leaves.
  scene.w.root.clock.advance(1000);
  upcoming = nullptr;
  for (HomeHeroArt* art : hero->findChildren<HomeHeroArt*>())
    if (art != hero->card() && !art->isVisible()) upcoming = art;
  ASSERT_NE(upcoming, nullptr);
  EXPECT_EQ(upcoming->size(), hero->card()->size());
  EXPECT_LT(hero->card()->width(), hero->width());
  made = upcoming;
  hero->move(1);
  EXPECT_EQ(hero->card(), made.data());
}

TEST(HomeHeroRotation, KeyboardFocusAndAnotherPageStopIt) {
  HomeHeroScene scene;
  HomeHero* hero = scene.show();
  hero->setFocus();
  scene.w.settle();
  EXPECT_TRUE(hero->focusedInside());
  EXPECT_FALSE(hero->rotating());
  hero->clearFocus();
  scene.w.settle();
  EXPECT_TRUE(hero->rotating()) << heroFlags(hero);
  // Only the state's page changes; the hero stays in the test window. The stop therefore comes
  // from the navigation and not from the widget being hidden.
  scene.s().navigation().open(QStringLiteral("friends"));
  scene.frame();
  EXPECT_FALSE(hero->rotating());
  // Taken before the return to the page, so the check below counts just the load which that return
  // causes.
  const int loads = scene.rest.count("GET", QStringLiteral("/home/feed"));
  scene.s().navigation().open(QStringLiteral("home"));
  scene.frame();
  EXPECT_TRUE(hero->rotating()) << heroFlags(hero);
  // Each return to the page refreshes the feed.
  ASSERT_TRUE(waitUntil([&] { return scene.rest.count("GET", QStringLiteral("/home/feed")) == loads + 1; }, 5000));
}

TEST(HomeHeroRotation, ReducedMotionNeverAdvancesButTheKeysStillDo) {
  HomeHeroScene scene;
  // Must come after the scene, whose constructor turns the setting off, and before show(), so the
  // hero starts out with it.
  KMotion::setUserReduceMotion(true);
  HomeHero* hero = scene.show();
  EXPECT_FALSE(hero->rotating());
  // Fifteen intervals of the default 8 seconds, with no step.
  scene.w.root.clock.advance(120'000);
  EXPECT_EQ(hero->index(), 0);
  hero->move(1);
  EXPECT_EQ(hero->index(), 1);
  // With reduced motion the fade is complete as soon as move() returns, with no clock advance in
  // between.
  EXPECT_DOUBLE_EQ(hero->fadeProgress(), 1.0);
  ASSERT_TRUE(waitUntil([&] { return scene.impressions("invite") == 1; }, 5000));
}

TEST(HomeHeroRotation, ScrolledOutOfViewItStopsAndBackInItCountsTheNewItem) {
  HomeHeroScene scene;
  auto* area = new QScrollArea;
  auto* content = new QWidget;
  auto* column = new QVBoxLayout(content);
  auto* hero = new HomeHero(homeHeroDeps(scene.s()), false, QStringLiteral("home"), content);
  // The hero is 340 high or more and 3000 of empty space follows it, so the content is tall enough
  // to be scrolled by 2000, well past the hero.
  hero->setMinimumHeight(340);
  column->addWidget(hero);
  column->addSpacing(3000);
  area->setWidget(content);
  area->setWidgetResizable(true);
  scene.w.show(area);
  scene.settleLoad();
  scene.pointerAway(hero);
  ASSERT_TRUE(hero->visibleOnScreen());
  ASSERT_TRUE(hero->rotating());
  // The first item's report is waited for before scrolling away, so the final count of one covers
  // its first showing as well as its return.
  ASSERT_TRUE(waitUntil([&] { return scene.impressions("route") == 1; }, 5000));
  area->verticalScrollBar()->setValue(2000);
  // The scroll itself cancels the timer; the measurement follows the frame.
  EXPECT_FALSE(hero->rotating());
  scene.frame();
  EXPECT_FALSE(hero->visibleOnScreen());
  EXPECT_FALSE(hero->rotating());
  // The step to the invite happens out of view, so the hero scrolls back in with a new item
  // already in place.
  hero->move(1);
  scene.frame();
  area->verticalScrollBar()->setValue(0);
  scene.frame();
  EXPECT_TRUE(hero->visibleOnScreen());
  EXPECT_TRUE(hero->rotating());
  ASSERT_TRUE(waitUntil([&] { return scene.impressions("invite") == 1; }, 5000));
  // However often it shows again, each item counts once.
  hero->move(-1);
  hero->move(1);
  scene.frame();
  // Gives a repeated report the chance to go out before the counts are read.
  QCoreApplication::processEvents();
  EXPECT_EQ(scene.impressions("route"), 1);
  EXPECT_EQ(scene.impressions("invite"), 1);
}

TEST(HomeHeroActions, AnInviteGoesThroughTheLinkHandler) {
  HomeHeroScene scene;
  HomeHero* hero = scene.show();
  hero->move(1);
  ASSERT_TRUE(hero->card());
  ASSERT_EQ(hero->card()->item().id(), QStringLiteral("invite"));
  EXPECT_EQ(hero->card()->button()->labelKey(), QStringLiteral("join"));
  QTest::mouseClick(hero->card()->button(), Qt::LeftButton);
  // The invite has to travel from the button to the navigation before the page changes, so the
  // page is waited for. The code must arrive with its space intact, as "jam 24".
  ASSERT_TRUE(waitUntil([&] { return scene.s().navigation().page() == QLatin1String("joinServer"); }, 5000));
  EXPECT_EQ(scene.s().navigation().pendingInvite(), std::optional<QString>(QStringLiteral("jam 24")));
}

TEST(HomeHeroActions, OnlyWebAddressesWithAHostOpenOutside) {
  HomeHeroScene scene;
  HomeHero* hero = scene.show();
  const HomeActions actions = homeActions(scene.s());
  // Awaiting the whole action makes the empty list below mean something: nothing is still on its
  // way to opening a link.
  await(activateHomeItem(hero, actions, hero->items()[2]));
  EXPECT_TRUE(scene.w.root.openedUrls.isEmpty());
  await(activateHomeItem(hero, actions, hero->items()[3]));
  EXPECT_EQ(scene.w.root.openedUrls, QStringList({QStringLiteral("https://kivora.test/x")}));
  // An https address with three slashes has a path but no host, so a check on the scheme alone
  // would let it through.
  const HomeItem noHost = HomeItem::fromJson(Json{{"id", "x"}, {"title", "x"}, {"cta", {{"type", "url"}, {"url", "https:///x"}}}});
  await(activateHomeItem(hero, actions, noHost));
  EXPECT_EQ(scene.w.root.openedUrls.size(), 1);
  // Activating an item counts as a click even when its address was refused, as with the mailto
  // item.
  ASSERT_TRUE(waitUntil([&] { return scene.clicks("mail") == 1 && scene.clicks("site") == 1; }, 5000));
}

TEST(HomeHeroActions, APulseHighlightJoinsTheMixAndLiveOpensTheViewer) {
  HomeHeroScene scene;
  scene.rest.on("GET", QStringLiteral("/home/pulse"),
                Json{{"live", {{{"id", "l1"}, {"user", {{"id", "u1"}, {"username", "ana"}}}, {"title", "Speedrun"}}}}});
  HomeHero* hero = scene.show();
  HomePulseSession& pulse = scene.s().home().pulseSession();
  // show() waits for the feed only, so the pulse is loaded here. The highlight then takes the
  // second place, making five items out of the feed's four, and its id is the live's own "l1"
  // behind "local:live:".
  await(pulse.load());
  scene.frame();
  ASSERT_EQ(hero->items().size(), 5u);
  EXPECT_EQ(hero->items()[1].id(), QStringLiteral("local:live:l1"));
  await(activateHomeItem(hero, homeActions(scene.s()), hero->items()[1]));
  EXPECT_EQ(scene.s().navigation().page(), QStringLiteral("liveViewer"));
  // The viewer is opened by username, "ana", and not by the user's id "u1".
  EXPECT_EQ(scene.s().navigation().liveUser(), QStringLiteral("ana"));
  QCoreApplication::processEvents();
  // A local highlight is not an item of the feed, so its click must not be reported. The value
  // compared is 0 if nothing was posted, and otherwise the number of clicks under its id.
  EXPECT_EQ(scene.rest.count("POST", QStringLiteral("/home/feed/events")) > 0 ? scene.clicks("local:live:l1") : 0, 0);
}

TEST(HomeHeroStates, PlaceholderWhileLoadingAndNothingWithoutItems) {
  HomeHeroScene scene;
  scene.rest.on("GET", QStringLiteral("/home/feed"), Json{{"hero", Json::array()}});
  // Holding the answer keeps the feed loading for as long as the test needs. The scene's show()
  // can't be used here, since it waits for that load to end.
  scene.rest.hold("GET", QStringLiteral("/home/feed"));
  auto* hero = new HomeHero(homeHeroDeps(scene.s()), false, QStringLiteral("home"));
  scene.w.show(hero);
  EXPECT_EQ(hero->shows(), HomeHero::Shows::placeholder);
  // The placeholder takes up 340 at this width while the feed loads; without items the hero gives
  // the space back by asking for a height of 0.
  EXPECT_EQ(hero->heightForWidth(800), 340);
  scene.rest.release("GET", QStringLiteral("/home/feed"));
  scene.settleLoad();
  EXPECT_EQ(hero->shows(), HomeHero::Shows::nothing);
  EXPECT_EQ(hero->heightForWidth(800), 0);
}

}  // namespace
}  // namespace kivora::test
