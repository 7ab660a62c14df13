/*
 * Holds where the user is as a guild id, a channel id and a page name, and looks the records up in
 * the community's lists on each read, so a refreshed list shows through at once. The small setters
 * change a field and step the revision, and some also notify; moves that belong in the history go
 * through open or openSettings. Links, invitations and notifications that cannot be acted on yet
 * wait in pending fields until they are taken or cleared. forgetAccount empties the place, the
 * history and most of what was waiting.
 */
#include "state/navigation/navigation_area.h"

#include "model/ascii_text.h"
#include "platform/preferences.h"
#include "state/community/community_area.h"
#include "state/kivora_state.h"
#include "state/session/session_area.h"

namespace kivora {

namespace {

// Whether a record's "id" reads as `id`; an ASCII id (every id the service
// sends) is compared without building a text, as lookups run on every read.
bool idIs(const Json& record, const QString& id) {
  const Json& value = field(record, "id");
  // An id that is not text is converted before comparing; a null or missing one matches nothing,
  // not even an empty id.
  if (!value.is_string()) return !value.is_null() && string(value) == id;
  const std::string& s = value.get_ref<const std::string&>();
  // The Latin-1 view below reads one character per byte, so an id with a two-byte UTF-8 letter
  // would compare as two characters and fail.
  if (!isAscii(s)) return QString::fromStdString(s) == id;
  return QLatin1StringView(s.data(), static_cast<qsizetype>(s.size())) == id;
}

}  // namespace

NavigationArea::NavigationArea(KivoraState& root) : StateArea(root) {}

// The listed record wins over the outside copy, which may be older once the guild has joined the
// list.
std::optional<Guild> NavigationArea::guild() const {
  if (guildId_.isEmpty()) return std::nullopt;
  for (const Guild& g : root().community().guilds())
    if (idIs(g.json(), guildId_)) return g;
  if (outsideGuild_ && outsideGuild_->id() == guildId_) return outsideGuild_;
  return std::nullopt;
}

// One of the three states is enough. guildSelectionCurrent asks this too, so a lock also stops a
// selection already under way.
bool NavigationArea::locked() const {
  const SessionArea& session = root().session();
  return session.restricted() || session.sanction() || session.guardianLocked();
}

std::optional<Channel> NavigationArea::channel() const {
  if (channelId_.isEmpty()) return std::nullopt;
  const KivoraState& state = root();
  if (!guildId_.isEmpty()) {
    for (const Guild& g : state.community().guilds()) {
      if (!idIs(g.json(), guildId_)) continue;
      const Json& channels = field(g.json(), "channels");
      if (!channels.is_array()) break;
      for (const Json& c : channels)
        if (c.is_object() && idIs(c, channelId_))
          return Channel(g.shared().alias(c),
                         state.session().user() ? std::optional<QString>(state.session().user()->id()) : std::nullopt);
      break;
    }
  }
  // Also reached with a guild open when its channels do not hold the id.
  for (const Channel& dm : state.community().dms())
    if (idIs(dm.json(), channelId_)) return dm;
  return std::nullopt;
}

// Signed out, the request is kept as a notification of kind "live" instead. A clip link arrives
// with an empty user name and only the slug.
void NavigationArea::openLive(const QString& username, std::optional<QString> clipSlug) {
  if (!root().session().user()) {
    Json kept = {{"kind", "live"}, {"username", username.toStdString()}};
    if (clipSlug) kept["clip_slug"] = clipSlug->toStdString();
    keepNotification(std::move(kept));
    return;
  }
  // Moving from one stream to another keeps the first return page: friends, viewer, viewer still
  // returns to friends.
  if (page_ != QLatin1String("liveViewer")) _liveReturnPage_ = page_;
  liveUser_ = username;
  liveClip_ = std::move(clipSlug);
  open(QStringLiteral("liveViewer"));
}

// Sets the page itself rather than through open, so open's lock checks do not run and listeners
// are not notified; handleLink does that after calling it.
void NavigationArea::openSettings(const QString& tab) {
  ++_navigationGeneration_;
  if (page_ != QLatin1String("settings")) _recordLocation();
  page_ = QStringLiteral("settings");
  settingsTab_ = tab;
  revision().step();
}

// Leaves the history and the navigation count alone, so Back does not return to the page replaced
// here.
void NavigationArea::showPage(const QString& target) {
  page_ = target;
  revision().step();
}

void NavigationArea::setVoicePreview(std::optional<QString> channelId) {
  voicePreviewId_ = std::move(channelId);
  revision().step();
}

void NavigationArea::closePlace() {
  guildId_.clear();
  outsideGuild_.reset();
  channelId_.clear();
  revision().step();
}

void NavigationArea::closeChannel() {
  channelId_.clear();
  revision().step();
}

void NavigationArea::showCommunityWelcome(bool shown) {
  welcomeCommunity_ = shown;
  revision().step();
}

void NavigationArea::setPendingThread(std::optional<QString> channelId) {
  if (pendingThread_ == channelId) return;
  pendingThread_ = std::move(channelId);
  revision().step();
  root().changed();
}

void NavigationArea::setShowMembers(bool shown) {
  if (showMembers_ == shown) return;
  showMembers_ = shown;
  revision().step();
  root().changed();
}

// A caller that keeps the returned number can tell by comparing it later whether another
// navigation has begun.
qint64 NavigationArea::_beginNavigation() { return ++_navigationGeneration_; }

// The code may also sit in the preferences, where handleLink puts it while signed out, so both
// copies go.
void NavigationArea::clearPendingInvite() {
  pendingInvite_.reset();
  if (Preferences* prefs = root().preferences()) prefs->remove(QStringLiteral("pending_invite"));
  revision().step();
}

void NavigationArea::dismissGroupInvite() {
  pendingGroupInvite_.reset();
  revision().step();
  root().notifyListeners();
}

// There is one slot: a later notification replaces the one waiting.
void NavigationArea::keepNotification(Json payload) {
  pendingNotification_ = std::move(payload);
  revision().step();
}

void NavigationArea::keepLink(QString link) {
  pendingLink_ = std::move(link);
  revision().step();
}

// The slot is emptied as it is read, so a second call returns nothing and does not step the
// revision.
std::optional<Json> NavigationArea::takePendingNotification() {
  std::optional<Json> taken = std::exchange(pendingNotification_, std::nullopt);
  if (taken) revision().step();
  return taken;
}

std::optional<QString> NavigationArea::takePendingLink() {
  std::optional<QString> taken = std::exchange(pendingLink_, std::nullopt);
  if (taken) revision().step();
  return taken;
}

void NavigationArea::resumeInvite(const QString& code, bool openPage) {
  pendingInvite_ = code;
  revision().step();
  if (openPage && page_ != QLatin1String("joinServer")) open(QStringLiteral("joinServer"));
}

// The pending server invitation and the current page are left as they are.
void NavigationArea::forgetAccount() {
  KivoraState& state = root();
  pendingGroupInvite_.reset();
  pendingProfile_.reset();
  linkedProfileUser_.reset();
  openHelpReports_ = false;
  openFriendRequests_ = false;
  openFriendAccepted_ = false;
  // A profile lookup still in flight compares this number and drops its answer.
  ++_profileLinkGeneration_;
  pendingLink_.reset();
  if (state.preferences()) {
    state.preferences()->remove(QStringLiteral("pending_profile"));
    state.preferences()->remove(QStringLiteral("pending_guild_link"));
  }
  guildId_.clear();
  outsideGuild_.reset();
  channelId_.clear();
  backHistory_.clear();
  forwardHistory_.clear();
  voicePreviewId_.reset();
  pendingNotification_.reset();
  welcomeCommunity_ = false;
  liveUser_.clear();
  liveClip_.reset();
  pendingThread_.reset();
  ++_navigationGeneration_;
  revision().step();
}

void NavigationArea::dispose() {}

}  // namespace kivora
