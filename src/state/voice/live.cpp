// The people who are live now: fetched at READY, on a revoked connection and
// when the window regains focus (at most every 30 s then), patched by
// "LIVE_STATE" events in between; a fetch answered after an event is
// dropped, the event being newer. Also the hand-off of a guild joined from
// a live stream.
#include "data/http_api.h"
#include "state/dispatch/dispatch_internal.h"
#include "state/kivora_state.h"
#include "state/navigation/navigation_area.h"
#include "state/session/session_area.h"
#include "state/voice/voice_area.h"

namespace kivora {

namespace {

bool mayFollowLives(const SessionArea& session) {
  return session.user() && !session.restricted() && !session.sanction() && !session.guardianLocked();
}

}  // namespace

void VoiceArea::applyLiveState(const Json& payload) {
  const QString userId = stringAt(payload, "user_id");
  if (userId.isEmpty()) return;
  if (isTrue(payload, "live")) {
    liveNow_.insert(userId, dispatch::mergedOver(liveNow_.value(userId, Json::object()), payload));
  } else if (const Json* entry = liveNow_.find(userId)) {
    const Json& liveId = field(payload, "live_id");
    const Json& held = dispatch::idOr(*entry, "live_id", "id");
    if (liveId.is_null() || dispatch::sameText(liveId, held)) liveNow_.remove(userId);
  }
  ++liveNowRevision_;
  publish();
}

QCoro::Task<void> VoiceArea::refreshLiveNow() {
  QPointer<VoiceArea> self(this);
  const SessionArea& session = root().session();
  if (!mayFollowLives(session) || liveFetchInFlight_) co_return;
  liveFetchedAt_ = root().clock().nowMs();
  const QString owner = session.user()->id();
  const std::optional<QString> family = session.sessionFamily();
  const qint64 revision = liveNowRevision_;
  liveFetchInFlight_ = true;
  Json answer;
  bool answered = false;
  try {
    HttpApi* api = &root().api();
    QCoro::Task<Json> fetching = api->request(QStringLiteral("GET"), QStringLiteral("/live/now"));
    answer = co_await std::move(fetching);
    answered = true;
  } catch (...) {
    // The list stays as it was.
  }
  if (!self) co_return;
  liveFetchInFlight_ = false;
  const SessionArea& now = root().session();
  if (!answered || root().disposed() || !now.user() || now.user()->id() != owner || now.sessionFamily() != family ||
      liveNowRevision_ != revision)
    co_return;
  liveNow_.clear();
  for (const Json& live : objects(field(answer, "lives"))) liveNow_.insert(stringAt(live, "user_id"), live);
  ++liveNowRevision_;
  publish();
}

QCoro::Task<void> VoiceArea::refreshLiveNowIfStale(qint64 staleMs) {
  if (liveFetchedAt_ && root().clock().nowMs() - *liveFetchedAt_ < staleMs) co_return;
  QCoro::Task<void> refreshing = refreshLiveNow();
  co_await std::move(refreshing);
}

std::optional<Json> VoiceArea::liveForGuild(const QString& guildId) const {
  for (const auto& [userId, live] : liveNow_)
    if (stringAt(live, "guild_id") == guildId) return live;
  return std::nullopt;
}

QCoro::Task<void> VoiceArea::openJoinedLiveGuild(Json guild) {
  if (!mayFollowLives(root().session())) co_return;
  const QString id = stringAt(guild, "id");
  if (id.isEmpty()) co_return;
  // Joins the state as a pushed guild would.
  root()._gateway(Json{{"t", "GUILD_CREATE"}, {"d", std::move(guild)}});
  QCoro::Task<void> opening = root().navigation().selectGuild(id);
  co_await std::move(opening);
}

}  // namespace kivora
