// Entering a community from outside the guild list: invite codes, group
// invitations, the public directory, previews of guilds the user is not in,
// free library items and the welcome of an official community. Each join
// captures who asked and where the user was; an answer that arrives after
// either changed is dropped.
#include "data/api_error.h"
#include "data/http_api.h"
#include "model/api_path.h"
#include "model/guild_entry.h"
#include "platform/preferences.h"
#include "state/community/community_area.h"
#include "state/dispatch/dispatch_internal.h"
#include "state/kivora_state.h"
#include "state/navigation/navigation_area.h"
#include "state/session/session_area.h"

namespace kivora {

namespace {

// Who a join runs for: the account, its session family and the client the
// request went through.
struct JoinScope {
  QString userId;
  // Tells two sessions of the same account apart.
  std::optional<QString> family;
  // Used only for comparing addresses, so a replaced client makes the scopes differ; it is not
  // called through this pointer.
  const HttpApi* api = nullptr;

  static JoinScope of(const KivoraState& state) {
    const std::optional<User>& user = state.session().user();
    return JoinScope{user ? user->id() : QString(), state.session().sessionFamily(), &state.api()};
  }
  // Compares all three fields. Only acceptInvite uses it; the other joins compare the account and
  // the family.
  bool operator==(const JoinScope&) const = default;
};

}  // namespace

// Joins by code, puts the guild in the list and opens it. The same test runs before the request,
// after it and before the list is changed, and the first that fails ends the call quietly.
QCoro::Task<void> CommunityArea::acceptInvite(QString code, std::function<bool()> stillWanted) {
  QPointer<CommunityArea> self(this);
  KivoraState& state = root();
  const SessionArea& session = state.session();
  if (!session.user() || sessionLocked(session) || code.isEmpty()) co_return;
  const JoinScope scope = JoinScope::of(state);
  // Starting a navigation gives this join a number. Any later navigation makes
  // navigationGeneration differ from it, which marks the join as overtaken.
  const qint64 navigation = state.navigation()._beginNavigation();
  // self comes first, since the other tests must not run once the area is gone. An empty
  // stillWanted counts as still wanted. The captures are references into this coroutine, so the
  // test must not outlive it.
  auto current = [&] {
    return self && !state.disposed() && JoinScope::of(state) == scope &&
           state.navigation().navigationGeneration() == navigation && !sessionLocked(state.session()) &&
           (!stillWanted || stillWanted());
  };
  if (!current()) co_return;
  Json answer;
  try {
    QCoro::Task<Json> join = state.api().request(QStringLiteral("POST"), apiPath({QStringLiteral("invites"), code}));
    answer = co_await std::move(join);
  } catch (...) {
    // The user moved on: a late refusal is nobody's business any more.
    if (current()) throw;
    co_return;
  }
  if (!current()) co_return;
  Guild guild(object(answer));
  state.navigation().clearPendingInvite();
  if (!current()) co_return;
  const QString id = guild.id();
  // Removing before appending keeps each id in the list once: joining a guild already listed
  // replaces its record and moves it to the end.
  guilds_.removeIf([&](const Guild& g) { return g.id() == id; });
  guilds_.append(guild);
  // The unread totals and channel ids cached under the old revision do not cover the new guild.
  ++guildsRevision_;
  revision().step();
  QCoro::Task<void> opening = state.navigation()._selectGuild(guild);
  co_await std::move(opening);
}

// Begins no navigation. What must hold across the wait is the account, its session family and the
// pending invitation, so changing pages keeps the answer, while dismissing or replacing the
// invitation drops it. A failed request goes to the caller and leaves the invitation pending.
QCoro::Task<void> CommunityArea::acceptGroupInvite() {
  QPointer<CommunityArea> self(this);
  KivoraState& state = root();
  const std::optional<QString> invitation = state.navigation().pendingGroupInvite();
  if (!invitation || !state.session().user()) co_return;
  const JoinScope scope = JoinScope::of(state);
  QCoro::Task<Json> accept = state.api().request(
      QStringLiteral("POST"),
      apiPath({QStringLiteral("dms"), QStringLiteral("group-invites"), *invitation, QStringLiteral("accept")}));
  const Json answer = co_await std::move(accept);
  if (!self || state.disposed() || JoinScope::of(state).userId != scope.userId ||
      JoinScope::of(state).family != scope.family || state.navigation().pendingGroupInvite() != invitation)
    co_return;
  const Channel channel(object(answer), scope.userId);
  const QString id = channel.id();
  // An answer without an id names no channel to open; the invitation is not dismissed.
  if (id.isEmpty()) co_return;
  state.navigation().dismissGroupInvite();
  const bool listed = std::any_of(dms_.cbegin(), dms_.cend(), [&](const Channel& c) { return c.id() == id; });
  if (!listed) {
    // The new conversation goes to the front. setDms takes the whole list, so the others are
    // copied in behind it.
    std::vector<Json> next{channel.json()};
    for (const Channel& c : std::as_const(dms_)) next.push_back(c.json());
    setDms(std::move(next));
  }
  QCoro::Task<void> selecting = state.navigation().selectChannel(channel);
  co_await std::move(selecting);
}

// Hands the entry back in every case: unchanged when nothing was entered, marked as joined once
// the guild has been added to the list. Failed requests go to the caller.
QCoro::Task<Json> CommunityArea::enterDiscoveredGuild(Json entry) {
  QPointer<CommunityArea> self(this);
  KivoraState& state = root();
  const SessionArea& session = state.session();
  const QString id = stringAt(entry, "id");
  if (!session.user() || sessionLocked(session) || id.isEmpty()) co_return entry;
  const GuildEntry kind = guildEntry(entry, &*session.user());
  if (kind == GuildEntry::unavailable) co_return entry;
  const Guild* listed = listedGuild(field(entry, "id"));
  std::optional<Guild> guild;
  // Already joined and listed, so no request is needed. The record is copied, because the pointer
  // leads into guilds_.
  if (isTrue(entry, "joined") && listed) {
    guild = *listed;
  } else {
    const JoinScope scope = JoinScope::of(state);
    const qint64 navigation = state.navigation()._beginNavigation();
    // Only this kind sends a join; the others fetch the guild as it is.
    const bool join = kind == GuildEntry::join;
    Json answer;
    if (join) {
      QCoro::Task<Json> joining = state.api().request(
          QStringLiteral("POST"),
          apiPath({QStringLiteral("discovery"), QStringLiteral("guilds"), id, QStringLiteral("join")}));
      answer = co_await std::move(joining);
    } else {
      QCoro::Task<Json> fetch = state.api().request(QStringLiteral("GET"), apiPath({QStringLiteral("guilds"), id}));
      answer = co_await std::move(fetch);
    }
    if (!self || state.disposed() || !(JoinScope::of(state).userId == scope.userId) ||
        JoinScope::of(state).family != scope.family || state.navigation().navigationGeneration() != navigation)
      co_return entry;
    guild = Guild(object(answer));
    // A guild fetched without being joined is opened but kept out of the list. One marked as
    // joined that the list lacked is added here.
    if (join || isTrue(entry, "joined")) {
      guilds_.removeIf([&](const Guild& g) { return g.id() == id; });
      guilds_.append(*guild);
      ++guildsRevision_;
      revision().step();
      entry["joined"] = true;
    }
  }
  QCoro::Task<void> opening = state.navigation()._selectGuild(*guild);
  co_await std::move(opening);
  co_return entry;
}

QCoro::Task<void> CommunityArea::openGuildPreview(QString guildId) {
  QPointer<CommunityArea> self(this);
  KivoraState& state = root();
  const SessionArea& session = state.session();
  if (!session.user() || sessionLocked(session) || guildId.isEmpty()) co_return;
  const JoinScope scope = JoinScope::of(state);
  const qint64 navigation = state.navigation()._beginNavigation();
  Json preview;
  try {
    QCoro::Task<Json> fetch = state.api().request(
        QStringLiteral("GET"), apiPath({QStringLiteral("guilds"), guildId, QStringLiteral("preview")}));
    const Json answer = co_await std::move(fetch);
    preview = object(answer);
  } catch (...) {
    if (!self) co_return;
    // A failure becomes a preview holding just the id and the message, so it is shown on the
    // preview page and not thrown. It passes the same test below as an answer does.
    preview = Json{{"id", guildId.toStdString()},
                   {"preview_error", state.failureMessage(std::current_exception()).toStdString()}};
  }
  if (!self || state.disposed() || JoinScope::of(state).userId != scope.userId ||
      JoinScope::of(state).family != scope.family || state.navigation().navigationGeneration() != navigation)
    co_return;
  NavigationArea& nav = state.navigation();
  // The location is recorded before closePlace and showPage change where the user is.
  nav._recordLocation();
  guildPreview_ = std::move(preview);
  nav.closePlace();
  // The members belonged to the place being left; stepping their revision marks the emptied list
  // as new.
  members_.clear();
  ++membersRevision_;
  state.session().clearFailure();
  nav.showPage(QStringLiteral("guildPreview"));
  revision().step();
  state.notifyListeners();
}

// Only the account has to stay the same during the wait; the install applies wherever the user has
// gone meanwhile.
QCoro::Task<void> CommunityArea::installFreeLibrary(QString guildId, QString itemId) {
  QPointer<CommunityArea> self(this);
  KivoraState& state = root();
  const QString userId = accountId();
  QCoro::Task<Json> install = state.api().request(
      QStringLiteral("POST"), apiPath({QStringLiteral("guilds"), guildId, QStringLiteral("library"), itemId}),
      Json::object());
  const Json reply = co_await std::move(install);
  const Json answer = object(reply);
  if (!self || state.disposed() || accountId() != userId) co_return;
  // Just these two items change the guild's own record. The fields of the first installed item are
  // laid over it, and its other fields stay.
  if (itemId == QLatin1String("kivora-icon") || itemId == QLatin1String("kivora-banner")) {
    const std::vector<Json> installed = objects(field(answer, "installed"));
    // Looked up after the wait, since guilds_ may have changed during the request. A guild no
    // longer listed is left alone.
    Guild* guild = listedGuild(Json(guildId.toStdString()));
    if (!installed.empty() && guild) {
      Json next = guild->json();
      for (auto it = installed.front().begin(); it != installed.front().end(); ++it) next[it.key()] = it.value();
      *guild = Guild(std::move(next));
      ++guildsRevision_;
      revision().step();
    }
  }
  // Listeners are told for the other items too.
  state.notifyListeners();
}

// Hides the welcome and remembers that for the account in the preferences. Signed out, it is only
// hidden.
void CommunityArea::dismissCommunityWelcome() {
  KivoraState& state = root();
  state.navigation().showCommunityWelcome(false);
  const QString userId = accountId();
  if (Preferences* prefs = state.preferences(); prefs && !userId.isEmpty())
    prefs->setBool(QStringLiteral("community-welcome:") + userId, true);
  state.notifyListeners();
}

}  // namespace kivora
