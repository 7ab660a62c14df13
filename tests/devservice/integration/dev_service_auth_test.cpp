// Sign-in, refresh and sign-out against the real service over loopback.
#include "support/dev_service_process.h"

#include <QByteArray>
#include <QDateTime>
#include <gtest/gtest.h>

namespace kivora::test {
namespace {

using Json = DevServiceProcess::Json;

// Decodes the middle part of a token so a test can read its claims; the signature is not checked.
// A token without exactly three parts gives null, and since parse is told not to throw, a payload
// that isn't JSON gives a discarded value. is_object() is false for both.
Json jwtPayload(const std::string& token) {
  const QList<QByteArray> parts = QByteArray::fromStdString(token).split('.');
  if (parts.size() != 3) return nullptr;
  const QByteArray payload = QByteArray::fromBase64(parts[1], QByteArray::Base64UrlEncoding);
  return Json::parse(payload.constBegin(), payload.constEnd(), nullptr, false);
}

// Every test gets a new fixture object and with it its own service, so a token spent or revoked in
// one test can't affect another.
class DevServiceAuth : public testing::Test {
 protected:
  DevServiceProcess service;
  // A fatal failure in SetUp keeps gtest from running the test body, so the bodies use the service
  // without asking again whether it started.
  void SetUp() override { ASSERT_TRUE(service.started()) << service.error().toStdString(); }
};

TEST_F(DevServiceAuth, LoginWithTheDemoAccountGivesASessionReply) {
  const Json session = service.login(demo::kEmail, demo::kPassword);
  // The lines below index by key, which needs an object, so the test stops here if the login gave
  // anything else.
  ASSERT_TRUE(session.is_object());
  EXPECT_EQ(session["user"]["id"], demo::kUserId);
  EXPECT_EQ(session["user"]["email"], demo::kEmail);
  EXPECT_FALSE(session["user"].contains("password"));
  EXPECT_FALSE(session["refresh"].get<std::string>().empty());
  EXPECT_FALSE(session["session_family"].get<std::string>().empty());
  EXPECT_EQ(session["access_scope"], "full");

  const Json claims = jwtPayload(session["access"].get<std::string>());
  ASSERT_TRUE(claims.is_object());
  EXPECT_EQ(claims["sub"], demo::kUserId);
  ASSERT_TRUE(claims["exp"].is_number_integer());
  // This is the time left when the check runs, not the time granted. A token issued for 900
  // seconds and read 2 seconds later gives 898; the range 801 to 900 leaves room for a slow
  // machine.
  const qint64 lifetime = claims["exp"].get<qint64>() - QDateTime::currentSecsSinceEpoch();
  EXPECT_GT(lifetime, 800);
  EXPECT_LE(lifetime, 900);
}

// The first body also has spaces around the email, so trimming is checked together with letter
// case. The second sends the username under "login" instead of "email".
TEST_F(DevServiceAuth, LoginAcceptsTheUsernameAndAnyLetterCaseOfTheEmail) {
  for (const Json& body : {Json{{"email", "  DEMO@Kivora.Test "}, {"password", demo::kPassword}},
                           Json{{"login", "demo"}, {"password", demo::kPassword}}}) {
    const auto r = service.api("POST", "/auth/login", &body);
    EXPECT_EQ(r.status, 200) << body.dump();
    EXPECT_EQ(r.json["session"]["user"]["id"], demo::kUserId) << body.dump();
  }
}

// One row of the table: the body to send and the answer to expect. The name becomes the end of the
// test's name, so it must be unique among the rows and hold only letters, digits or underscores.
struct RefusedLogin {
  const char* name;
  Json body;
  int status;
  const char* code;
};

// gtest finds this by argument lookup, so it must stay in the struct's namespace. Without it a
// failing row would be printed as raw bytes.
void PrintTo(const RefusedLogin& c, std::ostream* os) { *os << c.name << " " << c.body.dump(); }

// One service is started for the whole table instead of one for each row. That works because every
// row expects a refusal and none relies on what an earlier row did.
class DevServiceRefusedLogin : public testing::TestWithParam<RefusedLogin> {
 protected:
  static void SetUpTestSuite() { service = new DevServiceProcess(); }
  static void TearDownTestSuite() {
    delete service;
    // Cleared so that no pointer to the deleted service remains if the suite is set up again in
    // the same run.
    service = nullptr;
  }
  static DevServiceProcess* service;
};
DevServiceProcess* DevServiceRefusedLogin::service = nullptr;

TEST_P(DevServiceRefusedLogin, AnswersTheErrorBody) {
  // The suite's setup only creates the object, so each row checks for itself that the service came
  // up.
  ASSERT_TRUE(service->started()) << service->error().toStdString();
  const auto& c = GetParam();
  const auto r = service->api("POST", "/auth/login", &c.body);
  EXPECT_EQ(r.status, c.status) << r.body.toStdString();
  ASSERT_TRUE(r.json.is_object()) << r.body.toStdString();
  EXPECT_EQ(r.json["error"]["code"], c.code);
  EXPECT_TRUE(r.json["error"]["message"].is_string());
  EXPECT_TRUE(r.header("content-type").startsWith("application/json"));
}

// A well-formed body with credentials that don't match gives 401; a body of the wrong shape gives
// 400, and an empty email counts as that. An unknown account and a wrong password share one code,
// so the code doesn't tell which of the two was wrong.
INSTANTIATE_TEST_SUITE_P(
    Cases, DevServiceRefusedLogin,
    testing::Values(RefusedLogin{"WrongPassword",
                                 {{"email", demo::kEmail}, {"password", "kivora-demo!"}},
                                 401,
                                 "invalid_credentials"},
                    RefusedLogin{"UnknownAccount",
                                 {{"email", "nobody@kivora.test"}, {"password", demo::kPassword}},
                                 401,
                                 "invalid_credentials"},
                    RefusedLogin{"AnotherAccountsPassword",
                                 {{"email", demo::kEmail}, {"password", demo::kFriendMarinaPassword}},
                                 401,
                                 "invalid_credentials"},
                    RefusedLogin{"MissingPassword", {{"email", demo::kEmail}}, 400, "bad_request"},
                    RefusedLogin{"PasswordNotText", {{"email", demo::kEmail}, {"password", 12345}}, 400, "bad_request"},
                    RefusedLogin{"EmptyEmail", {{"email", ""}, {"password", demo::kPassword}}, 400, "bad_request"},
                    RefusedLogin{"BodyIsAList", Json::array({demo::kEmail, demo::kPassword}), 400, "bad_request"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(DevServiceAuth, RefreshRotatesTheRefreshTokenAndKeepsTheFamily) {
  const Json first = service.login(demo::kEmail, demo::kPassword);
  ASSERT_TRUE(first.is_object());
  // Kept in a variable because the same token is sent twice: first to be exchanged, then to show
  // that it is spent.
  const Json body = {{"refresh", first["refresh"]}};
  const auto r = service.api("POST", "/auth/refresh", &body);
  ASSERT_EQ(r.status, 200) << r.body.toStdString();
  const Json second = r.json["session"];
  EXPECT_EQ(second["user"]["id"], demo::kUserId);
  EXPECT_EQ(second["session_family"], first["session_family"]);
  EXPECT_NE(second["refresh"], first["refresh"]);
  // Both tokens can be issued within the same second, so the subject and the expiry alone would
  // not make them differ.
  EXPECT_NE(second["access"], first["access"]);

  // The spent token is refused; the new one works, once.
  const auto reused = service.api("POST", "/auth/refresh", &body);
  EXPECT_EQ(reused.status, 401);
  EXPECT_EQ(reused.json["error"]["code"], "invalid_refresh");
  const Json next = {{"refresh", second["refresh"]}};
  // This comes after the replay on purpose: it shows that sending the spent token again does not
  // end the session that replaced it.
  EXPECT_EQ(service.api("POST", "/auth/refresh", &next).status, 200);
}

// A missing or null token is answered like an unknown one, with 401, where a login with a missing
// field gets 400.
TEST_F(DevServiceAuth, RefreshWithAnUnknownOrMissingTokenIs401) {
  for (const Json& body : {Json{{"refresh", "not-a-token"}}, Json::object(), Json{{"refresh", nullptr}}}) {
    const auto r = service.api("POST", "/auth/refresh", &body);
    EXPECT_EQ(r.status, 401) << body.dump();
    EXPECT_EQ(r.json["error"]["code"], "invalid_refresh") << body.dump();
  }
}

TEST_F(DevServiceAuth, LogoutRevokesTheRefreshTokenAndTheAccessToken) {
  const Json session = service.login(demo::kEmail, demo::kPassword);
  ASSERT_TRUE(session.is_object());
  const QString access = QString::fromStdString(session["access"].get<std::string>());
  // Shows that the access token works before the sign-out, so the 401 further down can only come
  // from the sign-out.
  ASSERT_EQ(service.api("GET", "/users/@me", nullptr, access).status, 200);

  const Json body = {{"refresh", session["refresh"]}};
  EXPECT_EQ(service.api("POST", "/auth/logout", &body, access).status, 204);
  EXPECT_EQ(service.api("POST", "/auth/refresh", &body).status, 401);
  // The token has most of its lifetime left here, so expiry can't explain the refusal.
  const auto me = service.api("GET", "/users/@me", nullptr, access);
  EXPECT_EQ(me.status, 401);
  EXPECT_EQ(me.json["error"]["code"], "unauthorized");
}

TEST_F(DevServiceAuth, ShortAccessLifetimeIsHonoured) {
  DevServiceProcess::Options options;
  options.extraArguments = {"--access-lifetime", "60"};
  // A second service runs beside the fixture's, because the lifetime is given as a start argument.
  // The upper bound of 60 tells it from the default, which the login test expects to be above 800.
  DevServiceProcess shortLived(options);
  ASSERT_TRUE(shortLived.started()) << shortLived.error().toStdString();
  const Json session = shortLived.login(demo::kEmail, demo::kPassword);
  const Json claims = jwtPayload(session["access"].get<std::string>());
  const qint64 lifetime = claims["exp"].get<qint64>() - QDateTime::currentSecsSinceEpoch();
  EXPECT_GT(lifetime, 0);
  EXPECT_LE(lifetime, 60);
}

}  // namespace
}  // namespace kivora::test
