// The REST client, sign-in submission and the language packs against the
// development service over loopback. The client's time limits run on
// FakeClock; what the client sent is read from the service's own request log.
#include <QTemporaryDir>
#include <algorithm>
#include <gtest/gtest.h>
#include "data/api_error.h"
#include "data/auth_flow.h"
#include "data/http_api.h"
#include "data/i18n_central.h"
#include "data/pending.h"
#include "data/transport_error.h"
#include "platform/preferences.h"
#include "support/await.h"
#include "support/dev_service_process.h"

namespace kivora {
namespace {

using test::DevServiceProcess;
using test::waitUntil;

// The hooks' coroutines take what they touch as parameters: a coroutine
// lambda's captures live in the lambda, not in its frame.
// Renews the access token through the service's refresh, counting itself.
QCoro::Task<bool> refreshThroughService(HttpApi* api, QString refreshToken, int* refreshes) {
  // Counted before the request goes out, so a refresh that then fails still shows in the count.
  ++*refreshes;
  Json body = {{"refresh", refreshToken.toStdString()}};
  Json reply = co_await api->request(QStringLiteral("POST"), QStringLiteral("/auth/refresh"), body);
  // The new token is in place before the task returns true, so a request resent after the refresh
  // carries it. The reply's refresh token is not taken: the caller keeps the one it passed in.
  api->setAccessToken(QString::fromStdString(reply["session"]["access"].get<std::string>()));
  co_return true;
}

QCoro::Task<Json> postAuth(HttpApi* api, QString mode, Json body) {
  co_return object(co_await api->request(QStringLiteral("POST"), QStringLiteral("/auth/") + mode, std::move(body)));
}

// Shared by the REST, sign-in and language pack tests. gtest builds a new fixture for each test,
// so tokens, callbacks and the clock's position do not pass from one test to the next.
class ServiceTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(svc.started()) << svc.error().toStdString(); }

  // Signs in through the client under test, so the login itself lands in the service's request
  // log. A test that inspects the whole log has to clear it afterwards. A reply without the two
  // tokens throws here instead of leaving the client half signed in.
  void signIn() {
    Json body = {{"email", test::demo::kEmail}, {"password", test::demo::kPassword}};
    Json reply = test::await(api.request(QStringLiteral("POST"), QStringLiteral("/auth/login"), body), 5000);
    api.setAccessToken(QString::fromStdString(reply["session"]["access"].get<std::string>()));
    refreshToken = QString::fromStdString(reply["session"]["refresh"].get<std::string>());
  }

  // Wraps a single rule in the list that the service expects under "http".
  void fault(Json rule) { svc.setFaults(Json{{"http", Json::array({std::move(rule)})}}); }

  // What the service saw, as "METHOD /api/v1/path".
  std::vector<std::string> seen() {
    std::vector<std::string> out;
    for (const Json& e : svc.requestLog()) out.push_back(e.value("method", "") + " " + e.value("path", ""));
    return out;
  }
  // Compares whole entries, so the method and the full path with its /api/v1 prefix must match.
  // The log is fetched anew on every call, which lets a test poll this inside waitUntil.
  int seenCount(const std::string& entry) {
    const auto all = seen();
    return int(std::count(all.begin(), all.end(), entry));
  }

  // The order of these members matters: api is initialised from svc.apiBase() and clock, so both
  // must be declared before it, and both outlive it on destruction.
  DevServiceProcess svc;
  FakeClock clock;
  HttpApi api{svc.apiBase(), clock};
  QString refreshToken;
};

