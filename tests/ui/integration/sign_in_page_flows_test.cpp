// The sign-in page against the development service over loopback, driven as
// a person would: typing into the fields, pressing the buttons and Enter,
// reading the texts the page shows. Codes the service mails or shows are
// read from its admin memory, as a person would read them off a phone.
#include <QComboBox>
#include <QLineEdit>
#include <QTest>
#include <gtest/gtest.h>

#include "state/session/session_area.h"
#include "support/dev_service_admin.h"
#include "support/fixtures/widget_fixture.h"
#include "ui/kit/k_toast.h"
#include "ui/layout/layout_controls.h"
#include "ui/shell/screen_deps.h"
#include "ui/sign_in/browser_login_approval.h"
#include "ui/sign_in/verify_code_boxes.h"
#include "ui/sign_in_screen.h"

namespace kivora::test {
namespace {

// Bound for each wait on the service; ASSERT_TRUE around a wait that ran out ends the test there.
constexpr int kWait = 15000;

// GoogleTest builds a new fixture for each test, so each has a service of its own. Faults, changed
// passwords and pending codes therefore do not carry over, and received() starts empty.
class SignInPageFlows : public ::testing::Test {
 protected:
  // Without a running service every later wait would run to its limit, so the test stops here and
  // prints the service's own error.
  void SetUp() override { ASSERT_TRUE(service.started()) << service.error().toStdString(); }

  // The screen is bound to this fixture's service and belongs to the test, which drops it on
  // return, before the service goes.
  std::unique_ptr<SignInScreen> page() {
    SignInScreen::Options o;
    o.service = &service;
    return std::make_unique<SignInScreen>(o);
  }
  // Gives the bodies the service received on one path, in the order it lists them. Tests use the
  // size to prove that something was sent, or was not.
  std::vector<Json> received(const char* path) {
    std::vector<Json> out;
    // Named: field() answers a reference into the object.
    const Json memory = authState(service);
    for (const Json& r : field(memory, "received"))
      if (r.value("path", std::string()) == path) out.push_back(r.value("body", Json()));
    return out;
  }
  // Read this after the code screen has appeared, so that the code belongs to the sign-in under
  // way.
  QString mfaCode() {
    const Json memory = authState(service);
    return stringAt(field(memory, "mfa_codes"), demo::kUserId);
  }
  // Changes the account in the service, so it has to run before the password is sent; the service
  // decides at that point whether to ask for a code.
  void enableMfa() { patchUser(service, QString::fromLatin1(demo::kUserId), {{"mfa_enabled", true}}); }

