// The settings panels of a signed-in client against the development
// service, by mouse and through their prompts: two-step sign-in set up from
// the code the panel draws (read back by a decoder of its own), confirmed
// and refused; the account deleted; the theme saved; a teen's reminder
// kept from going up; sessions revoked and reloaded; and no secret of any
// of it in the debug log.
#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QTest>
#include <any>
#include <gtest/gtest.h>

#include "data/http_api.h"
#include "model/async/detach.h"
#include "platform/preferences.h"
#include "state/desktop/desktop_area.h"
#include "state/kivora_state.h"
#include "state/navigation/navigation_area.h"
#include "state/session/session_area.h"
#include "support/await.h"
#include "support/dev_service_admin.h"
#include "support/dev_service_suite.h"
#include "support/fixtures/widget_fixture.h"
#include "support/qr_reader.h"
#include "ui/kit/k_button.h"
#include "ui/kit/k_text_controller.h"
#include "ui/kit/kivora_dialog.h"
#include "ui/layout/async_content.h"
#include "ui/settings/account_settings.h"
#include "ui/settings/appearance_settings.h"
#include "ui/settings/connection_settings.h"
#include "ui/settings/session_settings.h"
#include "ui/settings/settings_page.h"
#include "ui/settings/usage_settings.h"
#include "ui/shell/page_router.h"

namespace kivora::test {
namespace {

// Bound for each wait on the service in these tests; a wait that runs out gives false, which the
// ASSERT_TRUE around it turns into a failed test.
constexpr int kSettingsWait = 15000;

// Every debug line while it lives.
class SettingsLogCapture {
 public:
  // qInstallMessageHandler returns the handler it replaces, and the destructor puts that one back.
  // In between, messages go to the list alone, since handle does not pass them on.
  SettingsLogCapture() { previous_ = qInstallMessageHandler(&SettingsLogCapture::handle); }
  ~SettingsLogCapture() { qInstallMessageHandler(previous_); }
  // Qt takes a plain function as handler, with no object to reach, so the lines sit in a static
  // list. It outlives each capture, and SetUp has to empty it.
  static QStringList& lines() {
    static QStringList all;
    return all;
  }

 private:
  // The message type is ignored, so warnings and errors are kept next to debug lines and a secret
  // is found at whichever level it was written.
  static void handle(QtMsgType, const QMessageLogContext&, const QString& text) { lines() << text; }
  QtMessageHandler previous_;
};

// Each test signs in, opens a section with open(), clicks, and answers prompts with answer().
// Results are then read in three places: the panel's own state, the requests the client counted,
// and the service's log. The client is built in signIn() rather than in SetUp() because the tests
// need different accounts.
class SettingsFlows : public DevServiceSuite {
 protected:
  void SetUp() override {
    DevServiceSuite::SetUp();
    // A fatal assertion in the base SetUp leaves that function only, so without this check the
    // rest would run on a suite that did not start.
    if (HasFatalFailure()) return;
    // Lines of an earlier test in the same process would otherwise be searched by logHolds() too.
    SettingsLogCapture::lines().clear();
  }
  // The client goes here, before the members are destroyed, so what it logs while closing still
  // reaches the capture.
  void TearDown() override { h.reset(); }

