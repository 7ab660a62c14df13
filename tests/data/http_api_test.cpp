// The REST client against a loopback server, with its time limits on
// FakeClock: headers, query encoding, decoding, the standing-only allow-list,
// the shared refresh, the transport retry, the split time limits and the
// sign-in "offline" mapping.
#include <QNetworkReply>
#include <gtest/gtest.h>
#include "data/api_error.h"
#include "data/http_api.h"
#include "data/loopback_server.h"
#include "data/pending.h"
#include "data/transport_error.h"
#include "model/build_settings.h"
#include "model/format_error.h"
#include "support/await.h"

namespace kivora {
namespace {

using test::LoopbackExchange;
using test::LoopbackRequest;
using test::LoopbackServer;
using test::waitUntil;

// The refresh hooks' coroutines take what they touch as parameters: a
// coroutine lambda's captures live in the lambda, not in its frame.
// Counts itself, waits on the clock when asked, then puts "new" in place.
QCoro::Task<bool> renewToken(HttpApi* api, FakeClock* clock, int* calls, qint64 waitMs) {
  // The count rises before the first suspension, so a test can see that a refresh has begun while
  // it is still asleep.
  ++*calls;
  // With `waitMs` 0 no timer is made at all, so tests that pass 0 never have to move the clock for
  // the refresh.
  if (waitMs > 0) co_await clock->sleep(waitMs);
  // The new token has to be in place before the task yields true: the resend follows that result
  // and must already carry "Bearer new".
  api->setAccessToken(QStringLiteral("new"));
  co_return true;
}

// Sleeps first, so that several requests can join the same refresh, then throws. The exception is
// kept in the task and rethrown to whoever awaits it. A plain runtime_error is used so that a test
// can tell it from the ApiError of the 401 itself.
QCoro::Task<bool> refuseRefreshAfter(FakeClock* clock, int* calls, qint64 waitMs) {
  ++*calls;
  co_await clock->sleep(waitMs);
  throw std::runtime_error("refresh refused");
}

// Reports success but leaves the token as it was. Paired with a server that goes on answering 401,
// it shows whether the client stops after one resend.
QCoro::Task<bool> countRefresh(int* calls) {
  ++*calls;
  co_return true;
}

// Ends the session the request belongs to while it renews the token.
QCoro::Task<bool> renewEndingSession(HttpApi* api, bool* alive) {
  *alive = false;
  // The renewal itself succeeds, with a new token and a true result, so the session predicate is
  // the one thing left that can hold back the resend.
  api->setAccessToken(QStringLiteral("new"));
  co_return true;
}

// Googletest builds a new fixture for each test and each parameter row, so the request count, the
// fake time and the client's settings start afresh every time.
class HttpApiTest : public ::testing::Test {
 protected:
  FakeClock clock;
  LoopbackServer server;
  // The member order matters: `api` is built from the server's address and the clock, so both must
  // be declared above it. Members are destroyed in reverse, which means the client goes before the
  // clock and server it was built with.
  HttpApi api{server.apiBase(), clock};

  // Runs a request to its end (the loopback answers at once).
  Json run(QCoro::Task<Json> task) { return test::await(std::move(task), 5000); }

