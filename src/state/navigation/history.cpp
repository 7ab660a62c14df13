// Pages and the back and forward lists. Every move records where the user
// was; a step back or forward skips places that became unreachable meanwhile
// (a guild left, a channel that may no longer be read) and drops them for
// good, so the two lists together never hold more than kHistoryLimit places.
#include "data/http_api.h"
#include "model/async/detach.h"
#include "model/permissions.h"
#include "state/community/community_area.h"
#include "state/kivora_state.h"
#include "state/messages/messages_area.h"
#include "state/navigation/navigation_area.h"
#include "state/session/session_area.h"

namespace kivora {

namespace {

bool clearsPlace(const QString& page) {
  return page == QLatin1String("home") || page == QLatin1String("friends") || page == QLatin1String("liveStudio") ||
         page == QLatin1String("liveDiscover");
}

bool guardianPage(const QString& page) {
  return page == QLatin1String("family") || page == QLatin1String("help") || page == QLatin1String("safety") ||
         page == QLatin1String("settings");
}

std::optional<Guild> listedGuild(const QList<Guild>& guilds, const QString& id) {
  for (const Guild& g : guilds)
    if (g.id() == id) return g;
  return std::nullopt;
}

// The channel with that id among a guild's channels, or among the direct
// messages without a guild.
std::optional<Channel> placeChannel(const std::optional<Guild>& guild, const QList<Channel>& dms, const QString& id) {
  if (guild) {
    for (const Channel& c : guild->channels())
      if (c.id() == id) return c;
    return std::nullopt;
  }
  for (const Channel& c : dms)
    if (c.id() == id) return c;
  return std::nullopt;
}

}  // namespace

void NavigationArea::open(const QString& name) {
  KivoraState& state = root();
  SessionArea& session = state.session();
  ++_navigationGeneration_;
  if (name != page_) _recordLocation();
  if (session.restricted() || session.sanction()) return;
  if (clearsPlace(name)) {
    state.community().setActiveThread(nullptr);
    guildId_.clear();
    outsideGuild_.reset();
    channelId_.clear();
  }
  // After the place was cleared: a locked session that opens "home" leaves
  // its guild and channel but keeps its page.
  if (session.guardianLocked() && !guardianPage(name)) return;
  if (name == QLatin1String("admin") && !(session.user() && session.user()->admin())) return;
  if (name == QLatin1String("settings") && page_ != QLatin1String("settings")) settingsTab_.clear();
  page_ = name;
  publish();
}

Location NavigationArea::here() const { return Location{channel(), guild(), page_}; }

void NavigationArea::_recordLocation() {
  const qsizetype before = backHistory_.size();
  backHistory_.append(here());
  if (before >= kHistoryLimit) backHistory_.removeFirst();
  forwardHistory_.clear();
}

bool NavigationArea::canGoBack() const {
  if (locked()) return false;
  return !backHistory_.isEmpty() ||
         (page_ == QLatin1String("invitations") && root().community().openInvitation().has_value());
}

bool NavigationArea::canGoForward() const { return !locked() && !forwardHistory_.isEmpty(); }

void NavigationArea::navigateBack() {
  KivoraState& state = root();
  ++_navigationGeneration_;
  if (!canGoBack()) return;
  if (page_ == QLatin1String("invitations") && state.community().openInvitation()) {
    // Back from one invitation goes to the list of them.
    detach(state.community().openSocialInvitations(), "social invitations");
    return;
  }
  while (!backHistory_.isEmpty()) {
    const Location entry = backHistory_.takeLast();
    if (!_historyAllowed(entry)) continue;
    forwardHistory_.append(here());
    _restoreHistory(entry);
    return;
  }
  revision().step();
  state.notifyListeners();
}

void NavigationArea::navigateForward() {
  KivoraState& state = root();
  ++_navigationGeneration_;
  if (!canGoForward()) return;
  while (!forwardHistory_.isEmpty()) {
    const Location entry = forwardHistory_.takeLast();
    if (!_historyAllowed(entry)) continue;
    // Straight onto the back list: the forward list stays as it is.
    backHistory_.append(here());
    _restoreHistory(entry);
    return;
  }
  revision().step();
  state.notifyListeners();
}

bool NavigationArea::_historyAllowed(const Location& location) const {
  const KivoraState& state = root();
  const std::optional<User>& user = state.session().user();
  if (!user || locked()) return false;
  if (location.page == QLatin1String("admin") && !user->staff()) return false;
  std::optional<Guild> guild;
  if (location.guild) {
    guild = listedGuild(state.community().guilds(), location.guild->id());
    if (!guild) return false;
  }
  if (!location.channel) return true;
  const std::optional<Channel> channel = placeChannel(guild, state.community().dms(), location.channel->id());
  return channel && Permissions::accessible(*user, channel->json());
}

void NavigationArea::_restoreHistory(const Location& location) {
  KivoraState& state = root();
  CommunityArea& community = state.community();
  state.messages()._clearMessageContext();
  const QString noted = guildId_;
  const std::optional<Guild> guild =
      location.guild ? listedGuild(community.guilds(), location.guild->id()) : std::nullopt;
  guildId_ = guild ? guild->id() : QString();
  outsideGuild_.reset();
  const std::optional<Channel> channel =
      location.channel ? placeChannel(guild, community.dms(), location.channel->id()) : std::nullopt;
  channelId_ = channel ? channel->id() : QString();
  page_ = location.page;
  if (guildId_ != noted) {
    community.forgetMembers();
    if (guild) detach(community.reloadMembers(guildId_, true), "members");
  }
  publish();
}

}  // namespace kivora
