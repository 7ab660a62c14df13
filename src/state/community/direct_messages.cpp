// Direct messages kept usable: one-to-one conversations without the other
// person are dropped, recipients that arrived without a name or picture are
// completed from their profiles (one request per recipient however many
// completions run), and conversations with accounts that no longer exist go.
#include "data/api_error.h"
#include "data/http_api.h"
#include "model/api_path.h"
#include "state/community/community_area.h"
#include "state/kivora_state.h"
#include "state/navigation/navigation_area.h"
#include "state/session/session_area.h"

namespace kivora {

// Walks a snapshot of the direct messages plus the open one, fetches the profile of a recipient
// whose record lacks a name or an avatar_url key, and writes the answer back through
// mergeRecipient; a not-found error leads to _dropDmsWith instead. The list or the account can
// change at each suspension, so the walk looks up the current record and checks owner, disposal
// and account id again before it writes. Overlapping walks share _dmRecipientRequests_, keyed by
// account and recipient. mergeRecipient leaves the revision to its caller, while _dropDmsWith
// steps it itself.
QCoro::Task<void> CommunityArea::hydrateDmRecipients() {
  QPointer<CommunityArea> self(this);
  KivoraState& state = root();
  const QString userId = accountId();
  if (userId.isEmpty() || state.disposed()) co_return;
  QList<Channel> candidates = dms_;
  if (const std::optional<Channel> open = state.navigation().channel(); open && open->type() == QLatin1String("dm"))
    candidates.push_back(*open);
  for (const Channel& listed : std::as_const(candidates)) {
    if (!self || state.disposed() || accountId() != userId) co_return;
    if (listed.type() != QLatin1String("dm")) continue;
    // The conversation as it is now: an answer for another conversation with
    // the same person may have completed it meanwhile.
    const QString listedId = listed.id();
    const auto now = std::find_if(dms_.cbegin(), dms_.cend(), [&](const Channel& c) { return c.id() == listedId; });
    const Channel channel(now != dms_.cend() ? now->shared() : listed.shared(), userId);
    const std::optional<SharedJson> recipient = channel.recipient();
    if (!recipient) continue;
    const Json& held = recipient->get();
    // A present avatar_url counts even when its value is null: that means no picture, not an
    // unknown one, and needs no request.
    if (!User(*recipient).name().isEmpty() && held.contains("avatar_url")) continue;
    const QString recipientId = stringAt(held, "id");
    const QString key = userId + QLatin1Char(':') + recipientId;
    std::shared_ptr<SharedTask<Json>>& slot = _dmRecipientRequests_[key];
    if (!slot) slot = std::make_shared<SharedTask<Json>>();
    // Own a copy of the pointer: the reference into the hash may dangle once other code inserts or
    // removes entries during the await.
    const std::shared_ptr<SharedTask<Json>> flight = slot;
    HttpApi* api = &state.api();
    std::function<QCoro::Task<Json>()> start = [api, recipientId] {
      return api->request(QStringLiteral("GET"), apiPath({QStringLiteral("users"), recipientId}));
    };
    Json answer;
    bool gone = false;
    bool failed = false;
    try {
      QCoro::Task<Json> profile = flight->run(std::move(start));
      answer = co_await std::move(profile);
    } catch (const ApiError& e) {
      failed = true;
      gone = e.notFound();
    } catch (...) {
      failed = true;
    }
    if (!self) co_return;
    // Another walk may have put a new task under this key meanwhile, so only this flight's own
    // finished entry is removed. This comes before the account check so that an account switch
    // does not leave the entry behind.
    if (_dmRecipientRequests_.value(key) == flight && !flight->running()) _dmRecipientRequests_.remove(key);
    if (state.disposed() || accountId() != userId) co_return;
    if (!failed && stringAt(answer, "id") == recipientId) {
      mergeRecipient(recipientId, answer);
      ++dmsRevision_;
      revision().step();
      state.notifyListeners();
    } else if (gone) {
      _dropDmsWith(recipientId);
    }
  }
}

void CommunityArea::mergeRecipient(const QString& recipientId, const Json& profile) {
  for (Channel& c : dms_) {
    if (c.type() != QLatin1String("dm")) continue;
    const Json& recipients = field(c.json(), "recipients");
    if (!recipients.is_array()) continue;
    bool touched = false;
    Json rewritten = Json::array();
    for (const Json& r : recipients) {
      // Other recipients are copied unchanged and in order. A match keeps the keys the profile
      // lacks and takes the profile's value for the rest.
      if (stringAt(r, "id") != recipientId) {
        rewritten.push_back(r);
        continue;
      }
      Json merged = r.is_object() ? r : Json::object();
      for (auto it = profile.begin(); it != profile.end(); ++it) merged[it.key()] = it.value();
      // A mark learnt from the gateway beats the profile's own flag.
      const User user(merged);
      // With no remembered mark both sides read flags.gm from merged and agree. With a remembered
      // true and a profile saying false they differ, and the record is rewritten to true.
      if (hasGameMasterBadge(user) != isTrue(field(merged, "flags"), "gm"))
        merged = _withGameMasterBadge(merged, hasGameMasterBadge(user));
      rewritten.push_back(std::move(merged));
      touched = true;
    }
    if (!touched) continue;
    Json next = c.json();
    next["recipients"] = std::move(rewritten);
    c = Channel(std::move(next), c.viewerId());
  }
}

void CommunityArea::_dropDmsWith(const QString& userId) {
  KivoraState& state = root();
  // The channel is rebuilt with the current account as viewer, so recipient() is worked out
  // against that account rather than the stored viewer id.
  auto gone = [&](const Channel& c) {
    if (c.type() != QLatin1String("dm")) return false;
    const std::optional<SharedJson> other = Channel(c.shared(), accountId()).recipient();
    return other && stringAt(other->get(), "id") == userId;
  };
  const qsizetype before = dms_.size();
  const QString& open = state.navigation().channelId();
  bool openGone = false;
  QList<Channel> kept;
  for (const Channel& c : std::as_const(dms_)) {
    if (gone(c)) {
      if (!open.isEmpty() && c.id() == open) openGone = true;
      continue;
    }
    kept.push_back(c);
  }
  // The shortened list is in place before navigation moves, so code run by closeChannel or
  // showPage no longer finds the dropped conversation.
  dms_ = std::move(kept);
  if (openGone) {
    state.navigation().closeChannel();
    state.navigation().showPage(QStringLiteral("home"));
  }
  if (dms_.size() != before || openGone) {
    ++dmsRevision_;
    revision().step();
    state.notifyListeners();
  }
}

}  // namespace kivora
