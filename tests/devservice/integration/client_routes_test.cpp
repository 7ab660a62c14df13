// Every REST path the client's code calls has a route in the development
// service: the calls are read from the client's sources, the routes come from
// GET /_dev/routes. The reader and the matching are tested on their own first,
// on sources written the ways the client builds its paths.
#include "devservice/integration/client_rest_calls.h"
#include "support/dev_service_process.h"
#include "support/source_tree.h"

#include <gtest/gtest.h>

namespace kivora::test {
namespace {

using Json = DevServiceProcess::Json;

const QString kApiPrefix = QStringLiteral("/api/v1");

// Path expressions whose value comes from farther than the reader follows.
const PathExpansions& expansions() {
  static const PathExpansions table = {
      // The sign-in submitter posts to "/auth/" + its mode; these are the
      // modes AuthFlow::submit takes (src/data/auth_flow.h).
      {QStringLiteral(R"(QStringLiteral("/auth/")+mode)"),
       {QStringLiteral("/auth/login"), QStringLiteral("/auth/register"), QStringLiteral("/auth/verify-email"),
        QStringLiteral("/auth/mfa"), QStringLiteral("/auth/password/forgot"), QStringLiteral("/auth/password/reset")}},
      // Admissions of a media session go through one request of the voice
      // area: the voice join, the call start and the call accept.
      // The typing-style requests go through one session-bound request of
      // the community area: the controller's own and the two reports.
      {QStringLiteral("std::move(stylePath)"),
       {QStringLiteral("GET /digitando/me"), QStringLiteral("GET /digitando/estilos"),
        QStringLiteral("POST /digitando/denunciar"), QStringLiteral("POST /digitando/admin/reset")}},
      // The voice facade's requests of a peer-to-peer room that moves to
      // the media server.
      {QStringLiteral(R"(p2pPath(channel,"escalate"))"), {QStringLiteral("/voice/p2p/{}/escalate")}},
      // The linked accounts' paths are made outside the panel's coroutines.
      {QStringLiteral("startPath(key)"), {QStringLiteral("POST /connections/{}/start")}},
      {QStringLiteral("connectionPath(key)"), {QStringLiteral("PATCH /connections/{}")}},
      {QStringLiteral(R"(p2pPath(channel,"sfu-token"))"), {QStringLiteral("/voice/p2p/{}/sfu-token")}},
      // The call engine's requests go through one forwarder of the
      // program's composition: a direct call's and a peer-to-peer voice
      // room's signals, heartbeats, move to the media server and ICE servers.
      {QStringLiteral("std::move(path)"),
       {QStringLiteral("POST /calls/{}/signal"), QStringLiteral("POST /calls/{}/heartbeat"),
        QStringLiteral("POST /calls/{}/escalate"), QStringLiteral("POST /calls/{}/sfu-token"),
        QStringLiteral("GET /calls/ice"), QStringLiteral("POST /voice/p2p/{}/signal"),
        QStringLiteral("POST /voice/p2p/{}/heartbeat"), QStringLiteral("POST /voice/p2p/{}/escalate"),
        QStringLiteral("POST /voice/p2p/{}/sfu-token"), QStringLiteral("GET /voice/p2p/{}/ice")}},
      // The server settings' tabs load through one request: the members,
      // the invites, the emojis and the audit log of a guild.
      {QStringLiteral("tabPath"),
       {QStringLiteral("/guilds/{}/members"), QStringLiteral("/guilds/{}/invites"), QStringLiteral("/guilds/{}/emojis"),
        QStringLiteral("/guilds/{}/audit-log")}},
      {QStringLiteral("admissionPath"),
       {QStringLiteral("/voice/join"), QStringLiteral("/calls"), QStringLiteral("/calls/{}/accept")}},
  };
  return table;
}

QStringList described(const std::vector<ClientRestCall>& calls) {
  QStringList out;
  for (const ClientRestCall& c : calls) out << QStringLiteral("%1 %2").arg(c.method, c.path);
  return out;
}

std::string listed(const QStringList& lines) { return lines.join(QLatin1Char('\n')).toStdString(); }

std::vector<ServiceRoute> serviceRoutes(DevServiceProcess& service) {
  const auto r = service.request("GET", QStringLiteral("/_dev/routes"), nullptr,
                                 {{"X-Dev-Admin-Token", service.adminToken().toUtf8()}});
  EXPECT_EQ(r.status, 200) << r.body.toStdString();
  std::vector<ServiceRoute> routes;
  if (!r.json.is_array()) return routes;
  for (const Json& route : r.json)
    routes.push_back({QString::fromStdString(route.value("method", std::string())),
                      QString::fromStdString(route.value("path", std::string()))});
  return routes;
}

// ---- the reader ------------------------------------------------------------

struct ReaderCase {
  const char* name;
  const char* source;
  QStringList calls;  // "METHOD /path", in the order found
};

void PrintTo(const ReaderCase& c, std::ostream* os) { *os << c.name; }

class ClientRestCallReader : public testing::TestWithParam<ReaderCase> {};

TEST_P(ClientRestCallReader, WorksOutMethodAndPath) {
  const ClientRestScan scan = scanClientRestCalls(QStringLiteral("case.cpp"), QString::fromUtf8(GetParam().source));
  EXPECT_TRUE(scan.unresolved.isEmpty()) << listed(scan.unresolved);
  EXPECT_EQ(described(scan.calls), GetParam().calls);
}

INSTANTIATE_TEST_SUITE_P(
    Sources, ClientRestCallReader,
    testing::Values(
        ReaderCase{"literal",
                   R"(void f() { api->request(QStringLiteral("GET"), QStringLiteral("/guilds")); })",
                   {"GET /guilds"}},
        ReaderCase{"query_dropped",
                   R"(void f() { api_.request(QStringLiteral("GET"), QStringLiteral("/help/articles?x=1")); })",
                   {"GET /help/articles"}},
        ReaderCase{
            "inline_segments",
            R"(void f(QString id) { api().request(QStringLiteral("PUT"), apiPath({QStringLiteral("media-lib"), id, QStringLiteral("favorite")}), body); })",
            {"PUT /media-lib/{}/favorite"}},
        ReaderCase{"path_variable",
                   R"(void f(QString id) {
                        const QString path = kivora::apiPath({QStringLiteral("channels"), id, QStringLiteral("threads")});
                        co_await api->request(QStringLiteral("GET"), path);
                      })",
                   {"GET /channels/{}/threads"}},
        ReaderCase{"segment_list_variable",
                   R"(void f(QString uid) {
                        const QStringList controlsPath = {QStringLiteral("family"), uid, QStringLiteral("controls")};
                        co_await api->request(QStringLiteral("GET"), apiPath(controlsPath));
                      })",
                   {"GET /family/{}/controls"}},
        ReaderCase{"concatenation",
                   R"(void f(QString c, QString p) {
                        const QString base = apiPath({QStringLiteral("channels"), c, QStringLiteral("polls"), p}) + QLatin1Char('/');
                        co_await api().request(QStringLiteral("POST"), base + QStringLiteral("end"));
                      })",
                   {"POST /channels/{}/polls/{}/end"}},
        ReaderCase{"branches",
                   R"(void f(bool apple) {
                        QString path;
                        if (apple) { path = QStringLiteral("/auth/social/apple"); } else { path = QStringLiteral("/auth/social/finish"); }
                        reply = co_await api->request(QStringLiteral("POST"), path, body);
                      })",
                   {"POST /auth/social/apple", "POST /auth/social/finish"}},
        ReaderCase{"local_lambda",
                   R"(void f(QString callId) {
                        auto release = [](HttpApi* api, QString path, Json payload) -> QCoro::Task<void> {
                          co_await api->request(QStringLiteral("POST"), path, std::move(payload));
                        };
                        const QStringList path = {QStringLiteral("calls"), callId, QStringLiteral("leave")};
                        leave.emplace(release(api.get(), apiPath(path), body));
                        voice.emplace(release(api.get(), QStringLiteral("/voice/leave"), body));
                      })",
                   {"POST /calls/{}/leave", "POST /voice/leave"}},
        ReaderCase{"comments_and_other_receivers",
                   R"src(void f() {
                        // api->request(QStringLiteral("GET"), QStringLiteral("/in-a-comment"));
                        /* api->request(QStringLiteral("GET"), QStringLiteral("/in-a-block")); */
                        messenger->request(channel, message);
                        const char* s = "api->request(\"GET\", \"/in-a-string\")";
                        self->api().request(QStringLiteral("PATCH"), QStringLiteral("/users/@me/presence"), body);
                        http_->request(QStringLiteral("DELETE"), QStringLiteral("/relationships/1"));
                      })src",
                   {"PATCH /users/@me/presence", "DELETE /relationships/1"}},
        ReaderCase{"upload_posts_and_downloads_of_addresses_are_not_paths",
                   R"(void f(QString url) {
                        api->upload(QStringLiteral("/attachments"), name, bytes);
                        co_return co_await self->api().download(std::move(url), 2097152);
                      })",
                   {"POST /attachments"}}),
    [](const testing::TestParamInfo<ReaderCase>& info) { return std::string(info.param.name); });

