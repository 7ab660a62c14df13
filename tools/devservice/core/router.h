#pragma once
// Method + path pattern -> handler. A pattern is a path whose segments are
// literals or ":name" captures ("/api/v1/channels/:channel_id/messages");
// a trailing "*name" segment captures the rest of the path.
#include "core/request_context.h"

#include <QString>
#include <QStringList>
#include <functional>
#include <vector>

namespace kivora::devservice {

using Handler = std::function<Reply(RequestContext&)>;

enum class Access {
  Public,  // anyone; a valid bearer token still fills in the user
  User,    // a valid bearer token of a live session, else 401 "unauthorized"
  Admin,   // the admin token in "X-Dev-Admin-Token", else 403
};
const char* accessName(Access access);  // "public", "user", "admin"

struct Route {
  QString method;
  QString pattern;
  QStringList segments;
  Access access = Access::User;
  Handler handler;
};

class Router {
 public:
  void add(const QString& method, const QString& pattern, Access access, Handler handler);

  struct Match {
    const Route* route = nullptr;
    QHash<QString, QString> params;
    bool pathKnown = false;  // some route has this path, perhaps with another method
  };
  // `encodedPath` is the path as it came (percent-encoded); segments are
  // decoded after splitting, so an encoded "/" inside an id stays in its segment.
  Match match(const QString& method, const QString& encodedPath) const;
  const std::vector<Route>& routes() const { return routes_; }

 private:
  std::vector<Route> routes_;
};

QStringList splitPath(const QString& encodedPath);

}  // namespace kivora::devservice
