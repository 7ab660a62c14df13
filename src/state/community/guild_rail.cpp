// The rail's arrangement, pins and sort: loaded from this computer's copy
// at once and from the service after, saved on every edit, kept in step
// across the account's devices by revision. One account's arrangement never
// reaches another's: it is forgotten with the account, and answers that
// arrive after the account changed are dropped.
#include <cmath>

#include "data/api_error.h"
#include "data/http_api.h"
#include "model/format_error.h"
#include "model/async/detach.h"
#include "model/rail/guild_order.h"
#include "platform/preferences.h"
#include "state/community/community_area.h"
#include "state/desktop/desktop_area.h"
#include "state/dispatch/dispatch_internal.h"
#include "state/kivora_state.h"
#include "state/messages/messages_area.h"
#include "state/navigation/navigation_area.h"
#include "state/session/session_area.h"

namespace kivora {

namespace {

// A number's integer part; a decimal text read as such; 0 otherwise.
qint64 countOf(const Json& value) {
  if (value.is_number_integer()) return value.get<qint64>();
  if (value.is_number_unsigned())
    return static_cast<qint64>(std::min<std::uint64_t>(value.get<std::uint64_t>(), INT64_MAX));
  if (value.is_number_float()) {
    // The fraction goes toward zero, so 2.9 counts 2 and -2.9 counts -2. NaN, infinities and sizes
    // from 9.0e18 up count 0, because casting a double that does not fit qint64 is undefined; the
    // limit sits just under 2^63, about 9.22e18.
    const double d = std::trunc(value.get<double>());
    return std::isfinite(d) && std::fabs(d) < 9.0e18 ? static_cast<qint64>(d) : 0;
  }
  return whole(value);
}

// A channel id of decimal digits that fits 64 bits (a text, or a whole
// number the service sent as one), as a number; none for any other id.
std::optional<quint64> numericId(const Json& value) {
  // Ids compare as text: the number 123 reads as "123" and meets the text
  // id "123" here, while "0123" stays text.
  if (value.is_number_unsigned()) return value.get<quint64>();
  // The unsigned numbers have returned above, so what reaches this test is signed; a negative one
  // has no unsigned form and gives none.
  if (value.is_number_integer()) {
    const qint64 n = value.get<qint64>();
    if (n >= 0) return static_cast<quint64>(n);
    return std::nullopt;
  }
  if (!value.is_string()) return std::nullopt;
  const std::string& text = value.get_ref<const std::string&>();
  // Nineteen digits at most keep the sum below from overflowing: 9999999999999999999 still fits 64
  // unsigned bits. A 20-digit id stays text even where its value would fit. A lone "0" passes as
  // the number 0.
  if (text.empty() || text.size() > 19 || (text.size() > 1 && text[0] == '0')) return std::nullopt;
  quint64 n = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    // For "42" n runs 0, 4, 42.
    n = n * 10 + static_cast<quint64>(c - '0');
  }
  return n;
}

}  // namespace

// Signed out gives an empty id, which the load and save paths take as having nobody to act for.
QString CommunityArea::accountId() const {
  const std::optional<User>& user = root().session().user();
  return user ? user->id() : QString();
}

// The revision goes back to 0 with the items. If 40 were kept from the last account, _applyRail
// would drop the next account's rail at revision 3 as outdated.
void CommunityArea::forgetRail() {
  railItems_.clear();
  _railRevision_ = 0;
  openRailFolders_.clear();
}

// A missing or unknown setting reads as alphabetical.
QString CommunityArea::guildSort() const {
  const Json& sort = field(root().desktop().settings(), "guild_sort");
  if (isText(sort, "recent")) return QStringLiteral("recent");
  return QStringLiteral("alphabetical");
}

QStringList CommunityArea::pinnedGuilds() const {
  return validPins(field(root().desktop().settings(), "pinned_guilds"), guilds_);
}

