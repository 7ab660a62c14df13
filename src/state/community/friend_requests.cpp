// The friend requests a person makes from a friend code, the lists and
// records they read around them, and the conversation opened with a person.
#include "data/http_api.h"
#include "model/api_path.h"
#include "model/async/detach.h"
#include "state/community/community_area.h"
#include "state/kivora_state.h"
#include "state/messages/messages_area.h"
#include "state/navigation/navigation_area.h"
#include "state/session/session_area.h"

namespace kivora {

// Sends relationship and profile requests to the service and opens direct messages, creating the
// conversation when none is held. The methods that change a relationship leave relationships_
// alone; refreshRelationships reads the list again and hands it to setRelationships. Nothing here
// catches a failed request, so the exception reaches the awaiting caller and the state update
// after it is skipped. Methods that touch state after an await first check that the area still
// exists and that the same account is signed in. openDm and keepDm both add a conversation by
// passing the whole list through setDms.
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

QCoro::Task<void> CommunityArea::sendFriendRequestTo(QString identifier) {
  Json body = Json::object();
  body["identifier"] = identifier.toStdString();
  QCoro::Task<Json> request = root().api().request(QStringLiteral("POST"), QStringLiteral("/relationships"), body);
  co_await std::move(request);
}

// Both branches send the same body and return the reply as an object. With cancelEmail set, the
// call ends after the cancellation and makes no new friend request.
QCoro::Task<Json> CommunityArea::requestFriendship(QString identifier, bool cancelEmail) {
  // The service decides what an identifier is; an empty one is sent too.
  Json body = Json::object();
  body["identifier"] = identifier.toStdString();
  if (cancelEmail) {
    QCoro::Task<Json> cancelling = root().api().request(
        QStringLiteral("POST"), apiPath({QStringLiteral("relationships"), QStringLiteral("cancel-by-email")}), body);
    Json cancelled = co_await std::move(cancelling);
    co_return object(cancelled);
  }
  QCoro::Task<Json> request =
      root().api().request(QStringLiteral("POST"), apiPath({QStringLiteral("relationships")}), body);
  Json reply = co_await std::move(request);
  co_return object(reply);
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

QCoro::Task<void> CommunityArea::refreshRelationships() {
  QPointer<CommunityArea> self(this);
  const std::optional<User>& asking = root().session().user();
  // The id is copied because the session's user can change during the await; comparing through the
  // reference would compare the new user with itself.
  const QString askingId = asking ? asking->id() : QString();
  if (askingId.isEmpty()) co_return;
  // The list is the asking sign-in's: another account, or the same one
  // signed in again, keeps what it holds.
  const std::optional<QString> family = root().session().sessionFamily();
  QCoro::Task<std::vector<Json>> reading = fetchRelationships();
  std::vector<Json> list = co_await std::move(reading);
  // self is tested first because root() belongs to this object. The family check catches what the
  // id cannot: the same account signed out and in again while the list was on its way.
  if (!self || !root().session().user() || root().session().user()->id() != askingId ||
      root().session().sessionFamily() != family)
    co_return;
  setRelationships(std::move(list));
  root().changed();
}

QCoro::Task<void> CommunityArea::blockUser(QString userId) {
  QCoro::Task<Json> request = root().api().request(
      QStringLiteral("PUT"), apiPath({QStringLiteral("relationships"), userId, QStringLiteral("block")}));
  co_await std::move(request);
}

QCoro::Task<void> CommunityArea::dropRelationship(QString userId) {
  QCoro::Task<void> request = root().api().deleteIfExists(apiPath({QStringLiteral("relationships"), userId}));
  co_await std::move(request);
}

QCoro::Task<void> CommunityArea::openDm(QString userId) {
  QPointer<CommunityArea> self(this);
  // Matches on the other party's id and on type dm, so a conversation of another type with the
  // same person is not reused. It reads dms_ afresh at each call and returns a copy that outlives
  // changes to the list.
  auto held = [&]() -> std::optional<Channel> {
    for (const Channel& dm : dms_) {
      if (dm.type() != QLatin1String("dm")) continue;
      const std::optional<SharedJson> other = dm.recipient();
      if (other && stringAt(other->get(), "id") == userId) return dm;
    }
    return std::nullopt;
  };
  std::optional<Channel> found = held();
  if (!found) {
    const std::optional<User>& asking = root().session().user();
    const QString askingId = asking ? asking->id() : QString();
    Json body = Json::object();
    body["recipient_id"] = userId.toStdString();
    QCoro::Task<Json> request = root().api().request(QStringLiteral("POST"), QStringLiteral("/dms"), body);
    Json channel = co_await std::move(request);
    // The conversation is the asking account's; another one signed in
    // meanwhile opens nothing.
    if (!self || !root().session().user() || root().session().user()->id() != askingId) co_return;
    // The conversation may have entered dms_ during the request, for example through a gateway
    // event; a second look avoids listing it twice.
    found = held();
    if (!found && channel.is_object()) {
      std::vector<Json> all;
      for (const Channel& dm : dms_) all.push_back(dm.json());
      all.push_back(channel);
      // setDms replaces the whole list, so the held records go in with the new one, which lands
      // last.
      setDms(std::move(all));
      // setDms may have left the new record out, and a record that does not name userId as the
      // other party does not match either; in both cases nothing is opened.
      found = held();
    }
  }
  if (!self || !found) co_return;
  QCoro::Task<void> selecting = root().navigation().selectChannel(*found);
  co_await std::move(selecting);
}

}  // namespace kivora

namespace kivora {

// Returns the listed conversation with this id, ignoring the record passed in, or lists the new
// one and returns it as setDms built it.
Channel CommunityArea::keepDm(Json channel) {
  const QString id = stringAt(channel, "id");
  for (const Channel& dm : dms_)
    if (dm.id() == id) return dm;
  std::vector<Json> all;
  for (const Channel& dm : dms_) all.push_back(dm.json());
  all.push_back(channel);
  setDms(std::move(all));
  for (const Channel& dm : dms_)
    if (dm.id() == id) return dm;
  // Reached when setDms filtered the record out. The caller still gets a channel, made without a
  // viewer id and absent from dms_; channel is intact because it was copied into the list above.
  return Channel(std::move(channel));
}

}  // namespace kivora
