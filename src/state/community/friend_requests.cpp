// The friend requests a person makes from a friend code, and the lists and
// records they read around them.
#include "data/http_api.h"
#include "model/api_path.h"
#include "state/community/community_area.h"
#include "state/kivora_state.h"

namespace kivora {

QCoro::Task<Json> CommunityArea::fetchUser(QString userId) {
  QCoro::Task<Json> request = root().api().request(QStringLiteral("GET"), apiPath({QStringLiteral("users"), userId}));
  Json reply = co_await std::move(request);
  co_return object(reply);
}

QCoro::Task<void> CommunityArea::acceptFriendRequest(QString userId) {
  QCoro::Task<Json> request =
      root().api().request(QStringLiteral("PUT"), apiPath({QStringLiteral("relationships"), userId}), Json::object());
  co_await std::move(request);
}

QCoro::Task<void> CommunityArea::sendFriendRequest(QString username) {
  Json body = Json::object();
  body["username"] = username.toStdString();
  QCoro::Task<Json> request = root().api().request(QStringLiteral("POST"), QStringLiteral("/relationships"), body);
  co_await std::move(request);
}

QCoro::Task<std::vector<Json>> CommunityArea::fetchRelationships() {
  QCoro::Task<Json> request = root().api().request(QStringLiteral("GET"), QStringLiteral("/relationships"));
  const Json reply = co_await std::move(request);
  std::vector<Json> out;
  if (reply.is_array())
    for (const Json& r : reply)
      if (r.is_object()) out.push_back(r);
  co_return out;
}

}  // namespace kivora