QPair<QList<Guild>, QList<Guild>> CommunityArea::railGuilds() const {
  Json pins = Json::array();
  for (const QString& id : pinnedGuilds()) pins.push_back(id.toStdString());
  return orderGuilds(guilds_, guildSort(), pins);
}

// The rail is worked out anew on each call; railItems_ holds only the stored arrangement. The drag
// and folder edits below start from this resolved list, so what they save is the rail as it is
// shown.
RailNodes CommunityArea::guildRail() const { return resolveRail(railItems_, guilds_, pinnedGuilds(), guildSort()); }

// Stepping guildsRevision_ also makes channelIdsOf and guildUnread throw away their cached ids and
// totals at their next call. Nothing is saved here; that is up to the callers.
void CommunityArea::_railChanged() {
  KivoraState& state = root();
  if (state.disposed()) return;
  ++guildsRevision_;
  state.unreadSignal()->step();
  revision().step();
  state.notifyListeners();
}

// Takes an answer only if its revision is not below the one held: at 7, an answer with 5 is
// dropped and another 7 is applied. The copy is written under the account signed in now, so a
// caller that has waited must first check that the account is still the same.
void CommunityArea::_applyRail(const Json& answer) {
  // A revision that is missing or sent as text counts as 0, so it is taken only while no higher
  // one has been applied.
  const qint64 served = countOf(field(answer, "revision").is_number() ? field(answer, "revision") : Json(0));
  if (served < _railRevision_) return;
  _railRevision_ = served;
  railItems_ = parseRail(field(answer, "items"));
  const QString userId = accountId();
  if (Preferences* prefs = root().preferences(); prefs && !userId.isEmpty())
    prefs->setString(QStringLiteral("guild-rail:") + userId, QString::fromStdString(dumpJson(railToJson(railItems_))));
}

// The payload passes the same revision test as an answer to a request, so an outdated one leaves
// the items alone, though listeners are still told.
void CommunityArea::receiveRail(const Json& payload) {
  if (accountId().isEmpty()) return;
  _applyRail(payload);
  _railChanged();
}

QCoro::Task<void> CommunityArea::loadGuildRail() {
  // The area can be destroyed while a request runs; this pointer then turns null, and it is tested
  // before any member is touched again.
  QPointer<CommunityArea> self(this);
  KivoraState& state = root();
  const QString userId = accountId();
  if (userId.isEmpty()) co_return;
  try {
    Preferences* prefs = state.preferences();
    // Open folders are read from the preferences alone, per account. Clearing first keeps a reload
    // from mixing old ids with the stored ones.
    openRailFolders_.clear();
    if (prefs)
      for (const QString& id :
           prefs->getStringList(QStringLiteral("rail-open-folders:") + userId).value_or(QStringList()))
        openRailFolders_.insert(id);
    const std::optional<QString> stored =
        prefs ? prefs->getString(QStringLiteral("guild-rail:") + userId) : std::nullopt;
    // The stored copy only fills an empty rail. On a reload the items in memory stay until the
    // service's answer replaces them.
    if (railItems_.isEmpty() && stored) {
      const Json decoded = parseJson(stored->toUtf8());
      // An unreadable copy ends the load; the service's answer would be
      // applied over a rail that never showed.
      if (decoded.is_discarded()) throw FormatError("guild rail");
      railItems_ = parseRail(decoded);
    }
    QCoro::Task<Json> fetch = state.api().request(QStringLiteral("GET"), QStringLiteral("/users/@me/guild-rail"));
    const Json answer = co_await std::move(fetch);
    if (!self || state.disposed() || accountId() != userId) co_return;
    _applyRail(object(answer));
  } catch (...) {
    // The stored copy stays; a failed load is not shown.
  }
  // A failed request comes here through the catch and has skipped the test after the wait, so the
  // area and the account are checked again before listeners are told.
  if (!self || accountId() != userId) co_return;
  _railChanged();
}

