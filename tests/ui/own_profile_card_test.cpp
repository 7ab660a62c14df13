// The own profile card as its user meets it: the header (banner, accent
// gradient, decorated avatar 10 pixels higher), the status bubble with its
// prompt or the status cut at two lines, the tags strip in its order, the bio
// cut at three lines, the link that is always there, the two groups of rows,
// the accounts submenu that signs out, the card built again while open, and
// the card reached by clicking one's own name. One test goes through the
// real window: the accounts menu of the footer's card really signs out.
#include <QApplication>
#include <QLabel>
#include <QTest>
#include <gtest/gtest.h>

#include "model/async/detach.h"
#include "sidebar_scene.h"
#include "state/desktop/desktop_area.h"
#include "state/navigation/navigation_area.h"
#include "state/session/session_area.h"
#include "support/await.h"
#include "support/fixtures/state_fixture.h"
#include "ui/brand/kivora_opening.h"
#include "ui/footer/footer_controls.h"
#include "ui/footer/own_profile_card.h"
#include "ui/footer/user_footer.h"
#include "ui/kit/k_clamped_text.h"
#include "ui/kit/k_menu_host.h"
#include "ui/kit/k_menu_item.h"
#include "ui/people/user_profile_card.h"
#include "ui/shell/kivora_app.h"
#include "ui/shell/main_shell.h"
#include "ui/shell/root_view.h"
#include "ui/shell/screen_deps.h"