  // Waits until the client holds exactly `n` timers: a head or body limit
  // while a request is on the wire, the retry pause, a refresh's sleep.
  bool timers(int n) {
    return waitUntil([&] { return clock.pendingTimers() == n; }, 5000);
  }
};

// Takes the failure out of a call that has already ended and returns a copy for closer checks. `E`
// is named by the caller and `T` is deduced. A success, or a failure of another type, is recorded
// as a test failure and then thrown on, because there is no `E` to return.
template <typename E, typename T>
E failureOf(const test::Pending<T>& p) {
  // EXPECT rather than ASSERT: the ASSERT macros contain a bare `return;`, which does not compile
  // in a function that returns a value.
  EXPECT_TRUE(p.done());
  try {
    p.get();
  } catch (const E& e) {
    // The handler for `E` must stand before the one for std::exception. Handlers are tried in
    // order, and the general one would otherwise take every `E` derived from it.
    return e;
  } catch (const std::exception& e) {
    ADD_FAILURE() << "unexpected failure: " << e.what();
    throw;
  }
  ADD_FAILURE() << "the call did not fail";
  throw std::logic_error("no failure");
}

// The same check for a request that has not been waited for yet; the argument type picks the
// overload. It suits calls that end without fake time passing, since nothing here advances the
// clock. A call that needs a pause or a limit to run out goes through test::start and the overload
// above.
template <typename E>
E failureOf(QCoro::Task<Json> task) {
  try {
    test::await(std::move(task), 5000);
  } catch (const E& e) {
    return e;
  } catch (const std::exception& e) {
    ADD_FAILURE() << "unexpected failure: " << e.what();
    throw;
  }
  ADD_FAILURE() << "the call did not fail";
  // Ends the test body here, so that the caller does not go on to examine an error that never
  // came.
  throw std::logic_error("no failure");
}

// --- headers and addresses --------------------------------------------------

TEST_F(HttpApiTest, SendsTheCommonHeadersInOrderAndTheBodyAsJson) {
  api.setLanguage(QStringLiteral("pt"));
  api.setAccessToken(QStringLiteral("tok-1"));
  // "b" is put before "a" on purpose: the expected bytes keep that order, so a Json type that
  // sorted its keys would fail the body check below.
  Json body = {{"b", 1}, {"a", "é"}};
  run(api.request(QStringLiteral("POST"), QStringLiteral("/channels/1/messages"), body));

  // ASSERT, because the next line indexes the first request and would read past the end of an
  // empty list.
  ASSERT_EQ(server.count(), 1);
  const LoopbackRequest& r = server.requests()[0];
  EXPECT_EQ(r.method, "POST");
  EXPECT_EQ(r.path(), "/api/v1/channels/1/messages");
  EXPECT_EQ(r.header("Accept-Language"), "pt");
  EXPECT_EQ(r.header("X-Kivora-Version"), clientVersion().toUtf8());
  // The build's own platform, written out: a platform word that went wrong
  // in one constant must not pass by comparing with itself.
#if defined(Q_OS_WIN)
  EXPECT_EQ(r.header("X-Kivora-Platform"), "windows");
#else
  EXPECT_EQ(r.header("X-Kivora-Platform"), "linux");
#endif
  EXPECT_EQ(r.header("X-Kivora-Channel"), "site");
  EXPECT_EQ(r.header("Authorization"), "Bearer tok-1");
  EXPECT_EQ(r.header("Content-Type"), "application/json");
  EXPECT_EQ(r.body, QByteArray(R"({"b":1,"a":"é"})"));

  // The network stack adds headers of its own, such as Host, so the list is cut down to the
  // client's five before the order is compared. The names are collected in the order in which they
  // arrived.
  std::vector<QByteArray> order;
  for (const auto& [name, value] : r.headers) {
    if (name.startsWith("X-Kivora") || name == "Accept-Language" || name == "Authorization") order.push_back(name);
  }
  const std::vector<QByteArray> expected = {"Accept-Language", "X-Kivora-Version", "X-Kivora-Platform",
                                            "X-Kivora-Channel", "Authorization"};
  EXPECT_EQ(order, expected);
}

TEST_F(HttpApiTest, WithoutTokenOrBodySendsNeitherAuthorizationNorContentType) {
  run(api.request(QStringLiteral("GET"), QStringLiteral("/users/@me")));
  ASSERT_EQ(server.count(), 1);
  EXPECT_FALSE(server.requests()[0].hasHeader("Authorization"));
  EXPECT_FALSE(server.requests()[0].hasHeader("Content-Type"));
  // No language was set in this test, so this also fixes the default.
  EXPECT_EQ(server.requests()[0].header("Accept-Language"), "en");
}

struct QueryCase {
  const char* name;
  QueryMap query;
  // The whole query string as it must appear on the wire, without the leading question mark.
  const char* encoded;
};

class HttpApiQueryTest : public HttpApiTest, public ::testing::WithParamInterface<QueryCase> {};

// Each row is checked twice: in the address the client builds, and in the raw bytes that reach the
// server. The second check would catch an escape that was undone or applied twice on the way
// through the network stack.
TEST_P(HttpApiQueryTest, EncodesEachValueAndKeepsKeyOrder) {
  const QueryCase& c = GetParam();
  EXPECT_EQ(api.uri(QStringLiteral("/search"), c.query).query(QUrl::FullyEncoded), QString::fromUtf8(c.encoded));
  run(api.request(QStringLiteral("GET"), QStringLiteral("/search"), std::nullopt, c.query));
  ASSERT_EQ(server.count(), 1);
  EXPECT_EQ(server.requests()[0].query(), QByteArray(c.encoded));
}

// The plus sign becomes %2B because many servers read a bare "+" as a space, and a real space is
// sent as %20. "á" is two bytes in UTF-8 and gives %C3%A1. An empty value keeps its key, as "q=".
// The row names become test names, so they must be unique and hold only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, HttpApiQueryTest,
    ::testing::Values(QueryCase{"plus", {{"q", "a+b"}}, "q=a%2Bb"},
                      QueryCase{
                          "order", {{"thread", "9"}, {"limit", "50"}, {"before", "3"}}, "thread=9&limit=50&before=3"},
                      QueryCase{"reverse_order", {{"z", "1"}, {"a", "2"}}, "z=1&a=2"},
                      QueryCase{"delimiters", {{"q", "a&b=c"}, {"k", "#?/"}}, "q=a%26b%3Dc&k=%23%3F%2F"},
                      QueryCase{"space_and_unicode", {{"q", "olá mundo"}}, "q=ol%C3%A1%20mundo"},
                      QueryCase{"empty_value", {{"q", ""}}, "q="}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(HttpApiTest, UriWithoutQueryMapKeepsThePathsOwnQuery) {
  EXPECT_EQ(api.uri(QStringLiteral("/x?a=1")).toString(), server.apiBase() + QStringLiteral("/x?a=1"));
  // A query map replaces the path's own query and does not add to it: "/x?a=1" with b=2 ends as
  // "/x?b=2", and a=1 is gone. Callers must put their parameters in one place or the other.
  EXPECT_EQ(api.uri(QStringLiteral("/x?a=1"), QueryMap{{"b", "2"}}).toString(),
            server.apiBase() + QStringLiteral("/x?b=2"));
}

// --- decoding ----------------------------------------------------------------

enum class Outcome { value, format, api };

// One answer and what it must decode to. `value` counts only for Outcome::value, while `code`,
// `message` and `emptyBody` count only for Outcome::api. The default `value` of "null" is what the
// 204 row relies on.
struct DecodeCase {
  const char* name;
  int status;
  QByteArray body;
  Outcome outcome;
  const char* code = "";
  const char* message = "";
  bool emptyBody = false;
  const char* value = "null";
};

class DecodeTest : public HttpApiTest, public ::testing::WithParamInterface<DecodeCase> {};

// The way out of the try block is the result under test: a returned value, a FormatError or an
// ApiError. Each branch first compares itself with the expected outcome, so a row that leaves by
// the wrong door fails there.
TEST_P(DecodeTest, DecodesOrRaises) {
  const DecodeCase& c = GetParam();
  try {
    // Decoding is called directly with a status and bytes, so no request goes to the server here.
    const Json v = api.decode(c.status, c.body);
    ASSERT_EQ(c.outcome, Outcome::value) << "decoded to " << v.dump();
    EXPECT_EQ(v, Json::parse(c.value));
  } catch (const FormatError&) {
    EXPECT_EQ(c.outcome, Outcome::format);
  } catch (const ApiError& e) {
    ASSERT_EQ(c.outcome, Outcome::api) << e.what();
    EXPECT_EQ(e.code(), QString::fromUtf8(c.code));
    EXPECT_EQ(e.message(), QString::fromUtf8(c.message));
    EXPECT_EQ(e.status(), c.status);
    // The error keeps the decoded body when that was an object. For HTML, for a list such as [1]
    // and for nesting that is too deep, it holds an empty one.
    EXPECT_EQ(e.body().empty(), c.emptyBody);
  }
}

// nested(3) gives "[[[]]]". The brackets balance, so the text is well-formed JSON and only its
// depth can be the reason to refuse it.
QByteArray nested(int depth) { return QByteArray(depth, '[') + QByteArray(depth, ']'); }

// A success that can't be read is a FormatError, but a failure status yields an ApiError whatever
// its body holds. Missing parts fall back to "http_error" and "HTTP <status>". A 404 has its code
// forced to "not_found" while the server's message stays, a numeric code 12 becomes the text "12",
// and a null message counts as missing. In the UTF-8 row, 0xC3 needs a continuation byte and 0x28
// is not one.
INSTANTIATE_TEST_SUITE_P(
    Cases, DecodeTest,
    ::testing::Values(
        DecodeCase{"no_content", 204, "", Outcome::value},
        DecodeCase{"object", 200, R"({"a":[1,2.0]})", Outcome::value, "", "", false, R"({"a":[1,2.0]})"},
        DecodeCase{"text", 200, R"("hi")", Outcome::value, "", "", false, R"("hi")"},
        DecodeCase{"not_json", 200, "<html>", Outcome::format},
        DecodeCase{"truncated_json", 200, R"({"a":)", Outcome::format},
        DecodeCase{"invalid_utf8", 200, "\"\xC3\x28\"", Outcome::format},
        DecodeCase{"deep_success", 200, nested(10000), Outcome::format},
        DecodeCase{"deep_failure", 500, nested(10000), Outcome::api, "http_error", "HTTP 500", true},
        DecodeCase{"html_502", 502, "<html><body>Bad gateway</body></html>", Outcome::api, "http_error", "HTTP 502",
                   true},
        DecodeCase{"service_error", 400, R"({"error":{"code":"bad_request","message":"Nope"}})", Outcome::api,
                   "bad_request", "Nope"},
        DecodeCase{"not_found_wins", 404, R"({"error":{"code":"gone_away","message":"Missing"}})", Outcome::api,
                   "not_found", "Missing"},
        DecodeCase{"error_not_object", 409, R"({"error":"conflict"})", Outcome::api, "http_error", "HTTP 409"},
        DecodeCase{"numeric_code", 400, R"({"error":{"code":12}})", Outcome::api, "12", "HTTP 400"},
        DecodeCase{"null_message", 403, R"({"error":{"code":"x","message":null}})", Outcome::api, "x", "HTTP 403"},
        DecodeCase{"list_body", 422, R"([1])", Outcome::api, "http_error", "HTTP 422", true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(HttpApiTest, AFailureKeepsTheWholeDecodedBody) {
  server.onRequest([](const LoopbackRequest&, std::shared_ptr<LoopbackExchange> ex) {
    ex->respond(429, R"({"error":{"code":"rate_limited","message":"Slow"},"retry_after":3})");
  });
  const ApiError e = failureOf<ApiError>(api.request(QStringLiteral("GET"), QStringLiteral("/x")));
  EXPECT_EQ(e.code(), QStringLiteral("rate_limited"));
  // "retry_after" stands beside "error", not inside it, so a client that kept only the inner
  // object would lose it.
  EXPECT_EQ(e.body(), Json::parse(R"({"error":{"code":"rate_limited","message":"Slow"},"retry_after":3})"));
}

TEST_F(HttpApiTest, DeleteAnswered404YieldsNone) {
  server.onRequest([](const LoopbackRequest&, std::shared_ptr<LoopbackExchange> ex) {
    ex->respond(404, R"({"error":{"code":"unknown_message"}})");
  });
  // For a DELETE the aim is already met when the thing is gone, so the 404 turns into a null
  // result in place of an exception.
  EXPECT_TRUE(run(api.request(QStringLiteral("DELETE"), QStringLiteral("/messages/1"))).is_null());
  // GET of the same answer is a failure.
  EXPECT_EQ(failureOf<ApiError>(api.request(QStringLiteral("GET"), QStringLiteral("/messages/1"))).code(),
            QStringLiteral("not_found"));
}

struct DeleteCase {
  const char* name;
  int status;
  const char* body;
  // Whether the call must return normally; if not, an ApiError is expected.
  bool succeeds;
};

class DeleteIfExistsTest : public HttpApiTest, public ::testing::WithParamInterface<DeleteCase> {};

// Two things count as already gone: status 404, even with an empty body, and the code "not_found"
// under another status, as in the 410 row. Other failures, such as the 403, still reach the
// caller.
TEST_P(DeleteIfExistsTest, CountsNotFoundAsDone) {
  const DeleteCase& c = GetParam();
  // `c` is a reference, but capturing it by value copies the row itself, so the handler does not
  // depend on the local name.
  server.onRequest(
      [c](const LoopbackRequest&, std::shared_ptr<LoopbackExchange> ex) { ex->respond(c.status, c.body); });
  try {
    test::await(api.deleteIfExists(QStringLiteral("/reactions/1"), Json{{"emoji", "x"}}), 5000);
    EXPECT_TRUE(c.succeeds);
  } catch (const ApiError& e) {
    EXPECT_FALSE(c.succeeds) << e.what();
  }
  ASSERT_EQ(server.count(), 1);
  EXPECT_EQ(server.requests()[0].method, "DELETE");
  // The DELETE carries a JSON body, which must not get lost on the way.
  EXPECT_EQ(server.requests()[0].body, R"({"emoji":"x"})");
}

INSTANTIATE_TEST_SUITE_P(Cases, DeleteIfExistsTest,
                         ::testing::Values(DeleteCase{"ok", 204, "", true}, DeleteCase{"missing", 404, "", true},
                                           DeleteCase{"code_not_found", 410, R"({"error":{"code":"not_found"}})", true},
                                           DeleteCase{"forbidden", 403, R"({"error":{"code":"forbidden"}})", false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(HttpApiTest, ClientOutdatedCallsTheCallbackOnceAndStillRaises) {
  server.onRequest([](const LoopbackRequest&, std::shared_ptr<LoopbackExchange> ex) {
    ex->respond(426, R"({"error":{"code":"client_outdated","message":"Update","minimum":"0.4.0"}})");
  });
  std::vector<Json> seen;
  api.setOnClientOutdated([&seen](const Json& error) { seen.push_back(error); });
  const ApiError e = failureOf<ApiError>(api.request(QStringLiteral("GET"), QStringLiteral("/guilds")));
  EXPECT_EQ(e.status(), 426);
  EXPECT_EQ(e.code(), QStringLiteral("client_outdated"));
  ASSERT_EQ(seen.size(), 1u);
  // The callback is given the inner "error" object, so "minimum" sits at its top level. The
  // exception, by contrast, keeps the whole answer.
  EXPECT_EQ(seen[0], Json::parse(R"({"code":"client_outdated","message":"Update","minimum":"0.4.0"})"));

  // A failing callback does not hide the 426.
  api.setOnClientOutdated([](const Json&) { throw std::runtime_error("handler broke"); });
  EXPECT_EQ(failureOf<ApiError>(api.request(QStringLiteral("GET"), QStringLiteral("/guilds"))).status(), 426);
}

// Status 426 alone is not enough to call the callback; the code must be "client_outdated" as well.
// The request still fails with an ApiError, which failureOf checks although its result is dropped.
TEST_F(HttpApiTest, A426WithAnotherCodeIsNotReported) {
  server.onRequest([](const LoopbackRequest&, std::shared_ptr<LoopbackExchange> ex) {
    ex->respond(426, R"({"error":{"code":"upgrade"}})");
  });
  int calls = 0;
  api.setOnClientOutdated([&calls](const Json&) { ++calls; });
  failureOf<ApiError>(api.request(QStringLiteral("GET"), QStringLiteral("/guilds")));
  EXPECT_EQ(calls, 0);
}

// --- standing-only ---------------------------------------------------------

struct StandingCase {
  const char* method;
  const char* path;
  // True if the request may reach the server while the session is limited to account standing.
  bool goesOut;
};

class StandingOnlyTest : public HttpApiTest, public ::testing::WithParamInterface<StandingCase> {};

// A request off the list must fail with an error the client makes itself, in the same shape as a
// server's 403, so that callers can handle both alike.
TEST_P(StandingOnlyTest, OnlyTheAllowListGoesOut) {
  const StandingCase& c = GetParam();
  api.setStandingOnly(true);
  try {
    run(api.request(QString::fromLatin1(c.method), QString::fromLatin1(c.path)));
    EXPECT_TRUE(c.goesOut);
  } catch (const ApiError& e) {
    EXPECT_FALSE(c.goesOut);
    EXPECT_EQ(e.code(), QStringLiteral("standing_only"));
    EXPECT_EQ(e.status(), 403);
    EXPECT_EQ(e.message(), QStringLiteral("This session only allows account standing and appeals."));
  }
  // This is what tells a local refusal from a real 403: the server must not have seen the request.
  EXPECT_EQ(server.count(), c.goesOut ? 1 : 0);
}

// Method and path are matched together and exactly. GET on the standing path passes but POST does
// not, and a trailing slash or an added query is enough to turn "/client/version" away.
INSTANTIATE_TEST_SUITE_P(
    Cases, StandingOnlyTest,
    ::testing::Values(StandingCase{"GET", "/users/@me/standing", true}, StandingCase{"GET", "/client/version", true},
                      StandingCase{"POST", "/appeals", true}, StandingCase{"POST", "/auth/refresh", true},
                      StandingCase{"POST", "/auth/logout", true}, StandingCase{"GET", "/users/@me", false},
                      StandingCase{"POST", "/users/@me/standing", false}, StandingCase{"GET", "/appeals", false},
                      StandingCase{"GET", "/client/version/", false}, StandingCase{"GET", "/client/version?x=1", false},
                      StandingCase{"DELETE", "/auth/logout", false}));

// --- the shared refresh ------------------------------------------------------

// Answers 401 to any request that does not carry "Bearer new".
void answer401UnlessRenewed(LoopbackServer& server) {
  // A request without any token gets the 401 too, so tests that don't care about the old token
  // need not set one. The handler captures nothing and can outlive the call that installed it.
  server.onRequest([](const LoopbackRequest& r, std::shared_ptr<LoopbackExchange> ex) {
    if (r.header("Authorization") == "Bearer new") {
      ex->respond(200, R"({"ok":true})");
    } else {
      ex->respond(401, R"({"error":{"code":"unauthorized","message":"Expired"}})");
    }
  });
}

struct RefreshCase {
  const char* method;
  const char* path;
  // True if a 401 to this request must lead to a refresh and a resend.
  bool refreshes;
};

class RefreshEligibilityTest : public HttpApiTest, public ::testing::WithParamInterface<RefreshCase> {};

TEST_P(RefreshEligibilityTest, RefreshesAndResendsOnlyEligibleRequests) {
  const RefreshCase& c = GetParam();
  answer401UnlessRenewed(server);
  api.setAccessToken(QStringLiteral("old"));
  int calls = 0;
  api.setOnRefresh([this, &calls] { return renewToken(&api, &clock, &calls, 0); });
  try {
    run(api.request(QString::fromLatin1(c.method), QString::fromLatin1(c.path)));
    EXPECT_TRUE(c.refreshes);
  } catch (const ApiError& e) {
    EXPECT_FALSE(c.refreshes);
    EXPECT_EQ(e.status(), 401);
    EXPECT_EQ(e.code(), QStringLiteral("unauthorized"));
  }
  // The two counts belong together: an eligible request makes one refresh and two sends, the other
  // kind no refresh and a single send.
  EXPECT_EQ(calls, c.refreshes ? 1 : 0);
  EXPECT_EQ(server.count(), c.refreshes ? 2 : 1);
}

// Paths under "/auth/" are left out, with two exceptions: GET of the session list and DELETE of
// one session by its id. A second segment after the id, or GET with an id, falls outside them.
// "/authx" shows that the slash is part of the match, so a path that merely begins with the same
// letters is still refreshed.
INSTANTIATE_TEST_SUITE_P(
    Cases, RefreshEligibilityTest,
    ::testing::Values(RefreshCase{"GET", "/users/@me", true}, RefreshCase{"POST", "/channels/1/messages", true},
                      RefreshCase{"POST", "/auth/login", false}, RefreshCase{"GET", "/auth/sessions", true},
                      RefreshCase{"POST", "/auth/sessions", false}, RefreshCase{"DELETE", "/auth/sessions/abc", true},
                      RefreshCase{"DELETE", "/auth/sessions/a/b", false},
                      RefreshCase{"GET", "/auth/sessions/abc", false}, RefreshCase{"GET", "/authx", true}));

TEST_F(HttpApiTest, ThreeRequestsMeetingA401ShareOneRefreshAndAreEachResent) {
  answer401UnlessRenewed(server);
  api.setAccessToken(QStringLiteral("old"));
  int calls = 0;
  // The 1000 ms sleep holds the refresh open long enough for all three 401s to arrive while it
  // runs.
  api.setOnRefresh([this, &calls] { return renewToken(&api, &clock, &calls, 1000); });
  // The three are started without waiting for each other; run() would finish one before the next
  // began, and there would be nothing to share.
  auto a = test::start(api.request(QStringLiteral("GET"), QStringLiteral("/a")));
  auto b = test::start(api.request(QStringLiteral("GET"), QStringLiteral("/b")));
  auto c = test::start(api.request(QStringLiteral("GET"), QStringLiteral("/c")));
  // All three have read their 401 when only the refresh's own timer is left.
  ASSERT_TRUE(waitUntil([&] { return server.count() == 3 && clock.pendingTimers() == 1; }));
  EXPECT_EQ(calls, 1);
  clock.advance(1000);
  ASSERT_TRUE(waitUntil([&] { return a.done() && b.done() && c.done(); }));
  EXPECT_EQ(a.get(), Json::parse(R"({"ok":true})"));
  EXPECT_EQ(b.get(), Json::parse(R"({"ok":true})"));
  EXPECT_EQ(c.get(), Json::parse(R"({"ok":true})"));
  EXPECT_EQ(calls, 1);
  // Each path is sent twice, once with the old token and once with the new one, which makes six
  // requests for one refresh.
  for (const char* path : {"/api/v1/a", "/api/v1/b", "/api/v1/c"}) EXPECT_EQ(server.count("GET", path), 2) << path;
}

TEST_F(HttpApiTest, A401ThatArrivesAfterTheSharedRefreshEndedResendsWithoutAnotherRefresh) {
  // "/slow" holds its 401 until the test lets it go; "/fast" answers at once.
  std::shared_ptr<LoopbackExchange> heldSlow;
  server.onRequest([&heldSlow](const LoopbackRequest& r, std::shared_ptr<LoopbackExchange> ex) {
    // The token is looked at before the path. Otherwise the resend of "/slow" would be held as
    // well and the test would never see it end.
    if (r.header("Authorization") == "Bearer new") {
      ex->respond(200, R"({"ok":true})");
    } else if (r.path() == "/api/v1/slow") {
      heldSlow = ex;
    } else {
      ex->respond(401, R"({"error":{"code":"unauthorized","message":"Expired"}})");
    }
  });
  api.setAccessToken(QStringLiteral("old"));
  int calls = 0;
  api.setOnRefresh([this, &calls] { return renewToken(&api, &clock, &calls, 0); });
  auto slow = test::start(api.request(QStringLiteral("GET"), QStringLiteral("/slow")));
  // The slow request must be on the wire with the old token before the fast one starts. Sent
  // later, it would carry the new token and never meet a 401.
  ASSERT_TRUE(waitUntil([&] { return heldSlow != nullptr; }));
  // Runs the full round by itself: 401, refresh, resend with the new token. When it returns, the
  // shared refresh has ended.
  EXPECT_EQ(run(api.request(QStringLiteral("GET"), QStringLiteral("/fast"))), Json::parse(R"({"ok":true})"));
  ASSERT_EQ(calls, 1);
  // This 401 speaks of a token that has been replaced in the meantime, so sending again with the
  // current one is enough.
  heldSlow->respond(401, R"({"error":{"code":"unauthorized","message":"Expired"}})");
  ASSERT_TRUE(waitUntil([&] { return slow.done(); }));
  EXPECT_EQ(slow.get(), Json::parse(R"({"ok":true})"));
  EXPECT_EQ(calls, 1) << "a late 401 started a second refresh";
  EXPECT_EQ(server.count("GET", "/api/v1/slow"), 2);
}

TEST_F(HttpApiTest, ARefreshThatYieldsFalseLeavesThe401) {
  answer401UnlessRenewed(server);
  // This lambda is itself a coroutine, which is allowed here because it captures nothing that
  // could go away with it.
  api.setOnRefresh([]() -> QCoro::Task<bool> { co_return false; });
  const ApiError e = failureOf<ApiError>(api.request(QStringLiteral("GET"), QStringLiteral("/x")));
  EXPECT_EQ(e.status(), 401);
  // The caller sees the server's own 401 with its message, not an error about the refresh.
  EXPECT_EQ(e.message(), QStringLiteral("Expired"));
  EXPECT_EQ(server.count(), 1);
}

TEST_F(HttpApiTest, AFailingRefreshFailsEveryWaiterAndTheNext401StartsANewOne) {
  answer401UnlessRenewed(server);
  int calls = 0;
  api.setOnRefresh([this, &calls] { return refuseRefreshAfter(&clock, &calls, 500); });
  auto a = test::start(api.request(QStringLiteral("GET"), QStringLiteral("/a")));
  auto b = test::start(api.request(QStringLiteral("GET"), QStringLiteral("/b")));
  // Two requests but a single timer: both wait on the same refresh, whose sleep is the only one
  // running.
  ASSERT_TRUE(waitUntil([&] { return server.count() == 2 && clock.pendingTimers() == 1; }));
  clock.advance(500);
  ASSERT_TRUE(waitUntil([&] { return a.done() && b.done(); }));
  // Both waiters must get the refresh's own exception. The 401 that set it off is not what they
  // are told.
  for (const auto* p : {&a, &b}) {
    try {
      p->get();
      ADD_FAILURE() << "expected the refresh failure";
    } catch (const std::runtime_error& e) {
      EXPECT_STREQ(e.what(), "refresh refused");
    }
  }
  EXPECT_EQ(calls, 1);

  // The failed refresh must not be kept as the shared one, or each later 401 would get the old
  // failure at once. The hook's count going to 2 shows that a new one was started.
  auto next = test::start(api.request(QStringLiteral("GET"), QStringLiteral("/c")));
  ASSERT_TRUE(waitUntil([&] { return calls == 2 && clock.pendingTimers() == 1; }));
  clock.advance(500);
  ASSERT_TRUE(waitUntil([&] { return next.done(); }));
  EXPECT_TRUE(next.failed());
}

TEST_F(HttpApiTest, A401AfterTheResendIsFinal) {
  server.onRequest([](const LoopbackRequest&, std::shared_ptr<LoopbackExchange> ex) {
    ex->respond(401, R"({"error":{"code":"unauthorized"}})");
  });
  int calls = 0;
  api.setOnRefresh([&calls] { return countRefresh(&calls); });
  EXPECT_EQ(failureOf<ApiError>(api.request(QStringLiteral("GET"), QStringLiteral("/x"))).status(), 401);
  EXPECT_EQ(calls, 1);
  // The first send and one resend. Without that bound, a server that refuses even a renewed token
  // would keep the client in a loop.
  EXPECT_EQ(server.count(), 2);
}

// --- transport retry -----------------------------------------------------------

struct RetryCase {
  const char* method;
  bool retried;
};

class TransportRetryTest : public HttpApiTest, public ::testing::WithParamInterface<RetryCase> {};

// GET and HEAD change nothing on the server, so they can be repeated. For the others a lost
// connection does not tell whether the server already acted, and a second send might do the work
// twice.
TEST_P(TransportRetryTest, OnlyGetAndHeadAreResentOnceAfter200ms) {
  const RetryCase& c = GetParam();
  server.onRequest([this](const LoopbackRequest&, std::shared_ptr<LoopbackExchange> ex) {
    // The current request is already counted when the handler runs, so 1 means the first attempt.
    // That one is reset, and a retry would succeed.
    if (server.count() == 1) {
      ex->reset();
    } else {
      ex->respond(200, "{}");
    }
  });
  auto p = test::start(api.request(QString::fromLatin1(c.method), QStringLiteral("/channels/1")));
  if (c.retried) {
    // The reset is seen, and only the 200 ms pause is left.
    ASSERT_TRUE(waitUntil([&] { return server.count() == 1 && clock.nextDue() == clock.nowMs() + 200; }));
    // Stopping at 199 ms and then moving a single millisecond pins the pause to exactly 200 ms.
    clock.advance(199);
    EXPECT_EQ(server.count(), 1);
    clock.advance(1);
    ASSERT_TRUE(waitUntil([&] { return p.done(); }));
    EXPECT_FALSE(p.failed());
    EXPECT_EQ(server.count(), 2);
  } else {
    // No fake time passes here, so the failure must come straight from the reset and not after a
    // pause.
    ASSERT_TRUE(waitUntil([&] { return p.done(); }));
    const TransportError e = failureOf<TransportError>(p);
    EXPECT_TRUE(e.connectionFailure());
    // Goes well past the 200 ms pause, so that a retry planned by mistake would have come due.
    clock.advance(1000);
    EXPECT_EQ(server.count(), 1);
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, TransportRetryTest,
                         ::testing::Values(RetryCase{"GET", true}, RetryCase{"HEAD", true}, RetryCase{"POST", false},
                                           RetryCase{"PUT", false}, RetryCase{"PATCH", false},
                                           RetryCase{"DELETE", false}),
                         [](const auto& info) { return std::string(info.param.method); });

TEST_F(HttpApiTest, ASecondConnectionFailureIsNotRetried) {
  server.onRequest([](const LoopbackRequest&, std::shared_ptr<LoopbackExchange> ex) { ex->reset(); });
  auto p = test::start(api.request(QStringLiteral("GET"), QStringLiteral("/x")));
  // Only the 200 ms pause is left once the reset has been read.
  ASSERT_TRUE(waitUntil([&] { return server.count() == 1 && clock.nextDue() == clock.nowMs() + 200; }));
  // Lets the one retry go out. It is reset as well, and the request must now fail in place of
  // pausing again.
  clock.advance(200);
  ASSERT_TRUE(waitUntil([&] { return p.done(); }));
  failureOf<TransportError>(p);
  clock.advance(1000);
  EXPECT_EQ(server.count(), 2);
}

TEST_F(HttpApiTest, TheRetryIsSpentForTheWholeRequestIncludingTheResendAfterRefresh) {
  // reset -> retry -> 401 -> refresh -> resend -> reset: no further retry.
  server.onRequest([this](const LoopbackRequest&, std::shared_ptr<LoopbackExchange> ex) {
    // Only the second send gets a 401. The first and third are reset, which puts one lost
    // connection on each side of the refresh.
    if (server.count() == 2) {
      ex->respond(401, "{}");
    } else {
      ex->reset();
    }
  });
  api.setOnRefresh([]() -> QCoro::Task<bool> { co_return true; });
  auto p = test::start(api.request(QStringLiteral("GET"), QStringLiteral("/x")));
  // Only the 200 ms pause is left once the reset has been read.
  ASSERT_TRUE(waitUntil([&] { return server.count() == 1 && clock.nextDue() == clock.nowMs() + 200; }));
  clock.advance(200);
  ASSERT_TRUE(waitUntil([&] { return p.done(); }));
  failureOf<TransportError>(p);
  clock.advance(1000);
  // First send, retry, and resend after the refresh. A fourth would mean that the refresh had
  // given the request a new retry.
  EXPECT_EQ(server.count(), 3);
}

TEST_F(HttpApiTest, ATimedOutGetIsNotRetried) {
  // The request is taken and left without an answer, so only the client's own limit can end it.
  server.onRequest([](const LoopbackRequest&, std::shared_ptr<LoopbackExchange>) {});
  auto p = test::start(api.request(QStringLiteral("GET"), QStringLiteral("/x")));
  ASSERT_TRUE(waitUntil([&] { return server.count() == 1; }));
  clock.advance(20000);
  ASSERT_TRUE(waitUntil([&] { return p.done(); }));
  EXPECT_EQ(failureOf<TimeoutError>(p).limitMs, 20000);
  // Enough time for a retry pause to run out. No timer may be left either, neither a pause nor a
  // limit that outlived its request.
  clock.advance(5000);
  EXPECT_EQ(clock.pendingTimers(), 0);
  EXPECT_EQ(server.count(), 1);
}

TEST_F(HttpApiTest, ARefusedConnectionIsATransportError) {
  quint16 closedPort = 0;
  {
    // This server lives just long enough to be given a free port. Once it is destroyed nothing
    // listens there, so connecting is refused.
    LoopbackServer gone;
    closedPort = gone.port();
  }
  HttpApi offline(QStringLiteral("http://127.0.0.1:%1/api/v1").arg(closedPort), clock);
  // A POST, because a GET would first wait out the 200 ms retry pause, and nothing moves the clock
  // here.
  auto p = test::start(offline.request(QStringLiteral("POST"), QStringLiteral("/channels/1/messages")));
  ASSERT_TRUE(waitUntil([&] { return p.done(); }));
  const TransportError e = failureOf<TransportError>(p);
  EXPECT_EQ(e.code, QNetworkReply::ConnectionRefusedError);
}

// --- time limits ---------------------------------------------------------------

struct LimitCase {
  const char* name;
  const char* method;
  const char* path;
  qint64 headAtMs;   // when the head (and half the body) is sent; -1: never
  qint64 failsAtMs;  // when the limit passes
  qint64 limitMs;    // the limit the TimeoutError names
};

class TimeLimitTest : public HttpApiTest, public ::testing::WithParamInterface<LimitCase> {};

// Two kinds of limit are covered. Under the split one, head and body have 20 s each: a head at
// 10000 ms lets the body run until 30000. Under the whole one, a single limit runs from the start
// and the head does not renew it: a head at 50000 still fails at 60000. The named limit is the one
// that ran out, not the total time spent.
TEST_P(TimeLimitTest, FailsExactlyWhenItsLimitPasses) {
  const LimitCase& c = GetParam();
  const qint64 t0 = clock.nowMs();
  std::shared_ptr<LoopbackExchange> held;
  // Keeping the exchange lets the test choose the moment at which the head is sent.
  server.onRequest([&held](const LoopbackRequest&, std::shared_ptr<LoopbackExchange> ex) { held = ex; });
  auto p = test::start(api.request(QString::fromLatin1(c.method), QString::fromLatin1(c.path)));
  ASSERT_TRUE(waitUntil([&] { return held != nullptr; }));
  if (c.headAtMs >= 0) {
    clock.advance(c.headAtMs);
    ASSERT_FALSE(p.done());
    // The head declares 20 bytes but only the 5 of {"a": follow, so the body stays unfinished and
    // its limit has to end the request.
    held->send(LoopbackExchange::head(200, {{"Content-Type", "application/json"}}, 20) + "{\"a\":");
    // Under the split limits the body's own 20 s start when the head is read.
    if (c.limitMs == 20000) {
      // The clock must not move before the client has read the head. Until then the head's limit
      // is still running, and the body's would start too late for the expected moment.
      ASSERT_TRUE(waitUntil([&] { return clock.nextDue() == clock.nowMs() + 20000; }));
    }
  }
  // Moves to one millisecond before the limit, counted from the start. For "stalled_body" the
  // clock stands at 10000, so this advances 19999 to 29999, and the next step reaches 30000.
  clock.advance(t0 + c.failsAtMs - 1 - clock.nowMs());
  EXPECT_FALSE(p.done()) << "failed before its limit";
  clock.advance(1);
  ASSERT_TRUE(waitUntil([&] { return p.done(); }));
  EXPECT_EQ(failureOf<TimeoutError>(p).limitMs, c.limitMs);
}

// The long limits depend on the method as well as the path: POST to the link-list refresh has 120
// s in all, while GET on the same path falls back to the split 20 s.
INSTANTIATE_TEST_SUITE_P(
    Cases, TimeLimitTest,
    ::testing::Values(LimitCase{"head", "GET", "/x", -1, 20000, 20000},
                      LimitCase{"stalled_body", "GET", "/x", 10000, 30000, 20000},
                      LimitCase{"stalled_body_post", "POST", "/x", 19000, 39000, 20000},
                      LimitCase{"relatos_whole", "POST", "/help/bolto/relatos", 50000, 60000, 60000},
                      LimitCase{"relatos_no_head", "POST", "/help/bolto/relatos", -1, 60000, 60000},
                      LimitCase{"intake_whole", "POST", "/help/bolto/intake", 90000, 120000, 120000},
                      LimitCase{"link_list_refresh", "POST", "/admin/link-lists/abc/refresh", 100000, 120000, 120000},
                      LimitCase{"link_list_get_is_split", "GET", "/admin/link-lists/abc/refresh", -1, 20000, 20000}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(HttpApiTest, ABodyThatKeepsComingWithinItsLimitSucceeds) {
  std::shared_ptr<LoopbackExchange> held;
  server.onRequest([&held](const LoopbackRequest&, std::shared_ptr<LoopbackExchange> ex) {
    held = ex;
    // Declares 8 bytes and sends 5, so the body is complete only with the 3 that follow later.
    ex->send(LoopbackExchange::head(200, {}, 8) + "{\"a\":");
  });
  auto p = test::start(api.request(QStringLiteral("GET"), QStringLiteral("/x")));
  ASSERT_TRUE(waitUntil([&] { return held != nullptr; }));
  // One millisecond short of 20 s. Whether the client has read the head by now or not, neither of
  // its two limits has passed.
  clock.advance(19999);
  held->send("12}");
  ASSERT_TRUE(waitUntil([&] { return p.done(); }));
  EXPECT_EQ(p.get(), Json::parse(R"({"a":12})"));
}

// --- sign-in mapping -------------------------------------------------------------

TEST_F(HttpApiTest, ARegistrationThatTimesOutIsOffline) {
  server.onRequest([](const LoopbackRequest&, std::shared_ptr<LoopbackExchange>) {});
  auto p = test::start(api.request(QStringLiteral("POST"), QStringLiteral("/auth/register"), Json::object()));
  ASSERT_TRUE(waitUntil([&] { return server.count() == 1; }));
  clock.advance(20000);
  ASSERT_TRUE(waitUntil([&] { return p.done(); }));
  // The timeout reaches the caller as an ApiError, so a sign-in form has one kind of error to
  // handle. Status 0 means that no HTTP answer came.
  const ApiError e = failureOf<ApiError>(p);
  EXPECT_EQ(e.code(), QStringLiteral("offline"));
  EXPECT_EQ(e.message(), QStringLiteral("Request timed out"));
  EXPECT_EQ(e.status(), 0);
}

// The "offline" mapping does not cover everything under "/auth": this PUT must still fail with the
// plain TimeoutError.
TEST_F(HttpApiTest, APutUnderAuthThatTimesOutKeepsTheTimeout) {
  server.onRequest([](const LoopbackRequest&, std::shared_ptr<LoopbackExchange>) {});
  auto p = test::start(api.request(QStringLiteral("PUT"), QStringLiteral("/auth/password"), Json::object()));
  ASSERT_TRUE(waitUntil([&] { return server.count() == 1; }));
  clock.advance(20000);
  ASSERT_TRUE(waitUntil([&] { return p.done(); }));
  failureOf<TimeoutError>(p);
}

TEST_F(HttpApiTest, ASignInThatLosesItsConnectionIsOffline) {
  server.onRequest([](const LoopbackRequest&, std::shared_ptr<LoopbackExchange> ex) { ex->reset(); });
  const ApiError e =
      failureOf<ApiError>(api.request(QStringLiteral("POST"), QStringLiteral("/auth/login"), Json::object()));
  EXPECT_EQ(e.code(), QStringLiteral("offline"));
  EXPECT_EQ(e.message(), QStringLiteral("Connection unavailable"));
  EXPECT_EQ(e.status(), 0);
  // The connection failure is mapped without a second attempt, as a POST is not retried.
  EXPECT_EQ(server.count(), 1);
}

// --- session predicate -------------------------------------------------------------

TEST_F(HttpApiTest, ASessionThatEndedSendsNothing) {
  // The predicate is false from the start, so it must be asked before the first send; the empty
  // server below proves that.
  const ApiError e = failureOf<ApiError>(
      api.requestForSession(QStringLiteral("GET"), QStringLiteral("/x"), std::nullopt, [] { return false; }));
  EXPECT_EQ(e.code(), QStringLiteral("session_changed"));
  EXPECT_EQ(e.message(), QStringLiteral("The active account changed."));
  EXPECT_EQ(e.status(), 0);
  EXPECT_EQ(server.count(), 0);
}

TEST_F(HttpApiTest, ASessionThatEndsDuringTheRequestDropsTheAnswer) {
  bool alive = true;
  // The session ends on the server's side of the exchange: the predicate was true when the request
  // left and is false when the 200 arrives. A good answer must then be dropped, or it would be
  // handed to another account.
  server.onRequest([&alive](const LoopbackRequest&, std::shared_ptr<LoopbackExchange> ex) {
    alive = false;
    ex->respond(200, "{}");
  });
  const ApiError e = failureOf<ApiError>(api.requestForSession(QStringLiteral("GET"), QStringLiteral("/typing/styles"),
                                                               std::nullopt, [&alive] { return alive; }));
  EXPECT_EQ(e.code(), QStringLiteral("session_changed"));
  ASSERT_EQ(server.count(), 1);
  // The caller passed no query, so the client itself adds this parameter for the path.
  EXPECT_EQ(server.requests()[0].query(), "produto=kivora");
}

TEST_F(HttpApiTest, ASessionThatEndsDuringTheRefreshIsNotResent) {
  bool alive = true;
  answer401UnlessRenewed(server);
  api.setOnRefresh([this, &alive] { return renewEndingSession(&api, &alive); });
  EXPECT_EQ(failureOf<ApiError>(api.requestForSession(QStringLiteral("GET"), QStringLiteral("/x"), std::nullopt,
                                                      [&alive] { return alive; }))
                .code(),
            QStringLiteral("session_changed"));
  // Only the first send, the one that met the 401. Although the refresh gave a valid token, a
  // resend would act for a session that is over.
  EXPECT_EQ(server.count(), 1);
}

// --- bad input ---------------------------------------------------------------------

TEST_F(HttpApiTest, ATruncatedBodyIsAConnectionFailure) {
  server.onRequest([](const LoopbackRequest&, std::shared_ptr<LoopbackExchange> ex) {
    // Declares 100 bytes, sends 7 and closes. The early end must count as a lost connection, not
    // as bad JSON. The request is a POST so that no retry pause gets in the way.
    ex->send(LoopbackExchange::head(200, {}, 100) + R"({"a":1,)");
    ex->close();
  });
  const TransportError e =
      failureOf<TransportError>(api.request(QStringLiteral("POST"), QStringLiteral("/x"), Json::object()));
  EXPECT_TRUE(e.connectionFailure());
}

TEST_F(HttpApiTest, AHugeDeclaredLengthIsRefusedAtOnce) {
  server.onRequest([](const LoopbackRequest&, std::shared_ptr<LoopbackExchange> ex) {
    // The cast comes first so that the product is computed in 64 bits: 2147483648 is one more than
    // a 32-bit int can hold. Only one byte of body follows, so the refusal has to rest on the
    // declared length.
    ex->send(LoopbackExchange::head(200, {}, qint64(2) * 1024 * 1024 * 1024) + "{");
  });
  const ApiError e = failureOf<ApiError>(api.request(QStringLiteral("GET"), QStringLiteral("/x")));
  EXPECT_EQ(e.code(), QStringLiteral("response_too_large"));
  // The status is that of the real answer; the error is about its size and not about what the
  // server said.
  EXPECT_EQ(e.status(), 200);
}

TEST_F(HttpApiTest, DisposeFailsWhatIsInFlightAndRefusesMore) {
  server.onRequest([](const LoopbackRequest&, std::shared_ptr<LoopbackExchange>) {});
  auto p = test::start(api.request(QStringLiteral("GET"), QStringLiteral("/x")));
  ASSERT_TRUE(waitUntil([&] { return server.count() == 1; }));
  // The server never answers and the clock stands still, so only this call can end the pending
  // request.
  api.dispose();
  ASSERT_TRUE(waitUntil([&] { return p.done(); }));
  EXPECT_TRUE(p.failed());
  auto later = test::start(api.request(QStringLiteral("GET"), QStringLiteral("/y")));
  ASSERT_TRUE(waitUntil([&] { return later.done(); }));
  EXPECT_TRUE(later.failed());
  // Still the first request alone: the one made after dispose must fail without reaching the
  // server.
  EXPECT_EQ(server.count(), 1);
}

TEST(HttpApiBase, RefusesPlainHttpOutsideLoopback) {
  EXPECT_THROW(HttpApi(QStringLiteral("http://example.org/api/v1")), std::invalid_argument);
  EXPECT_NO_THROW(HttpApi(QStringLiteral("http://127.0.0.1:9/api/v1")));
  EXPECT_NO_THROW(HttpApi(QStringLiteral("https://api.example.org/api/v1")));
}

}  // namespace
}  // namespace kivora