// Shows and stores the new arrangement first, then sends it and takes over what the service
// answers. When the save fails, 404 ends quietly with the local arrangement kept, 400 and 403
// fetch the service's rail again, and other errors go to the caller with the local arrangement
// still in place.
QCoro::Task<void> CommunityArea::arrangeRail(RailNodes list) {
  QPointer<CommunityArea> self(this);
  KivoraState& state = root();
  const QString userId = accountId();
  if (userId.isEmpty()) co_return;
  railItems_ = list;
  _railChanged();
  const Json items = railToJson(list);
  // Written before the request, so a save that fails still leaves the arrangement for the next
  // load that starts with an empty rail.
  if (Preferences* prefs = state.preferences())
    prefs->setString(QStringLiteral("guild-rail:") + userId, QString::fromStdString(dumpJson(items)));
  bool reload = false;
  try {
    QCoro::Task<Json> save =
        state.api().request(QStringLiteral("PUT"), QStringLiteral("/users/@me/guild-rail"), Json{{"items", items}});
    const Json answer = co_await std::move(save);
    // An answer for an account that has left would write its rail under
    // the next account's key.
    if (!self || state.disposed() || accountId() != userId) co_return;
    // The answer brings the revision of this save, so a payload from before it is dropped later.
    // If a higher revision came in during the wait, this answer is the one dropped.
    _applyRail(object(answer));
    _railChanged();
    co_return;
  } catch (const ApiError& e) {
    if (!self || state.disposed() || accountId() != userId) co_return;
    if (e.status() == 404) co_return;
    if (e.status() != 400 && e.status() != 403) throw;
    // Only noted here, because C++ does not allow co_await inside a catch handler; the reload runs
    // after the block.
    reload = true;
  } catch (...) {
    if (!self || state.disposed() || accountId() != userId) co_return;
    throw;
  }
  if (reload) {
    QCoro::Task<void> loading = loadGuildRail();
    co_await std::move(loading);
  }
}

// An absent argument leaves that setting as it is. The change is applied and written on this
// computer first, then only the changed keys are sent.
QCoro::Task<void> CommunityArea::setRailPreferences(std::optional<QStringList> pins, std::optional<QString> sort) {
  QPointer<CommunityArea> self(this);
  KivoraState& state = root();
  Json changes = Json::object();
  if (pins) {
    Json list = Json::array();
    for (const QString& id : *pins) list.push_back(id.toStdString());
    changes["pinned_guilds"] = std::move(list);
  }
  // Any other sort text is left out of the changes; if no pins were given either, the call ends
  // before touching anything.
  if (sort && (*sort == QLatin1String("alphabetical") || *sort == QLatin1String("recent")))
    changes["guild_sort"] = sort->toStdString();
  if (changes.empty()) co_return;
  // The changes are laid over a copy of the full settings, so keys not named in them keep their
  // values.
  Json settings = state.desktop().settings();
  for (auto it = changes.begin(); it != changes.end(); ++it) settings[it.key()] = it.value();
  state.desktop().setSettings(std::move(settings));
  // Guilds lying loose in the stored items hold a place of their own. Choosing a sort removes them
  // and keeps the folders, and that is saved as an arrangement. The save is detached, so the
  // settings request below does not wait for it and its failure does not stop this call.
  if (sort && std::any_of(railItems_.cbegin(), railItems_.cend(), [](const RailNode& n) { return asGuild(n); }))
    detach(arrangeRail(keepOnlyFolders(railItems_)), "rail sort");
  ++guildsRevision_;
  state.unreadSignal()->step();
  revision().step();
  state.notifyListeners();
  state.desktop()._writeLocalSettings();
  try {
    QCoro::Task<Json> patch =
        state.api().request(QStringLiteral("PATCH"), QStringLiteral("/users/@me/settings"), changes);
    co_await std::move(patch);
  } catch (const ApiError& e) {
    // Kept locally without a message.
    if (e.status() != 400) throw;
  }
}

