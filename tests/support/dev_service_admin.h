#pragma once
// Admin requests to the development service that a test needs to succeed:
// each records a test failure when the service refuses.
#include <QByteArray>
#include <QString>
#include <gtest/gtest.h>

#include "model/json.h"
#include "support/dev_service_process.h"

namespace kivora::test {

// Sets members of a user's record in the service.
inline void patchUser(DevServiceProcess& service, const QString& userId, const Json& members) {
  auto r = service.request("POST", QStringLiteral("/_dev/users/") + userId, &members,
                           {{"X-Dev-Admin-Token", service.adminToken().toUtf8()}});
  ASSERT_EQ(r.status, 200) << r.body.toStdString();
}

// An admin request that must succeed; its decoded answer.
inline Json adminCall(DevServiceProcess& service, const QByteArray& method, const QString& path,
                      const Json& body = Json::object()) {
  auto r = service.request(method, path, method == "GET" ? nullptr : &body,
                           {{"X-Dev-Admin-Token", service.adminToken().toUtf8()}});
  EXPECT_EQ(r.status, 200) << method.toStdString() << " " << path.toStdString() << ": " << r.body.toStdString();
  return r.json;
}

// The sign-in areas' memory: tickets, codes and what each route received.
inline Json authState(DevServiceProcess& service) { return adminCall(service, "GET", QStringLiteral("/_dev/auth")); }

inline void revokeSessionsOf(DevServiceProcess& service, const QString& userId) {
  const Json body = {{"user_id", userId.toStdString()}};
  auto r = service.request("POST", QStringLiteral("/_dev/sessions/revoke"), &body,
                           {{"X-Dev-Admin-Token", service.adminToken().toUtf8()}});
  ASSERT_EQ(r.status, 200) << r.body.toStdString();
}

}  // namespace kivora::test