TEST_F(ServiceTest, AStandingOnlySessionNeverSendsARequestOutsideTheAllowList) {
  signIn();
  // Drops the login's own POST, which is not on the allow list checked below.
  svc.clearRequestLog();
  api.setStandingOnly(true);
  const std::vector<std::pair<const char*, const char*>> calls = {
      {"GET", "/users/@me"},          {"GET", "/guilds"},   {"GET", "/users/@me/standing"},
      {"GET", "/client/version"},     {"POST", "/appeals"}, {"PATCH", "/users/@me/settings"},
      {"DELETE", "/auth/sessions/x"}, {"GET", "/dms"},      {"POST", "/channels/1/messages"}};
  for (const auto& [method, path] : calls) {
    // A GET is sent with no body at all, the other methods with an empty object.
    const bool get = std::string(method) == "GET";
    try {
      test::await(api.request(QString::fromLatin1(method), QString::fromLatin1(path),
                              get ? std::optional<Json>() : std::optional<Json>(Json::object())),
                  5000);
    } catch (const std::exception&) {
      // Refusals on either side are fine here; what matters is what went out.
    }
  }
  try {
    // Downloads take the path with its /api/v1 prefix, unlike request(), and are a second way out
    // of the client. The standing-only rule has to hold there too, and here the refusal must come
    // with the client's own code.
    test::await(api.download(QStringLiteral("/api/v1/users/@me")), 5000);
    ADD_FAILURE() << "a file GET went out in a standing-only session";
  } catch (const ApiError& e) {
    EXPECT_EQ(e.code(), QStringLiteral("standing_only"));
  }
  const std::vector<std::string> allowed = {"GET /api/v1/users/@me/standing", "GET /api/v1/client/version",
                                            "POST /api/v1/appeals"};
  const auto all = seen();
  for (const auto& entry : all)
    EXPECT_NE(std::find(allowed.begin(), allowed.end(), entry), allowed.end()) << entry << " went out";
  // Without this count the loop above would also pass on an empty log. One version request proves
  // that allowed calls still go out.
  EXPECT_EQ(seenCount("GET /api/v1/client/version"), 1);
}

TEST_F(ServiceTest, ThreeGetsMeetingA401ShareOneRefreshAndAreEachResent) {
  signIn();
  // Replaces the good access token, while the refresh token from the sign-in stays usable for the
  // renewal.
  api.setAccessToken(QStringLiteral("expired"));
  int refreshes = 0;
  // This lambda is not a coroutine. It hands the client, the token and the counter to one as
  // parameters, so nothing in the coroutine's frame depends on the lambda.
  api.setOnRefresh([this, &refreshes] { return refreshThroughService(&api, refreshToken, &refreshes); });
  svc.clearRequestLog();
  // The three are started without waiting in between, so they overlap. Awaited one by one, the
  // first would renew the token and the other two would not meet a 401.
  auto a = test::start(api.request(QStringLiteral("GET"), QStringLiteral("/users/@me")));
  auto b = test::start(api.request(QStringLiteral("GET"), QStringLiteral("/users/@me")));
  auto c = test::start(api.request(QStringLiteral("GET"), QStringLiteral("/users/@me")));
  ASSERT_TRUE(waitUntil([&] { return a.done() && b.done() && c.done(); }));
  for (const auto* p : {&a, &b, &c}) EXPECT_EQ(p->get().value("id", ""), test::demo::kUserId);
  EXPECT_EQ(refreshes, 1);
  EXPECT_EQ(seenCount("POST /api/v1/auth/refresh"), 1);
  // Three first sends answered with 401 and three resends make six. The refresh is logged under
  // its own path.
  EXPECT_EQ(seenCount("GET /api/v1/users/@me"), 6);
}

TEST_F(ServiceTest, AResetGetIsResentOnceAfter200ms) {
  fault(Json{{"method", "GET"}, {"path_prefix", "/api/v1/client/version"}, {"reset", true}});
  auto p = test::start(api.request(QStringLiteral("GET"), QStringLiteral("/client/version")));
  // Waits for the resend timer as well as for the logged request. If the clock moved before the
  // timer was set, the 199 ms would pass first and the resend would fall due at 399 instead of
  // 200.
  ASSERT_TRUE(waitUntil(
      [&] { return seenCount("GET /api/v1/client/version") == 1 && clock.nextDue() == clock.nowMs() + 200; }));
  // One millisecond short of the delay, so the count must still be one. The next advance reaches
  // exactly 200.
  clock.advance(199);
  EXPECT_EQ(seenCount("GET /api/v1/client/version"), 1);
  clock.advance(1);
  ASSERT_TRUE(waitUntil([&] { return p.done(); }));
  EXPECT_TRUE(p.get().contains("minimum"));
  // The first send and one resend. The second is answered, since the reply above holds "minimum".
  EXPECT_EQ(seenCount("GET /api/v1/client/version"), 2);
}

