// The sign-in steps of the application state against the development
// service: the two-step check and its lock, e-mail verification, password
// reset, social sign-in, a web browser's sign-in approved by this client,
// and a new device signed in by QR code. Each test checks what the service
// received and what the state shows.
#include <gtest/gtest.h>

#include "model/links/kivora_qr_action.h"
#include "platform/preferences.h"
#include "state/session/session_area.h"
#include "support/dev_service_admin.h"
#include "support/fixtures/state_fixture.h"

namespace kivora::test {
namespace {

// GoogleTest builds a new fixture object for each test, and with it a DevServiceProcess of its
// own, so users, codes and faults changed by one test do not reach the next. The usual path is to
// prepare the service with enableMfa(), patchUser() or setFaults(), build a StateFixture on it,
// drive the session area, and then compare the state with what received() reads back from the
// service.
class SignInFlows : public ::testing::Test {
 protected:
  // A fatal failure here makes GoogleTest skip the test body, so no test runs against a service
  // that did not start.
  void SetUp() override { ASSERT_TRUE(service.started()) << service.error().toStdString(); }

  // The bodies the sign-in routes received for `path` ("/auth/mfa"), secrets
  // masked.
  std::vector<Json> received(const char* path) {
    // The list is a snapshot in the order the service recorded the posts, so call this again after
    // a new request. The path has to match in full, and an entry without a body comes back as a
    // null Json.
    std::vector<Json> out;
    const Json memory = authState(service);
    for (const Json& r : field(memory, "received"))
      if (r.value("path", std::string()) == path) out.push_back(r.value("body", Json()));
    return out;
  }
  // The code is read from the service's own memory, so no mail or phone takes part. The tests read
  // it after the password or social step has opened the challenge.
  QString mfaCodeOf(const char* userId) { return stringAt(field(authState(service), "mfa_codes"), userId); }
  // Call it before the sign-in it should affect. patchUser() asserts inside its own function, so a
  // failed patch marks the test as failed but does not stop it.
  void enableMfa() { patchUser(service, QString::fromLatin1(demo::kUserId), {{"mfa_enabled", true}}); }