TEST(ClientRestCallReaderLimits, AnUnfollowedPathIsReportedNotGuessed) {
  const char* source = R"(QCoro::Task<Json> post(QString mode) {
                            co_return co_await api->request(QStringLiteral("POST"), QStringLiteral("/auth/") + mode);
                          })";
  const ClientRestScan unknown = scanClientRestCalls(QStringLiteral("case.cpp"), QString::fromUtf8(source));
  EXPECT_TRUE(unknown.calls.empty());
  ASSERT_EQ(unknown.unresolved.size(), 1);
  EXPECT_TRUE(unknown.unresolved[0].startsWith(QStringLiteral("case.cpp:2: "))) << unknown.unresolved[0].toStdString();

  const ClientRestScan expanded =
      scanClientRestCalls(QStringLiteral("case.cpp"), QString::fromUtf8(source),
                          {{QStringLiteral(R"(QStringLiteral("/auth/")+mode)"), {QStringLiteral("/auth/login")}}});
  EXPECT_TRUE(expanded.unresolved.isEmpty());
  EXPECT_EQ(described(expanded.calls), QStringList{QStringLiteral("POST /auth/login")});
  EXPECT_TRUE(expanded.usedExpansions.contains(QStringLiteral(R"(QStringLiteral("/auth/")+mode)")));
}

