// What opening a guild loads beside its channels: the member list, the
// custom emojis and the scheduled events. Each answer is applied only while
// the same account still has the guild (open, for the members).
#include "data/http_api.h"
#include "model/api_path.h"
#include "state/community/community_area.h"
#include "state/kivora_state.h"
#include "state/navigation/navigation_area.h"
#include "state/session/session_area.h"

namespace kivora {

namespace {

QString signedInId(const KivoraState& state) {
  return state.session().user() ? state.session().user()->id() : QString();
}

}  // namespace

void CommunityArea::setMembers(std::vector<Json> members) {
  members_ = std::move(members);
  ++membersRevision_;
  revision().step();
}

void CommunityArea::addGuildEmojis(const Json& emojis) {
  for (Json& emoji : objects(emojis)) {
    const QString id = stringAt(emoji, "id");
    guildEmojis_.insert(id, std::move(emoji));
  }
  ++guildEmojisRevision_;
  revision().step();
}

QCoro::Task<void> CommunityArea::reloadMembers(QString guildId, bool unlessGuardianLocked) {
  QPointer<CommunityArea> self(this);
  KivoraState& state = root();
  const QString userId = signedInId(state);
  try {
    QCoro::Task<Json> fetch = state.api().request(
        QStringLiteral("GET"), apiPath({QStringLiteral("guilds"), guildId, QStringLiteral("members")}));
    const Json answer = co_await std::move(fetch);
    if (!self || state.disposed() || signedInId(state) != userId || state.navigation().guildId() != guildId) co_return;
    if (unlessGuardianLocked && state.session().guardianLocked()) co_return;
    setMembers(objects(answer));
    state.notifyListeners();
  } catch (...) {
    // The list stays as it was; the next open of the guild loads it again.
  }
}

QCoro::Task<void> CommunityArea::loadGuildEvents(QString guildId) {
  QPointer<CommunityArea> self(this);
  KivoraState& state = root();
  const QString userId = signedInId(state);
  try {
    QCoro::Task<Json> fetch = state.api().request(
        QStringLiteral("GET"), apiPath({QStringLiteral("guilds"), guildId, QStringLiteral("events")}));
    const Json answer = co_await std::move(fetch);
    if (!self || state.disposed() || signedInId(state) != userId) co_return;
    Guild* guild = listedGuild(Json(guildId.toStdString()));
    if (!guild) co_return;
    // The events travel in the guild's own record, so every screen that
    // reads the guild sees them; the record is replaced, never changed
    // under a holder.
    Json next = guild->json();
    next["events"] = Json::array();
    for (Json& event : objects(answer)) next["events"].push_back(std::move(event));
    *guild = Guild(std::move(next));
    ++guildsRevision_;
    revision().step();
    state.notifyListeners();
  } catch (...) {
    // The events stay as they were.
  }
}

}  // namespace kivora
