// The signed-in user's own writes of the profile. A reply is laid over
// whoever is signed in when it lands, so each write notes the account and
// its sign-in before it goes out and drops the reply when either changed:
// a save or a picture never lands in another account.
#include "data/http_api.h"
#include "state/dispatch/dispatch_internal.h"
#include "state/kivora_state.h"
#include "state/session/session_area.h"

namespace kivora {

namespace {

struct ProfileWriteAsker {
  QString userId;
  std::optional<QString> family;
  bool same(const SessionArea& session) const {
    return session.user() && session.user()->id() == userId && session.sessionFamily() == family;
  }
};

}  // namespace

QCoro::Task<std::optional<User>> SessionArea::saveProfile(Json body) {
  if (!user_) co_return std::nullopt;
  QPointer<SessionArea> self(this);
  const ProfileWriteAsker asker{user_->id(), sessionFamily_};
  QCoro::Task<Json> patching = root().api().request(QStringLiteral("PATCH"), QStringLiteral("/users/@me"), body);
  const Json reply = co_await std::move(patching);
  if (!self || disposed() || !asker.same(*this)) co_return std::nullopt;
  user_ = User(dispatch::mergedOver(user_->json(), object(reply)));
  publish();
  root().changed();
  std::optional<User> saved = user_;
  co_return saved;
}

QCoro::Task<std::optional<Json>> SessionArea::uploadProfileImage(bool banner, QString fileName, QByteArray bytes) {
  if (!user_) co_return std::nullopt;
  QPointer<SessionArea> self(this);
  const ProfileWriteAsker asker{user_->id(), sessionFamily_};
  const QString slot = banner ? QStringLiteral("banner") : QStringLiteral("avatar");
  QCoro::Task<Json> uploading =
      banner ? root().api().upload(QStringLiteral("/users/@me/banner"), fileName, bytes)
             : root().api().upload(QStringLiteral("/users/@me/avatar"), fileName, bytes);
  const Json reply = object(co_await std::move(uploading));
  if (!self || disposed() || !asker.same(*this)) co_return std::nullopt;
  if (stringAt(reply, "moderation") != QLatin1String("rejected")) {
    const std::string key = (slot + QStringLiteral("_url")).toStdString();
    Json record = user_->json();
    record[key] = field(reply, key.c_str());
    user_ = User(std::move(record));
    publish();
    root().changed();
  }
  co_return reply;
}

}  // namespace kivora