  DevServiceProcess service;
};

TEST_F(SignInPageFlows, SignsInWithEmailAndPasswordAndShowsProgressMeanwhile) {
  auto h = page();
  h->type("email", demo::kEmail);
  h->type("password", "kivora-demo");
  // Enter in the password field has to submit just as the button does.
  QTest::keyClick(h->input("password"), Qt::Key_Return);
  // The submission is running: progress shows and the button waits.
  EXPECT_TRUE(h->state->session().authBusy());
  EXPECT_TRUE(h->busyShown());
  EXPECT_FALSE(h->submitButton()->isEnabled());
  // The user and the end of the busy state are awaited together, because the checks below need
  // both.
  ASSERT_TRUE(
      waitUntil([&] { return h->state->session().user().has_value() && !h->state->session().authBusy(); }, kWait));
  EXPECT_EQ(h->state->session().user()->id(), QString::fromLatin1(demo::kUserId));
  EXPECT_FALSE(h->busyShown());
  const std::vector<Json> logins = received("/auth/login");
  // One entry shows that the key press did not submit twice.
  ASSERT_EQ(logins.size(), 1u);
  EXPECT_EQ(logins[0].value("email", std::string()), demo::kEmail);
}

// One row of the refusal table. The name becomes part of the test's name, and text is the key of
// the expected message, not the message itself.
struct RefusalCase {
  const char* name;
  const char* email;
  const char* password;
  const char* text;
};

class SignInPageRefusals : public SignInPageFlows, public testing::WithParamInterface<RefusalCase> {};

TEST_P(SignInPageRefusals, ShowsTheServicesAnswerAndLetsThePersonTryAgain) {
  const RefusalCase& c = GetParam();
  auto h = page();
  h->type("email", c.email);
  h->type("password", c.password);
  h->clickSubmit();
  // Waiting for the failure alongside the idle state matters: idle by itself is also true before a
  // submission starts.
  ASSERT_TRUE(
      waitUntil([&] { return !h->state->session().authBusy() && h->state->session().failure().has_value(); }, kWait));
  EXPECT_EQ(h->failureText(), h->t(c.text));
  EXPECT_FALSE(h->state->session().user());
  EXPECT_TRUE(h->submitButton()->isEnabled());
  EXPECT_FALSE(h->busyShown());
  // The password never shows in the error row.
  EXPECT_FALSE(h->failureText().contains(QString::fromLatin1(c.password)));
}

// A wrong password and an unknown address expect the same message, so the page does not tell
// whether an account exists. GoogleTest accepts only letters, digits and underscores in the names
// that the function below returns.
INSTANTIATE_TEST_SUITE_P(
    Answers, SignInPageRefusals,
    testing::Values(RefusalCase{"wrongPassword", demo::kEmail, "not-the-password", "authInvalidCredentials"},
                    RefusalCase{"unknownAccount", "nobody@kivora.test", "whatever-it-is", "authInvalidCredentials"}),
    [](const testing::TestParamInfo<RefusalCase>& info) { return std::string(info.param.name); });

TEST_F(SignInPageFlows, TwoStepCodeScreenAppearsAndTheCodeCompletesTheSignIn) {
  enableMfa();
  auto h = page();
  h->type("email", demo::kEmail);
  h->type("password", "kivora-demo");
  h->clickSubmit();
  // The right password leads to the code screen and not to a user; the session stays without one
  // until the code is accepted.
  ASSERT_TRUE(waitUntil([&] { return h->state->session().authMode() == QLatin1String("mfa"); }, kWait));
  h->settle();
  EXPECT_EQ(h->title(), h->t("mfa"));
  ASSERT_NE(h->input("code"), nullptr);
  EXPECT_EQ(h->input("email"), nullptr) << "the code screen asks only for the code";
  EXPECT_EQ(QApplication::focusWidget(), h->input("code")) << "the code field takes the keyboard";
  EXPECT_FALSE(h->state->session().user());

  const QString code = mfaCode();
  ASSERT_EQ(code.size(), 6);
  // The wrong code must differ from the real one: if the service happened to issue 000000, then
  // 111111 is typed instead.
  h->type("code", code == QStringLiteral("000000") ? QStringLiteral("111111") : QStringLiteral("000000"));
  QTest::keyClick(h->input("code"), Qt::Key_Return);
  ASSERT_TRUE(
      waitUntil([&] { return !h->state->session().authBusy() && h->state->session().failure().has_value(); }, kWait));
  EXPECT_EQ(h->failureText(), h->t("authInvalidCode"));

  // The second try goes out from the same screen, without the password again, so one refusal must
  // not end the pending sign-in.
  h->type("code", code);
  h->clickSubmit();
  ASSERT_TRUE(waitUntil([&] { return h->state->session().user().has_value(); }, kWait));
  EXPECT_EQ(h->state->session().user()->id(), QString::fromLatin1(demo::kUserId));
  // One request for the wrong code and one for the right one.
  EXPECT_EQ(received("/auth/mfa").size(), 2u);
}

TEST_F(SignInPageFlows, TwoStepLockDisablesTheButtonWithACountdown) {
  enableMfa();
  // Two failures lock the code step, for 1800 seconds, so that the test gets there quickly and
  // knows what time the countdown starts from.
  service.setFaults({{"auth.mfa_max_failures", 2}, {"auth.mfa_retry_after", 1800}});
  auto h = page();
  h->type("email", demo::kEmail);
  h->type("password", "kivora-demo");
  h->clickSubmit();
  ASSERT_TRUE(waitUntil([&] { return h->state->session().authMode() == QLatin1String("mfa"); }, kWait));
  // Exactly as many wrong codes as the fault allows. Each is awaited before the next, since the
  // button is disabled while a submission runs.
  for (int attempt = 0; attempt < 2; ++attempt) {
    h->type("code", "not-a-code");
    h->clickSubmit();
    ASSERT_TRUE(waitUntil([&] { return !h->state->session().authBusy(); }, kWait));
  }
  ASSERT_TRUE(h->state->session().mfaLockedUntil().has_value());
  h->settle();
  EXPECT_FALSE(h->submitButton()->isEnabled());
  // The lock's text with its time left, which the page redraws each second.
  const QString locked = h->t("mfaLocked");
  const QString before = locked.left(locked.indexOf(QStringLiteral("{time}")));
  EXPECT_TRUE(h->failureText().startsWith(before)) << h->failureText().toStdString();
  // 1800 seconds show as 00:30:00 at first and as 00:29:59 a second later, so both forms pass and
  // a slow run has about a minute to spare.
  EXPECT_TRUE(h->failureText().contains(QStringLiteral("00:29:")) ||
              h->failureText().contains(QStringLiteral("00:30:00")))
      << h->failureText().toStdString();
  // Enter does not get round the disabled button.
  const size_t sent = received("/auth/mfa").size();
  QTest::keyClick(h->input("code"), Qt::Key_Return);
  h->settle();
  EXPECT_EQ(received("/auth/mfa").size(), sent);
}

// Picks a country by the code stored as the item's data, so the shown language does not matter. An
// unknown code gives -1 and fails the check.
void chooseCountry(SignInScreen& h, const char* code) {
  auto* row = h.page->findChild<ChoiceRow*>(QStringLiteral("country"));
  ASSERT_NE(row, nullptr);
  const int at = row->combo()->findData(QString::fromLatin1(code));
  ASSERT_GE(at, 0);
  row->combo()->setCurrentIndex(at);
  // setCurrentIndex does not emit activated, which Qt keeps for a choice made by the person, so
  // the signal is sent by hand.
  Q_EMIT row->combo()->activated(at);
}

TEST_F(SignInPageFlows, RegistersThenVerifiesTheEmailCodeTypedDigitByDigit) {
  // Makes the service ask for a mailed code after registering instead of signing the new account
  // in at once.
  service.setFaults({{"auth.require_verification", true}});
  auto h = page();
  h->click("createAccount");
  h->type("email", "New.Person@Kivora.test");
  h->type("password", "a-long-password");
  h->type("username", "new_person");
  h->type("displayName", "New Person");
  h->pickBirthDate(QDate(2000, 1, 31));
  chooseCountry(*h, "PT");
  h->checkTerms();
  h->clickSubmit();
  ASSERT_TRUE(waitUntil([&] { return h->state->session().authMode() == QLatin1String("verify"); }, kWait));
  h->settle();
  EXPECT_EQ(h->title(), h->t("verifyEmail"));

  const std::vector<Json> registered = received("/auth/register");
  // A single registration, whose body is compared field by field below: the date goes out as
  // year-month-day, so January 31 of 2000 becomes 2000-01-31.
  ASSERT_EQ(registered.size(), 1u);
  EXPECT_EQ(registered[0].value("username", std::string()), "new_person");
  EXPECT_EQ(registered[0].value("display_name", std::string()), "New Person");
  EXPECT_EQ(registered[0].value("birthdate", std::string()), "2000-01-31");
  EXPECT_EQ(registered[0].value("country", std::string()), "PT");
  // The default is false, so a body without the field fails here.
  EXPECT_EQ(registered[0].value("accept_terms", false), true);
  EXPECT_EQ(registered[0].value("locale", std::string()), "en");

  // The ticket is dereferenced just below, and it is the key under which the service keeps the
  // code of this registration.
  ASSERT_TRUE(h->state->session().verifyTicket());
  const Json memory = authState(service);
  const QString code =
      stringAt(field(field(memory, "verify"), h->state->session().verifyTicket()->toStdString()), "code");
  ASSERT_EQ(code.size(), 6);
  auto* boxes = h->page->findChild<VerifyCodeBoxes*>();
  ASSERT_NE(boxes, nullptr);
  EXPECT_EQ(QApplication::focusWidget(), boxes->box(0));
  // Each digit goes to whichever box has the focus at that moment. The code arrives whole only if
  // a box hands the focus on after its digit.
  for (QChar digit : code) QTest::keyClicks(QApplication::focusWidget(), QString(digit));
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
  ASSERT_TRUE(waitUntil([&] { return h->state->session().user().has_value(); }, kWait));
  EXPECT_EQ(stringAt(h->state->session().user()->json(), "username"), QStringLiteral("new_person"));
}

// An address that is taken must not be a dead end: the page offers the sign-in, and the test
// follows it through with the existing password.
TEST_F(SignInPageFlows, RegisteringAnExistingEmailOffersSignInAndReset) {
  auto h = page();
  h->click("createAccount");
  h->type("email", demo::kEmail);
  h->type("password", "a-long-password");
  h->type("username", "someone_new");
  h->type("displayName", "Someone");
  h->pickBirthDate(QDate(1990, 5, 6));
  h->checkTerms();
  h->clickSubmit();
  ASSERT_TRUE(
      waitUntil([&] { return !h->state->session().authBusy() && h->state->session().failure().has_value(); }, kWait));
  EXPECT_EQ(h->failureText(), h->t("authAccountExists"));
  ASSERT_NE(h->button("authLoginWithEmail"), nullptr);
  h->click("authLoginWithEmail");
  // Moving over keeps the address, so it need not be typed again, but clears the password, which
  // was meant for the new account.
  EXPECT_EQ(h->state->session().authMode(), QStringLiteral("login"));
  EXPECT_EQ(h->input("email")->text(), QString::fromLatin1(demo::kEmail));
  EXPECT_EQ(h->input("password")->text(), QString());
  h->type("password", "kivora-demo");
  h->clickSubmit();
  ASSERT_TRUE(waitUntil([&] { return h->state->session().user().has_value(); }, kWait));
}

TEST_F(SignInPageFlows, ResetsThePasswordWithTheMailedCode) {
  auto h = page();
  h->type("email", demo::kEmail);
  h->click("forgotPassword");
  EXPECT_EQ(h->input("email")->text(), QString::fromLatin1(demo::kEmail));
  ASSERT_NE(h->submitButton(), nullptr);
  // The same button serves several steps, so its label key shows that this one asks for a code and
  // does not sign in.
  EXPECT_EQ(static_cast<KButton*>(h->submitButton())->labelKey(), QStringLiteral("sendCode"));
  h->clickSubmit();
  ASSERT_TRUE(waitUntil([&] { return h->state->session().authMode() == QLatin1String("reset"); }, kWait));
  h->settle();
  // The notice that the code was sent uses the row that otherwise shows failures, so a text in
  // that row is not proof of an error.
  EXPECT_EQ(h->failureText(), h->t("resetSent"));
  const Json memory = authState(service);
  const QString code = stringAt(field(memory, "reset"), demo::kEmail);
  ASSERT_EQ(code.size(), 6);
  // Too short for the password rule. The error is read right after the click, without a wait, so
  // it comes from the page itself.
  h->type("password", "short");
  h->type("code", code);
  h->clickSubmit();
  EXPECT_EQ(*h->field("password")->errorText(), h->t("authPasswordRule"));
  h->type("password", "brand-new-password");
  // The code typed before the refusal is still in its field, so only the password is entered
  // again.
  h->clickSubmit();
  // Awaits the idle state too, since the next submission starts right away and the button does not
  // work while one is running.
  ASSERT_TRUE(waitUntil(
      [&] { return h->state->session().authMode() == QLatin1String("login") && !h->state->session().authBusy(); },
      kWait));
  h->type("password", "brand-new-password");
  h->clickSubmit();
  ASSERT_TRUE(waitUntil([&] { return h->state->session().user().has_value(); }, kWait));
}

// The browser's part is played through the service's admin calls: begin() starts the sign-in and
// gives its state, approve() finishes it under an address, and the page learns of it by polling.
class SignInPageSocial : public SignInPageFlows {
 protected:
  // Presses the provider button; the state of the sign-in the browser got.
  QString begin(SignInScreen& h) {
    h.click("google");
    EXPECT_TRUE(waitUntil([&] { return h.state->session().authMode() == QLatin1String("social"); }, kWait));
    h.settle();
    // The page opened one address, not several, for a single press. EXPECT is used throughout this
    // helper because the ASSERT macros do not work in a function that returns a value.
    EXPECT_EQ(h.openedUrls.size(), 1);
    EXPECT_TRUE(h.page->socialPolling());
    EXPECT_EQ(h.title(), h.t("socialWaiting"));
    // Without a running sign-in the result is an empty string, which avoids reading an empty
    // optional.
    return h.state->session().socialLogin() ? stringAt(*h.state->session().socialLogin(), "state") : QString();
  }
  void approve(const QString& state, const char* email) {
    adminCall(service, "POST", QStringLiteral("/_dev/social/approve"),
              Json{{"state", state.toStdString()}, {"email", email}});
  }
};

TEST_F(SignInPageSocial, BackStopsThePolling) {
  auto h = page();
  begin(*h);
  h->click("back");
  EXPECT_FALSE(h->page->socialPolling());
  EXPECT_EQ(h->state->session().authMode(), QStringLiteral("login"));
  // No poll goes out after the way back.
  const size_t polls = received("/auth/social/finish").size();
  // Two full poll periods, during which qWait keeps handling events, so a timer left running would
  // have sent at least one request.
  QTest::qWait(2 * SignInPage::socialPollMs);
  EXPECT_EQ(received("/auth/social/finish").size(), polls);
}

TEST_F(SignInPageSocial, ThePageSignsInOnceTheBrowserIsDone) {
  auto h = page();
  const QString state = begin(*h);
  approve(state, demo::kEmail);
  ASSERT_TRUE(waitUntil([&] { return h->state->session().user().has_value(); }, kWait));
  EXPECT_EQ(h->state->session().user()->id(), QString::fromLatin1(demo::kUserId));
  // Polling has its own wait, because the user may be there before the page has stopped its timer.
  ASSERT_TRUE(waitUntil([&] { return !h->page->socialPolling(); }, kWait));
}

TEST_F(SignInPageSocial, ANewAccountFillsItsProfileOnThePage) {
  auto h = page();
  const QString state = begin(*h);
  // An address the service has no account for, so the approval leads to the profile step rather
  // than to a user.
  approve(state, "fresh@kivora.test");
  ASSERT_TRUE(waitUntil([&] { return h->state->session().authMode() == QLatin1String("socialProfile"); }, kWait));
  ASSERT_TRUE(waitUntil([&] { return !h->page->socialPolling(); }, kWait));
  h->settle();
  EXPECT_EQ(h->title(), h->t("createAccount"));
  EXPECT_EQ(h->input("email"), nullptr);
  EXPECT_EQ(h->input("displayName"), nullptr);
  h->type("username", "freshface");
  h->pickBirthDate(QDate(1999, 12, 31));
  // Without the terms nothing is sent.
  const size_t before = received("/auth/social/finish").size();
  h->clickSubmit();
  EXPECT_EQ(h->failureText(), h->t("termsAccept"));
  EXPECT_EQ(received("/auth/social/finish").size(), before);
  h->checkTerms();
  h->clickSubmit();
  ASSERT_TRUE(waitUntil([&] { return h->state->session().user().has_value(); }, kWait));
  EXPECT_EQ(stringAt(h->state->session().user()->json(), "username"), QStringLiteral("freshface"));
  const std::vector<Json> finishes = received("/auth/social/finish");
  ASSERT_FALSE(finishes.empty());
  // The last entry is the submitted profile; the ones before it include the polls.
  EXPECT_EQ(finishes.back().value("birthdate", std::string()), "1999-12-31");
  // No country was chosen in this test, so this is the page's preselected one.
  EXPECT_EQ(finishes.back().value("country", std::string()), "US");
}

// A signed-in client with the approval strip in its window, while the test plays the browser
// through the service. A code runs from browserAsks() to linkArrives(), and the strip then shows a
// card for it.
class BrowserApprovalFlows : public SignInPageFlows {
 protected:
  void SetUp() override {
    SignInPageFlows::SetUp();
    widgets = std::make_unique<WidgetFixture>(
        WidgetFixture::Options{.state = {.service = &service}, .size = QSize(1000, 200)});
    widgets->root.initialize();
    widgets->root.signIn(demo::kEmail, "kivora-demo");
    ASSERT_TRUE(widgets->root.state->session().user());
    // The window is the parent and owns the strip, so the plain pointer holds until TearDown()
    // drops the fixture.
    strip = new BrowserLoginApproval(browserLoginApprovalDeps(*widgets->root.state), widgets->window.get());
    widgets->show(strip);
  }
  // The client closes here, while the service it talks to is still running.
  void TearDown() override { widgets.reset(); }
  // A browser asks to sign in; its {"code", "verify"}.
  Json browserAsks() {
    return adminCall(service, "POST", QStringLiteral("/_dev/web-login"), Json{{"browser", "Firefox on Linux"}});
  }
  // Hands the code straight to the session, in place of a link opened from outside.
  void linkArrives(const QString& code) { widgets->root.state->session().receiveBrowserLogin(code); }

