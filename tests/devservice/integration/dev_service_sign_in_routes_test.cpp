// The sign-in, help, media-library and site routes of the development
// service: what they refuse, and that strange bodies never take them down.
#include "support/dev_service_process.h"

#include <gtest/gtest.h>

namespace kivora::test {
namespace {

using Json = DevServiceProcess::Json;

// The service is a plain member, so each test gets a new process. Received requests, faults and
// pending sign-ins therefore cannot leak from one test into another.
class SignInRoutes : public testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(service.started()) << service.error().toStdString(); }
  // Signs in anew on each call, so tests keep the result in a local when they need it more than
  // once. A login without a token gives an empty string, which the routes then refuse.
  QString access() {
    return QString::fromStdString(service.login(demo::kEmail, demo::kPassword).value("access", std::string()));
  }
  // Goes through request() because the /_dev paths lie outside /api/v1, and proves itself with a
  // header instead of a bearer token. A GET is sent without a body; other methods send an empty
  // object unless one is given.
  DevServiceProcess::Response admin(const QByteArray& method, const QString& path, const Json& body = Json::object()) {
    return service.request(method, path, method == "GET" ? nullptr : &body,
                           {{"X-Dev-Admin-Token", service.adminToken().toUtf8()}});
  }
  DevServiceProcess service;
};

TEST_F(SignInRoutes, TheAuthMemoryNeedsTheAdminToken) {
  EXPECT_EQ(service.request("GET", QStringLiteral("/_dev/auth")).status, 403);
  EXPECT_EQ(admin("GET", QStringLiteral("/_dev/auth")).status, 200);
}

TEST_F(SignInRoutes, TheMemoryMasksSecretsOfWhatWasReceived) {
  const Json body = {{"email", demo::kEmail}, {"password", demo::kPassword}};
  ASSERT_EQ(service.api("POST", QStringLiteral("/auth/login"), &body).status, 200);
  const auto memory = admin("GET", QStringLiteral("/_dev/auth"));
  ASSERT_EQ(memory.status, 200);
  // The service is new to this test, so the single entry is the login above.
  ASSERT_EQ(memory.json["received"].size(), 1u);
  EXPECT_EQ(memory.json["received"][0]["body"]["password"], "[secret]");
  EXPECT_EQ(memory.json["received"][0]["body"]["email"], demo::kEmail);
  // Searches the raw text of the answer, so the password would be found in any field and not just
  // in the masked one.
  EXPECT_EQ(memory.body.indexOf(demo::kPassword), -1);
}

TEST_F(SignInRoutes, QrSignInRefusesWrongSecretsExpiryAndStrangers) {
  const Json device = {{"device_name", "Kivora · Windows"}, {"platform", "windows"}};
  const auto started = service.api("POST", QStringLiteral("/auth/qr/start"), &device);
  ASSERT_EQ(started.status, 200);
  const std::string id = started.json.value("id", std::string());
  const std::string qr = started.json.value("qr", std::string());
  // The key is whatever follows "?key=", which is five characters long: a text ending in
  // "?key=abc" gives "abc".
  const std::string key = qr.substr(qr.find("?key=") + 5);
  struct Row {
    const char* name;
    const char* path;
    Json body;
    bool signedIn;
    int status;
  };
  // An unknown id and a wrong secret both give 404, so the answer does not tell which ids exist.
  // inspect_signed_out sends the right key, which leaves the missing sign-in as the sole reason
  // for its 401. The remaining rows break one thing at a time: the body's shape, the key or the
  // type of the id.
  const Row rows[] = {
      {"poll_wrong_secret", "/auth/qr/poll", {{"id", id}, {"secret", "nope"}}, false, 404},
      {"poll_unknown_id", "/auth/qr/poll", {{"id", "unknown"}, {"secret", "nope"}}, false, 404},
      {"poll_not_an_object", "/auth/qr/poll", Json::array({1, 2}), false, 404},
      {"inspect_signed_out", "/auth/qr/inspect", {{"id", id}, {"key", key}}, false, 401},
      {"inspect_wrong_key", "/auth/qr/inspect", {{"id", id}, {"key", "wrong"}}, true, 404},
      {"approve_wrong_key", "/auth/qr/approve", {{"id", id}, {"key", "wrong"}}, true, 404},
      {"approve_id_as_number", "/auth/qr/approve", {{"id", 5}, {"key", key}}, true, 404},
  };
  const QString bearer = access();
  for (const Row& row : rows) {
    const auto r = service.api("POST", QString::fromLatin1(row.path), &row.body, row.signedIn ? bearer : QString());
    EXPECT_EQ(r.status, row.status) << row.name << " " << r.body.toStdString();
  }
  // Still pending after all of that.
  const Json poll = {{"id", id}, {"secret", started.json.value("poll_secret", std::string())}};
  const auto pending = service.api("POST", QStringLiteral("/auth/qr/poll"), &poll);
  EXPECT_EQ(pending.status, 200);
  // A 200 with a null session means waiting for approval: the wrong attempts neither used up the
  // sign-in nor approved it. The social sign-in below behaves differently and ends on a wrong key.
  EXPECT_TRUE(pending.json["session"].is_null());

  // Set before the next start, so that sign-in has expired by the time it is polled and the test
  // need not wait. 410 sets an expired sign-in apart from the 404 of an unknown one.
  service.setFaults({{"auth.qr_lifetime_ms", 0}});
  const auto expiring = service.api("POST", QStringLiteral("/auth/qr/start"), &device);
  const Json expiredPoll = {{"id", expiring.json.value("id", std::string())},
                            {"secret", expiring.json.value("poll_secret", std::string())}};
  const auto expired = service.api("POST", QStringLiteral("/auth/qr/poll"), &expiredPoll);
  EXPECT_EQ(expired.status, 410);
  EXPECT_EQ(expired.json["error"]["code"], "qr_expired");
}

