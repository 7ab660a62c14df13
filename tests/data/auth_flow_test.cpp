// Sign-in submission over a scripted transport: validation of the replies,
// recovery of uncertain registrations, the memory of the credentials, the
// error keys and the order of the steps after a session.
#include <deque>
#include <gtest/gtest.h>
#include "data/api_error.h"
#include "data/auth_flow.h"
#include "model/async/clock.h"
#include "model/format_error.h"
#include "support/await.h"

namespace kivora {
namespace {

// The smallest session the flow accepts: access, refresh and a user id. The reply cases further
// down blank out access or the id and expect a refusal.
const char* kSession = R"({"session":{"access":"a","refresh":"r","user":{"id":"1"}}})";

// Each post takes the next scripted outcome: a reply, or a failure to throw.
struct ScriptedPost {
  struct Call {
    QString mode;
    Json body;
  };
  std::deque<std::function<Json()>> outcomes;
  // Holds each post, including those that then failed, so tests can check how many were made and
  // in what order.
  std::vector<Call> calls;

  AuthFlow::Post post() {
    // The function keeps a pointer to this script, so the script must stay in place and outlive
    // any AuthFlow that was given it.
    return [this](QString mode, Json body) { return answer(this, std::move(mode), std::move(body)); };
  }
  // The post's coroutine holds the script and the request in its own frame.
  static QCoro::Task<Json> answer(ScriptedPost* self, QString mode, Json body) {
    // Recorded before the outcome runs, so a post that throws still appears in calls.
    self->calls.push_back({mode, body});
    // A post the test did not plan fails loudly instead of getting a made-up reply.
    if (self->outcomes.empty()) throw std::logic_error("unexpected post");
    // Taken off the queue before it runs, so a failing outcome is used up as well and the next
    // post moves on to the following one.
    auto next = std::move(self->outcomes.front());
    self->outcomes.pop_front();
    co_return next();
  }
  void reply(const char* json) {
    outcomes.push_back([j = std::string(json)] { return Json::parse(j); });
  }
  // A template, so that the error is thrown with its own type; tests tell TimeoutError from
  // ApiError by what they catch.
  template <typename E>
  void fail(E error) {
    // The return type has to be written out: a body that only throws would be deduced as void,
    // which does not fit an outcome returning Json.
    outcomes.push_back([error]() -> Json { throw error; });
  }
};

// The default e-mail has capitals so that tests can see it lowered in the recovery sign-in.
Json registration(const char* email = "Ana@Example.com", const char* password = "secret-1") {
  return Json{{"email", email}, {"password", password}, {"display_name", "Ana"}, {"accept_terms", true}};
}

class AuthFlowTest : public ::testing::Test {
 protected:
  // Declared before flow, which holds a pointer to it: members are built in this order and
  // destroyed in reverse.
  ScriptedPost script;
  AuthFlow flow{script.post()};
  Json submit(const char* mode, Json body) {
    return test::await(flow.submit(QString::fromLatin1(mode), std::move(body), QStringLiteral("pt")), 2000);
  }
};

// One submit can make two posts. When the registration's fate is unknown, the flow tries a login
// with the same credentials at once, and if that fails too it keeps them for the next attempt.
TEST_F(AuthFlowTest, ALostRegistrationSignsInAtOnceAndAgainOnTheNextAttempt) {
  // Two outcomes for a single submit: the first is for the registration, the second for the login
  // that follows it.
  script.fail(ApiError(QStringLiteral("offline"), QStringLiteral("Request timed out"), 0));
  script.fail(ApiError(QStringLiteral("offline"), QStringLiteral("Connection unavailable"), 0));
  EXPECT_THROW(submit("register", registration()), ApiError);
  ASSERT_EQ(script.calls.size(), 2u);
  EXPECT_EQ(script.calls[0].body["locale"], "pt");
  EXPECT_EQ(script.calls[1].mode, QStringLiteral("login"));
  // The login carries only the e-mail, in lower case, and the password; display_name, accept_terms
  // and the added locale are left out.
  EXPECT_EQ(script.calls[1].body, Json::parse(R"({"email":"ana@example.com","password":"secret-1"})"));
  EXPECT_TRUE(flow.remembersCredentials());

  // Same person, other spelling of the e-mail: signs in, no second registration.
  script.reply(kSession);
  const Json reply = submit("register", registration("  ANA@example.COM ", "secret-1"));
  EXPECT_EQ(reply, Json::parse(kSession));
  ASSERT_EQ(script.calls.size(), 3u);
  EXPECT_EQ(script.calls[2].mode, QStringLiteral("login"));
  // A session ends the need for recovery, so the password must not stay in memory.
  EXPECT_FALSE(flow.remembersCredentials());
}

TEST_F(AuthFlowTest, A409WhilePendingVerificationSignsIn) {
  // This reply counts as a success without a session: submit returns it, and the flow remembers
  // that verification is pending.
  script.reply(R"({"pending_verification":true,"ticket":"t1"})");
  submit("register", registration());
  EXPECT_TRUE(flow.pendingVerification());
  script.reply(kSession);  // the recovery before posting
  EXPECT_EQ(submit("register", registration()), Json::parse(kSession));
  // The session reply would satisfy a registration as well, so the recorded mode is what proves
  // that the flow signed in.
  EXPECT_EQ(script.calls.back().mode, QStringLiteral("login"));
}

// With no earlier attempt to recover, a 409 means that the account already existed. The flow must
// not try a login with it, so a single post is made.
TEST_F(AuthFlowTest, AFirstRegistrationAnswered409Raises) {
  script.fail(ApiError(QStringLiteral("email_taken"), QStringLiteral("Exists"), 409));
  try {
    submit("register", registration());
    FAIL() << "no failure";
  } catch (const ApiError& e) {
    // current_exception gives the failure only while it is being handled, so the key has to be
    // taken inside the catch block.
    EXPECT_EQ(authErrorKey(std::current_exception(), QStringLiteral("register")), QStringLiteral("authAccountExists"));
  }
  EXPECT_EQ(script.calls.size(), 1u);
}

TEST_F(AuthFlowTest, ANewPasswordAfterAnUncertainAttemptRegistersNormally) {
  script.fail(TimeoutError(20000));
  script.fail(ApiError(QStringLiteral("offline"), QStringLiteral("x"), 0));
  // The recovery login failed with an ApiError, yet the caller gets the TimeoutError: the first
  // failure is the one reported.
  EXPECT_THROW(submit("register", registration()), TimeoutError);
  EXPECT_TRUE(flow.uncertain());
  script.reply(kSession);
  // The e-mail matches but the password does not, so the remembered attempt does not apply and no
  // login is tried first.
  submit("register", registration("ana@example.com", "other-password"));
  EXPECT_EQ(script.calls.back().mode, QStringLiteral("register"));
}

TEST_F(AuthFlowTest, VerificationAfterAnUncertainRegistrationTriesTheLoginFirst) {
  // A 503 leaves the registration uncertain as well, since the server may have created the account
  // before it failed.
  script.fail(ApiError(QStringLiteral("http_error"), QStringLiteral("HTTP 503"), 503));
  script.fail(ApiError(QStringLiteral("offline"), QStringLiteral("x"), 0));
  EXPECT_THROW(submit("register", registration()), ApiError);
  // The login fails, so the code is posted.
  script.fail(ApiError(QStringLiteral("invalid_credentials"), QStringLiteral("no"), 401));
  script.reply(kSession);
  // The body has only the ticket and the code, so the login tried first has to use the credentials
  // remembered from the registration.
  EXPECT_EQ(submit("verify-email", Json{{"ticket", "t"}, {"code", "1"}}), Json::parse(kSession));
  // Register and its failed recovery, then the second login, then the code: a refused login must
  // not stop the verification.
  ASSERT_EQ(script.calls.size(), 4u);
  EXPECT_EQ(script.calls[2].mode, QStringLiteral("login"));
  EXPECT_EQ(script.calls[3].mode, QStringLiteral("verify-email"));
}

struct ReplyCase {
  const char* mode;
  const char* reply;
  bool accepted;
};

// AuthFlowTest is already a GoogleTest fixture, so the parameter comes from WithParamInterface;
// TestWithParam would bring in a second Test base.
class AuthReplyTest : public AuthFlowTest, public ::testing::WithParamInterface<ReplyCase> {};

// Each row runs through one of two paths: a reply returned unchanged, or a FormatError. The check
// on accepted in each path fails the row if it took the wrong one.
TEST_P(AuthReplyTest, AcceptsOnlyTheShapesOfItsMode) {
  const ReplyCase& c = GetParam();
  script.reply(c.reply);
  try {
    EXPECT_EQ(submit(c.mode, Json{{"email", "a@b"}, {"password", "p"}}), Json::parse(c.reply));
    EXPECT_TRUE(c.accepted);
  } catch (const FormatError& e) {
    EXPECT_FALSE(c.accepted);
    EXPECT_STREQ(e.what(), "auth response");
    EXPECT_EQ(authErrorKey(std::current_exception(), QString::fromLatin1(c.mode)), QStringLiteral("authResponseError"));
  }
}

// The accepted shapes depend on the mode. Login takes a session or an MFA ticket whose flag is a
// real boolean, but not a pending verification, and the password modes accept even an empty object
// or list.
INSTANTIATE_TEST_SUITE_P(
    Cases, AuthReplyTest,
    ::testing::Values(ReplyCase{"login", R"({"session":{"access":"a","refresh":"r","user":{"id":"1"}}})", true},
                      ReplyCase{"login", R"({"mfa_required":true,"mfa_ticket":"m"})", true},
                      ReplyCase{"login", R"({"mfa_required":"true","mfa_ticket":"m"})", false},
                      ReplyCase{"login", R"({"session":{"access":"","refresh":"r","user":{"id":"1"}}})", false},
                      ReplyCase{"login", R"({})", false},
                      ReplyCase{"login", R"({"pending_verification":true,"ticket":"t"})", false},
                      ReplyCase{"mfa", R"({"session":{"access":"a","refresh":"r","user":{"id":""}}})", false},
                      ReplyCase{"password/forgot", R"({})", true}, ReplyCase{"password/reset", R"([])", true}));

struct KeyCase {
  const char* name;
  // Builds the failure when the test runs, so rows can mix exception types that share no common
  // class of their own.
  std::function<std::exception_ptr()> failure;
  const char* mode;
  const char* key;
};

// The message is the same for every row, so a key can come only from the code, the status and the
// mode.
std::exception_ptr api(const char* code, int status) {
  return std::make_exception_ptr(ApiError(QString::fromLatin1(code), QStringLiteral("m"), status));
}

class AuthErrorKeyTest : public ::testing::TestWithParam<KeyCase> {};

TEST_P(AuthErrorKeyTest, MapsTheFirstMatchingRow) {
  EXPECT_EQ(authErrorKey(GetParam().failure(), QString::fromLatin1(GetParam().mode)),
            QString::fromLatin1(GetParam().key));
}

// The mode matters for some failures: a 401 means wrong credentials in login but is unexpected in
// mfa, and a 409 is unexpected in login though it means an existing account in register. Rate
// limiting is recognised by the status 429 or by the code alone.
INSTANTIATE_TEST_SUITE_P(
    Cases, AuthErrorKeyTest,
    ::testing::Values(
        KeyCase{"timeout", [] { return std::make_exception_ptr(TimeoutError(1)); }, "login", "authNetworkError"},
        KeyCase{"format", [] { return std::make_exception_ptr(FormatError("x")); }, "login", "authResponseError"},
        KeyCase{"other", [] { return std::make_exception_ptr(std::runtime_error("x")); }, "login",
                "authUnexpectedError"},
        KeyCase{"suspended", [] { return api("account_suspended", 403); }, "login", "accountRestricted"},
        KeyCase{"underage", [] { return api("underage", 403); }, "register", "underage"},
        KeyCase{"guardian", [] { return api("guardian_link_required", 403); }, "login", "guardianRequired"},
        KeyCase{"offline", [] { return api("offline", 0); }, "login", "authNetworkError"},
        KeyCase{"server", [] { return api("x", 502); }, "login", "authServerError"},
        KeyCase{"conflict_login", [] { return api("x", 409); }, "login", "authUnexpectedError"},
        KeyCase{"rate_status", [] { return api("x", 429); }, "login", "actionRateLimited"},
        KeyCase{"rate_code", [] { return api("rate_limited", 400); }, "login", "actionRateLimited"},
        KeyCase{"invalid_code", [] { return api("invalid_code", 400); }, "mfa", "authInvalidCode"},
        KeyCase{"name", [] { return api("name_not_allowed", 400); }, "register", "authNameNotAllowed"},
        KeyCase{"credentials", [] { return api("unauthorized", 401); }, "login", "authInvalidCredentials"},
        KeyCase{"mfa_401", [] { return api("unauthorized", 401); }, "mfa", "authUnexpectedError"},
        KeyCase{"validation", [] { return api("x", 400); }, "register", "authValidationError"},
        KeyCase{"bad_request", [] { return api("bad_request", 422); }, "login", "authValidationError"}),
    [](const auto& info) { return std::string(info.param.name); });

// The name is recorded before the failure, so a failed step still shows in the order. Being a
// coroutine, it keeps the exception in its task, to be raised when awaited.
QCoro::Task<void> recordStep(std::vector<std::string>* order, const char* name, bool fails) {
  order->push_back(name);
  if (fails) throw std::runtime_error(name);
  co_return;
}

TEST(FinishAuthSession, RunsTheBootstrapAfterAFailedPersistAndRecordsIt) {
  std::vector<std::string> order;
  std::vector<QString> stages;
  auto step = [&order](const char* name, bool fails) {
    // A plain lambda that calls the coroutine: the arguments are copied into the coroutine's
    // frame, so the task does not depend on the lambda's captures.
    return [&order, name, fails] { return recordStep(&order, name, fails); };
  };
  // A failed persist is reported through the callback and in persistencePending, but does not stop
  // the bootstrap, so the person can go on with a session that was not saved.
  const auto outcome =
      test::await(finishAuthSession(step("accept", false), step("persist", true), step("bootstrap", false),
                                    [&stages](const QString& stage, std::exception_ptr) { stages.push_back(stage); }),
                  2000);
  EXPECT_EQ(order, (std::vector<std::string>{"accept", "persist", "bootstrap"}));
  EXPECT_FALSE(outcome.bootstrapPending);
  EXPECT_TRUE(outcome.persistencePending);
  // The callback gets "vault" as the stage of a failed persist, not the name of the step.
  EXPECT_EQ(stages, std::vector<QString>{QStringLiteral("vault")});

  // Both runs write to the same list, so it has to be emptied before the second.
  order.clear();
  // A failed accept is different: it is raised to the caller, and neither persist nor bootstrap
  // may run.
  EXPECT_THROW(test::await(finishAuthSession(step("accept", true), step("persist", false), step("bootstrap", false),
                                             [](const QString&, std::exception_ptr) {}),
                           2000),
               std::runtime_error);
  EXPECT_EQ(order, std::vector<std::string>{"accept"});
}

}  // namespace
}  // namespace kivora
