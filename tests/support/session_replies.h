#pragma once
// Session replies as the service gives them at sign-in, for states that take
// a session without a service behind them.
#include <QString>
#include <optional>

#include "model/json.h"

namespace kivora::test {

// {"user", "access"} of user `id` (an adult unless `user` says otherwise;
// its members are laid over the defaults), with an optional session family
// and access scope. The access token is "access-" + id; there is no refresh
// token, so nothing tries to renew the session.
inline Json localSession(const QString& id, const Json& user = Json::object(),
                         std::optional<QString> family = std::nullopt, const char* scope = nullptr) {
  Json u = {{"id", id.toStdString()}, {"age_group", "adult"}};
  for (auto it = user.begin(); it != user.end(); ++it) u[it.key()] = it.value();
  Json s = {{"user", std::move(u)}, {"access", (QStringLiteral("access-") + id).toStdString()}};
  if (family) s["session_family"] = family->toStdString();
  if (scope) s["access_scope"] = scope;
  return s;
}

}  // namespace kivora::test