TEST_F(SignInRoutes, SocialFinishRefusesUnknownStatesAndReplays) {
  const Json google = {{"provider", "google"}};
  const auto started = service.api("POST", QStringLiteral("/auth/social/start"), &google);
  ASSERT_EQ(started.status, 200);
  const Json finish = {{"state", started.json["state"]}, {"poll_key", started.json["poll_key"]}};
  // Carries the real state, so the poll key is the one thing wrong with it.
  const Json wrongKey = {{"state", started.json["state"]}, {"poll_key", "guess"}};
  const Json other = {{"provider", "myspace"}};
  EXPECT_EQ(service.api("POST", QStringLiteral("/auth/social/start"), &other).status, 400);
  // 428 means not approved yet. It is asked before the wrong key, because after that the state is
  // gone and the answer would be 400.
  EXPECT_EQ(service.api("POST", QStringLiteral("/auth/social/finish"), &finish).status, 428);
  // A guessed poll key ends the sign-in for good.
  EXPECT_EQ(service.api("POST", QStringLiteral("/auth/social/finish"), &wrongKey).status, 400);
  // The state can no longer be approved, and the correct key is refused right after, so a wrong
  // guess cannot be made good.
  EXPECT_EQ(admin("POST", QStringLiteral("/_dev/social/approve"),
                  Json{{"state", started.json["state"]}, {"email", demo::kEmail}})
                .status,
            404);
  EXPECT_EQ(service.api("POST", QStringLiteral("/auth/social/finish"), &finish).status, 400);

  const auto again = service.api("POST", QStringLiteral("/auth/social/start"), &google);
  const Json next = {{"state", again.json["state"]}, {"poll_key", again.json["poll_key"]}};
  // This time the approval comes before finish, so the first finish returns a session.
  ASSERT_EQ(admin("POST", QStringLiteral("/_dev/social/approve"),
                  Json{{"state", again.json["state"]}, {"email", demo::kEmail}})
                .status,
            200);
  const auto done = service.api("POST", QStringLiteral("/auth/social/finish"), &next);
  EXPECT_EQ(done.status, 200);
  EXPECT_EQ(done.json["session"]["user"]["id"], demo::kUserId);
  // Asking again, as a client whose answer was lost does, repeats the same
  // session instead of signing in a second time.
  const auto repeated = service.api("POST", QStringLiteral("/auth/social/finish"), &next);
  EXPECT_EQ(repeated.status, 200);
  EXPECT_EQ(repeated.json["session"]["session_family"], done.json["session"]["session_family"]);
  const Json wrongNext = {{"state", again.json["state"]}, {"poll_key", "guess"}};
  EXPECT_EQ(service.api("POST", QStringLiteral("/auth/social/finish"), &wrongNext).status, 400);
  // The correct pair worked twice just above and fails now, so a wrong key closes a completed
  // sign-in as well as a pending one.
  EXPECT_EQ(service.api("POST", QStringLiteral("/auth/social/finish"), &next).status, 400)
      << "a guessed key left it open";
}