  // As a fixture member it is destroyed after the locals of the test body, so a StateFixture that
  // points to it is gone by then.
  DevServiceProcess service;
};

// The password step opens a challenge and leaves the vault empty; the code step brings the user
// and the stored token. The wrong code goes first to show that the challenge outlives a failed
// attempt: both posts take their ticket from mfaChallenge(), which must still hold a value after
// the refusal.
TEST_F(SignInFlows, TwoStepSignInAsksForTheCodeAndCompletesWithIt) {
  enableMfa();
  StateFixture h({.service = &service});
  h.initialize();
  KivoraState& s = *h.state;
  h.signIn(demo::kEmail, demo::kPassword);
  EXPECT_FALSE(s.session().user());
  EXPECT_EQ(s.session().authMode(), QStringLiteral("mfa"));
  ASSERT_TRUE(s.session().mfaChallenge());
  EXPECT_FALSE(s.session().mfaChallenge()->isEmpty());
  EXPECT_FALSE(h.vault->stored());

  const QString code = mfaCodeOf(demo::kUserId);
  ASSERT_EQ(code.size(), 6);
  // If the code happens to be "000000", "111111" is sent; for another code, such as "482913",
  // "000000" is sent. Either way the wrong code has six digits and cannot be right by chance.
  const QString wrong = code == QStringLiteral("000000") ? QStringLiteral("111111") : QStringLiteral("000000");
  await(s.session().auth(QStringLiteral("mfa"), Json{{"mfa_ticket", s.session().mfaChallenge()->toStdString()},
                                                     {"code", wrong.toStdString()}}),
        15000);
  EXPECT_FALSE(s.session().user());
  EXPECT_EQ(s.session().failure(), std::optional<QString>(s.t(QStringLiteral("authInvalidCode"))));
  // The busy flag has to be down after a refusal as well, since the same step is submitted again
  // next.
  EXPECT_FALSE(s.session().authBusy());

  await(s.session().auth(QStringLiteral("mfa"),
                         Json{{"mfa_ticket", s.session().mfaChallenge()->toStdString()}, {"code", code.toStdString()}}),
        15000);
  ASSERT_TRUE(s.session().user());
  EXPECT_EQ(s.session().user()->id(), QString::fromLatin1(demo::kUserId));
  EXPECT_EQ(s.session().authMode(), QStringLiteral("login"));
  EXPECT_FALSE(s.session().failure());
  EXPECT_EQ(h.vault->stored(), s.session().refreshToken());
  // The key ends in the user's id, so the mark belongs to one account. An unset preference gives
  // no value and fails the check just as false would.
  EXPECT_EQ(h.prefs().getBool(QStringLiteral("mission:mfa:") + demo::kUserId), std::optional<bool>(true));
  EXPECT_FALSE(s.community().guilds().isEmpty());

  const std::vector<Json> posted = received("/auth/mfa");
  // Both attempts reached the service, the refused one included. Their values are masked in the
  // record, so just the presence of the two members can be checked.
  ASSERT_EQ(posted.size(), 2u);
  for (const Json& body : posted) {
    EXPECT_TRUE(body.contains("mfa_ticket"));
    EXPECT_TRUE(body.contains("code"));
  }
}

// With auth.mfa_max_failures at 2, the first bad code gives the plain error and the second sets
// mfaLockedUntil(). From then on the state answers by itself: the remaining time is worked out
// again at the next submission and no request leaves.
TEST_F(SignInFlows, TheTwoStepLockRefusesLocallyAndCountsDown) {
  struct Row {
    const char* name;
    Json retryAfter;  // the knob; "absent" leaves "retry_after" out
    const char* shown;
    const char* tenMinutesLater;
  };
  // In "given", 1800 seconds show as 00:30:00, and 600 seconds later 00:20:00 remain. In "absent",
  // the state falls back to 15 minutes, so 00:05:00 remain after the same ten minutes.
  const Row rows[] = {{"given", 1800, "00:30:00", "00:20:00"}, {"absent", "absent", "00:15:00", "00:05:00"}};
  for (const Row& row : rows) {
    // Both rows share one service process, so the reset has to come before the row's own user
    // patch and faults.
    service.reset();
    enableMfa();
    service.setFaults({{"auth.mfa_max_failures", 2}, {"auth.mfa_retry_after", row.retryAfter}});
    // The countdown is read from h.clock, which the test moves by hand. On a real clock the exact
    // text "00:30:00" could already be a second short when it is compared.
    StateFixture h({.service = &service, .stateOnFakeClock = true});
    h.initialize();
    KivoraState& s = *h.state;
    h.signIn(demo::kEmail, demo::kPassword);
    ASSERT_TRUE(s.session().mfaChallenge()) << row.name;
    // One body serves both attempts because the ticket stays the same. "not-a-code" has ten
    // characters and cannot equal a six-character code.
    const Json body = {{"mfa_ticket", s.session().mfaChallenge()->toStdString()}, {"code", "not-a-code"}};
    await(s.session().auth(QStringLiteral("mfa"), body), 15000);
    EXPECT_EQ(s.session().failure(), std::optional<QString>(s.t(QStringLiteral("authInvalidCode")))) << row.name;
    await(s.session().auth(QStringLiteral("mfa"), body), 15000);
    ASSERT_TRUE(s.session().mfaLockedUntil()) << row.name;
    const QString locked = s.t(QStringLiteral("mfaLocked"));
    // replace() changes the string it is called on, so the time is filled into a copy and the
    // template stays whole for the later check.
    EXPECT_EQ(s.session().failure(),
              std::optional<QString>(QString(locked).replace(QStringLiteral("{time}"), QLatin1String(row.shown))))
        << row.name;

    // Ten minutes later a submission is refused without a request.
    h.clock.advance(600'000);
    // The count is taken after the lock, so the two failed posts are already in it and the next
    // submission must add nothing.
    const size_t before = received("/auth/mfa").size();
    // With the right code and the current ticket, a refusal can come from nothing but the lock.
    const Json right = {{"mfa_ticket", s.session().mfaChallenge()->toStdString()},
                        {"code", mfaCodeOf(demo::kUserId).toStdString()}};
    await(s.session().auth(QStringLiteral("mfa"), right), 15000);
    EXPECT_EQ(received("/auth/mfa").size(), before) << row.name;
    EXPECT_EQ(s.session().failure(), std::optional<QString>(QString(locked).replace(
                                         QStringLiteral("{time}"), QLatin1String(row.tenMinutesLater))))
        << row.name;
    EXPECT_FALSE(s.session().user());
  }
}

// Registering ends in "verify" mode with a ticket instead of a user. The same ticket serves the
// failed and the good attempt, so a wrong code does not use it up.
TEST_F(SignInFlows, RegistrationWaitsForTheEmailCode) {
  // The fault has to be in place before the register post, because the answer to that post carries
  // the ticket.
  service.setFaults({{"auth.require_verification", true}});
  StateFixture h({.service = &service});
  h.initialize();
  KivoraState& s = *h.state;
  // The outer spaces and capitals in the e-mail let the last checks tell an address passed on
  // unchanged from a trimmed or lower-cased one. The form names no locale, so a locale in the
  // recorded post must have been added on the way.
  const Json form = {{"email", "  New.Person@Kivora.test "},
                     {"password", "a-long-password"},
                     {"display_name", "New"},
                     {"username", "newperson"},
                     {"birthdate", "2000-01-31"},
                     {"country", "BR"},
                     {"accept_terms", true}};
  await(s.session().auth(QStringLiteral("register"), form), 15000);
  EXPECT_FALSE(s.session().user());
  EXPECT_EQ(s.session().authMode(), QStringLiteral("verify"));
  ASSERT_TRUE(s.session().verifyTicket());
  // The service files the waiting registration under its ticket, and that is how the test finds
  // the code that belongs to it.
  const Json pending = field(field(authState(service), "verify"), s.session().verifyTicket()->toStdString());
  ASSERT_TRUE(pending.is_object());
  const QString code = stringAt(pending, "code");

  await(s.session().auth(QStringLiteral("verify-email"),
                         Json{{"ticket", s.session().verifyTicket()->toStdString()}, {"code", "999999x"}}),
        15000);
  EXPECT_FALSE(s.session().user());
  EXPECT_EQ(s.session().failure(), std::optional<QString>(s.t(QStringLiteral("authInvalidCode"))));

  await(s.session().auth(QStringLiteral("verify-email"),
                         Json{{"ticket", s.session().verifyTicket()->toStdString()}, {"code", code.toStdString()}}),
        15000);
  ASSERT_TRUE(s.session().user());
  EXPECT_EQ(stringAt(s.session().user()->json(), "username"), QStringLiteral("newperson"));
  EXPECT_TRUE(isTrue(s.session().user()->json(), "verified"));
  EXPECT_EQ(h.vault->stored(), s.session().refreshToken());
  // The page's e-mail went out as typed; the language was set by the client.
  const std::vector<Json> registered = received("/auth/register");
  // Just one post may be recorded: entering the codes must not register the account again.
  ASSERT_EQ(registered.size(), 1u);
  EXPECT_EQ(registered[0].value("email", std::string()), "  New.Person@Kivora.test ");
  EXPECT_EQ(registered[0].value("locale", std::string()), "en");
  EXPECT_EQ(registered[0].value("country", std::string()), "BR");
}

// All the steps go through auth() with different routes: ask for a code, then set the password
// with it. A finished reset ends in "login" mode without a user, so the person still has to sign
// in with the new password.
TEST_F(SignInFlows, PasswordResetByEmailCode) {
  StateFixture h({.service = &service});
  h.initialize();
  KivoraState& s = *h.state;
  await(s.session().auth(QStringLiteral("password/forgot"), Json{{"email", demo::kEmail}}), 15000);
  EXPECT_EQ(s.session().authMode(), QStringLiteral("reset"));
  // failure() carries notices as well as errors: here it holds the text that the code was sent,
  // and the finished reset clears it.
  EXPECT_EQ(s.session().failure(), std::optional<QString>(s.t(QStringLiteral("resetSent"))));
  // Reset codes are filed under the e-mail address, not under a ticket as in e-mail verification.
  const QString code = stringAt(field(authState(service), "reset"), demo::kEmail);
  ASSERT_EQ(code.size(), 6);

  // An unknown address is answered alike, and gets no code.
  await(s.session().auth(QStringLiteral("password/forgot"), Json{{"email", "nobody@kivora.test"}}), 15000);
  EXPECT_EQ(s.session().authMode(), QStringLiteral("reset"));
  EXPECT_FALSE(field(authState(service), "reset").contains("nobody@kivora.test"));

  // This code has seven characters and the real one six, so it cannot match. The mode must stay
  // "reset" so that the next try is possible.
  await(s.session().auth(QStringLiteral("password/reset"),
                         Json{{"email", demo::kEmail}, {"code", "000000x"}, {"password", "brand-new-password"}}),
        15000);
  EXPECT_EQ(s.session().failure(), std::optional<QString>(s.t(QStringLiteral("authInvalidCode"))));
  EXPECT_EQ(s.session().authMode(), QStringLiteral("reset"));

  await(
      s.session().auth(QStringLiteral("password/reset"),
                       Json{{"email", demo::kEmail}, {"code", code.toStdString()}, {"password", "brand-new-password"}}),
      15000);
  EXPECT_EQ(s.session().authMode(), QStringLiteral("login"));
  EXPECT_FALSE(s.session().failure());
  EXPECT_FALSE(s.session().user());

  // The old password has to be refused as well, or the test could not tell a replaced password
  // from an added one.
  h.signIn(demo::kEmail, demo::kPassword);
  EXPECT_FALSE(s.session().user());
  EXPECT_EQ(s.session().failure(), std::optional<QString>(s.t(QStringLiteral("authInvalidCredentials"))));
  h.signIn(demo::kEmail, "brand-new-password");
  ASSERT_TRUE(s.session().user());
  EXPECT_EQ(s.session().user()->id(), QString::fromLatin1(demo::kUserId));
}

// The order is begin(), then approve() in place of the person in the browser, then pollSocial().
// The state string ties them together: it comes with the start reply, names the login to approve
// and goes out with the finish post. pollSocial() returns true when polling should end, which is
// not the same as being signed in: a suspended account, a code step or a missing profile also give
// true.
class SocialSignIn : public SignInFlows {
 protected:
  // Starts a social sign-in; the state of the login the browser was sent to.
  QString begin(StateFixture& h) {
    const std::optional<Json> started = await(h.state->session().beginSocial(), 15000);
    EXPECT_TRUE(started);
    EXPECT_EQ(h.state->session().authMode(), QStringLiteral("social"));
    // Call begin() once per StateFixture, since a second start would open a second URL and fail
    // this check.
    EXPECT_EQ(h.openedUrls.size(), 1);
    // EXPECT does not leave the function, so a failed start returns an empty state that the caller
    // can test for.
    return started ? stringAt(*started, "state") : QString();
  }
  void approve(const QString& state, const char* email) {
    adminCall(service, "POST", QStringLiteral("/_dev/social/approve"),
              Json{{"state", state.toStdString()}, {"email", email}});
  }
};

TEST_F(SocialSignIn, PollsUntilTheBrowserIsDoneThenSignsIn) {
  StateFixture h({.service = &service});
  h.initialize();
  KivoraState& s = *h.state;
  const QString state = begin(h);
  ASSERT_FALSE(state.isEmpty());
  EXPECT_TRUE(h.openedUrls[0].contains(state));
  const std::vector<Json> starts = received("/auth/social/start");
  ASSERT_EQ(starts.size(), 1u);
  // Json equality is exact, so the start may send the provider and nothing else.
  EXPECT_EQ(starts[0], (Json{{"provider", "google"}}));

  // The browser is not done yet, so the poll returns false, shows no text and keeps the login for
  // the next poll.
  EXPECT_FALSE(await(s.session().pollSocial(), 15000));
  EXPECT_FALSE(s.session().failure()) << "a pending poll showed a text";
  EXPECT_FALSE(s.session().user());

  approve(state, demo::kEmail);
  EXPECT_TRUE(await(s.session().pollSocial(), 15000));
  ASSERT_TRUE(s.session().user());
  EXPECT_EQ(s.session().user()->id(), QString::fromLatin1(demo::kUserId));
  EXPECT_FALSE(s.session().socialLogin());
  EXPECT_EQ(h.vault->stored(), s.session().refreshToken());
  const std::vector<Json> finishes = received("/auth/social/finish");
  // finishes[0] is the pending poll and finishes[1] the one after the approval.
  ASSERT_EQ(finishes.size(), 2u);
  EXPECT_EQ(finishes[1].value("state", std::string()), state.toStdString());
  EXPECT_TRUE(finishes[1].contains("poll_key"));
  // Nothing is left to poll.
  EXPECT_TRUE(await(s.session().pollSocial(), 15000));
  // With no login held, the last poll returned true without a request, so the count stays at 2.
  EXPECT_EQ(received("/auth/social/finish").size(), 2u);
}

// The first poll returns true although nobody is signed in, so that polling rests while the person
// fills in the profile. The second call sends the profile together with the state of the same
// login, which is why socialLogin() has to survive the first answer.
TEST_F(SocialSignIn, ANewAccountAsksForItsProfileFirst) {
  StateFixture h({.service = &service});
  h.initialize();
  KivoraState& s = *h.state;
  const QString state = begin(h);
  approve(state, "fresh@kivora.test");
  EXPECT_TRUE(await(s.session().pollSocial(), 15000));
  EXPECT_EQ(s.session().authMode(), QStringLiteral("socialProfile"));
  EXPECT_FALSE(s.session().user());
  ASSERT_TRUE(s.session().socialLogin()) << "the start reply is needed for the profile poll";

  const Json profile = {
      {"username", "freshface"}, {"birthdate", "1999-12-31"}, {"country", "PT"}, {"accept_terms", true}};
  EXPECT_TRUE(await(s.session().pollSocial(profile), 15000));
  ASSERT_TRUE(s.session().user());
  EXPECT_EQ(stringAt(s.session().user()->json(), "username"), QStringLiteral("freshface"));
  const std::vector<Json> finishes = received("/auth/social/finish");
  ASSERT_EQ(finishes.size(), 2u);
  EXPECT_FALSE(finishes[0].contains("username"));
  EXPECT_EQ(finishes[1].value("country", std::string()), "PT");
  EXPECT_EQ(finishes[1].value("state", std::string()), state.toStdString());
}

// The poll returns true with no user. The reason for the refusal is kept in sanction(), where
// "spam" is the value patched in above the sign-in, and the login is dropped so that no further
// poll goes out for it.
TEST_F(SocialSignIn, ASuspendedAccountKeepsTheSanctionAndEndsTheSocialSignIn) {
  patchUser(service, QString::fromLatin1(demo::kUserId), {{"standing", {{"action", "suspend"}, {"reason", "spam"}}}});
  StateFixture h({.service = &service});
  h.initialize();
  KivoraState& s = *h.state;
  approve(begin(h), demo::kEmail);
  EXPECT_TRUE(await(s.session().pollSocial(), 15000));
  EXPECT_FALSE(s.session().user());
  ASSERT_TRUE(s.session().sanction());
  EXPECT_EQ(stringAt(*s.session().sanction(), "code"), QStringLiteral("account_suspended"));
  EXPECT_EQ(stringAt(*s.session().sanction(), "reason"), QStringLiteral("spam"));
  EXPECT_FALSE(s.session().socialLogin());
}

// The finish opens the same kind of challenge as the password step, so the code goes through
// auth() with "mfa" and pollSocial() has no further part.
TEST_F(SocialSignIn, ATwoStepAccountMovesToTheCodeStep) {
  enableMfa();
  StateFixture h({.service = &service});
  h.initialize();
  KivoraState& s = *h.state;
  approve(begin(h), demo::kEmail);
  EXPECT_TRUE(await(s.session().pollSocial(), 15000));
  EXPECT_EQ(s.session().authMode(), QStringLiteral("mfa"));
  ASSERT_TRUE(s.session().mfaChallenge());
  EXPECT_FALSE(s.session().user());
  await(s.session().auth(QStringLiteral("mfa"), Json{{"mfa_ticket", s.session().mfaChallenge()->toStdString()},
                                                     {"code", mfaCodeOf(demo::kUserId).toStdString()}}),
        15000);
  ASSERT_TRUE(s.session().user());
  EXPECT_EQ(s.session().user()->id(), QString::fromLatin1(demo::kUserId));
}

TEST_F(SocialSignIn, ALostAnswerIsAskedOnceMoreInTheSamePoll) {
  StateFixture h({.service = &service});
  h.initialize();
  KivoraState& s = *h.state;
  approve(begin(h), demo::kEmail);
  // The first finish is dropped before its answer: the approval stays.
  service.setFaults({{"http", Json::array({{{"path_prefix", "/api/v1/auth/social/finish"}, {"reset", true}}})}});
  // One call covers both the dropped request and its repeat. The log counts the dropped one too,
  // hence the 2 below.
  EXPECT_TRUE(await(s.session().pollSocial(), 15000));
  ASSERT_TRUE(s.session().user());
  EXPECT_EQ(h.requests().count(QStringLiteral("POST /auth/social/finish")), 2);
}

TEST_F(SocialSignIn, AnotherErrorShowsItsTextAndPollingGoesOn) {
  StateFixture h({.service = &service});
  h.initialize();
  KivoraState& s = *h.state;
  begin(h);
  service.setFaults({{"http", Json::array({{{"path_prefix", "/api/v1/auth/social/finish"},
                                            {"status", 400},
                                            {"body", {{"error", {{"code", "invalid_state"}, {"message", "x"}}}}}}})}});
  // False keeps the polling going, as for a pending login, but this time a text is shown. The
  // login must stay held, since the next poll needs its state.
  EXPECT_FALSE(await(s.session().pollSocial(), 15000));
  ASSERT_TRUE(s.session().failure());
  EXPECT_FALSE(s.session().failure()->isEmpty());
  EXPECT_TRUE(s.session().socialLogin());
}

// An Apple login differs in two places: its state sits under "credentials" in the start reply, and
// it is finished at /auth/social/apple instead of /auth/social/finish.
TEST_F(SocialSignIn, AnAppleStartIsFinishedWithItsCredentials) {
  StateFixture h({.service = &service});
  h.initialize();
  KivoraState& s = *h.state;
  const Json apple = {{"provider", "apple"}};
  // Asking the service directly opens a real login there, so the later approval names a state the
  // service knows.
  const auto started = service.api("POST", QStringLiteral("/auth/social/start"), &apple);
  ASSERT_EQ(started.status, 200);
  ASSERT_TRUE(started.json.contains("credentials"));
  // The service answers the state's own start with that Apple start.
  service.setFaults(
      {{"http",
        Json::array(
            {{{"path_prefix", "/api/v1/auth/social/start"}, {"status", 200}, {"body", started.json}, {"times", 1}}})}});
  ASSERT_TRUE(await(s.session().beginSocial(), 15000));
  ASSERT_EQ(*s.session().socialLogin(), started.json);
  approve(stringAt(field(started.json, "credentials"), "state"), demo::kEmail);
  EXPECT_TRUE(await(s.session().pollSocial(), 15000));
  ASSERT_TRUE(s.session().user());
  EXPECT_EQ(h.requests().count(QStringLiteral("POST /auth/social/apple")), 1);
  EXPECT_EQ(h.requests().count(QStringLiteral("POST /auth/social/finish")), 0);
}

TEST_F(SocialSignIn, ABrowserThatDoesNotOpenShowsTheErrorText) {
  StateFixture h({.service = &service});
  h.browserOpens = false;
  h.initialize();
  KivoraState& s = *h.state;
  // Without a browser there is nothing to wait for, so beginSocial() gives no value, the busy flag
  // falls and the mode does not move to "social".
  EXPECT_FALSE(await(s.session().beginSocial(), 15000));
  EXPECT_EQ(s.session().failure(), std::optional<QString>(s.t(QStringLiteral("error"))));
  EXPECT_FALSE(s.session().authBusy());
  EXPECT_NE(s.session().authMode(), QStringLiteral("social"));
}

// Here the roles are turned round: the browser asks and the signed-in client approves. Admin
// routes play the browser, so its side can be read without a real one.
class BrowserApproval : public SignInFlows {
 protected:
  // The answer holds the "code" that names the request and the "verify" text that the client's
  // preview must repeat.
  Json browserAsks() {
    return adminCall(service, "POST", QStringLiteral("/_dev/web-login"), Json{{"browser", "Firefox"}});
  }
  Json browserState(const QString& code) {
    return adminCall(service, "GET", QStringLiteral("/_dev/web-login/") + code);
  }
};

TEST_F(BrowserApproval, TheSignedInUserApprovesTheBrowsersSignIn) {
  StateFixture h({.service = &service});
  h.initialize();
  h.signIn(demo::kEmail, demo::kPassword);
  KivoraState& s = *h.state;
  ASSERT_TRUE(s.session().user());
  const Json asked = browserAsks();
  const QString code = stringAt(asked, "code");
  ASSERT_EQ(code.size(), 43);
  // The web-login link the browser shows is one the QR reader accepts.
  const auto action = KivoraQrAction::parse(QStringLiteral("kivora://web-login/") + code);
  ASSERT_TRUE(action);
  s.session().receiveBrowserLogin(action->id);

  const Json preview = await(s.session().browserLoginPreview(), 15000);
  EXPECT_EQ(stringAt(preview, "browser"), QStringLiteral("Firefox"));
  // Both sides must hold the same text, or a person comparing the two screens could not match
  // them.
  EXPECT_EQ(stringAt(preview, "verify"), stringAt(asked, "verify"));

  await(s.session().approveBrowserLogin(), 15000);
  EXPECT_FALSE(s.session().browserLoginCode());
  EXPECT_EQ(stringAt(browserState(code), "approved_by"), QString::fromLatin1(demo::kUserId));
  const std::vector<Json> approvals = received("/auth/web/qr/approve");
  ASSERT_EQ(approvals.size(), 1u);
  // The default is false, so a post without "confirm" fails here too.
  EXPECT_EQ(approvals[0].value("confirm", false), true);

  // A used code is refused; the error reaches the card and the code stays.
  s.session().receiveBrowserLogin(code);
  EXPECT_THROW(await(s.session().approveBrowserLogin(), 15000), ApiError);
  EXPECT_EQ(s.session().browserLoginCode(), std::optional<QString>(code));
}

// A used code makes approveBrowserLogin() throw, but for these accounts it returns quietly: no
// request goes out, the browser stays unapproved and the code stays held. The sign-in itself must
// work, since the limit concerns the approval and not the entry.
TEST_F(BrowserApproval, ALockedOrRestrictedAccountApprovesNothing) {
  struct Row {
    const char* name;
    Json patch;
  };
  const Row rows[] = {{"guardian_locked", {{"age_group", "teen"}, {"guardian_link", "required"}}},
                      {"standing_only", {{"standing_only", true}}}};
  for (const Row& row : rows) {
    service.reset();
    // The patch comes before the sign-in, so the state receives the user with the limit already
    // set.
    patchUser(service, QString::fromLatin1(demo::kUserId), row.patch);
    StateFixture h({.service = &service});
    h.initialize();
    h.signIn(demo::kEmail, demo::kPassword);
    KivoraState& s = *h.state;
    ASSERT_TRUE(s.session().user()) << row.name;
    const QString code = stringAt(browserAsks(), "code");
    s.session().receiveBrowserLogin(code);
    await(s.session().approveBrowserLogin(), 15000);
    EXPECT_EQ(s.session().browserLoginCode(), std::optional<QString>(code)) << row.name;
    EXPECT_TRUE(stringAt(browserState(code), "approved_by").isEmpty()) << row.name;
    EXPECT_TRUE(received("/auth/web/qr/approve").empty()) << row.name;
  }
}

// One request is used from two sides: the new device polls with its id and poll_secret, while the
// approver takes the id and key from the QR text. The session travels back through the poll, not
// through the approver.
TEST_F(SignInFlows, ANewDeviceSignsInWithTheQrCodeAnotherDeviceApproved) {
  StateFixture device({.service = &service});
  device.initialize();
  KivoraState& fresh = *device.state;
  const Json started = await(fresh.api().request(QStringLiteral("POST"), QStringLiteral("/auth/qr/start"),
                                                 Json{{"device_name", "Kivora · Windows"}, {"platform", "windows"}}),
                             15000);
  const auto action = KivoraQrAction::parse(stringAt(started, "qr"));
  ASSERT_TRUE(action) << stringAt(started, "qr").toStdString();
  ASSERT_EQ(action->kind, QrActionKind::login);
  const Json poll = {{"id", stringAt(started, "id").toStdString()},
                     {"secret", stringAt(started, "poll_secret").toStdString()}};
  // Before the approval the poll succeeds with a null session instead of an error. The same body
  // is posted again later and then brings the session.
  EXPECT_TRUE(
      field(await(fresh.api().request(QStringLiteral("POST"), QStringLiteral("/auth/qr/poll"), poll), 15000), "session")
          .is_null());

  // The approver has two-step sign-in: it must give its code.
  enableMfa();
  StateFixture approver({.service = &service});
  approver.initialize();
  approver.signIn(demo::kEmail, demo::kPassword);
  KivoraState& a = *approver.state;
  ASSERT_TRUE(a.session().mfaChallenge());
  await(a.session().auth(QStringLiteral("mfa"), Json{{"mfa_ticket", a.session().mfaChallenge()->toStdString()},
                                                     {"code", mfaCodeOf(demo::kUserId).toStdString()}}),
        15000);
  ASSERT_TRUE(a.session().user());
  // The key is optional in a parsed action. A missing one would go out as an empty string, which
  // leaves the answer to the service.
  const Json request = {{"id", action->id.toStdString()}, {"key", action->key.value_or(QString()).toStdString()}};
  const Json inspected =
      await(a.api().request(QStringLiteral("POST"), QStringLiteral("/auth/qr/inspect"), request), 15000);
  EXPECT_EQ(stringAt(inspected, "device_name"), QStringLiteral("Kivora · Windows"));
  EXPECT_EQ(stringAt(inspected, "code"), stringAt(started, "code"));
  EXPECT_TRUE(isTrue(inspected, "mfa_required"));
  // The refused approval must not spend the request: the same id and key are accepted below once
  // the code is added.
  EXPECT_THROW(await(a.api().request(QStringLiteral("POST"), QStringLiteral("/auth/qr/approve"), request), 15000),
               ApiError);
  Json withCode = request;
  withCode["code"] = mfaCodeOf(demo::kUserId).toStdString();
  await(a.api().request(QStringLiteral("POST"), QStringLiteral("/auth/qr/approve"), withCode), 15000);

  const Json approved =
      await(fresh.api().request(QStringLiteral("POST"), QStringLiteral("/auth/qr/poll"), poll), 15000);
  ASSERT_TRUE(field(approved, "session").is_object());
  // The session is accepted first and bootstrap() runs on it, so user and guilds are checked after
  // both have finished.
  await(fresh.session().acceptSession(object(field(approved, "session"))), 15000);
  await(fresh.session().bootstrap(), 15000);
  ASSERT_TRUE(fresh.session().user());
  EXPECT_EQ(fresh.session().user()->id(), QString::fromLatin1(demo::kUserId));
  // A different family shows that the new device got a session of its own, not a copy of the
  // approver's.
  EXPECT_NE(fresh.session().sessionFamily(), a.session().sessionFamily());
  EXPECT_FALSE(fresh.community().guilds().isEmpty());
  EXPECT_TRUE(device.waitForReady());
  // The session is handed out once.
  EXPECT_THROW(await(fresh.api().request(QStringLiteral("POST"), QStringLiteral("/auth/qr/poll"), poll), 15000),
               ApiError);
}

}  // namespace
}  // namespace kivora::test