// ---- the matching ----------------------------------------------------------

TEST(ClientRouteMatch, ACallWithoutItsRouteIsReported) {
  const std::vector<ServiceRoute> routes = {
      {QStringLiteral("GET"), QStringLiteral("/api/v1/guilds")},
      {QStringLiteral("GET"), QStringLiteral("/api/v1/channels/:channel_id/messages")},
      {QStringLiteral("GET"), QStringLiteral("/api/v1/users/@me")},
      {QStringLiteral("GET"), QStringLiteral("/i18n/v1/kivora/pacotes/*file")}};
  const std::vector<ClientRestCall> calls = {
      {QStringLiteral("GET"), QStringLiteral("/guilds"), {}, {}},
      {QStringLiteral("GET"), QStringLiteral("/channels/{}/messages"), {}, {}},
      {QStringLiteral("POST"), QStringLiteral("/guilds"), {}, {}},                  // another method
      {QStringLiteral("GET"), QStringLiteral("/channels/{}/threads"), {}, {}},      // no such route
      {QStringLiteral("GET"), QStringLiteral("/users/{}"), {}, {}},                 // an id where the route is literal
      {QStringLiteral("GET"), QStringLiteral("/users/%40me"), {}, {}},              // percent-encoded as apiPath does
      {QStringLiteral("GET"), QStringLiteral("/channels/{}/messages/{}"), {}, {}},  // one segment too many
  };
  const auto missing = callsWithoutRoute(calls, routes, kApiPrefix);
  EXPECT_EQ(described(missing),
            (QStringList{QStringLiteral("POST /guilds"), QStringLiteral("GET /channels/{}/threads"),
                         QStringLiteral("GET /users/{}"), QStringLiteral("GET /channels/{}/messages/{}")}));
  // A "*rest" capture takes what is left, a run-time segment included.
  EXPECT_TRUE(routeAnswers(routes[3], {QStringLiteral("GET"), QStringLiteral("/i18n/v1/kivora/pacotes/{}"), {}, {}},
                           QString()));
}

// ---- the client against the service ----------------------------------------

class ClientRoutes : public testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(service.started()) << service.error().toStdString(); }
  DevServiceProcess service;
};

TEST_F(ClientRoutes, TheRouteListNeedsTheAdminToken) {
  EXPECT_EQ(service.request("GET", QStringLiteral("/_dev/routes")).status, 403);
  const std::vector<ServiceRoute> routes = serviceRoutes(service);
  const auto has = [&](const char* method, const char* path) {
    return std::any_of(routes.begin(), routes.end(), [&](const ServiceRoute& r) {
      return r.method == QLatin1String(method) && r.pattern == QLatin1String(path);
    });
  };
  EXPECT_TRUE(has("GET", "/api/v1/channels/:channel_id/messages"));
  EXPECT_TRUE(has("POST", "/api/v1/auth/qr/start"));
  EXPECT_TRUE(has("GET", "/_dev/routes"));
  EXPECT_FALSE(has("GET", "/api/v1/nothing-here"));
}

TEST_F(ClientRoutes, EveryRestCallOfTheClientHasARoute) {
  const ClientRestScan scan =
      scanClientRestTree(kivora::test::sourcePath(QStringLiteral("src")), kivora::test::sourcePath(), expansions());
  EXPECT_TRUE(scan.unresolved.isEmpty())
      << "Write these paths with string literals and apiPath({...}), or name them in expansions():\n"
      << listed(scan.unresolved);
  for (auto it = expansions().cbegin(); it != expansions().cend(); ++it)
    EXPECT_TRUE(scan.usedExpansions.contains(it.key())) << "no call site builds " << it.key().toStdString();
  // Calls every session makes: if the reader stops seeing them, it stopped
  // seeing the others too.
  const QStringList found = described(scan.calls);
  for (const char* anchor :
       {"POST /auth/refresh", "POST /auth/logout", "GET /guilds", "GET /users/@me/settings", "GET /client/version"})
    EXPECT_TRUE(found.contains(QString::fromLatin1(anchor))) << anchor << " not found among\n" << listed(found);

  QStringList missing;
  for (const ClientRestCall& call : callsWithoutRoute(scan.calls, serviceRoutes(service), kApiPrefix))
    missing << QStringLiteral("%1 %2 (%3)").arg(call.method, call.path, call.where);
  EXPECT_TRUE(missing.isEmpty()) << "The client calls these paths, and the development service has no route:\n"
                                 << listed(missing);
}

}  // namespace
}  // namespace kivora::test
