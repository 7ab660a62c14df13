// Opening a guild: its entry channel (the one remembered for it, or its
// general channel), then its members and emojis while no later navigation
// has happened; the remembered channels; the guild settings page; the scope
// records screens capture to recognise stale work.
#include <QCryptographicHash>

#include "data/http_api.h"
#include "model/api_path.h"
#include "model/async/detach.h"
#include "model/guild_entry.h"
#include "platform/preferences.h"
#include "state/community/community_area.h"
#include "state/kivora_state.h"
#include "state/messages/messages_area.h"
#include "state/navigation/navigation_area.h"
#include "state/session/session_area.h"
#include "state/voice/voice_area.h"

namespace kivora {

namespace {

// The account id is part of the key, so two accounts using the same preferences keep separate
// maps.
QString lastChannelKey(const QString& userId) { return QStringLiteral("lastChannel.") + userId; }

}  // namespace

// Three outcomes: an empty id closes the guild and shows the chat page, a listed guild goes
// through _selectGuild, and an unlisted one gets its preview. restoreLast is passed as false, so
// this path does not consult the remembered channel.
QCoro::Task<void> NavigationArea::selectGuild(QString guildId, bool previewVoice) {
  KivoraState& state = root();
  if (locked()) co_return;
  if (guildId.isEmpty()) {
    // Both counters move although nothing is loaded: a _selectGuild still waiting for its members
    // then fails guildSelectionCurrent and leaves this new place alone.
    ++_navigationGeneration_;
    ++guildSelections_;
    guildId_.clear();
    outsideGuild_.reset();
    channelId_.clear();
    page_ = QStringLiteral("chat");
    publish();
    co_return;
  }
  std::optional<Guild> found;
  for (const Guild& g : state.community().guilds())
    if (g.id() == guildId) {
      found = g;
      break;
    }
  if (!found) {
    // Without a listed record there are no channels to choose from, so the open guild and channel
    // are left as they are here and the preview takes over.
    QCoro::Task<void> preview = state.community().openGuildPreview(guildId);
    co_await std::move(preview);
    co_return;
  }
  QCoro::Task<void> selecting = _selectGuild(*found, previewVoice, false);
  co_await std::move(selecting);
}

// Tells a suspended _selectGuild whether its answers still belong on screen. The id alone is not
// enough: going from guild A to B and back to A makes guildId_ match again, but the selection
// count has moved from, say, 5 to 7, so the first load of A stays stale. A lock that sets in
// meanwhile also ends the work.
bool NavigationArea::guildSelectionCurrent(const GuildCapture& c) const {
  const KivoraState& state = root();
  if (state.disposed() || locked()) return false;
  const std::optional<User>& user = state.session().user();
  if ((user ? user->id() : QString()) != c.userId || state.session().sessionFamily() != c.sessionFamily) return false;
  return &state.api() == c.api && guildId_ == c.guildId && guildSelections_ == c.selection;
}

// Switches the place at once, then waits for the entry channel, the members and the emojis in
// turn, checking the capture after each wait. The guild is taken by value because the coroutine
// still uses it after the caller's list may have changed.
QCoro::Task<void> NavigationArea::_selectGuild(Guild guild, bool previewVoice, bool restoreLast) {
  QPointer<NavigationArea> self(this);
  KivoraState& state = root();
  CommunityArea& community = state.community();
  const QString guildId = guild.id();

  ++_navigationGeneration_;
  const std::optional<User>& user = state.session().user();
  GuildCapture capture{user ? user->id() : QString(), state.session().sessionFamily(), &state.api(), guildId,
                       ++guildSelections_};
  // Must come before guildId_, channelId_ and page_ change, since the history entry is read from
  // them; later it would record the new guild instead of the one being left.
  _recordLocation();
  community.setActiveThread(nullptr);
  // Detached like the voice states and events below, so a slow answer does not hold up the entry
  // channel.
  detach(community.loadOnboarding(guildId, false), "onboarding");
  guildId_ = guildId;
  outsideGuild_.reset();
  channelId_.clear();
  community.forgetMembers();
  detach(state.voice()._loadVoiceStates(guild), "voice states");
  detach(community.loadGuildEvents(guildId), "guild events");
  page_ = QStringLiteral("chat");
  revision().step();

  const std::optional<Channel> entry = entryChannel(guild, restoreLast);
  if (entry) {
    ChannelSelection options;
    options.previewVoice = previewVoice;
    QCoro::Task<void> selecting = selectChannel(*entry, options);
    co_await std::move(selecting);
  } else {
    // With no entry channel selectChannel does not run, so the listeners are told of the emptied
    // place here.
    state.notifyListeners();
  }
  // The pointer is tested first: the area may have been destroyed during the wait, and the second
  // test is a call on it.
  if (!self || !guildSelectionCurrent(capture)) co_return;

  // The failure is only noted in the handler and acted on after one more capture check. Otherwise
  // a late error from an old selection would wipe the members of the guild opened since. A failure
  // of the emojis request also drops members already set.
  bool failed = false;
  try {
    QCoro::Task<Json> fetchMembers = state.api().request(
        QStringLiteral("GET"), apiPath({QStringLiteral("guilds"), guildId, QStringLiteral("members")}));
    const Json members = co_await std::move(fetchMembers);
    if (!self || !guildSelectionCurrent(capture)) co_return;
    community.setMembers(objects(members));
    QCoro::Task<Json> fetchEmojis = state.api().request(
        QStringLiteral("GET"), apiPath({QStringLiteral("guilds"), guildId, QStringLiteral("emojis")}));
    const Json emojis = co_await std::move(fetchEmojis);
    if (!self || !guildSelectionCurrent(capture)) co_return;
    community.addGuildEmojis(emojis);
  } catch (...) {
    failed = true;
  }
  if (!self || !guildSelectionCurrent(capture)) co_return;
  if (failed) community.forgetMembers();
  state.notifyListeners();
}

std::optional<Channel> NavigationArea::entryChannel(const Guild& guild, bool restoreLast) const {
  const std::optional<User>& user = root().session().user();
  std::optional<QString> remembered;
  if (restoreLast) {
    // Held in a local because the iterator below points into it.
    const QHash<QString, QString> last = _lastChannels();
    const auto it = last.constFind(guild.id());
    if (it != last.cend()) remembered = *it;
  }
  return guildEntryChannel(guild, user ? &*user : nullptr, remembered);
}

// Direct messages, which have no guild id, and voice channels are not remembered, so a guild's
// entry stays on the last other channel opened there.
void NavigationArea::_rememberChannel(const Channel& channel) {
  KivoraState& state = root();
  const std::optional<User>& user = state.session().user();
  const QString guildId = channel.guildId();
  if (!user || guildId.isEmpty() || channel.voice() || !state.preferences()) return;
  QHash<QString, QString> last = _lastChannels();
  const QString channelId = channel.id();
  const auto held = last.constFind(guildId);
  // Opening the same channel again writes nothing to the preferences.
  if (held != last.cend() && *held == channelId) return;
  // Rewritten whole, in a stable order: the guild ids sorted.
  last.insert(guildId, channelId);
  QStringList guilds = last.keys();
  guilds.sort();
  Json map = Json::object();
  for (const QString& g : guilds) map[g.toStdString()] = last.value(g).toStdString();
  state.preferences()->setString(lastChannelKey(user->id()), QString::fromStdString(dumpJson(map)));
}

// No user, no preferences, no stored entry or a stored value that is not an object all give an
// empty map. A stored {"7":"42"} gives channel 42 for guild 7.
QHash<QString, QString> NavigationArea::_lastChannels() const {
  QHash<QString, QString> out;
  const KivoraState& state = root();
  const std::optional<User>& user = state.session().user();
  if (!user || !state.preferences()) return out;
  const QString text = state.preferences()->getString(lastChannelKey(user->id())).value_or(QStringLiteral("{}"));
  const Json map = parseJson(text.toUtf8());
  if (!map.is_object()) return out;
  for (auto it = map.begin(); it != map.end(); ++it) out.insert(QString::fromStdString(it.key()), string(it.value()));
  return out;
}

// A listed guild is selected first and its settings opened on top; another is fetched and shown as
// the outside guild. The right to edit is tested on the record passed in and, for a fetched guild,
// again on the fresh one.
QCoro::Task<void> NavigationArea::openGuildSettings(Guild guild) {
  QPointer<NavigationArea> self(this);
  KivoraState& state = root();
  if (!state.community().canEditGuild(guild)) co_return;
  const QString guildId = guild.id();
  for (const Guild& g : state.community().guilds()) {
    if (g.id() != guildId) continue;
    // Suspending inside the loop is acceptable only because each path after the wait returns: the
    // iterator is not used again on a list that may have changed.
    QCoro::Task<void> selecting = selectGuild(guildId);
    co_await std::move(selecting);
    if (!self) co_return;
    open(QStringLiteral("serverSettings"));
    co_return;
  }
  // Noted before the request, so an answer that arrives after a change of user is dropped.
  const QString userId = state.session().user() ? state.session().user()->id() : QString();
  QCoro::Task<Json> fetch = state.api().request(QStringLiteral("GET"), apiPath({QStringLiteral("guilds"), guildId}));
  const Json answer = co_await std::move(fetch);
  if (!self || state.disposed()) co_return;
  const Guild fetched(object(answer));
  const std::optional<User>& user = state.session().user();
  if ((user ? user->id() : QString()) != userId || !state.community().canEditGuild(fetched)) co_return;
  _recordLocation();
  showOutsideGuild(fetched, QStringLiteral("serverSettings"));
}

// guildId_ and outsideGuild_ are set together because guild() returns the outside record only
// while their ids agree. The id is read before the record is moved away.
void NavigationArea::showOutsideGuild(Guild guild, const QString& page) {
  guildId_ = guild.id();
  outsideGuild_ = std::move(guild);
  channelId_.clear();
  root().community().forgetMembers();
  page_ = page;
  publish();
}

ChatComposerScope NavigationArea::chatComposerScope() const {
  const KivoraState& state = root();
  ChatComposerScope scope;
  if (state.session().user()) scope.userId = state.session().user()->id();
  // Without a session family the access token tells sessions apart; the
  // record keeps only its digest, so a scope that is printed shows no token.
  if (state.session().sessionFamily()) {
    scope.session = state.session().sessionFamily();
  } else if (state.api().accessToken()) {
    scope.session = QString::fromLatin1(
        QCryptographicHash::hash(state.api().accessToken()->toUtf8(), QCryptographicHash::Sha256).toHex());
  }
  // With no channel open the field stays unset rather than holding an empty text.
  if (!channelId_.isEmpty()) scope.channelId = channelId_;
  scope.messageAccessGeneration = state.messages().messageAccessGeneration();
  scope.selectionTicket = _selectionTicket_;
  scope.draftsGeneration = state.messages().drafts().generation();
  return scope;
}

// Gives a scope only for the channel that is open and readable now. Unlike the composer's scope it
// has no token digest to fall back on: without a session family that field stays empty.
std::optional<ForumAccessScope> NavigationArea::forumAccessScope(const QString& channelId) const {
  const KivoraState& state = root();
  if (channelId_ != channelId || channelId.isEmpty() || !state.messages()._readableChannel(channelId))
    return std::nullopt;
  return ForumAccessScope{state.session().user() ? state.session().user()->id() : QString(),
                          state.session().sessionFamily(), state.messages().messageAccessGeneration()};
}

}  // namespace kivora