  std::unique_ptr<WidgetFixture> widgets;
  BrowserLoginApproval* strip = nullptr;
};

TEST_F(BrowserApprovalFlows, ShowsTheBrowserAndItsCodeAndApproves) {
  EXPECT_EQ(strip->card(), nullptr);
  const Json asked = browserAsks();
  const QString code = stringAt(asked, "code");
  linkArrives(code);
  ASSERT_NE(strip->card(), nullptr);
  // The card is there at once, but its button waits for the preview, so nobody approves a browser
  // they have not been shown.
  EXPECT_FALSE(strip->card()->approveButton()->isEnabled()) << "nothing to approve before the preview";
  ASSERT_TRUE(waitUntil([&] { return strip->card()->preview() != BrowserApprovalCard::Preview::loading; }, kWait));
  // The check code from the browser's own request is part of the text, so the person can compare
  // it with the one the browser shows.
  EXPECT_EQ(strip->card()->detailText(), QStringLiteral("Firefox on Linux · ") + widgets->root.state->t("webQrCode") +
                                             QStringLiteral(": ") + stringAt(asked, "verify"));
  ASSERT_TRUE(strip->card()->approveButton()->isEnabled());
  QTest::mouseClick(strip->card()->approveButton(), Qt::LeftButton);
  ASSERT_TRUE(waitUntil([&] { return !widgets->root.state->session().browserLoginCode().has_value(); }, kWait));
  // A widget removed with deleteLater() goes when its deferred delete event is handled; sending
  // these events now makes the next check independent of the event loop.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_EQ(strip->card(), nullptr);
  // isVisibleTo asks whether the strip would show if the window did, so the answer does not depend
  // on the window itself being on screen.
  EXPECT_FALSE(strip->isVisibleTo(widgets->window.get()));
  // Asks the service as well, since an empty strip alone would look the same after a cancel.
  const Json state = adminCall(service, "GET", QStringLiteral("/_dev/web-login/") + code);
  EXPECT_EQ(state.value("approved_by", std::string()), demo::kUserId);
}

TEST_F(BrowserApprovalFlows, AnUnknownCodeShowsTheErrorAndOnlyCancelWorks) {
  linkArrives(QStringLiteral("no-such-code"));
  ASSERT_NE(strip->card(), nullptr);
  ASSERT_TRUE(waitUntil([&] { return strip->card()->preview() != BrowserApprovalCard::Preview::loading; }, kWait));
  // The wait ends on any outcome of the preview, so this line tells the failed one from the ready
  // one.
  EXPECT_EQ(strip->card()->preview(), BrowserApprovalCard::Preview::failed);
  EXPECT_EQ(strip->card()->detailText(), widgets->root.state->t("error"));
  EXPECT_FALSE(strip->card()->approveButton()->isEnabled());
  ASSERT_TRUE(strip->card()->cancelButton()->isEnabled());
  QTest::mouseClick(strip->card()->cancelButton(), Qt::LeftButton);
  // Cancelling needs no answer from the service: the code is gone as soon as the click returns.
  EXPECT_FALSE(widgets->root.state->session().browserLoginCode().has_value());
  EXPECT_EQ(strip->card(), nullptr);
}

TEST_F(BrowserApprovalFlows, AFailedApprovalKeepsTheStripAndEnablesTheButtonAgain) {
  const QString code = stringAt(browserAsks(), "code");
  linkArrives(code);
  ASSERT_TRUE(waitUntil([&] { return strip->card()->preview() == BrowserApprovalCard::Preview::ready; }, kWait));
  // Another device of the account approves it first.
  const Json other = service.login(QString::fromLatin1(demo::kEmail), QStringLiteral("kivora-demo"));
  const Json approval = {{"code", code.toStdString()}, {"confirm", true}};
  ASSERT_EQ(service.api("POST", QStringLiteral("/auth/web/qr/approve"), &approval, stringAt(other, "access")).status,
            200);
  QTest::mouseClick(strip->card()->approveButton(), Qt::LeftButton);
  // Checked directly after the click, while the request is still out; the disabled button prevents
  // a second approval meanwhile.
  EXPECT_TRUE(strip->card()->busy());
  EXPECT_FALSE(strip->card()->approveButton()->isEnabled());
  ASSERT_TRUE(waitUntil([&] { return !strip->card()->busy(); }, kWait));
  EXPECT_TRUE(strip->card()->approveButton()->isEnabled());
  // Unlike after a success, the code stays in the session, which keeps the card on the strip for
  // another try.
  EXPECT_EQ(widgets->root.state->session().browserLoginCode(), std::optional<QString>(code));
  const auto& toasts = KToasts::of(widgets->window.get())->toasts();
  ASSERT_FALSE(toasts.isEmpty());
  EXPECT_EQ(toasts.last()->text, widgets->root.state->t("error"));
  EXPECT_TRUE(toasts.last()->error);
}

TEST_F(BrowserApprovalFlows, ANewLinkReplacesTheCardAndAGuardianLockHidesIt) {
  const QString first = stringAt(browserAsks(), "code");
  linkArrives(first);
  // Kept for comparison only; the card it points to is not used again once the second link has
  // arrived.
  BrowserApprovalCard* firstCard = strip->card();
  ASSERT_NE(firstCard, nullptr);
  const QString second = stringAt(browserAsks(), "code");
  linkArrives(second);
  ASSERT_NE(strip->card(), nullptr);
  EXPECT_NE(strip->card(), firstCard);
  // The key ends in the code it was made for, so the card stands for the second request and not
  // for a redrawn first one.
  EXPECT_TRUE(strip->card()->key().endsWith(second));
  ASSERT_TRUE(waitUntil([&] { return strip->card()->preview() == BrowserApprovalCard::Preview::ready; }, kWait));
  EXPECT_TRUE(strip->card()->detailText().startsWith(QStringLiteral("Firefox on Linux")));

  // An update for the same user that brings just the field under test; the id is what ties it to
  // the signed-in account.
  const Json locked = {{"id", widgets->root.state->session().user()->id().toStdString()},
                       {"guardian_link", "required"}};
  widgets->root.state->session().receiveUserUpdate(locked);
  // Listeners are told by hand, and the strip reacts within this call, which is why the checks
  // after it do not wait.
  widgets->root.state->notifyListeners();
  EXPECT_EQ(strip->card(), nullptr);
  EXPECT_FALSE(strip->isVisibleTo(widgets->window.get()));
}

}  // namespace
}  // namespace kivora::test