TEST_F(SignInRoutes, BrowserApprovalNeedsASignedInConfirmedUser) {
  const auto asked = admin("POST", QStringLiteral("/_dev/web-login"));
  const std::string code = asked.json.value("code", std::string());
  ASSERT_EQ(code.size(), 43u);
  const QString bearer = access();
  // The code is valid, so the 401 comes from the missing sign-in; the next line turns that round,
  // with a good token and an unknown code.
  EXPECT_EQ(service.api("GET", QStringLiteral("/auth/web/qr/") + QString::fromStdString(code)).status, 401);
  EXPECT_EQ(service.api("GET", QStringLiteral("/auth/web/qr/unknown"), nullptr, bearer).status, 404);
  const Json unconfirmed = {{"code", code}};
  // Without "confirm" the request is refused, but the code survives: the confirmed approval below
  // still succeeds with it.
  EXPECT_EQ(service.api("POST", QStringLiteral("/auth/web/qr/approve"), &unconfirmed, bearer).status, 400);
  const Json confirmed = {{"code", code}, {"confirm", true}};
  EXPECT_EQ(service.api("POST", QStringLiteral("/auth/web/qr/approve"), &confirmed).status, 401);
  EXPECT_EQ(service.api("POST", QStringLiteral("/auth/web/qr/approve"), &confirmed, bearer).status, 200);
  // An approved code is used up, so the same request that just succeeded now finds nothing.
  EXPECT_EQ(service.api("POST", QStringLiteral("/auth/web/qr/approve"), &confirmed, bearer).status, 404);
}

TEST_F(SignInRoutes, StrangeBodiesAreRefusedWithoutAServerError) {
  const char* paths[] = {"/auth/mfa",          "/auth/verify-email",  "/auth/password/reset", "/auth/password/forgot",
                         "/auth/social/start", "/auth/social/finish", "/auth/social/apple",   "/auth/qr/start",
                         "/auth/qr/poll",      "/auth/register",      "/auth/login"};
  // Three bodies that are not objects, then two objects whose fields have the wrong type. With
  // eleven paths this makes 55 requests to one service.
  const Json bodies[] = {Json::array({1}), Json(7), Json("text"), Json{{"code", Json::object()}, {"ticket", 5}},
                         Json{{"email", Json::array()}}};
  for (const char* path : paths)
    for (const Json& body : bodies) {
      const auto r = service.api("POST", QString::fromLatin1(path), &body);
      // A request that got no HTTP status would slip through the check below 500, so it is caught
      // here. Success codes pass too: the test rules out server errors, not acceptance.
      EXPECT_GT(r.status, 0) << path;
      EXPECT_LT(r.status, 500) << path << " " << body.dump() << " " << r.body.toStdString();
    }
  EXPECT_TRUE(service.running());
}

TEST_F(SignInRoutes, HelpMediaAndSiteAnswerNotFoundForUnknownNames) {
  const QString bearer = access();
  EXPECT_EQ(service.api("GET", QStringLiteral("/help/articles/nowhere")).status, 404);
  // Signed in but asking for an unknown kind gives 404; the next line asks for a known kind
  // without a token and gets 401.
  EXPECT_EQ(service.api("GET", QStringLiteral("/media-lib/videos"), nullptr, bearer).status, 404);
  EXPECT_EQ(service.api("GET", QStringLiteral("/media-lib/gifs")).status, 401);
  const Json favourite = {{"favorite", true}};
  EXPECT_EQ(service.api("PUT", QStringLiteral("/media-lib/items/g1/favorite"), &favourite).status, 401);
  // The download routes lie outside /api/v1, hence request() instead of api(), and they answer
  // without a token.
  EXPECT_EQ(service.request("GET", QStringLiteral("/download/beos/manifest.json")).status, 404);
  const auto manifest = service.request("GET", QStringLiteral("/download/windows/manifest.json"));
  EXPECT_EQ(manifest.status, 200);
  EXPECT_EQ(manifest.json.value("version", std::string()), "0.3.88");
}

}  // namespace
}  // namespace kivora::test