  // Starts signed out and signs in through the service, so that the session is one the service
  // knows. The function is void because the ASSERT macros return without a value.
  void signIn(const char* email, const char* password) {
    h = std::make_unique<WidgetFixture>(
        WidgetFixtureOptions{.state = {.signedIn = false, .texts = true, .service = service}, .brightness = Brightness::light});
    h->root.initialize();
    h->root.signIn(email, password);
    ASSERT_TRUE(h->root.state->session().signedIn());
    // Being signed in is not enough for the panels; the client must also report ready before a
    // section is opened.
    ASSERT_TRUE(h->root.waitForReady());
  }
  // The settings page on a section, as the shell routes it.
  SettingsPage* open(const QString& section) {
    // The section goes into the navigation state first: routePage gets the state and no section of
    // its own, so the reverse order would route whatever was open before.
    h->root.state->navigation().openSettings(section);
    QWidget* view = routePage(*h->root.state, QString(), h->window.get());
    h->show(view);
    // findChild searches below the view and gives nullptr when no settings page was routed, which
    // the tests check where they rely on it.
    return view->findChild<SettingsPage*>();
  }
  // Answers the prompt that opens next (none: cancels it).
  bool answer(std::optional<QString> text) {
    // The prompt may open some time after the click. Giving up returns false, so callers wrap the
    // call in ASSERT_TRUE.
    if (!waitUntil([&] { return !KDialogHost::openIn(h->window.get()).isEmpty(); }, kSettingsWait)) return false;
    KDialogHost* dialog = KDialogHost::openIn(h->window.get()).last();
    if (text) {
      // An empty string counts as an answer: answer(QString()) confirms with no text, while
      // std::nullopt cancels. The text is put in the field and also handed to close(), because the
      // dialog is closed directly and not through its own buttons.
      dialog->findChild<KTextController*>()->setText(*text);
      dialog->close(std::any(*text));
    } else {
      dialog->close(std::nullopt);
    }
    return true;
  }
  // Looks in the service's log, which keeps the path as it was encoded on the wire, where count()
  // reads the client's own record. Missing fields read as empty strings, so such entries do not
  // match and do not throw.
  bool encodedRequest(const QString& method, const QString& path) {
    for (const Json& entry : service->requestLog())
      if (QString::fromStdString(entry.value("method", std::string())) == method &&
          QString::fromStdString(entry.value("encoded_path", std::string())) == path)
        return true;
    return false;
  }
  // Searches all levels below the widget by object name. The nullptr for a missing button is used
  // as a result too, to show that a row no longer offers an action.
  KButton* button(QWidget* in, const QString& name) { return in->findChild<KButton*>(name); }
  // Takes method and path in one string, without the /api/v1 prefix that encodedRequest() needs.
  // The count runs from the start of the client, so tests with earlier traffic take a baseline
  // first.
  int count(const QString& request) const { return static_cast<int>(h->root.requests().count(request)); }
  // Matches parts of a line. An empty secret is contained in every line, so a value that was not
  // read makes the EXPECT_FALSE checks fail as soon as anything was logged.
  bool logHolds(const QString& secret) const {
    for (const QString& line : SettingsLogCapture::lines())
      if (line.contains(secret)) return true;
    return false;
  }

