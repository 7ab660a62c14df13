// The fault knobs tests set through the admin endpoint, and the request log.
#include "support/dev_service_process.h"
#include "support/dev_service_suite.h"

#include <QElapsedTimer>
#include <QTcpSocket>
#include <gtest/gtest.h>

namespace kivora::test {
namespace {

using Json = DevServiceProcess::Json;

// Adds nothing to DevServiceSuite. It gives these tests a suite name of their own and serves as
// the base of the parameterised class below.
class DevServiceFaults : public DevServiceSuite {
 protected:
};

// One fault rule with the answers it should lead to. The length of statuses also decides how many
// requests the test sends.
struct Replacement {
  const char* name;
  Json rule;
  std::vector<int> statuses;                     // the answers to consecutive GET /client/version
  const char* code;                              // the error code of the first answer; nullptr: not checked
  const char* contentType = "application/json";  // of the first answer
};
// gtest finds this by argument-dependent lookup and prints the case name; without it a failure
// would show the raw bytes of the struct.
void PrintTo(const Replacement& r, std::ostream* os) { *os << r.name; }

class DevServiceReplacement : public DevServiceFaults, public testing::WithParamInterface<Replacement> {};

TEST_P(DevServiceReplacement, ReplacesTheAnswerAsOftenAsAsked) {
  const auto& c = GetParam();
  // The rule is wrapped in an array here, while other tests pass a bare object under "http". The
  // service takes both forms.
  service->setFaults({{"http", Json::array({c.rule})}});
  for (size_t i = 0; i < c.statuses.size(); ++i) {
    const auto r = service->api("GET", "/client/version");
    EXPECT_EQ(r.status, c.statuses[i]) << "request " << i;
    // Only the first answer is sure to be the one under test; later ones may be real answers, once
    // the rule is used up.
    if (i != 0) continue;
    if (c.code) {
      EXPECT_EQ(r.json["error"]["code"], c.code) << r.body.toStdString();
    }
    // A prefix check, so a charset parameter after the media type does not matter.
    EXPECT_TRUE(r.header("content-type").startsWith(c.contentType)) << r.header("content-type").toStdString();
  }
}

// A rule without "times" is used once, giving 503, 200, 200. With 2 it gives 500, 500, 200, and
// with -1 it is never used up, so all four answers are 429. A rule with no body of its own answers
// with the code "injected". A rule whose method or path does not match leaves the real 200 alone.
INSTANTIATE_TEST_SUITE_P(
    Cases, DevServiceReplacement,
    testing::Values(
        Replacement{"OnceByDefault", {{"path_prefix", "/api/v1/client"}, {"status", 503}}, {503, 200, 200}, "injected"},
        Replacement{
            "Twice", {{"path_prefix", "/api/v1/client"}, {"status", 500}, {"times", 2}}, {500, 500, 200}, "injected"},
        Replacement{"Always",
                    {{"path_prefix", "/api/v1/client"}, {"status", 429}, {"times", -1}},
                    {429, 429, 429, 429},
                    "injected"},
        Replacement{"GivenBody",
                    {{"path_prefix", "/api/v1/client/version"},
                     {"status", 426},
                     {"body", {{"error", {{"code", "client_outdated"}, {"message", "Update"}, {"minimum", "0.4.0"}}}}}},
                    {426, 200},
                    "client_outdated"},
        Replacement{"HtmlBody",
                    {{"path_prefix", "/api/v1/"},
                     {"status", 502},
                     {"body_text", "<html>bad gateway</html>"},
                     {"content_type", "text/html"}},
                    {502, 200},
                    nullptr,
                    "text/html"},
        Replacement{"OtherMethodDoesNotMatch",
                    {{"path_prefix", "/api/v1/client"}, {"method", "POST"}, {"status", 500}},
                    {200, 200},
                    nullptr},
        Replacement{"OtherPathDoesNotMatch", {{"path_prefix", "/api/v1/guilds"}, {"status", 500}}, {200}, nullptr}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(DevServiceFaults, AReplacedAnswerHasNoSideEffect) {
  const Json session = service->login(demo::kEmail, demo::kPassword);
  service->setFaults({{"http", {{"path_prefix", "/api/v1/auth/refresh"}, {"status", 401}}}});
  // The same refresh token is sent twice. The rule has one use, so the first call takes the
  // injected 401 and the second reaches the real handler, which still accepts the token.
  const Json body = {{"refresh", session["refresh"]}};
  EXPECT_EQ(service->api("POST", "/auth/refresh", &body).status, 401);
  // The token was not rotated by the refused attempt.
  EXPECT_EQ(service->api("POST", "/auth/refresh", &body).status, 200);
}

TEST_F(DevServiceFaults, BadRulesAreRefusedAndNothingIsApplied) {
  // Four kinds of bad input: a number that is no HTTP status, a rule that would apply zero times,
  // a rule that is not an object, and a body that is an array where an object of knobs is
  // expected.
  for (const Json& knobs : {Json{{"http", {{"status", 42}}}}, Json{{"http", {{"times", 0}}}},
                            Json{{"http", Json::array({1})}}, Json::array()}) {
    // Posted by hand, not through setFaults, because the status of the refusal is what is being
    // checked.
    const auto r =
        service->request("POST", "/_dev/faults", &knobs, {{"X-Dev-Admin-Token", service->adminToken().toUtf8()}});
    EXPECT_EQ(r.status, 400) << knobs.dump();
  }
  EXPECT_EQ(service->api("GET", "/client/version").status, 200);
}

TEST_F(DevServiceFaults, AdminPathsNeedTheAdminToken) {
  // The cases are no token, a wrong one, and the right one with a letter added. The last would
  // pass if only the beginning were compared.
  for (const QByteArray& token : {QByteArray(), QByteArray("wrong"), service->adminToken().toUtf8() + "x"}) {
    DevServiceProcess::Headers headers;
    // The empty token stands for a request without the header, not for a header with an empty
    // value.
    if (!token.isEmpty()) headers.append({"X-Dev-Admin-Token", token});
    EXPECT_EQ(service->request("GET", "/_dev/requests", nullptr, headers).status, 403);
    EXPECT_EQ(service->request("POST", "/_dev/reset", nullptr, headers).status, 403);
  }
}

// Reads from a raw connection until `enough` holds or the service stops sending.
QByteArray readUntil(QTcpSocket& socket, const std::function<bool(const QByteArray&)>& enough, int quietMs) {
  // quietMs limits the wait for each new piece, not the total time. Running out of time is not
  // reported: the caller gets whatever has come so far and has to check it.
  QByteArray got;
  while (!enough(got) && socket.waitForReadyRead(quietMs)) got += socket.readAll();
  return got;
}

TEST_F(DevServiceFaults, StallHoldsTheBodyAfterTheGivenBytes) {
  service->setFaults({{"http", {{"path_prefix", "/api/v1/client/version"}, {"stall_after_bytes", 7}}}});
  QTcpSocket socket;
  socket.connectToHost(QStringLiteral("127.0.0.1"), service->port());
  ASSERT_TRUE(socket.waitForConnected(5000));
  // Written to a raw socket so that the test can look at an answer that never completes.
  socket.write("GET /api/v1/client/version HTTP/1.1\r\nHost: x\r\n\r\n");
  // The body starts 4 bytes after the position of the blank line. With that line at 100 and 111
  // bytes received, 111 - 100 - 4 = 7 body bytes have come.
  const QByteArray got = readUntil(
      socket, [](const QByteArray& b) { return b.contains("\r\n\r\n") && b.size() - b.indexOf("\r\n\r\n") - 4 >= 7; },
      5000);
  ASSERT_TRUE(got.startsWith("HTTP/1.1 200")) << got.toStdString();
  // Another connection is answered in full meanwhile; this one stays at 7 body bytes.
  EXPECT_EQ(service->api("GET", "/client/version").status, 200);
  // The result is ignored because running out of time is the expected case; the wait only gives
  // surplus bytes a chance to arrive before they are counted.
  socket.waitForReadyRead(200);
  const QByteArray all = got + socket.readAll();
  EXPECT_EQ(all.size() - all.indexOf("\r\n\r\n") - 4, 7) << all.toStdString();
  // A stall keeps the connection open, which is what sets it apart from the reset in the next
  // test.
  EXPECT_EQ(socket.state(), QAbstractSocket::ConnectedState);
}

TEST_F(DevServiceFaults, ResetCutsTheConnectionAfterTheGivenBytes) {
  service->setFaults(
      {{"http", {{"path_prefix", "/api/v1/client/version"}, {"stall_after_bytes", 5}, {"reset", true}}}});
  QTcpSocket socket;
  socket.connectToHost(QStringLiteral("127.0.0.1"), service->port());
  ASSERT_TRUE(socket.waitForConnected(5000));
  socket.write("GET /api/v1/client/version HTTP/1.1\r\nHost: x\r\n\r\n");
  // The condition is never met, so reading goes on until the connection ends or 3 seconds pass in
  // silence. The final readAll collects anything still buffered.
  const QByteArray got = readUntil(
                             socket, [](const QByteArray&) { return false; }, 3000) +
                         socket.readAll();
  EXPECT_NE(socket.state(), QAbstractSocket::ConnectedState);
  ASSERT_TRUE(got.startsWith("HTTP/1.1 200")) << got.toStdString();
  // The 5 body bytes must arrive before the cut, so the reset may not throw away what was already
  // sent.
  EXPECT_EQ(got.size() - got.indexOf("\r\n\r\n") - 4, 5);
}

TEST_F(DevServiceFaults, ResetWithoutBytesSendsNothing) {
  // With no stall_after_bytes the connection is cut before the status line, so the client sees an
  // empty answer and not a broken one.
  service->setFaults({{"http", {{"path_prefix", "/api/v1/client/version"}, {"reset", true}}}});
  QTcpSocket socket;
  socket.connectToHost(QStringLiteral("127.0.0.1"), service->port());
  ASSERT_TRUE(socket.waitForConnected(5000));
  socket.write("GET /api/v1/client/version HTTP/1.1\r\nHost: x\r\n\r\n");
  const QByteArray got = readUntil(
                             socket, [](const QByteArray&) { return false; }, 3000) +
                         socket.readAll();
  EXPECT_TRUE(got.isEmpty()) << got.toStdString();
  EXPECT_NE(socket.state(), QAbstractSocket::ConnectedState);
  // The rule was used up by the cut connection, so the same path now answers normally.
  EXPECT_EQ(service->api("GET", "/client/version").status, 200);
}

TEST_F(DevServiceFaults, DelayedHeadArrivesAfterAnUndelayedRequest) {
  // The delay applies to this path alone, which leaves "/guilds" free to be answered while the
  // slow request waits.
  service->setFaults({{"http", {{"path_prefix", "/api/v1/client/version"}, {"delay_head_ms", 1500}, {"times", -1}}}});
  QTcpSocket slow;
  slow.connectToHost(QStringLiteral("127.0.0.1"), service->port());
  ASSERT_TRUE(slow.waitForConnected(5000));
  slow.write("GET /api/v1/client/version HTTP/1.1\r\nHost: x\r\n\r\n");
  // Qt buffers the write, so this pushes the request out before the second one is made.
  slow.waitForBytesWritten(1000);
  // A request outside the rule is answered at once while the first is still
  // waiting for its head.
  EXPECT_EQ(service->api("GET", "/guilds").status, 401);
  // Nothing may have arrived yet. This relies on the other request finishing well within the 1500
  // ms delay.
  EXPECT_EQ(slow.bytesAvailable(), 0);
  // The 5000 ms allowance has to stay above the delay, or the reading would give up before the
  // head comes.
  const QByteArray got = readUntil(
      slow, [](const QByteArray& b) { return b.contains("\"latest\""); }, 5000);
  EXPECT_TRUE(got.startsWith("HTTP/1.1 200")) << got.toStdString();
}

TEST_F(DevServiceFaults, NamedKnobsAreKeptAndCleared) {
  // setFaults returns the knobs in force after the change. Names the service has no use for, such
  // as custom.flag, are kept as well.
  const Json inForce = service->setFaults({{"gateway.heartbeat_interval", 250}, {"custom.flag", true}});
  EXPECT_EQ(inForce["gateway.heartbeat_interval"], 250);
  EXPECT_EQ(inForce["custom.flag"], true);
  // A null value removes that one knob.
  const Json removed = service->setFaults({{"custom.flag", nullptr}});
  EXPECT_FALSE(removed.contains("custom.flag"));
  service->clearFaults();
  // An empty object changes nothing, so this call serves as a way to read the current knobs.
  const Json none = service->setFaults(Json::object());
  EXPECT_FALSE(none.contains("gateway.heartbeat_interval"));
  // The rule list is still present after clearing, only empty.
  EXPECT_TRUE(none["http"].empty());
}

TEST_F(DevServiceFaults, RequestLogKeepsMethodPathQueryAndHeadersButNoTokenOrBody) {
  const Json session = service->login(demo::kEmail, demo::kPassword);
  const std::string access = session["access"].get<std::string>();
  // Done after the login, so that the login is not the first entry and the two indexes below hold.
  service->clearRequestLog();
  service->request(
      "GET", "/api/v1/guilds?limit=5&x=a%20b", nullptr,
      {{"Authorization", QByteArray::fromStdString("Bearer " + access)}, {"X-Kivora-Platform", "windows"}});
  const Json body = {{"email", demo::kEmail}, {"password", demo::kPassword}};
  service->api("POST", "/auth/login", &body);

  const Json log = service->requestLog();
  // Exactly two entries: the calls to the admin endpoint that clear and fetch the log do not
  // appear in it.
  ASSERT_EQ(log.size(), 2u) << log.dump();
  EXPECT_EQ(log[0]["method"], "GET");
  EXPECT_EQ(log[0]["path"], "/api/v1/guilds");
  // Query values are kept decoded and as text: "a%20b" becomes "a b" and 5 stays the string "5".
  EXPECT_EQ(log[0]["query"], (Json{{"limit", "5"}, {"x", "a b"}}));
  // Header names are stored in lower case, whatever case the client sent.
  EXPECT_EQ(log[0]["headers"]["x-kivora-platform"], "windows");
  EXPECT_EQ(log[0]["headers"]["authorization"], "Bearer [redacted]");
  EXPECT_EQ(log[1]["path"], "/api/v1/auth/login");
  const std::string dumped = log.dump();
  // Searches the whole dump, so a token or password kept under some other field would be found
  // too.
  EXPECT_EQ(dumped.find(access), std::string::npos);
  EXPECT_EQ(dumped.find(demo::kPassword), std::string::npos);
  EXPECT_EQ(dumped.find("/_dev/"), std::string::npos);
}

TEST_F(DevServiceFaults, ResetReturnsToTheSeed) {
  const Json session = service->login(demo::kEmail, demo::kPassword);
  // Left in force, this rule would answer every API path with 500 without end, so the 200 after
  // the reset shows that fault rules go away with the rest of the state.
  service->setFaults({{"http", {{"path_prefix", "/api/v1/"}, {"status", 500}, {"times", -1}}}});
  service->reset();
  EXPECT_EQ(service->api("GET", "/client/version").status, 200);
  // Sessions belong to the state that was reset.
  const Json body = {{"refresh", session["refresh"]}};
  EXPECT_EQ(service->api("POST", "/auth/refresh", &body).status, 401);
  EXPECT_EQ(service->requestLog().size(), 2u);  // the two requests since the reset
}

}  // namespace
}  // namespace kivora::test