// No next list means the pin cannot be toggled: the answer is false and nothing is saved. True
// follows once the save has ended, also when the service refused it with 400 and the pins were
// kept locally.
QCoro::Task<bool> CommunityArea::toggleGuildPin(QString guildId) {
  const std::optional<QStringList> next = togglePin(pinnedGuilds(), guildId);
  if (!next) co_return false;
  QCoro::Task<void> saving = setRailPreferences(*next);
  co_await std::move(saving);
  co_return true;
}

QCoro::Task<void> CommunityArea::moveGuildPin(QString guildId, int offset) {
  QCoro::Task<void> saving = setRailPreferences(movePin(pinnedGuilds(), guildId, offset));
  co_await std::move(saving);
}

// A guild the account lists is selected; one it does not list is opened as a preview instead.
QCoro::Task<void> CommunityArea::openGuildFromRail(QString guildId) {
  KivoraState& state = root();
  if (sessionLocked(state.session())) co_return;
  const Guild* listed = listedGuild(Json(guildId.toStdString()));
  if (!listed) {
    QCoro::Task<void> preview = openGuildPreview(guildId);
    co_await std::move(preview);
    co_return;
  }
  // Copied, because the pointer leads into guilds_, which may change while the selection waits.
  const Guild guild = *listed;
  NavigationArea& navigation = state.navigation();
  const QString& page = navigation.page();
  const std::optional<Channel> open = navigation.channel();
  // With a channel of this guild already open on the chat or voice page, the user stays in it.
  // From another page the guild is selected again.
  if (navigation.guildId() == guildId && (page == QLatin1String("chat") || page == QLatin1String("voice")) && open &&
      open->guildId() == guildId)
    co_return;
  QCoro::Task<void> selecting = navigation._selectGuild(guild, true, true);
  co_await std::move(selecting);
}

// The guild is taken by value, so its channels stay alive across the waits. Channels are
// acknowledged one after another, each request ending before the next starts.
QCoro::Task<void> CommunityArea::markGuildRead(Guild guild) {
  QPointer<CommunityArea> self(this);
  KivoraState& state = root();
  for (const Channel& channel : guild.channels()) {
    if (channel.type() == QLatin1String("category")) continue;
    // A channel is skipped only when it is neither unread nor has mentions left; one of the two is
    // enough to acknowledge it.
    if (!channel.unread() && countOf(field(channel.json(), "mention_count")) <= 0) continue;
    QCoro::Task<void> reading = state.messages().acknowledge(false, Channel(channel.shared(), accountId()));
    co_await std::move(reading);
    if (!self) co_return;
  }
}

QCoro::Task<void> CommunityArea::dragGuildInRail(QString guildId, RailDrop drop) {
  QCoro::Task<void> saving = arrangeRail(moveGuild(guildRail(), guildId, drop));
  co_await std::move(saving);
}

QCoro::Task<void> CommunityArea::dragFolderInRail(QString folderId, int index) {
  QCoro::Task<void> saving = arrangeRail(moveFolder(guildRail(), folderId, index));
  co_await std::move(saving);
}

// The folder's open mark is removed before arrangeRail tells the listeners, so they do not find a
// mark for a folder that is gone.
QCoro::Task<void> CommunityArea::ungroupRailFolder(QString folderId) {
  const RailNodes next = ungroupFolder(guildRail(), folderId);
  openRailFolders_.remove(folderId);
  QCoro::Task<void> saving = arrangeRail(next);
  co_await std::move(saving);
}

QCoro::Task<void> CommunityArea::editRailFolder(QString folderId, std::optional<QString> name, std::optional<int> color,
                                                bool clearColor) {
  QCoro::Task<void> saving = arrangeRail(updateFolder(guildRail(), folderId, clearColor, color, name));
  co_await std::move(saving);
}

