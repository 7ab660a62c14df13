// The sign-in page driven as a person would, over an offline state on a
// FakeClock: switching steps with its links, the form's checks under their
// fields, the error row, the busy and locked states, the verification boxes
// and the keyboard.
#include <QComboBox>
#include <QLineEdit>
#include <QProgressBar>
#include <QSet>
#include <QTest>
#include <gtest/gtest.h>
#include "data/loopback_server.h"
#include "ui/kit/k_toast.h"
#include "ui/layout/layout_controls.h"
#include "ui/sign_in/k_auth_layout.h"
#include "ui/sign_in/sign_in_rules.h"
#include "ui/sign_in/verify_code_boxes.h"
#include "ui/sign_in_screen.h"

namespace kivora {
namespace {

using test::await;
using test::LoopbackExchange;
using test::LoopbackRequest;
using test::LoopbackServer;
using test::SignInScreen;
using test::waitUntil;

// The offline page with the REST client pointed at a test's own service.
SignInScreen::Options offlineAt(const LoopbackServer& service) {
  SignInScreen::Options options;
  // The options carry just the address, so the service has to outlive the page that talks to it.
  // The tests declare the server before the screen, and locals are destroyed in reverse order.
  options.apiBase = service.apiBase();
  return options;
}

// A registration the service refuses with 409: the account exists.
void refuseRegistration(SignInScreen& h, LoopbackServer& service) {
  // The answer is scripted before the request goes out, because the call below starts the request
  // at once.
  service.onRequest([](const LoopbackRequest&, std::shared_ptr<LoopbackExchange> exchange) {
    exchange->respond(409, R"({"error": {"code": "email_taken", "message": "taken"}})");
  });
  // Calls the session directly, past the form, so neither the form's checks nor what is typed in
  // the fields matters here. The page then has to follow from the state alone.
  await(h.state->session().auth(QStringLiteral("register"),
                                Json{{"email", "ana@kivora.test"}, {"password", "a long password 1"}}),
        5000);
  // ASSERT needs a function that returns void, and a failure leaves this helper, not the test that
  // called it.
  ASSERT_TRUE(h.state->session().registerConflict());
}

// One link: the step it is clicked on, its label key and the step it must lead to. The row
// createAccount starts on login and has to end on register.
struct LinkCase {
  const char* name;
  const char* from;
  const char* link;
  const char* to;
};

class SignInLinkTest : public testing::TestWithParam<LinkCase> {};

TEST_P(SignInLinkTest, MovesToItsStepAndShowsIt) {
  const LinkCase& c = GetParam();
  LoopbackServer service;
  SignInScreen h(offlineAt(service));
  h.state->session().chooseAuthMode(QString::fromLatin1(c.from));
  // Comes after the step is chosen, so that the conflict is set when the link is clicked. The
  // conflictForgot row also needs it, as it clicks the forgotPassword link offered on the register
  // step with a conflict.
  refuseRegistration(h, service);
  // A failure of its own on top of the conflict: the checks after the click then show that moving
  // on clears both.
  h.state->session().showFailure(QStringLiteral("an earlier failure"));
  // Session calls made by a test go past the page's own handlers, so the listeners are told here
  // before the page is used.
  h.state->notifyListeners();
  h.click(c.link);
  EXPECT_EQ(h.state->session().authMode(), QLatin1String(c.to));
  EXPECT_FALSE(h.state->session().failure().has_value());
  EXPECT_FALSE(h.state->session().registerConflict());
  EXPECT_EQ(h.title(), h.state->t(signInTitleKey(QString::fromLatin1(c.to))));
  // An empty key means the step has no main button. The test then expects none to be visible,
  // rather than one without a label.
  const QString button = signInButtonKey(QString::fromLatin1(c.to));
  if (button.isEmpty()) {
    EXPECT_EQ(h.submitButton(), nullptr);
  } else {
    ASSERT_NE(h.submitButton(), nullptr);
    // labelKey() belongs to KButton and not to QAbstractButton, so the cast relies on
    // submitButton() returning a KButton.
    EXPECT_EQ(static_cast<KButton*>(h.submitButton())->labelKey(), button);
  }
  EXPECT_EQ(h.failureText(), QString());
}

// The name of each row becomes part of the test's name, so it has to be unique and made of
// letters, digits or underscores. That is why the five rows for "back" are named after the step
// they leave.
INSTANTIATE_TEST_SUITE_P(Links, SignInLinkTest,
                         testing::Values(LinkCase{"createAccount", "login", "createAccount", "register"},
                                         LinkCase{"forgotPassword", "login", "forgotPassword", "forgot"},
                                         LinkCase{"backFromRegister", "register", "back", "login"},
                                         LinkCase{"backFromMfa", "mfa", "back", "login"},
                                         LinkCase{"backFromGuardian", "guardian", "back", "login"},
                                         LinkCase{"backFromSocial", "social", "back", "login"},
                                         LinkCase{"backFromReset", "reset", "back", "login"},
                                         LinkCase{"conflictForgot", "register", "forgotPassword", "forgot"}),
                         [](const testing::TestParamInfo<LinkCase>& info) { return std::string(info.param.name); });

// A step and the fields it must show. The order counts twice: for the list of visible fields and
// for the walk with Tab.
struct FieldsCase {
  const char* mode;
  std::vector<const char*> fields;  // label keys of the visible fields, top to bottom
};

class SignInFieldsTest : public testing::TestWithParam<FieldsCase> {};

TEST_P(SignInFieldsTest, ShowsExactlyTheStepsFieldsInTabOrder) {
  const FieldsCase& c = GetParam();
  SignInScreen h;
  h.state->session().chooseAuthMode(QString::fromLatin1(c.mode));
  h.state->notifyListeners();
  h.settle();
  QStringList visible;
  // Fields of other steps may exist but be hidden, so visibility is what counts. findChildren goes
  // through the object tree, so the list compared below is in the order of the tree, not of
  // positions on the screen.
  for (KField* f : h.page->findChildren<KField*>())
    if (f->isVisibleTo(h.page)) visible << f->labelText();
  QStringList expected;
  for (const char* key : c.fields) expected << h.t(key);
  EXPECT_EQ(visible, expected);
  // Tab walks from each field to the next one of the step.
  for (size_t i = 0; i + 1 < c.fields.size(); ++i) {
    // Each pass checks one pair of neighbours, so the five fields of register give four walks.
    // Comparing i + 1 with the size, instead of i with size() - 1, keeps the unsigned arithmetic
    // from wrapping for a step without fields.
    QLineEdit* from = h.input(c.fields[i]);
    QLineEdit* to = h.input(c.fields[i + 1]);
    ASSERT_TRUE(from && to);
    from->setFocus();
    QWidget* w = from;
    // Eight presses are the limit, so a focus chain that goes round without meeting the target
    // ends in a failed check and not in an endless loop.
    for (int steps = 0; steps < 8 && w != to; ++steps) {
      QTest::keyClick(w, Qt::Key_Tab);
      w = QApplication::focusWidget();
      // Only the profile's country row and checkbox may sit between fields.
      if (w != to && w) {
        // Stops that are not line edits are allowed on the way. Landing on username between email
        // and password would fail here, even if password came next.
        EXPECT_FALSE(qobject_cast<QLineEdit*>(w)) << c.mode << " tab stops in another field";
      }
    }
    EXPECT_EQ(w, to) << c.mode << ": Tab from " << c.fields[i] << " does not reach " << c.fields[i + 1];
  }
}

// An empty list is a real expectation: no KField may be visible. For verify this means that the
// digit boxes must not be KFields, and that none is left showing from another step.
INSTANTIATE_TEST_SUITE_P(
    Steps, SignInFieldsTest,
    testing::Values(FieldsCase{"login", {"email", "password"}},
                    FieldsCase{"register", {"email", "password", "username", "displayName", "birthdate"}},
                    FieldsCase{"socialProfile", {"username", "birthdate"}}, FieldsCase{"verify", {}},
                    FieldsCase{"mfa", {"code"}}, FieldsCase{"forgot", {"email"}},
                    FieldsCase{"reset", {"email", "password", "code"}}, FieldsCase{"social", {}},
                    FieldsCase{"guardian", {}}),
    [](const testing::TestParamInfo<FieldsCase>& info) { return std::string(info.param.mode); });

// One form the page must refuse. The typed pairs are entered in their order, fields not listed
// keep what the step starts with, and the last two members say where the error appears and with
// which text.
struct RejectCase {
  const char* name;
  const char* mode;
  std::vector<std::pair<const char*, QString>> typed;  // label key, text
  const char* field;                                   // the field that shows the error
  const char* error;                                   // its text key
};

class SignInRejectTest : public testing::TestWithParam<RejectCase> {};

TEST_P(SignInRejectTest, ShowsTheErrorUnderTheFieldAndSendsNothing) {
  const RejectCase& c = GetParam();
  SignInScreen h;
  h.state->session().chooseAuthMode(QString::fromLatin1(c.mode));
  h.state->notifyListeners();
  // The fields are filled through the page, as the checks read what the form holds, unlike the
  // tests that call auth() themselves.
  for (const auto& [key, text] : c.typed) h.type(key, text);
  h.clickSubmit();
  KField* f = h.field(c.field);
  ASSERT_NE(f, nullptr);
  // Has to be an ASSERT, since the next line reads the optional's value.
  ASSERT_TRUE(f->errorText().has_value()) << c.field;
  EXPECT_EQ(*f->errorText(), h.t(c.error));
  // A submission turns authBusy on as soon as auth() is called, so an attempt still running would
  // show here. One that had already ended at the closed port would show as a failure two lines
  // below.
  EXPECT_FALSE(h.state->session().authBusy());
  EXPECT_EQ(h.state->session().authMode(), QLatin1String(c.mode));
  EXPECT_FALSE(h.state->session().failure().has_value()) << "the form must not reach the service";
}

// Twenty characters, enough for the password rule of registration, so that rows using it are
// refused for another field.
const QString kGood = QStringLiteral("long enough password");

// No register row picks a birth date, so each of them lacks one, and the field named in the row
// must show its error all the same. In registerNoBirthDate the typed values are all acceptable.
// Several rows sit just past a rule: nine characters for a password, 65 for a display name, a
// hyphen where ana_lu with its underscore passes. Codes and passwords made of spaces count as
// blank.
INSTANTIATE_TEST_SUITE_P(
    Rejections, SignInRejectTest,
    testing::Values(
        RejectCase{"loginEmailWithoutAt", "login", {{"email", "ana"}, {"password", "x"}}, "email", "email"},
        RejectCase{"loginBlankPassword",
                   "login",
                   {{"email", "ana@kivora.test"}, {"password", "   "}},
                   "password",
                   "authValidationError"},
        RejectCase{
            "registerNineCharacters",
            "register",
            {{"email", "ana@kivora.test"}, {"password", "123456789"}, {"username", "ana_lu"}, {"displayName", "Ana"}},
            "password",
            "authPasswordRule"},
        RejectCase{"registerShortUsername",
                   "register",
                   {{"email", "ana@kivora.test"}, {"password", kGood}, {"username", "ab"}, {"displayName", "Ana"}},
                   "username",
                   "authUsernameRule"},
        RejectCase{"registerHyphenUsername",
                   "register",
                   {{"email", "ana@kivora.test"}, {"password", kGood}, {"username", "ana-lu"}, {"displayName", "Ana"}},
                   "username",
                   "authUsernameRule"},
        RejectCase{"registerLongDisplayName",
                   "register",
                   {{"email", "ana@kivora.test"},
                    {"password", kGood},
                    {"username", "ana_lu"},
                    {"displayName", QString(65, QLatin1Char('n'))}},
                   "displayName",
                   "authDisplayNameRule"},
        RejectCase{"registerNoBirthDate",
                   "register",
                   {{"email", "ana@kivora.test"}, {"password", kGood}, {"username", "ana_lu"}, {"displayName", "Ana"}},
                   "birthdate",
                   "authValidationError"},
        RejectCase{"mfaBlankCode", "mfa", {{"code", "  "}}, "code", "authValidationError"},
        RejectCase{"resetShortPassword",
                   "reset",
                   {{"email", "ana@kivora.test"}, {"password", "short"}, {"code", "123456"}},
                   "password",
                   "authPasswordRule"},
        RejectCase{"forgotNoAt", "forgot", {{"email", "nobody"}}, "email", "email"}),
    [](const testing::TestParamInfo<RejectCase>& info) { return std::string(info.param.name); });

// The same nine characters are refused by the registerNineCharacters row above. The length rule is
// for new passwords, and an existing one must still be accepted at sign-in.
TEST(SignInPage, LoginAcceptsANineCharacterPasswordAndShowsTheServiceFailure) {
  SignInScreen h;
  h.type("email", "ana@kivora.test");
  h.type("password", "123456789");
  h.clickSubmit();
  // Read before the wait, because the form's checks run within the click, while the answer from
  // the network comes later through the event loop.
  EXPECT_FALSE(h.field("password")->errorText().has_value());
  // Nothing listens on the closed port: the sign-in ends as a network failure.
  ASSERT_TRUE(test::waitUntil(
      [&] { return !h.state->session().authBusy() && h.state->session().failure().has_value(); }, 5000));
  EXPECT_EQ(h.failureText(), h.t("authNetworkError"));
  ASSERT_NE(h.submitButton(), nullptr);
  // A failed attempt must leave the form ready for another one.
  EXPECT_TRUE(h.submitButton()->isEnabled());
}

TEST(SignInPage, EnterInThePasswordFieldSubmitsLikeTheButton) {
  SignInScreen h;
  h.type("email", "ana@kivora.test");
  h.type("password", "whatever");
  // The key goes to the line edit and the button is never touched. The network failure that
  // follows proves that a request was tried.
  QTest::keyClick(h.input("password"), Qt::Key_Return);
  ASSERT_TRUE(test::waitUntil([&] { return h.state->session().failure().has_value(); }, 5000));
  EXPECT_EQ(h.failureText(), h.t("authNetworkError"));
}

TEST(SignInPage, RegisterWithoutTheTermsShowsTheTermsTextAndSendsNothing) {
  SignInScreen h;
  h.click("createAccount");
  h.type("email", "ana@kivora.test");
  h.type("password", kGood);
  h.type("username", "ana_lu");
  h.type("displayName", "Ana");
  // With a valid date and good values in the other fields, the unticked terms are all that can
  // stop the form.
  h.pickBirthDate(QDate(2000, 1, 1));
  h.clickSubmit();
  // The terms have no field to show an error under, so their text appears in the error row.
  EXPECT_EQ(h.failureText(), h.t("termsAccept"));
  EXPECT_FALSE(h.state->session().authBusy());
  EXPECT_EQ(h.state->session().authMode(), QStringLiteral("register"));
}

TEST(SignInPage, BirthDatePickerFillsTheFieldAndTheTermsStillDecide) {
  SignInScreen h;
  h.click("createAccount");
  QTest::mouseClick(h.input("birthdate"), Qt::LeftButton);
  h.settle();
  const QList<KDialogHost*> open = KDialogHost::openIn(h.window.get());
  // Exactly one dialog may be open, since a second would make it unclear which calendar the test
  // is driving.
  ASSERT_EQ(open.size(), 1);
  auto* calendar = open.first()->findChild<QCalendarWidget*>(QStringLiteral("birth-calendar"));
  ASSERT_NE(calendar, nullptr);
  // The page's today comes from the fake clock, so the expected dates are worked out from it too.
  // Using the real date would make the test depend on the day it runs.
  const QDate today = QDateTime::fromMSecsSinceEpoch(h.fakeClock.nowMs()).date();
  // The picker opens on 1 January, eighteen years back: with a clock in 2026 that would be 1
  // January 2008.
  EXPECT_EQ(calendar->selectedDate(), QDate(today.year() - 18, 1, 1));
  EXPECT_EQ(calendar->minimumDate(), QDate(1900, 1, 1));
  // Ending the range at today keeps a birth date in the future from being picked.
  EXPECT_EQ(calendar->maximumDate(), today);
  calendar->setSelectedDate(QDate(2001, 2, 3));
  KButton* pick = nullptr;
  for (KButton* b : open.first()->findChildren<KButton*>())
    if (b->labelKey() == QLatin1String("continue")) pick = b;
  ASSERT_NE(pick, nullptr);
  QTest::mouseClick(pick, Qt::LeftButton);
  // The date reaches the page after the dialog has given its result, which takes turns of the
  // event loop, so it is waited for.
  ASSERT_TRUE(test::waitUntil([&] { return h.page->birthDate().has_value(); }, 2000));
  EXPECT_EQ(*h.page->birthDate(), QDate(2001, 2, 3));
  // Shown as "Feb 3, 2001" in the page's language. The day and the month differ, so swapping them
  // would be noticed.
  EXPECT_EQ(h.input("birthdate")->text(), QLocale(QStringLiteral("en")).toString(QDate(2001, 2, 3), "MMM d, yyyy"));
  EXPECT_FALSE(h.input("birthdate")->text().isEmpty());
}

TEST(SignInPage, VerificationBoxesWalkForwardAndBackWithTheFocus) {
  SignInScreen h;
  h.state->session().chooseAuthMode(QStringLiteral("verify"));
  h.state->notifyListeners();
  h.settle();
  auto* boxes = h.page->findChild<VerifyCodeBoxes*>();
  ASSERT_NE(boxes, nullptr);
  boxes->box(0)->setFocus();
  for (int i = 0; i < VerifyCodeBoxes::count; ++i) {
    ASSERT_EQ(QApplication::focusWidget(), boxes->box(i)) << "digit " << i;
    // Types 3, 4, 5, 6, 7, 8 into the boxes in turn. The check before each key proves that the
    // digit before it moved the focus on by one box.
    QTest::keyClicks(QApplication::focusWidget(), QString::number((i + 3) % 10));
  }
  // The last box has no next one, so the focus stays there.
  EXPECT_EQ(QApplication::focusWidget(), boxes->box(5));
  // Letters never enter a box.
  boxes->box(2)->setFocus();
  // Box 2 still holds the 5 from the walk. It is emptied first, so that an empty box after the
  // letter means the letter was refused.
  boxes->box(2)->clear();
  QTest::keyClicks(boxes->box(2), "x");
  EXPECT_EQ(boxes->box(2)->text(), QString());
  QTest::keyClicks(boxes->box(2), "5");
  // Set by hand, so that this part does not depend on where the 5 left the focus. Box 3 still
  // holds its 6 from the walk.
  boxes->box(3)->setFocus();
  QTest::keyClick(boxes->box(3), Qt::Key_Backspace);
  // One press does both: it empties the box and moves the focus back to box 2.
  EXPECT_EQ(boxes->box(3)->text(), QString());
  EXPECT_EQ(QApplication::focusWidget(), boxes->box(2));
  for (int i = 0; i < VerifyCodeBoxes::count; ++i)
    EXPECT_EQ(boxes->box(i)->objectName(), QStringLiteral("digit-%1").arg(i));
}

TEST(SignInPage, MfaLockDisablesTheButtonAndCountsDownEverySecond) {
  LoopbackServer service;
  SignInScreen h(offlineAt(service));
  h.state->session().chooseAuthMode(QStringLiteral("mfa"));
  service.onRequest([](const LoopbackRequest&, std::shared_ptr<LoopbackExchange> exchange) {
    // The wait is in seconds: 1799 is 29 minutes and 59 seconds, which is 1,799,000 on the
    // millisecond clock.
    exchange->respond(429, R"({"error": {"code": "mfa_locked", "message": "locked", "retry_after": 1799}})");
  });
  await(h.state->session().auth(QStringLiteral("mfa"), Json{{"mfa_ticket", "t"}, {"code", "000000"}}), 5000);
  // An exact comparison works because the fake clock stands still until the test advances it,
  // however long the request took.
  ASSERT_EQ(h.state->session().mfaLockedUntil()->toMSecsSinceEpoch(), h.fakeClock.nowMs() + 1'799'000);
  ASSERT_EQ(h.state->session().failure(), h.state->session().mfaLockMessage());
  // The lock was set by a direct call to the session, so the page is told to read the state again
  // before its button and error row are checked.
  h.state->notifyListeners();
  ASSERT_NE(h.submitButton(), nullptr);
  EXPECT_FALSE(h.submitButton()->isEnabled());
  const QString first = h.failureText();
  EXPECT_EQ(first, h.state->session().mfaLockMessage());
  // 1799 seconds left are 29 * 60 + 59, written with hours in front.
  EXPECT_TRUE(first.contains(QStringLiteral("00:29:59"))) << first.toStdString();
  // One second brings the remaining time to 1798 seconds. Nobody notifies the listeners here, so
  // the new text has to come from the page's own countdown.
  h.fakeClock.advance(1000);
  h.settle();
  EXPECT_EQ(h.failureText(), h.state->session().mfaLockMessage());
  // Needed beside the check above: comparing with the session's message does not by itself show
  // that the text has changed.
  EXPECT_NE(h.failureText(), first);
  // Enter in the code field does nothing while the lock runs.
  h.type("code", "123456");
  QTest::keyClick(h.input("code"), Qt::Key_Return);
  h.settle();
  EXPECT_FALSE(h.state->session().authBusy());
  // The one request is the direct call at the start of the test. A disabled button does not stop
  // Enter by itself, so the key needs this check of its own.
  EXPECT_EQ(service.count("POST", "/api/v1/auth/mfa"), 1);
  // Once the lock has run out the button works again.
  h.fakeClock.advance(1'799'000);
  // The clock is now 1,800,000 ms past the start, one second beyond the end of the lock at
  // 1,799,000.
  h.settle();
  EXPECT_TRUE(h.submitButton()->isEnabled());
}

TEST(SignInPage, BusyDisablesEveryActionAndShowsProgress) {
  LoopbackServer service;
  SignInScreen h(offlineAt(service));
  EXPECT_FALSE(h.busyShown());
  // A submission whose answer is held back.
  std::shared_ptr<LoopbackExchange> held;
  // Keeping the exchange without answering leaves the request open, so the busy state lasts until
  // the test responds.
  service.onRequest([&held](const LoopbackRequest&, std::shared_ptr<LoopbackExchange> exchange) { held = exchange; });
  // The task is kept and not awaited yet, because the answer it waits for is given further down by
  // this same test.
  QCoro::Task<void> submission =
      h.state->session().auth(QStringLiteral("login"), Json{{"email", "ana@kivora.test"}, {"password", "secret"}});
  // Checked without running the event loop: busy has to be on when auth() returns, or a quick
  // second Enter could still get through.
  ASSERT_TRUE(h.state->session().authBusy());
  // The request must have arrived before the test goes on, as held is used later to answer it and
  // the count below includes it.
  ASSERT_TRUE(waitUntil([&] { return held != nullptr; }, 5000));
  EXPECT_TRUE(h.busyShown());
  EXPECT_FALSE(h.submitButton()->isEnabled());
  // The other ways to sign in are blocked too, not just the main button.
  EXPECT_FALSE(h.button("google")->isEnabled());
  // A second Enter during a submission sends nothing more.
  h.type("email", "ana@kivora.test");
  // A single character is enough for the login form, so the form's checks would let this through
  // and only the busy state holds it back.
  h.type("password", "x");
  QTest::keyClick(h.input("password"), Qt::Key_Return);
  h.settle();
  EXPECT_FALSE(h.state->session().failure().has_value());
  // The held request is the one counted.
  EXPECT_EQ(service.count("POST", "/api/v1/auth/login"), 1);
  // Any answer would end the submission. A refusal keeps the page on the login step, where the
  // button can be checked again.
  held->respond(400, R"({"error": {"code": "bad_request", "message": "no"}})");
  // The task has to finish before the screen goes away, as it works on the session that the
  // screen's state owns.
  await(std::move(submission), 5000);
  ASSERT_FALSE(h.state->session().authBusy());
  EXPECT_FALSE(h.busyShown());
  EXPECT_TRUE(h.submitButton()->isEnabled());
}

TEST(SignInPage, RegisterConflictOffersSignInWithTheEmailAndClearsThePassword) {
  LoopbackServer service;
  SignInScreen h(offlineAt(service));
  h.click("createAccount");
  h.type("email", "ana@kivora.test");
  h.type("password", kGood);
  // Refuses the same address as the one typed, while the form still holds its values. The form
  // itself is not submitted, so the birth date and the terms are not needed.
  refuseRegistration(h, service);
  ASSERT_EQ(h.state->session().failure(), std::optional<QString>(h.t("authAccountExists")));
  EXPECT_EQ(h.failureText(), h.t("authAccountExists"));
  ASSERT_NE(h.button("authLoginWithEmail"), nullptr);
  ASSERT_NE(h.button("forgotPassword"), nullptr);
  // Stands for the person who already has an account: the address is carried over to login, but
  // the password chosen for the new account is not.
  h.click("authLoginWithEmail");
  EXPECT_EQ(h.state->session().authMode(), QStringLiteral("login"));
  EXPECT_EQ(h.input("password")->text(), QString());
  EXPECT_EQ(h.input("email")->text(), QStringLiteral("ana@kivora.test"));
}

// Both steps have an email field. The value has to be there after going to forgot and again after
// coming back.
TEST(SignInPage, TypedValuesOutliveAChangeOfStep) {
  SignInScreen h;
  h.type("email", "keep@kivora.test");
  h.click("forgotPassword");
  EXPECT_EQ(h.input("email")->text(), QStringLiteral("keep@kivora.test"));
  h.click("back");
  EXPECT_EQ(h.input("email")->text(), QStringLiteral("keep@kivora.test"));
}

// The system's locale tag and the country code the register step must start with.
struct CountryLocaleCase {
  const char* locale;
  const char* country;
};

class SignInLocaleCountryTest : public testing::TestWithParam<CountryLocaleCase> {};

TEST_P(SignInLocaleCountryTest, StartsWithTheLocalesCountryShownInTheRow) {
  SignInScreen::Options o;
  o.localeTag = QString::fromLatin1(GetParam().locale);
  SignInScreen h(o);
  // The country row belongs to the register step, so the page is moved there first.
  h.click("createAccount");
  EXPECT_EQ(h.page->countryCode(), QLatin1String(GetParam().country));
  auto* row = h.page->findChild<ChoiceRow*>(QStringLiteral("country"));
  ASSERT_NE(row, nullptr);
  // The row is checked by its code and its text: the code is what the page works with, while the
  // name depends on the language.
  EXPECT_EQ(row->selectedValue(), QLatin1String(GetParam().country));
  // The names come from the country table in the state's language.
  EXPECT_EQ(row->combo()->currentText(), h.state->countries().value(QLatin1String(GetParam().country)));
}

// A tag without a region gives US, ZR on its own gives CD, and the region is found after a hyphen
// as well as after an underscore. These tests are numbered and not named after their tags, since a
// test name cannot contain a hyphen.
INSTANTIATE_TEST_SUITE_P(Locales, SignInLocaleCountryTest,
                         testing::Values(CountryLocaleCase{"en", "US"}, CountryLocaleCase{"ZR", "CD"},
                                         CountryLocaleCase{"pt-BR", "BR"}, CountryLocaleCase{"ja_JP", "JP"}));

TEST(SignInPage, LanguageChoiceListsAutomaticAndTheBuiltInLanguages) {
  SignInScreen h;
  auto* row = h.page->findChild<ChoiceRow*>(QStringLiteral("login-language"));
  ASSERT_NE(row, nullptr);
  QStringList codes;
  // The language code sits in the item's data. The visible text is a translated name and would not
  // do for comparing.
  for (int i = 0; i < row->combo()->count(); ++i) codes << row->combo()->itemData(i).toString();
  EXPECT_EQ(codes, (QStringList{"auto", "en", "pt", "ja"}));
  EXPECT_EQ(row->combo()->itemText(0), h.t("automatic"));
  // With no language chosen yet, the row stands on automatic.
  EXPECT_EQ(row->selectedValue(), QStringLiteral("auto"));
}

TEST(SignInPage, EveryTextItShowsHasARealTextInEachBuiltInTable) {
  LoopbackServer service;
  SignInScreen h(offlineAt(service));
  // Steps share many keys, such as the one for going back, and the set keeps each of them once.
  QSet<QString> keys;
  for (const char* mode :
       {"login", "register", "socialProfile", "verify", "mfa", "forgot", "reset", "social", "guardian"}) {
    keys << signInTitleKey(QString::fromLatin1(mode)) << signInHintKey(QString::fromLatin1(mode));
    const QString b = signInButtonKey(QString::fromLatin1(mode));
    // Steps without a main button give an empty key, which no table could contain.
    if (!b.isEmpty()) keys << b;
    // A step builds its parts the first time it shows them.
    h.state->session().chooseAuthMode(QString::fromLatin1(mode));
    h.state->notifyListeners();
    h.settle();
  }
  // The refusal brings up the buttons for an account that exists. No step shows them by itself, so
  // their keys would be missed without it.
  h.state->session().chooseAuthMode(QStringLiteral("register"));
  refuseRegistration(h, service);
  h.settle();
  // Hidden buttons are collected too, so one pass after the loop covers what all the steps have
  // built.
  for (KButton* b : h.page->findChildren<KButton*>()) keys << b->labelKey();
  for (SignInLink* l : h.page->findChildren<SignInLink*>()) keys << l->labelKey();
  // Texts that do not belong to a button or link, such as field labels and errors, cannot be
  // collected from the widgets above and are listed by hand. A new text of that kind has to be
  // added here to be checked.
  for (const char* k : {"email",
                        "password",
                        "username",
                        "displayName",
                        "birthdate",
                        "code",
                        "country",
                        "language",
                        "termsAccept",
                        "byPellam",
                        "slogan",
                        "automatic",
                        "authPasswordRule",
                        "authUsernameRule",
                        "authDisplayNameRule",
                        "authValidationError",
                        "webQrWarning",
                        "webQrCode",
                        "webQrApprove",
                        "error"})
    keys << QString::fromLatin1(k);
  for (const QString& lang : {QStringLiteral("en"), QStringLiteral("pt"), QStringLiteral("ja")}) {
    // Reads each language's own table, because t() answers for the state's current language alone.
    // An unknown language would give an empty table and fail for every key.
    const auto table = h.state->languageData().builtInTexts.value(lang);
    for (const QString& key : keys) {
      EXPECT_TRUE(table.contains(key)) << lang.toStdString() << " lacks " << key.toStdString();
      // A key may be present with a blank text, which the check above would accept. Both go on
      // after a failure, so one run lists all the gaps.
      EXPECT_FALSE(table.value(key).trimmed().isEmpty()) << lang.toStdString() << " " << key.toStdString();
    }
  }
}

// A window width and whether the brand panel must stand beside the form at that width.
struct WidthCase {
  int width;
  bool wide;
};

class SignInLayoutTest : public testing::TestWithParam<WidthCase> {};

TEST_P(SignInLayoutTest, ShowsTheBrandPanelFromAThousandPixels) {
  SignInScreen::Options o;
  o.size = QSize(GetParam().width, 800);
  SignInScreen h(o);
  KAuthLayout* layout = h.page->authLayout();
  EXPECT_EQ(layout->wide(), GetParam().wide);
  EXPECT_EQ(layout->brandScroll()->isVisibleTo(h.page), GetParam().wide);
  // The compact header takes the brand's place, so exactly one of the two may show at any width.
  EXPECT_EQ(layout->compact()->isVisibleTo(h.page), !GetParam().wide);
  QWidget* form = layout->form();
  EXPECT_LE(form->width(), KAuthLayout::formMaxWidth);
  if (GetParam().wide) {
    // Five parts of the width for the brand, six for the form side.
    const double share = double(layout->brandScroll()->width()) / layout->width();
    // 5 / 11 is about 0.4545. For a layout 1000 pixels wide that is some 455 pixels, and the
    // tolerance allows 20 either way for rounding and spacing.
    EXPECT_NEAR(share, 5.0 / 11.0, 0.02);
  }
  // The form never runs past the window's edge.
  const QRect inPage(form->mapTo(h.page, QPoint(0, 0)), form->size());
  EXPECT_GE(inPage.left(), 0);
  // QRect::right() is left + width - 1, so a form that fills a page of 360 pixels ends at 359.
  EXPECT_LE(inPage.right(), h.page->width());
}

// 999 and 1000 stand on either side of the change, which fixes the limit to the pixel.
INSTANTIATE_TEST_SUITE_P(Widths, SignInLayoutTest,
                         testing::Values(WidthCase{360, false}, WidthCase{599, false}, WidthCase{999, false},
                                         WidthCase{1000, true}, WidthCase{1440, true}),
                         [](const testing::TestParamInfo<WidthCase>& info) {
                           // A test name made of the bare width would say little, so 360 becomes
                           // w360.
                           return "w" + std::to_string(info.param.width);
                         });

TEST(SignInPage, NarrowSideMarginsFollowTheWidth) {
  // The margin changes from 16 to 32 between 599 and 600, and 999 is the last width before the
  // brand panel appears.
  for (const auto& [width, margin] : std::vector<std::pair<int, int>>{{599, 16}, {600, 32}, {999, 32}}) {
    SignInScreen::Options o;
    o.size = QSize(width, 800);
    SignInScreen h(o);
    QWidget* form = h.page->authLayout()->form();
    // Measured inside the scrolled content, so the scroll position has no influence on the result.
    const int left = form->mapTo(h.page->authLayout()->formScroll()->widget(), QPoint(0, 0)).x();
    // A lower bound and not an exact value, as a form that has reached its maximum width can leave
    // more room at its side.
    EXPECT_GE(left, margin) << width;
  }
}

}  // namespace
}  // namespace kivora