TEST_F(ServiceTest, AResetPostIsNotResent) {
  signIn();
  fault(Json{{"method", "POST"}, {"path_prefix", "/api/v1/appeals"}, {"reset", true}});
  auto p = test::start(api.request(QStringLiteral("POST"), QStringLiteral("/appeals"), Json::object()));
  ASSERT_TRUE(waitUntil([&] { return p.done(); }));
  EXPECT_THROW(p.get(), TransportError);
  // Well past the 200 ms after which a reset GET is resent, so a resend of the POST would have
  // fallen due by now.
  clock.advance(1000);
  EXPECT_EQ(seenCount("POST /api/v1/appeals"), 1);
}

TEST_F(ServiceTest, AStalledBodyFailsAfterTwentySeconds) {
  fault(Json{{"path_prefix", "/api/v1/client/version"}, {"stall_after_bytes", 5}, {"stall_ms", -1}});
  auto p = test::start(api.request(QStringLiteral("GET"), QStringLiteral("/client/version")));
  // The request has to be at the service before the clock moves, or the advance could pass before
  // the time limit starts.
  ASSERT_TRUE(waitUntil([&] { return seenCount("GET /api/v1/client/version") == 1; }));
  // 19999 ms leave the load pending and one more makes the full 20000, which pins the limit to the
  // millisecond.
  clock.advance(19999);
  EXPECT_FALSE(p.done());
  clock.advance(1);
  ASSERT_TRUE(waitUntil([&] { return p.done(); }));
  // A plain GET surfaces the time limit as TimeoutError. The sign-in POST further down turns the
  // same limit into an ApiError.
  EXPECT_THROW(p.get(), TimeoutError);
}

TEST_F(ServiceTest, A502WithHtmlIsAnHttpError) {
  fault(Json{{"path_prefix", "/api/v1/client/version"},
             {"status", 502},
             {"body_text", "<html><body>Bad gateway</body></html>"},
             {"content_type", "text/html"}});
  try {
    test::await(api.request(QStringLiteral("GET"), QStringLiteral("/client/version")), 5000);
    // Reached when nothing was thrown. ADD_FAILURE records the failure without throwing, so the
    // handler below does not swallow it.
    ADD_FAILURE() << "no failure";
  } catch (const ApiError& e) {
    // The HTML holds no error object to read a code from, so code and message are built from the
    // status alone and the body stays empty.
    EXPECT_EQ(e.code(), QStringLiteral("http_error"));
    EXPECT_EQ(e.message(), QStringLiteral("HTTP 502"));
    EXPECT_EQ(e.status(), 502);
    EXPECT_TRUE(e.body().empty());
  }
}

TEST_F(ServiceTest, A426ClientOutdatedCallsTheCallbackOnceAndStillRaises) {
  // A braced list whose entries are all pairs starting with a string becomes a JSON object, hence
  // the nested braces: body holds error, which holds code and message.
  fault(Json{{"path_prefix", "/api/v1/guilds"},
             {"status", 426},
             {"body", {{"error", {{"code", "client_outdated"}, {"message", "Update Kivora"}}}}}});
  int calls = 0;
  api.setOnClientOutdated([&calls](const Json&) { ++calls; });
  try {
    test::await(api.request(QStringLiteral("GET"), QStringLiteral("/guilds")), 5000);
    ADD_FAILURE() << "no failure";
  } catch (const ApiError& e) {
    EXPECT_EQ(e.status(), 426);
    EXPECT_EQ(e.code(), QStringLiteral("client_outdated"));
  }
  // The callback comes in addition to the exception: the caller still sees the 426, and the
  // callback runs once for the one request.
  EXPECT_EQ(calls, 1);
}