QCoro::Task<void> CommunityArea::toggleRailFolder(QString folderId) {
  // remove reports whether the id was in the set, so an open folder closes and a closed one opens
  // in a single step. This state goes only to the preferences; no request is made.
  if (!openRailFolders_.remove(folderId)) openRailFolders_.insert(folderId);
  _railChanged();
  const QString userId = accountId();
  if (Preferences* prefs = root().preferences(); prefs && !userId.isEmpty())
    prefs->setStringList(QStringLiteral("rail-open-folders:") + userId,
                         QStringList(openRailFolders_.cbegin(), openRailFolders_.cend()));
  co_return;
}

// Sums the unread summary per channel and rebuilds only when the summary's serial has moved. The
// reference leads to a member that the next rebuild overwrites, so it should not be kept.
const CommunityArea::UnreadIndex& CommunityArea::unreadIndex() const {
  const MessagesArea& messages = root().messages();
  if (_unreadIndex_.serial == messages.unreadSummarySerial()) return _unreadIndex_;
  _unreadIndex_.serial = messages.unreadSummarySerial();
  _unreadIndex_.byNumber.reset(0);
  _unreadIndex_.byText.clear();
  const std::optional<Json>& summary = messages.unreadSummary();
  static const Json none;
  // Both branches are references: a conditional with a temporary on one
  // side would copy the whole list.
  const Json& entries = summary ? field(*summary, "by_channel") : none;
  // An empty list still counts as present and means nothing is unread. Only without a list does
  // guildUnread turn to the guild's own channel fields; that absence is remembered under the
  // serial too.
  _unreadIndex_.present = entries.is_array();
  if (!_unreadIndex_.present) return _unreadIndex_;
  _unreadIndex_.byNumber.reset(entries.size());
  for (const Json& entry : entries) {
    if (!entry.is_object()) continue;
    // One pass over the entry's members: a long summary is read whole on
    // every reload.
    const Json* id = nullptr;
    qint64 mentions = 0;
    // The badge counts end up as the unread half of each pair.
    qint64 badges = 0;
    for (const auto& [key, value] : entry.get_ref<const Json::object_t&>()) {
      if (key.size() == 2 && key == "id")
        id = &value;
      else if (key.size() == 8 && key == "mentions")
        mentions = countOf(value);
      else if (key.size() == 11 && key == "badge_count")
        badges = countOf(value);
    }
    const Json& channelId = id ? *id : none;
    if (const std::optional<quint64> number = numericId(channelId)) {
      _unreadIndex_.byNumber.add(*number, mentions, badges);
    } else {
      // A new id starts at 0 and 0, and entries repeating an id add up: 2 and 3 mentions give 5.
      QPair<qint64, qint64>& sum = _unreadIndex_.byText[string(channelId)];
      sum.first += mentions;
      sum.second += badges;
    }
  }
  return _unreadIndex_;
}

// Sorts a guild's channel ids into numbers and texts once per guilds' revision, by the same
// numericId the index uses, so both sides file an id alike. The reference leads into the cache,
// which is emptied when the revision moves.
const CommunityArea::ChannelIds& CommunityArea::channelIdsOf(const Guild& guild) const {
  if (_guildChannelIds_.guildsRevision != guildsRevision_) {
    _guildChannelIds_.byGuild.clear();
    _guildChannelIds_.guildsRevision = guildsRevision_;
  }
  // Every change of a listed guild's channels steps the guilds' revision.
  const Json& guildId = field(guild.json(), "id");
  // A text id is looked up where it lies, without a copy. Any other id is written as text into
  // this buffer, kept per thread between calls.
  thread_local std::string numberKey;
  const std::string* key = &numberKey;
  if (guildId.is_string()) {
    key = &guildId.get_ref<const std::string&>();
  } else {
    numberKey = string(guildId).toStdString();
  }
  const auto found = _guildChannelIds_.byGuild.find(*key);
  if (found != _guildChannelIds_.byGuild.end()) return found->second;
  ChannelIds ids;
  const Json& channels = field(guild.json(), "channels");
  if (channels.is_array()) {
    ids.numbers.reserve(channels.size());
    for (const Json& c : channels) {
      const Json& id = field(c, "id");
      if (const std::optional<quint64> number = numericId(id)) {
        ids.numbers.push_back(*number);
      } else {
        ids.texts.push_back(string(id));
      }
    }
  }
  // A guild without a channel list is cached with empty ids, so it is not read again either.
  return _guildChannelIds_.byGuild.insert_or_assign(*key, std::move(ids)).first->second;
}

