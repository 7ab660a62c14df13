#pragma once
// Reads the client's sources for the REST calls they make, so a test can hold
// them against the routes the development service lists. A call is a
// `request`, `requestForSession`, `upload` or `download` on an HttpApi (a
// receiver whose name says "api", or any receiver of a request whose first
// argument is an HTTP method); its method and path are worked out from
// string literals, `apiPath({...})` segment lists, local variables and the
// arguments given to a local lambda. A segment chosen at run time (an id) is
// written "{}".
#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>
#include <vector>

namespace kivora::test {

struct ClientRestCall {
  QString method;      // "GET"
  QString path;        // relative to the API base, without the query: "/channels/{}/messages"
  QString where;       // "src/data/media_library.cpp:54"
  QString expression;  // the path argument as written, without white space
};

struct ClientRestScan {
  std::vector<ClientRestCall> calls;
  // "where: expression" of each call whose method or path could not be worked out.
  QStringList unresolved;
  // The keys of `expansions` some call site used.
  QSet<QString> usedExpansions;
  int callSites = 0;
};

// Path expressions (as written, without white space) whose value comes from
// farther than the reader follows, with the paths they stand for; entries
// written "METHOD /path" also give the method, for a pass-through whose
// method comes from its caller.
using PathExpansions = QHash<QString, QStringList>;

ClientRestScan scanClientRestCalls(const QString& where, const QString& source, const PathExpansions& expansions = {});
// Every .cpp and .h below `root` (named relative to `nameBase` in "where").
ClientRestScan scanClientRestTree(const QString& root, const QString& nameBase, const PathExpansions& expansions = {});

struct ServiceRoute {
  QString method;
  QString pattern;  // "/api/v1/channels/:channel_id/messages"; "*rest" takes the remaining segments
};

// Whether a route answers the call: same method, and each segment equal, or
// a capture; a run-time segment ("{}") needs a capture.
bool routeAnswers(const ServiceRoute& route, const ClientRestCall& call, const QString& apiPrefix);
std::vector<ClientRestCall> callsWithoutRoute(const std::vector<ClientRestCall>& calls,
                                              const std::vector<ServiceRoute>& routes, const QString& apiPrefix);

}  // namespace kivora::test