TEST_F(ServiceTest, ASignInPostThatTimesOutIsOffline) {
  // The service holds back its reply for 60000 ms, while the test moves the client's clock by
  // 20000. The client's limit therefore ends the request without a real wait.
  fault(Json{{"path_prefix", "/api/v1/auth/login"}, {"delay_head_ms", 60000}});
  Json body = {{"email", test::demo::kEmail}, {"password", test::demo::kPassword}};
  auto p = test::start(api.request(QStringLiteral("POST"), QStringLiteral("/auth/login"), body));
  ASSERT_TRUE(waitUntil([&] { return seenCount("POST /api/v1/auth/login") == 1; }));
  clock.advance(20000);
  ASSERT_TRUE(waitUntil([&] { return p.done(); }));
  try {
    p.get();
    ADD_FAILURE() << "no failure";
  } catch (const ApiError& e) {
    // For the sign-in path a time limit arrives as an ApiError with a code and a message, not as
    // TimeoutError.
    EXPECT_EQ(e.code(), QStringLiteral("offline"));
    EXPECT_EQ(e.message(), QStringLiteral("Request timed out"));
  }
}

TEST_F(ServiceTest, ARegistrationThatCommitsAndDropsItsReplySignsInInstead) {
  // AuthFlow does not know the client: it gets a function that sends a body to an auth mode. That
  // lets it choose between "register" and "login" itself during one submit.
  AuthFlow flow([this](QString mode, Json body) { return postAuth(&api, std::move(mode), std::move(body)); });
  fault(Json{{"method", "POST"}, {"path_prefix", "/api/v1/auth/register"}, {"reset", true}});
  // The address has spaces around it and capitals in it, so the login that follows the lost reply
  // must still find the account just registered.
  Json form = {{"email", " New.Person@Kivora.test "},
               {"password", "correct horse"},
               {"display_name", "New"},
               {"username", "newperson"},
               {"birthdate", "2000-01-02"},
               {"country", "BR"},
               {"accept_terms", true}};
  Json reply = test::await(flow.submit(QStringLiteral("register"), form, QStringLiteral("pt")), 5000);
  EXPECT_FALSE(reply["session"]["access"].get<std::string>().empty());
  EXPECT_FALSE(flow.remembersCredentials());
  // The registration is sent once and not repeated. The session in the reply comes from the single
  // login after it.
  EXPECT_EQ(seenCount("POST /api/v1/auth/register"), 1);
  EXPECT_EQ(seenCount("POST /api/v1/auth/login"), 1);
}

// --- language packs ------------------------------------------------------------------

class LanguagePackTest : public ServiceTest {
 protected:
  void SetUp() override {
    ServiceTest::SetUp();
    const auto answer = svc.request("GET", QStringLiteral("/_dev/i18n/public-key"));
    // The key arrives as 64 hex digits and becomes 32 bytes. If the answer has no key, the result
    // is empty and the size check stops the test.
    publicKey = QByteArray::fromHex(QByteArray::fromStdString(answer.json.value("public_key", "")));
    ASSERT_EQ(publicKey.size(), 32);
  }

  // Each call builds a new instance over the same preferences, so a second call behaves like a
  // restart that finds what the first one stored. The built-in tables hold English and Portuguese
  // only; a text in another language must come from a pack.
  std::unique_ptr<I18nCentral> central() {
    I18nCentral::Tables tables = {{QStringLiteral("en"), {{QStringLiteral("hello"), QStringLiteral("Hello")}}},
                                  {QStringLiteral("pt"), {{QStringLiteral("hello"), QStringLiteral("Olá")}}}};
    auto c = std::make_unique<I18nCentral>(tables, prefs, svc.baseUrl() + QStringLiteral("/i18n/v1"), publicKey, clock);
    // Fixes the system language, so the starting language does not depend on the machine that runs
    // the test.
    c->setSystemLocales({QStringLiteral("en-US")});
    return c;
  }