// Adds up the counts of the guild's channels, mentions first and unread second; a channel not in
// the index adds nothing. Channels with 2 and 4, and 1 and 0, give 3 and 4.
QPair<qint64, qint64> CommunityArea::countedIn(const UnreadIndex& index, const Guild& guild) const {
  QPair<qint64, qint64> out{0, 0};
  const ChannelIds& ids = channelIdsOf(guild);
  for (const quint64 id : ids.numbers) {
    const UnreadTable::Counts* hit = index.byNumber.find(id);
    if (!hit) continue;
    out.first += hit->mentions;
    out.second += hit->unread;
  }
  for (const QString& id : ids.texts) {
    const auto hit = index.byText.constFind(id);
    if (hit == index.byText.cend()) continue;
    out.first += hit->first;
    out.second += hit->second;
  }
  return out;
}

// Answers from the summary when there is one, otherwise from the guild's own record.
QPair<qint64, qint64> CommunityArea::guildUnread(const Guild& guild) const {
  const UnreadIndex& index = unreadIndex();
  if (index.present) {
    // Totals depend on both the summary and the guild list, so a change of either rebuilds them,
    // for all listed guilds at once.
    if (_guildTotals_.serial != index.serial || _guildTotals_.guildsRevision != guildsRevision_) {
      _guildTotals_.serial = index.serial;
      _guildTotals_.guildsRevision = guildsRevision_;
      _guildTotals_.byGuild.clear();
      _guildTotals_.byGuild.reserve(std::size_t(guilds_.size()));
      for (const Guild& listed : guilds_)
        _guildTotals_.byGuild.insert_or_assign(string(field(listed.json(), "id")).toStdString(),
                                               countedIn(index, listed));
    }
    const Json& guildId = field(guild.json(), "id");
    if (guildId.is_string()) {
      const auto found = _guildTotals_.byGuild.find(guildId.get_ref<const std::string&>());
      if (found != _guildTotals_.byGuild.end()) return found->second;
    } else if (const auto found = _guildTotals_.byGuild.find(string(guildId).toStdString());
               found != _guildTotals_.byGuild.end()) {
      return found->second;
    }
    // A guild the account does not list counts its own channels.
    return countedIn(index, guild);
  }
  // Without a summary the second number counts unread channels, one each, in place of their badge
  // counts. Two unread channels, one of them with 3 mentions, give 3 and 2.
  QPair<qint64, qint64> out{0, 0};
  const Json& channels = field(guild.json(), "channels");
  if (!channels.is_array()) return out;
  for (const Json& c : channels) {
    out.first += countOf(field(c, "mention_count"));
    if (isTrue(c, "unread")) ++out.second;
  }
  return out;
}

QPair<qint64, qint64> CommunityArea::folderUnread(const RailFolder& folder) const {
  QPair<qint64, qint64> out{0, 0};
  // A folder may name guilds the account no longer lists; they add nothing.
  for (const QString& id : folder.guilds) {
    const Guild* guild = listedGuild(Json(id.toStdString()));
    if (!guild) continue;
    const QPair<qint64, qint64> counts = guildUnread(*guild);
    out.first += counts.first;
    out.second += counts.second;
  }
  return out;
}

}  // namespace kivora