namespace kivora {
namespace {

// A link to a legal page. The button's label key and the document's name are separate because they
// can differ: privacyPolicy opens privacy, and help on the guardian step opens minors.
struct ExternalCase {
  const char* name;
  const char* mode;
  const char* button;
  const char* document;
};

class SignInExternalTest : public testing::TestWithParam<ExternalCase> {};

TEST_P(SignInExternalTest, OpensTheLegalPageInTheCurrentLanguage) {
  const ExternalCase& c = GetParam();
  SignInScreen h;
  h.state->session().chooseAuthMode(QString::fromLatin1(c.mode));
  h.state->notifyListeners();
  h.click(c.button);
  ASSERT_TRUE(test::waitUntil([&] { return !h.openedUrls.isEmpty(); }, 2000));
  // Comparing the whole list also proves that one click opened one page.
  EXPECT_EQ(h.openedUrls, QStringList{h.state->legalUrl(QString::fromLatin1(c.document))});
  // The line above takes its expected value from the state itself, so the ending is spelled out
  // here: for privacy it is /en/legal/privacy.
  EXPECT_TRUE(h.openedUrls.first().endsWith(QStringLiteral("/en/legal/") + QLatin1String(c.document)))
      << h.openedUrls.first().toStdString();
}

INSTANTIATE_TEST_SUITE_P(Pages, SignInExternalTest,
                         testing::Values(ExternalCase{"terms", "register", "terms", "terms"},
                                         ExternalCase{"privacy", "register", "privacyPolicy", "privacy"},
                                         ExternalCase{"guidelines", "socialProfile", "guidelines", "guidelines"},
                                         ExternalCase{"minors", "guardian", "help", "minors"}),
                         [](const testing::TestParamInfo<ExternalCase>& info) { return std::string(info.param.name); });

TEST(SignInPage, ABrowserThatDoesNotOpenBecomesAnErrorToast) {
  SignInScreen h;
  // Has to be set before the click, since the answer is read when the page asks for the browser to
  // be opened.
  h.browserOpens = false;
  h.click("createAccount");
  h.click("terms");
  ASSERT_TRUE(test::waitUntil([&] { return !KToasts::of(h.window.get())->toasts().isEmpty(); }, 2000));
  const auto& toast = KToasts::of(h.window.get())->toasts().last();
  EXPECT_TRUE(toast->error);
  // The expected text is made from the error code, so the toast has to go through the same
  // translation of errors as other failures.
  EXPECT_EQ(toast->text, h.state->errorMessage(ApiError(QStringLiteral("browser_unavailable"), QString(), 0)));
}

TEST(SignInPage, ALanguageThatCannotBeHadBecomesAnErrorToastAndChangesNothing) {
  SignInScreen h;
  auto* row = h.page->findChild<ChoiceRow*>(QStringLiteral("login-language"));
  ASSERT_NE(row, nullptr);
  const QString before = h.state->language();
  const int at = row->combo()->findData(QStringLiteral("ja"));
  ASSERT_GE(at, 0);
  row->combo()->setCurrentIndex(at);
  // setCurrentIndex() does not emit activated(), which Qt keeps for a choice made by the user, so
  // the test emits it itself.
  Q_EMIT row->combo()->activated(at);
  // No language manager runs offline, so the pack cannot be had.
  ASSERT_TRUE(test::waitUntil([&] { return !KToasts::of(h.window.get())->toasts().isEmpty(); }, 2000));
  EXPECT_TRUE(KToasts::of(h.window.get())->toasts().last()->error);
  EXPECT_EQ(h.state->language(), before);
  // Nothing may be saved either, or the refused language would come back at the next start.
  EXPECT_FALSE(h.state->savedLanguage().has_value());
}

TEST(SignInPage, QrSignInIsOfferedOnlyOnceThePanelIsRegistered) {
  // The factory belongs to the class and is shared by all pages in the process, so the test first
  // makes sure that none is registered.
  SignInPage::setQrPanelFactory({});
  {
    // This page lives in a block of its own and is gone before a factory is registered.
    SignInScreen h;
    EXPECT_EQ(h.button("qrLoginDesktop"), nullptr);
  }
  int made = 0;
  SessionArea* madeFor = nullptr;
  SignInPage::setQrPanelFactory(
      [&made, &madeFor](QrPanelDeps deps, std::function<void()> close, QWidget* parent) -> QWidget* {
        ++made;
        // Keeps the address and not a copy, so that the test can tell whether it is the very same
        // session.
        madeFor = &deps.session;
        auto* panel = new QWidget(parent);
        panel->setObjectName(QStringLiteral("qr-panel"));
        // A property cannot hold the function directly, so a copy goes on the heap and its address
        // is stored as a number. Deleting the panel does not free it; that is left to the test.
        panel->setProperty("close", QVariant::fromValue(reinterpret_cast<quintptr>(new std::function<void()>(close))));
        return panel;
      });
  {
    SignInScreen h;
    ASSERT_NE(h.button("qrLoginDesktop"), nullptr);
    h.click("qrLoginDesktop");
    h.settle();
    const QList<KDialogHost*> open = KDialogHost::openIn(h.window.get());
    ASSERT_EQ(open.size(), 1);
    EXPECT_EQ(made, 1);
    EXPECT_EQ(madeFor, &h.state->session()) << "the panel works with the page's own session";
    EXPECT_NE(open.first()->findChild<QWidget*>(QStringLiteral("qr-panel")), nullptr);
    // "cancel" closes the dialog.
    KButton* cancel = nullptr;
    for (KButton* b : open.first()->findChildren<KButton*>())
      if (b->labelKey() == QLatin1String("cancel")) cancel = b;
    ASSERT_NE(cancel, nullptr);
    // The panel hands out its closer as an address in a property.
    auto* closer = reinterpret_cast<std::function<void()>*>(  // NOLINT(performance-no-int-to-ptr)
        open.first()->findChild<QWidget*>(QStringLiteral("qr-panel"))->property("close").value<quintptr>());
    // The address is read before this click, because the panel and its property can go away with
    // the dialog.
    QTest::mouseClick(cancel, Qt::LeftButton);
    EXPECT_TRUE(test::waitUntil(
        [&] {
          // A dialog that is still on its way out counts as closed, so the test does not depend on
          // how long closing takes. The empty list is checked first, as first() needs an element.
          return KDialogHost::openIn(h.window.get()).isEmpty() ||
                 KDialogHost::openIn(h.window.get()).first()->closing();
        },
        2000));
    delete closer;
  }
  // The factory refers to the local variables made and madeFor, so it must not stay registered
  // once the test returns.
  SignInPage::setQrPanelFactory({});
}

}  // namespace
}  // namespace kivora