  // Declared before prefs, whose file lies inside this directory.
  QTemporaryDir dir;
  Preferences prefs{dir.filePath(QStringLiteral("preferences.json"))};
  QByteArray publicKey;
};

TEST_F(LanguagePackTest, ACorrectlySignedListIsAcceptedAndItsPacksLoad) {
  auto c = central();
  test::await(c->iniciar(), 5000);
  test::await(c->atualizar(), 5000);
  EXPECT_EQ(c->lista().size(), 5);
  EXPECT_TRUE(prefs.getString(QStringLiteral("i18n:kivora:lista")).has_value());
  // The list has no need of an exact match: es-MX resolves to the pack es, which becomes the
  // current language and the key under which the pack is stored.
  EXPECT_TRUE(test::await(c->mudar(QStringLiteral("es-MX")), 5000));
  EXPECT_EQ(c->atual(), QStringLiteral("es"));
  EXPECT_EQ(c->t(QStringLiteral("hello")), QStringLiteral("Hola"));
  EXPECT_TRUE(prefs.getString(QStringLiteral("i18n:kivora:pac:es")).has_value());
}

TEST_F(LanguagePackTest, OneFlippedBitInBodyOrSignatureIsRefusedAndTheCachedListStays) {
  for (const char* knob : {"i18n.flip_body_bit", "i18n.flip_signature_bit"}) {
    SCOPED_TRACE(knob);
    svc.clearFaults();
    // Without this the second knob would start with the list that the first one left in the
    // preferences.
    prefs.clear();
    {
      // Without a cache, a tampered list leaves the built-in languages only.
      svc.setFaults(Json{{knob, true}});
      auto c = central();
      test::await(c->iniciar(), 5000);
      test::await(c->atualizar(), 5000);
      EXPECT_TRUE(c->lista().isEmpty());
      // The two built-in languages from central().
      EXPECT_EQ(c->disponiveis().size(), 2);
      EXPECT_FALSE(prefs.getString(QStringLiteral("i18n:kivora:lista")).has_value());
      EXPECT_EQ(c->t(QStringLiteral("hello")), QStringLiteral("Hello"));
    }
    svc.clearFaults();
    {
      // An untampered download fills the cache. The block ends the instance, so the next one can
      // know the list only from the preferences.
      auto c = central();
      test::await(c->atualizar(), 5000);
      ASSERT_EQ(c->lista().size(), 5);
    }
    const auto cached = prefs.getString(QStringLiteral("i18n:kivora:lista"));
    svc.setFaults(Json{{knob, true}});
    auto c = central();
    test::await(c->iniciar(), 5000);
    test::await(c->atualizar(), 5000);
    EXPECT_EQ(c->lista().size(), 5);
    // The count alone could hide a rewritten entry, so the stored text itself is compared with the
    // copy taken before the tampering.
    EXPECT_EQ(prefs.getString(QStringLiteral("i18n:kivora:lista")), cached);
  }
}

TEST_F(LanguagePackTest, APackWhoseDigestDiffersIsRefused) {
  auto c = central();
  // The list is fetched before the fault is set, so its digests are the genuine ones and just the
  // pack differs.
  test::await(c->atualizar(), 5000);
  svc.setFaults(Json{{"i18n.pack_tamper", true}});
  // The refusal is a false result, not an exception. The language stays as it was, and neither the
  // pack nor the choice is stored.
  EXPECT_FALSE(test::await(c->mudar(QStringLiteral("de")), 5000));
  EXPECT_EQ(c->atual(), QStringLiteral("en"));
  EXPECT_FALSE(prefs.getString(QStringLiteral("i18n:kivora:pac:de")).has_value());
  EXPECT_FALSE(prefs.getString(QStringLiteral("i18n:kivora:idioma")).has_value());
}

}  // namespace
}  // namespace kivora