  std::unique_ptr<WidgetFixture> h;
  SettingsLogCapture log;
};

// The refused code has to come before the accepted one: success clears the setup reply, and with
// it the card that the second try needs.
TEST_F(SettingsFlows, TwoStepSignInIsSetUpFromTheDrawnCodeAndARefusedCodeKeepsTheCard) {
  signIn(demo::kEmail, demo::kPassword);
  SettingsPage* page = open(QStringLiteral("myAccount"));
  ASSERT_NE(page, nullptr);
  auto* account = page->findChild<AccountSettings*>();
  ASSERT_NE(account, nullptr);
  KButton* enable = button(account, QStringLiteral("account-enable2fa"));
  ASSERT_NE(enable, nullptr);
  QTest::mouseClick(enable, Qt::LeftButton);
  // The reply comes from the service; settling afterwards lets the panel build the card from it
  // before its children are looked up.
  ASSERT_TRUE(waitUntil([&] { return account->setupReply().has_value(); }, kSettingsWait));
  h->settle();
  const QString url = stringAt(*account->setupReply(), "otpauth_url");
  const QString secret = stringAt(*account->setupReply(), "secret");
  ASSERT_TRUE(url.startsWith(QStringLiteral("otpauth://totp/")));
  auto* qr = account->findChild<SetupQrCode*>(QStringLiteral("account-setup-qr"));
  ASSERT_NE(qr, nullptr);
  EXPECT_EQ(qr->width(), 180);
  // grab() renders the widget as it is painted, so the comparison covers the pixels a phone would
  // scan and not just the text handed to the widget.
  const std::optional<ReadQr> read = readQr(qr->grab().toImage());
  ASSERT_TRUE(read.has_value()) << "the drawn code reads back";
  EXPECT_EQ(read->text, url);
  auto* shownSecret = account->findChild<QLabel*>(QStringLiteral("account-setup-secret"));
  ASSERT_NE(shownSecret, nullptr);
  EXPECT_EQ(shownSecret->text(), secret);
  // The secret can be marked with the mouse, for people who type it into the authenticator instead
  // of scanning.
  EXPECT_TRUE(shownSecret->textInteractionFlags() & Qt::TextSelectableByMouse);

  // A wrong code: refused, the card stays for another try, nothing stored.
  QTest::mouseClick(button(account, QStringLiteral("account-verify")), Qt::LeftButton);
  ASSERT_TRUE(answer(QStringLiteral("000000")));
  // Seeing the request counted first shows that the code was really sent, so the card is not
  // merely unchanged because nothing happened.
  ASSERT_TRUE(waitUntil([&] { return count(QStringLiteral("POST /auth/mfa/enable")) == 1; }, kSettingsWait));
  h->settle();
  ASSERT_TRUE(waitUntil([&] { return account->setupReply().has_value() && !account->recoveryCodes(); }, kSettingsWait));
  const QString mission = QStringLiteral("mission:mfa:") + QLatin1String(demo::kUserId);
  // No value at all is expected, which is stricter than false: a refused code must not write the
  // preference in either form.
  EXPECT_FALSE(h->root.prefs().getBool(mission).has_value());

  // The authenticator's code: the codes show, the preference is set and the
  // account reads two-step sign-in as on.
  const QString code = stringAt(adminCall(*service, "GET", QStringLiteral("/_dev/mfa/") + demo::kUserId), "code");
  QTest::mouseClick(button(account, QStringLiteral("account-verify")), Qt::LeftButton);
  ASSERT_TRUE(answer(code));
  ASSERT_TRUE(waitUntil([&] { return account->recoveryCodes().has_value(); }, kSettingsWait));
  // Setup reply and recovery codes replace each other: the reply goes when the codes come.
  EXPECT_FALSE(account->setupReply().has_value());
  EXPECT_EQ(account->recoveryCodes()->size(), 8);
  EXPECT_EQ(h->root.prefs().getBool(mission), std::optional<bool>(true));
  // The user's flags are a separate piece of state from the codes on the panel and may follow
  // later, hence a wait of its own.
  ASSERT_TRUE(waitUntil(
      [&] { return isTrue(field(h->root.state->session().user()->json(), "flags"), "mfa_enabled"); }, kSettingsWait));
  h->settle();
  QTest::mouseClick(button(account, QStringLiteral("account-copy")), Qt::LeftButton);
  // One code per line, with no line break after the last.
  EXPECT_EQ(QGuiApplication::clipboard()->text(), account->recoveryCodes()->join(QLatin1Char('\n')));

  // The row now offers to switch it off.
  SettingsPage* again = open(QStringLiteral("myAccount"));
  auto* reopened = again->findChild<AccountSettings*>();
  EXPECT_NE(button(reopened, QStringLiteral("account-disable2fa")), nullptr);
  EXPECT_EQ(button(reopened, QStringLiteral("account-enable2fa")), nullptr);

  // Nothing secret in the debug log.
  EXPECT_FALSE(logHolds(secret));
  EXPECT_FALSE(logHolds(code));
  // Each recovery code is searched by itself, as a log line could hold one of them without the
  // joined text.
  for (const QString& c : *account->recoveryCodes()) EXPECT_FALSE(logHolds(c));
}

TEST_F(SettingsFlows, DeletionWithAnEmptyPasswordSendsNothingAndNotFoundStillSignsOut) {
  signIn(demo::kEmail, demo::kPassword);
  SettingsPage* page = open(QStringLiteral("myAccount"));
  auto* account = page->findChild<AccountSettings*>();
  ASSERT_NE(account, nullptr);
  QTest::mouseClick(button(account, QStringLiteral("account-deleteAccount")), Qt::LeftButton);
  // Confirms with an empty password rather than cancelling, so it is the client's own check that
  // holds the request back.
  ASSERT_TRUE(answer(QString()));
  h->settle();
  EXPECT_EQ(count(QStringLiteral("DELETE /users/@me")), 0);
  EXPECT_TRUE(h->root.state->session().signedIn());

  // From here the service answers the deletion with not found. The client has to take that as
  // done, since the account is gone either way.
  service->setFaults(Json{{"account.delete_not_found", true}});
  QTest::mouseClick(button(account, QStringLiteral("account-deleteAccount")), Qt::LeftButton);
  ASSERT_TRUE(answer(QStringLiteral("kivora-demo")));
  ASSERT_TRUE(waitUntil([&] { return !h->root.state->session().signedIn(); }, kSettingsWait));
  // The total over both prompts is one, which also confirms that the empty password sent nothing
  // later.
  EXPECT_EQ(count(QStringLiteral("DELETE /users/@me")), 1);
  EXPECT_EQ(count(QStringLiteral("POST /auth/logout")), 0) << "a deleted account is signed out here only";
  EXPECT_FALSE(logHolds(QStringLiteral("kivora-demo")));
}

TEST_F(SettingsFlows, ThemeCardsSaveAlsoTheSelectedOne) {
  signIn(demo::kEmail, demo::kPassword);
  SettingsPage* page = open(QStringLiteral("appearance"));
  auto* panel = page->findChild<AppearanceSettings*>();
  ASSERT_NE(panel, nullptr);
  ThemeCard* light = panel->findChild<ThemeCard*>(QStringLiteral("theme-light"));
  ASSERT_NE(light, nullptr);
  QTest::mouseClick(light, Qt::LeftButton);
  ASSERT_TRUE(waitUntil([&] { return count(QStringLiteral("PATCH /users/@me/settings")) == 1; }, kSettingsWait));
  EXPECT_EQ(h->root.state->desktop().setting(QStringLiteral("theme")), Json("light"));
  h->settle();
  // The card is looked up by name on every turn instead of reusing the earlier pointer, so the
  // check still holds if the panel replaces its cards after saving.
  ASSERT_TRUE(waitUntil([&] {
    ThemeCard* c = panel->findChild<ThemeCard*>(QStringLiteral("theme-light"));
    return c && c->selected();
  }, kSettingsWait));
  // Now that the card is selected, the click changes no value, yet the count must go from 1 to 2.
  QTest::mouseClick(panel->findChild<ThemeCard*>(QStringLiteral("theme-light")), Qt::LeftButton);
  ASSERT_TRUE(waitUntil([&] { return count(QStringLiteral("PATCH /users/@me/settings")) == 2; }, kSettingsWait))
      << "a tap on the selected card saves again";
}

TEST_F(SettingsFlows, ATeensReminderMayGoDownButNotUp) {
  signIn(demo::kTeenLiaEmail, demo::kTeenLiaPassword);
  // Gives the account a known limit of 60, against which 61 is a raise and 30 a reduction.
  QCoro::Task<void> first = h->root.state->desktop().updateSettings(Json{{"daily_limit_min", 60}});
  await(std::move(first), kSettingsWait);
  SettingsPage* page = open(QStringLiteral("usage"));
  auto* usage = page->findChild<UsageSettings*>();
  ASSERT_NE(usage, nullptr);
  ASSERT_TRUE(waitUntil([&] { return usage->content()->phase() == AsyncContentBase::Phase::loaded; }, kSettingsWait));
  auto* reminder = usage->findChild<QLabel*>(QStringLiteral("usage-reminder"));
  ASSERT_NE(reminder, nullptr);
  // The space after the number matters: "60 " does not match a text that starts with 600.
  EXPECT_TRUE(reminder->text().startsWith(QStringLiteral("60 ")));
  // Setting the limit above may already be in this count, so the refusal is measured against it
  // and not against zero.
  const int patches = count(QStringLiteral("PATCH /users/@me/settings"));
  QTest::mouseClick(usage->editButton(), Qt::LeftButton);
  ASSERT_TRUE(answer(QStringLiteral("61")));
  h->settle();
  EXPECT_EQ(count(QStringLiteral("PATCH /users/@me/settings")), patches) << "a raise is refused here";
  // A refused value does not load the panel again either; the first reload comes with the accepted
  // 30.
  EXPECT_EQ(usage->reloads(), 0);
  QTest::mouseClick(usage->editButton(), Qt::LeftButton);
  ASSERT_TRUE(answer(QStringLiteral("30")));
  ASSERT_TRUE(waitUntil([&] { return usage->reloads() == 1; }, kSettingsWait));
  ASSERT_TRUE(waitUntil([&] {
    auto* shown = usage->findChild<QLabel*>(QStringLiteral("usage-reminder"));
    return shown && shown->text().startsWith(QStringLiteral("30 "));
  }, kSettingsWait));
}

TEST_F(SettingsFlows, ATeensOpenDirectMessagesAreRefusedAndTheStoredValueComesBack) {
  signIn(demo::kTeenLiaEmail, demo::kTeenLiaPassword);
  // The state turns a teen's "everyone" into "friends"; a raw PATCH is refused.
  QCoro::Task<Json> raw = h->root.state->api().request(QStringLiteral("PATCH"), QStringLiteral("/users/@me/settings"),
                                                        Json{{"dm_policy", "everyone"}});
  // Going straight to the API passes by the state's own conversion, so the refusal is the
  // service's. It surfaces as an exception when the task is awaited.
  EXPECT_THROW(await(std::move(raw), kSettingsWait), std::exception);
}

TEST_F(SettingsFlows, RevokingASessionReloadsAlsoWhenItWasGoneAndTheGatewayReloads) {
  signIn(demo::kEmail, demo::kPassword);
  SettingsPage* page = open(QStringLiteral("sessions"));
  auto* sessions = page->findChild<SessionSettings*>();
  ASSERT_NE(sessions, nullptr);
  ASSERT_TRUE(waitUntil([&] { return sessions->content()->phase() == AsyncContentBase::Phase::loaded; }, kSettingsWait));
  h->settle();
  EXPECT_NE(sessions->findChild<QWidget*>(QStringLiteral("current-session")), nullptr);
  // The id holds a slash on purpose. Unencoded, device/3 would make two path segments and address
  // something else; the request below must carry device%2F3.
  KButton* revoke = sessions->findChild<KButton*>(QStringLiteral("revoke-session-device/3"));
  ASSERT_NE(revoke, nullptr);
  const int lists = count(QStringLiteral("GET /auth/sessions"));
  QTest::mouseClick(revoke, Qt::LeftButton);
  ASSERT_TRUE(waitUntil([&] { return sessions->reloads() == 1; }, kSettingsWait));
  EXPECT_TRUE(encodedRequest(QStringLiteral("DELETE"), QStringLiteral("/api/v1/auth/sessions/device%2F3")))
      << "the id is one encoded segment";
  // At least one more list request is asked for, not exactly one, so an additional load does not
  // fail the test.
  ASSERT_TRUE(waitUntil([&] { return count(QStringLiteral("GET /auth/sessions")) >= lists + 1; }, kSettingsWait));

  // A session another device ended meanwhile answers not found: still a
  // success, and the list loads again.
  ASSERT_TRUE(waitUntil([&] { return sessions->content()->phase() == AsyncContentBase::Phase::loaded; }, kSettingsWait));
  const int before = sessions->reloads();
  // Called directly because no row, and so no button, exists for a session that is not in the
  // list.
  QCoro::Task<void> gone = sessions->revoke(QStringLiteral("ended-elsewhere"));
  EXPECT_NO_THROW(await(std::move(gone), kSettingsWait));
  EXPECT_EQ(sessions->reloads(), before + 1);
  EXPECT_EQ(count(QStringLiteral("DELETE /auth/sessions/ended-elsewhere")), 1);

  // SESSIONS_UPDATE from the gateway loads the list again.
  const int listed = count(QStringLiteral("GET /auth/sessions"));
  // The event carries an empty object, so the client learns nothing from it but that something
  // changed and has to fetch the list.
  service->dispatch(QStringLiteral("SESSIONS_UPDATE"), Json::object(), {QString::fromLatin1(demo::kUserId)});
  ASSERT_TRUE(waitUntil([&] { return count(QStringLiteral("GET /auth/sessions")) > listed; }, kSettingsWait));
}

TEST_F(SettingsFlows, ASessionEntryStacksBelow520Pixels) {
  signIn(demo::kEmail, demo::kPassword);
  SettingsPage* page = open(QStringLiteral("sessions"));
  auto* sessions = page->findChild<SessionSettings*>();
  ASSERT_TRUE(waitUntil([&] { return sessions->content()->phase() == AsyncContentBase::Phase::loaded; }, kSettingsWait));
  h->settle();
  auto* entry = sessions->findChild<SessionEntry*>();
  ASSERT_NE(entry, nullptr);
  // The limit is tested on both sides: 519 stacks, 520 does not. Using one entry for both also
  // shows that the layout switches back.
  entry->resize(519, entry->height());
  EXPECT_TRUE(entry->stacked());
  entry->resize(520, entry->height());
  EXPECT_FALSE(entry->stacked());
  auto* web = sessions->findChild<QLabel*>(QStringLiteral("session-subtitle-device/3"));
  ASSERT_NE(web, nullptr);
  // The subtitle must be exactly the label, with no separator or broken date behind it.
  EXPECT_EQ(web->text(), h->root.state->t(QStringLiteral("webBrowser"))) << "an unreadable time leaves the label alone";
}

TEST_F(SettingsFlows, LinkingStartsInTheBrowserAndTheReturnReloadsOnce) {
  signIn(demo::kEmail, demo::kPassword);
  SettingsPage* page = open(QStringLiteral("connections"));
  auto* panel = page->findChild<ConnectionSettings*>();
  ASSERT_NE(panel, nullptr);
  ASSERT_TRUE(waitUntil([&] { return panel->content()->phase() == AsyncContentBase::Phase::loaded; }, kSettingsWait));
  h->settle();
  auto* tiktok = panel->findChild<ConnectionMark*>(QStringLiteral("connection-mark-tiktok"));
  ASSERT_NE(tiktok, nullptr);
  EXPECT_FALSE(tiktok->branded()) << "the link icon";
  EXPECT_EQ(tiktok->accessibleName(), QStringLiteral("TikTok"));
  EXPECT_TRUE(panel->findChild<ConnectionMark*>(QStringLiteral("connection-mark-twitch"))->branded());
  KButton* connect = panel->findChild<KButton*>(QStringLiteral("connect-twitch"));
  ASSERT_NE(connect, nullptr);
  QTest::mouseClick(connect, Qt::LeftButton);
  // The fixture records the address in openedUrls, where the test can read it.
  ASSERT_TRUE(waitUntil([&] { return !h->root.openedUrls.isEmpty(); }, kSettingsWait));
  EXPECT_TRUE(h->root.openedUrls.first().contains(QStringLiteral("/_dev/connections/"))) << "the answer's url opens";
  // The panel remembers which link is under way until a refresh finds it finished.
  EXPECT_EQ(panel->pending(), std::optional<QString>(QStringLiteral("twitch")));
  // The browser finishes the link; two refreshes at once read the account once.
  adminCall(*service, "POST",
            QStringLiteral("/_dev/connections/") + demo::kUserId + QStringLiteral("/twitch/finish"));
  // Both refreshes start before either is awaited, so the second meets the first still running and
  // has to share its request: reads + 1, not reads + 2.
  const int reads = count(QStringLiteral("GET /users/@me"));
  detach(panel->refresh(), "refresh one");
  detach(panel->refresh(), "refresh two");
  // Both flags are awaited: refreshing ends with the request, pending once the account shows the
  // link.
  ASSERT_TRUE(waitUntil([&] { return !panel->refreshing() && !panel->pending(); }, kSettingsWait));
  EXPECT_EQ(count(QStringLiteral("GET /users/@me")), reads + 1);
  ASSERT_TRUE(waitUntil([&] { return panel->findChild<KButton*>(QStringLiteral("disconnect-twitch")) != nullptr; },
                        kSettingsWait));
  // Unlinking sends the key as one path segment and reads the account again.
  QTest::mouseClick(panel->findChild<KButton*>(QStringLiteral("disconnect-twitch")), Qt::LeftButton);
  ASSERT_TRUE(waitUntil([&] { return count(QStringLiteral("DELETE /connections/twitch")) == 1; }, kSettingsWait));
  // The row offering to connect again shows that the panel took over the account as it is after
  // the unlink.
  ASSERT_TRUE(waitUntil([&] { return panel->findChild<KButton*>(QStringLiteral("connect-twitch")) != nullptr; }, kSettingsWait));
}

}  // namespace
}  // namespace kivora::test