namespace kivora::test {
namespace own_card {
namespace {

using Card = kivora::OwnProfileCard;

// Shows the user's own profile card in a menu host and checks its layout, its texts and what its
// rows do. Most tests sign a user in with open, which returns the card found in the active host,
// and then look up parts by object name. Actions that leave the card go to recorded neighbours, so
// a test can read which one was called and with which anchor. Clicks and state changes take effect
// only after the widgets have settled, so each is followed by that call before anything is read.
// The last test repeats the sign-out through a complete application window.
class OwnProfileCard : public SidebarScene {
 protected:
  // Signs the user in before the card exists, so the first build already has the data. Returns
  // null when no menu became active, so callers assert on the result.
  Card* open(Json user) {
    h->signInLocally(QStringLiteral("1"), std::move(user));
    window->show();
    settleWidgets();
    // Detached and not awaited, because the test has to go on while the card is still open.
    detach(showOwnProfilePopover(QPointer<QWidget>(window.get()), footerDeps(*h->state, neighbours),
                                 QRectF(20, 740, 200, 40)),
           "test own card");
    settleWidgets();
    KMenuHost* host = KMenuHost::active();
    return host ? host->findChild<Card*>() : nullptr;
  }
  // Accepts a null card and returns null, so a failed open shows up as a failed expectation
  // instead of a crash.
  template <typename T = QWidget>
  T* part(Card* card, const char* key) const {
    return card ? card->findChild<T*>(QString::fromLatin1(key)) : nullptr;
  }
  // Searches the whole active host and not just the card, and gives null once the menu has closed.
  KMenuItem* row(const char* key) const {
    KMenuHost* host = KMenuHost::active();
    return host ? host->findChild<KMenuItem*>(QString::fromLatin1(key)) : nullptr;
  }
  static QPoint topLeftIn(QWidget* view, QWidget* card) { return view->mapTo(card, QPoint(0, 0)); }
  // Entries in more replace the defaults, so passing a display_name of Mira renames the user while
  // the username stays mia.
  static Json named(Json more = Json::object()) {
    Json user{{"username", "mia"}, {"display_name", "Mia"}};
    for (auto& [k, v] : more.items()) user[k] = v;
    return user;
  }
};

TEST_F(OwnProfileCard, WithoutABannerTheHeaderIsTheAccentGradientAndTheAvatarSitsAt52) {
  Card* card = open(named({{"accent_color", "#2050ff"}}));
  ASSERT_NE(card, nullptr);
  EXPECT_EQ(card->width(), 300);
  EXPECT_EQ(card->accent(), QColor(0x20, 0x50, 0xFF));
  EXPECT_TRUE(card->bannerUrl().isEmpty());
  EXPECT_EQ(part(card, "own-profile-banner"), nullptr);
  // The gradient starts in the accent at 55 % over the panel.
  const QImage shot = card->grab().toImage();
  // The grabbed image is in device pixels, so the logical point (3, 3) is scaled by the pixel
  // ratio before it is read.
  const QColor corner = shot.pixelColor(QPoint(3, 3) * shot.devicePixelRatio());
  // The accent has red 32 and blue 255. At 55 % their difference of 223 still gives about 123 over
  // a neutral panel, well above the 40 asked for.
  EXPECT_GT(corner.blue(), corner.red() + 40) << "a blue accent makes a blue header";
  QWidget* avatar = part(card, "own-profile-avatar");
  ASSERT_NE(avatar, nullptr);
  // Measured from the card's own corner through mapTo, so it holds however deeply the avatar is
  // nested.
  EXPECT_EQ(topLeftIn(avatar, card), QPoint(10, 52));
  EXPECT_NE(card->graphicsEffect(), nullptr) << "the card casts its shadow";
}

TEST_F(OwnProfileCard, AFrameDecorationLiftsTheAvatarTenPixels) {
  Card* card = open(named({{"decorations", {{"frame", "aurora"}}}}));
  ASSERT_NE(card, nullptr);
  QWidget* avatar = part(card, "own-profile-avatar");
  ASSERT_NE(avatar, nullptr);
  // The 52 of an undecorated avatar less 10; the left edge does not move.
  EXPECT_EQ(topLeftIn(avatar, card), QPoint(10, 42));
}

TEST_F(OwnProfileCard, ABannerPictureTakesTheHeaderAndAFailedOneShowsTheAccentBox) {
  // Port 9 on the loopback address is used as a picture address that fails to load.
  Card* card = open(named({{"banner_url", "http://127.0.0.1:9/nothing.png"}, {"accent_color", "00ff00"}}));
  ASSERT_NE(card, nullptr);
  EXPECT_EQ(card->bannerUrl(), QStringLiteral("http://127.0.0.1:9/nothing.png"));
  ASSERT_NE(part(card, "own-profile-banner"), nullptr);
  // The banner part exists from the start, but its fallback appears only once the load has failed,
  // so it has to be waited for.
  ASSERT_TRUE(waitUntil([&] { return part(card, "own-profile-banner-fallback") != nullptr; }, 5000))
      << "a banner that cannot load shows the accent box";
}

TEST_F(OwnProfileCard, WithoutAStatusTheBubbleShowsThePromptInItalicsAfterTheEditGlyph) {
  Card* card = open(named());
  ASSERT_NE(card, nullptr);
  QWidget* bubble = part(card, "own-profile-bubble");
  ASSERT_NE(bubble, nullptr);
  EXPECT_TRUE(bubble->property("placeholder").toBool());
  auto* text = part<KClampedText>(card, "own-profile-bubble-text");
  ASSERT_NE(text, nullptr);
  // Compares with the translated prompt after statusPromptText has prepared it. The result must
  // not begin with a plus sign, as the edit glyph is a part of its own.
  EXPECT_EQ(text->text(), statusPromptText(h->state->t(QStringLiteral("statusPrompt"))));
  EXPECT_FALSE(text->text().startsWith(QLatin1Char('+')));
  EXPECT_NE(part(card, "own-profile-bubble-glyph"), nullptr);
}

TEST_F(OwnProfileCard, AStatusOfThreeLinesShowsTwoAndAnEllipsis) {
  Card* card = open(named({{"status_text", "first line of it\nsecond line of it\nthird line of it"}}));
  ASSERT_NE(card, nullptr);
  auto* text = part<KClampedText>(card, "own-profile-bubble-text");
  ASSERT_NE(text, nullptr);
  const QStringList lines = text->lines();
  // The first line stays whole, and the second carries the ellipsis that tells of the third.
  ASSERT_EQ(lines.size(), 2);
  EXPECT_EQ(lines[0], QStringLiteral("first line of it"));
  EXPECT_TRUE(lines[1].endsWith(QChar(0x2026))) << lines[1].toStdString();
  // A real status drops both signs of the prompt, the glyph and the placeholder property.
  EXPECT_EQ(part(card, "own-profile-bubble-glyph"), nullptr);
  EXPECT_FALSE(part(card, "own-profile-bubble")->property("placeholder").toBool());
}

TEST_F(OwnProfileCard, TheBubbleOpensTheStatusEditorAtItsBoxOnlyWhenTheEditorExists) {
  Card* card = open(named());
  QWidget* bubble = part(card, "own-profile-bubble");
  ASSERT_NE(bubble, nullptr);
  // The text box inside the bubble starts 14 pixels from its left and 10 from its top. The editor
  // must receive an anchor of this size and not that of the whole bubble.
  const QRect box = bubble->rect().adjusted(14, 10, 0, 0);
  QTest::mouseClick(bubble, Qt::LeftButton, {}, box.center());
  settleWidgets();
  ASSERT_EQ(neighbours.calls, QStringList{QStringLiteral("statusEditor")});
  ASSERT_TRUE(neighbours.anchors.back().has_value());
  EXPECT_EQ(neighbours.anchors.back()->size(), QSizeF(box.size()));
  EXPECT_EQ(KMenuHost::active(), nullptr) << "the card closed first";

  // The second half needs an empty call list, and a new card, since the first one closed with the
  // click.
  neighbours.calls.clear();
  // A withheld hook makes the neighbour report that it has no status editor. The bubble must then
  // have no hand cursor, and a click must leave the card open.
  neighbours.withheld.insert(int(NeighbourHook::showStatusEditor));
  card = open(named());
  bubble = part(card, "own-profile-bubble");
  ASSERT_NE(bubble, nullptr);
  EXPECT_NE(bubble->cursor().shape(), Qt::PointingHandCursor);
  QTest::mouseClick(bubble, Qt::LeftButton, {}, bubble->rect().center());
  settleWidgets();
  EXPECT_TRUE(neighbours.calls.isEmpty());
  EXPECT_NE(KMenuHost::active(), nullptr) << "a bubble with nothing behind it is no button";
}

// The data names gm before staff, so the order on the card comes from the card itself. The x
// positions must rise from pronouns to staff to game master.
TEST_F(OwnProfileCard, StaffAndGameMasterShowTwoGlyphsStaffFirstAfterThePronouns) {
  Card* card = open(named({{"pronouns", "she/her"}, {"flags", {{"gm", true}, {"staff", true}}}}));
  ASSERT_NE(card, nullptr);
  auto* pronouns = part<QLabel>(card, "own-profile-pronouns");
  ASSERT_NE(pronouns, nullptr);
  EXPECT_EQ(pronouns->text(), QStringLiteral("she/her"));
  QWidget* staff = part(card, "own-profile-badge-staffBadge");
  QWidget* gm = part(card, "own-profile-badge-gameMaster");
  ASSERT_TRUE(staff && gm);
  EXPECT_EQ(part(card, "own-profile-badge-owner"), nullptr);
  EXPECT_LT(staff->mapTo(card, QPoint()).x(), gm->mapTo(card, QPoint()).x());
  EXPECT_LT(pronouns->mapTo(card, QPoint()).x(), staff->mapTo(card, QPoint()).x());
  EXPECT_EQ(staff->toolTip(), h->state->t(QStringLiteral("staffBadge")));
}

TEST_F(OwnProfileCard, AnEmptyBioAndNoPronounsLeaveThemOutButTheLinkStays) {
  // A bio of nothing but spaces counts as empty.
  Card* card = open(named({{"bio", "   "}}));
  ASSERT_NE(card, nullptr);
  EXPECT_EQ(part(card, "own-profile-bio"), nullptr);
  EXPECT_EQ(part(card, "own-profile-pronouns"), nullptr);
  EXPECT_EQ(part(card, "own-profile-tags"), nullptr);
  EXPECT_NE(part(card, "own-profile-full-bio"), nullptr);
  EXPECT_NE(part(card, "own-profile-collection"), nullptr);
}

TEST_F(OwnProfileCard, ALongBioIsCutAtThreeLines) {
  // Forty words are far more than three lines of a 300-pixel card can hold.
  QString bio;
  for (int i = 0; i < 40; ++i) bio += QStringLiteral("word%1 ").arg(i);
  Card* card = open(named({{"bio", bio.toStdString()}}));
  auto* about = part<KClampedText>(card, "own-profile-bio");
  ASSERT_NE(about, nullptr);
  ASSERT_EQ(about->lines().size(), 3);
  EXPECT_TRUE(about->lines().last().endsWith(QChar(0x2026)));
  EXPECT_TRUE(about->clamped());
  // Clamping affects only what is painted: the accessible name keeps the full text, without the
  // trailing space the loop leaves.
  EXPECT_EQ(about->accessibleName(), bio.trimmed()) << "a reader hears all of it";
}

TEST_F(OwnProfileCard, TheRowsComeInTwoGroupsOf48PixelRowsWithALineBetween) {
  Card* card = open(named());
  ASSERT_NE(card, nullptr);
  const QList<QWidget*> groups = card->findChildren<QWidget*>(QStringLiteral("own-profile-group"));
  ASSERT_EQ(groups.size(), 2);
  QStringList first, second;
  // The names are collected in child order, so this checks the sequence of the rows as well as
  // which ones exist.
  for (KMenuItem* r : groups[0]->findChildren<KMenuItem*>()) first << r->objectName();
  for (KMenuItem* r : groups[1]->findChildren<KMenuItem*>()) second << r->objectName();
  EXPECT_EQ(first, (QStringList{"own-profile-edit", "own-profile-status", "own-profile-badges"}));
  EXPECT_EQ(second, (QStringList{"own-profile-live", "own-profile-switch"}));
  EXPECT_EQ(row("own-profile-edit")->height(), 48);
  // Lines stand only between rows, one fewer than the rows themselves: two for the group of three,
  // one for the group of two.
  EXPECT_EQ(groups[0]->findChildren<QWidget*>(QStringLiteral("own-profile-separator")).size(), 2);
  EXPECT_EQ(groups[1]->findChildren<QWidget*>(QStringLiteral("own-profile-separator")).size(), 1);
  EXPECT_LT(groups[0]->mapTo(card, QPoint()).y(), groups[1]->mapTo(card, QPoint()).y());
}

TEST_F(OwnProfileCard, SwitchAccountOpensTheAccountsMenuAndItsSwitchSignsOut) {
  Card* card = open(named());
  ASSERT_NE(card, nullptr);
  KMenuHost* host = KMenuHost::active();
  KMenuItem* sw = row("own-profile-switch");
  ASSERT_NE(sw, nullptr);
  QTest::mouseClick(sw, Qt::LeftButton);
  settleWidgets();
  // Level 0 is the card and level 1 the accounts panel, so opening the submenu must add a level
  // and not replace the first.
  ASSERT_EQ(host->levelCount(), 2) << "the submenu opened, the card stays";
  QWidget* accounts = host->panel(1);
  ASSERT_NE(accounts, nullptr);
  EXPECT_EQ(accounts->objectName(), QStringLiteral("own-profile-accounts"));
  EXPECT_EQ(accounts->width(), 240);
  auto* current = accounts->findChild<KMenuItem*>(QStringLiteral("accounts-current"));
  ASSERT_NE(current, nullptr);
  EXPECT_EQ(current->label(), QStringLiteral("Mia"));
  EXPECT_EQ(current->options().detail, QStringLiteral("@mia"));
  EXPECT_EQ(current->options().checked, true);
  auto* out = accounts->findChild<KMenuItem*>(QStringLiteral("accounts-switch"));
  ASSERT_NE(out, nullptr);
  QTest::mouseClick(out, Qt::LeftButton);
  // Signing out finishes asynchronously, so the user is polled until gone; the menu must have
  // closed by then.
  ASSERT_TRUE(waitUntil([&] { return !h->state->session().user().has_value(); }, 5000));
  EXPECT_EQ(KMenuHost::active(), nullptr);
}

// Choosing the account already in use closes every level but must leave the session alone.
TEST_F(OwnProfileCard, TheCurrentAccountOnlyClosesTheMenu) {
  open(named());
  KMenuHost* host = KMenuHost::active();
  // Opens the submenu from level 0 by a direct call, without a click on the row.
  host->openSubmenu(1 - 1, row("own-profile-switch"));
  settleWidgets();
  auto* current = host->panel(1)->findChild<KMenuItem*>(QStringLiteral("accounts-current"));
  ASSERT_NE(current, nullptr);
  QTest::mouseClick(current, Qt::LeftButton);
  settleWidgets();
  EXPECT_EQ(KMenuHost::active(), nullptr);
  EXPECT_TRUE(h->state->session().user().has_value());
}

TEST_F(OwnProfileCard, WhileOpenTheCardFollowsTheUserTheStatusAndTheLanguage) {
  Card* card = open(named());
  ASSERT_NE(card, nullptr);
  // The build counter is the measure here: each relevant change must raise it by exactly one, and
  // an unrelated one must leave it as it is.
  const int before = card->builds();
  auto* name = part<QLabel>(card, "own-profile-name");
  ASSERT_NE(name, nullptr);
  EXPECT_EQ(name->text(), QStringLiteral("Mia"));

  // Signing in again with the same id and a new display name stands for a profile update while the
  // card is open.
  h->signInLocally(QStringLiteral("1"), named({{"display_name", "Mira"}}));
  settleWidgets();
  ASSERT_EQ(card->builds(), before + 1);
  // The label is looked up again because the rebuild may have replaced the one found earlier.
  EXPECT_EQ(part<QLabel>(card, "own-profile-name")->text(), QStringLiteral("Mira"));

  // The current settings are copied and only the status is changed, so the rebuild can be put down
  // to that one key.
  Json settings = h->state->desktop().settings();
  settings["status"] = "dnd";
  h->state->desktop().setSettings(settings);
  settleWidgets();
  ASSERT_EQ(card->builds(), before + 2);
  EXPECT_EQ(row("own-profile-status")->label(), h->state->t(QStringLiteral("dnd")));

  // A change elsewhere in the settings builds nothing again.
  settings["theme"] = "light";
  // Now only the theme differs from the settings just stored, and the count must stay at before +
  // 2.
  h->state->desktop().setSettings(settings);
  settleWidgets();
  EXPECT_EQ(card->builds(), before + 2);
}

TEST_F(OwnProfileCard, NobodySignedInShowsAnEmptyCard) {
  // A second state that never signed in; the scene's own user plays no part in this card.
  StateFixture nobody({.signedIn = false});
  ASSERT_FALSE(nobody.state->session().user().has_value());
  Card card(footerDeps(*nobody.state, neighbours));
  EXPECT_EQ(card.findChild<KMenuItem*>(), nullptr);
  // With no user the card asks for no height, so it takes up no room.
  EXPECT_EQ(card.sizeHint().height(), 0);
}

TEST_F(OwnProfileCard, ClickingOnesOwnNameShowsTheOwnCardAndAnotherPersonsTheirCard) {
  h->signInLocally(QStringLiteral("1"), named());
  window->show();
  settleWidgets();
  ProfileCardDeps deps = profileCardDeps(*h->state);
  // The user's own id and no member record lead to the own card, not to the card shown for other
  // people.
  detach(showUserPopover(QPointer<QWidget>(window.get()), deps, User(Json{{"id", "1"}, {"username", "mia"}}),
                         QRectF(400, 300, 100, 20)),
         "own popover");
  settleWidgets();
  ASSERT_NE(KMenuHost::active(), nullptr);
  EXPECT_NE(KMenuHost::active()->findChild<Card*>(), nullptr);
  EXPECT_EQ(KMenuHost::active()->findChild<UserProfileCard*>(), nullptr);
  // The first menu is dismissed before the next opens, so each lookup through the active host can
  // only find the newest card.
  KMenuHost::active()->dismiss();
  settleWidgets();

  // With a member record, or for anyone else: the person's card.
  detach(showUserPopover(QPointer<QWidget>(window.get()), deps, User(Json{{"id", "1"}, {"username", "mia"}}),
                         QRectF(400, 300, 100, 20), Json{{"user", {{"id", "1"}}}}),
         "member popover");
  settleWidgets();
  ASSERT_NE(KMenuHost::active(), nullptr);
  EXPECT_EQ(KMenuHost::active()->findChild<Card*>(), nullptr);
  EXPECT_NE(KMenuHost::active()->findChild<UserProfileCard*>(), nullptr);
  KMenuHost::active()->dismiss();
  settleWidgets();

  // The shell's own profile entry for oneself with a place to show it.
  StateShellNeighbours shell(*h->state);
  shell.showProfile(window.get(), User(Json{{"id", "1"}, {"username", "mia"}}), QRectF(400, 300, 100, 20));
  settleWidgets();
  ASSERT_NE(KMenuHost::active(), nullptr);
  EXPECT_NE(KMenuHost::active()->findChild<Card*>(), nullptr);
}

// ---- through the real window --------------------------------------------------

struct OwnCardApp {
  // The state starts signed out and signs in before the window is created, so the application
  // comes up with the shell. The opening is stopped so that it does not play over the footer
  // during the clicks.
  OwnCardApp() {
    root.initialize();
    root.signIn();
    app = std::make_unique<KivoraApp>(*root.state);
    app->resize(1280, 800);
    app->show();
    app->opening()->setPlaying(false);
    settle();
  }
  // Repeats ten rounds, because one step can queue work for another: an event may delete a widget,
  // and a timer may post a new event.
  void settle() {
    for (int i = 0; i < 10; ++i) {
      QCoreApplication::processEvents();
      // Deferred deletions are sent explicitly, since processEvents alone does not carry out each
      // of them here; a closed widget could otherwise still be found by a search.
      QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
      root.clock.flush();
    }
  }
  // Declared before app, so the state outlives the window that was built on a reference to it.
  StateFixture root{{.signedIn = false}};
  std::unique_ptr<KivoraApp> app;
};

TEST(OwnProfileCardApp, OwnProfileCardTheFootersAccountsMenuSignsOutInTheRealWindow) {
  // A static setting that reaches beyond this test, so it is turned off again in the last line.
  KMotion::setUserReduceMotion(true);
  OwnCardApp h;
  ASSERT_TRUE(h.root.state->session().user().has_value());
  auto* footer = h.app->findChild<UserFooter*>();
  ASSERT_NE(footer, nullptr);
  QTest::mouseClick(footer->identity(), Qt::LeftButton);
  h.settle();
  KMenuHost* host = KMenuHost::active();
  ASSERT_NE(host, nullptr);
  auto* card = host->findChild<Card*>();
  ASSERT_NE(card, nullptr) << "the footer's identity opens the own card";
  auto* sw = card->findChild<KMenuItem*>(QStringLiteral("own-profile-switch"));
  ASSERT_NE(sw, nullptr);
  QTest::mouseClick(sw, Qt::LeftButton);
  h.settle();
  ASSERT_EQ(host->levelCount(), 2);
  auto* out = host->panel(1)->findChild<KMenuItem*>(QStringLiteral("accounts-switch"));
  ASSERT_NE(out, nullptr);
  QTest::mouseClick(out, Qt::LeftButton);
  ASSERT_TRUE(waitUntil(
      [&] {
        // Settling inside the condition moves the fake clock on at every poll; waiting alone would
        // not let work that depends on it finish.
        h.settle();
        return !h.root.state->session().user().has_value();
      },
      5000));
  h.settle();
  EXPECT_EQ(h.app->findChild<MainShell*>(), nullptr) << "signed out, the shell is gone for the sign-in page";
  KMotion::setUserReduceMotion(false);
}

}  // namespace
}  // namespace own_card
}  // namespace kivora::test
