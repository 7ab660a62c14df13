/*
 * Starts a private conversation by posting the recipient to the service and showing the channel
 * that comes back. openDm turns a teen's request to a non-friend away first, then hands over to
 * makeAndOpenConversation, which callers can also use with a body of their own. That coroutine
 * notes who is asking before it suspends and compares afterwards, so a late answer cannot move a
 * different sign-in to another channel.
 */
#include "ui/people/open_dm.h"

#include <QPointer>

#include "data/api_error.h"
#include "data/http_api.h"
#include "state/community/community_area.h"
#include "state/navigation/navigation_area.h"
#include "state/session/session_area.h"

namespace kivora {

namespace {

bool openDmFriendOf(const CommunityArea& community, const QString& personId) {
  for (const Json& r : community.relationships())
    if (stringAt(r, "type") == QLatin1String("friend") && stringAt(field(r, "user"), "id") == personId) return true;
  return false;
}

}  // namespace

Json openDmBody(const QString& personId) {
  return Json{{"recipients", Json::array({personId.toStdString()})}};
}

QCoro::Task<Json> makeAndOpenConversation(OpenDmDeps deps, Json body) {
  // The deps hold plain references, so these pointers are what tell, after the wait, whether the
  // areas still exist.
  QPointer<SessionArea> session(&deps.session);
  QPointer<CommunityArea> community(&deps.community);
  QPointer<NavigationArea> navigation(&deps.navigation);
  const std::optional<User>& own = deps.session.user();
  // Copied by value, because the user behind the reference may change during the wait. With nobody
  // signed in the id is empty.
  const QString askingId = own ? own->id() : QString();
  const std::optional<QString> family = deps.session.sessionFamily();
  QCoro::Task<Json> making = deps.api.request(QStringLiteral("POST"), QStringLiteral("/dms"), std::move(body));
  const Json answer = object(co_await std::move(making));
  if (!session || !community || !navigation) co_return Json::object();
  // The conversation is the asking account's; another sign-in opens nothing.
  const std::optional<User>& now = session->user();
  if ((now ? now->id() : QString()) != askingId || session->sessionFamily() != family) co_return Json::object();
  if (stringAt(answer, "id").isEmpty()) co_return Json::object();
  // The channel to select comes from keepDm, so the list is updated before navigation moves.
  const Channel channel = community->keepDm(answer);
  navigation->leaveGuild();
  QCoro::Task<void> selecting = navigation->selectChannel(channel);
  co_await std::move(selecting);
  co_return answer;
}

QCoro::Task<void> openDm(OpenDmDeps deps, User person) {
  const QString personId = person.id();
  const std::optional<User>& own = deps.session.user();
  if (own && own->teen() && !openDmFriendOf(deps.community, personId))
    throw ApiErrorDisplay(deps.texts.t(QStringLiteral("teenPrivacy")));
  QCoro::Task<Json> opening = makeAndOpenConversation(deps, openDmBody(personId));
  co_await std::move(opening);
}

}  // namespace kivora
