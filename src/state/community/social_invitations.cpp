// Invitations from other people to connect, to a group or to a community:
// the list, one opened in detail, the banner that announces a new one, the
// ids already announced, and one timer that drops them when they expire.
// The list and the detail load under generations of their own, so only the
// newest load of each applies its answer.
#include "data/api_error.h"
#include "data/http_api.h"
#include "model/api_path.h"
#include "model/async/detach.h"
#include "state/community/community_area.h"
#include "state/desktop/desktop_area.h"
#include "state/kivora_state.h"
#include "state/navigation/navigation_area.h"
#include "state/session/session_area.h"

namespace kivora {

namespace {

// The account and session family a request began under. It is compared again after the await, so
// an answer fetched for one account is not applied to another. With no user signed in, userId is
// empty.
struct InvitationScope {
  QString userId;
  std::optional<QString> family;
  bool operator==(const InvitationScope&) const = default;
};

InvitationScope scopeOf(const KivoraState& state) {
  const std::optional<User>& user = state.session().user();
  return InvitationScope{user ? user->id() : QString(), state.session().sessionFamily()};
}

}  // namespace

// The gate for this whole feature. It is asked before a request starts and again once the answer
// is back, because a sanction, a guardian lock or a sign-out can arrive while the request runs.
bool CommunityArea::_allowsSocialInvitations() const {
  const KivoraState& state = root();
  const SessionArea& session = state.session();
  return !state.disposed() && session.user() && !session.restricted() && !session.sanction() &&
         !session.guardianLocked();
}

// Loads the list and publishes twice, once for the loading state and once for the outcome. A call
// made while another load runs takes a newer generation, so the older answer is ignored and the
// newer call finishes the loading flag.
QCoro::Task<void> CommunityArea::refreshSocialInvitations() {
  QPointer<CommunityArea> self(this);
  KivoraState& state = root();
  if (!_allowsSocialInvitations()) co_return;
  const InvitationScope scope = scopeOf(state);
  const qint64 generation = ++_invitationsGeneration_;
  // self is tested first: after the await the area may be gone, and the members read further along
  // the condition would then be invalid.
  auto current = [&] {
    return self && _invitationsGeneration_ == generation && scopeOf(state) == scope && _allowsSocialInvitations();
  };
  loadingSocialInvitations_ = true;
  socialInvitationsFailed_ = false;
  revision().step();
  // With the next frame: READY and bootstrap start a load among many other
  // changes that notify once.
  state._scheduleGateway();
  try {
    QCoro::Task<Json> fetch = state.api().request(QStringLiteral("GET"), QStringLiteral("/users/@me/invitations"));
    const Json answer = co_await std::move(fetch);
    if (current()) {
      // An answer that is not an array leaves this false rather than unset, and invitationCount()
      // then counts incoming friend requests instead of this list.
      socialInvitationsLoaded_ = answer.is_array();
      const QDateTime now = state.clock().now();
      QList<SocialInvitation> next;
      for (const Json& map : objects(answer)) {
        SocialInvitation invitation(map);
        // Entries already past their expiry are dropped here, so the timer armed below has only
        // live ones to wait for.
        if (SocialInvitation::validId(invitation.id) && !invitation.expired(now)) next.push_back(std::move(invitation));
      }
      socialInvitations_ = std::move(next);
      _scheduleSocialInvitationExpiry();
    }
  } catch (const ApiError& e) {
    if (self && current()) {
      // Not found counts as having no list rather than as a failed load: the failure flag stays
      // down, the old entries go, and the timer is set again for whatever detail is still shown.
      if (e.notFound()) {
        socialInvitationsLoaded_ = false;
        socialInvitations_.clear();
        _scheduleSocialInvitationExpiry();
      } else {
        socialInvitationsFailed_ = true;
      }
    }
  } catch (...) {
    if (self && current()) socialInvitationsFailed_ = true;
  }
  // A superseded load must leave the loading flag alone, since it now belongs to the newer load.
  if (!current()) co_return;
  loadingSocialInvitations_ = false;
  revision().step();
  state.notifyListeners();
}

// Opens the list page with no detail selected. Stepping the detail generation first makes a detail
// load still running drop its answer instead of filling the page again.
QCoro::Task<void> CommunityArea::openSocialInvitations() {
  if (!_allowsSocialInvitations()) co_return;
  openInvitation_.reset();
  shownInvitation_.reset();
  invitationFailed_ = false;
  loadingInvitation_ = false;
  ++_invitationGeneration_;
  revision().step();
  root().navigation().open(QStringLiteral("invitations"));
  QCoro::Task<void> loading = refreshSocialInvitations();
  co_await std::move(loading);
}

// Opens one invitation and loads its detail. When loading ends there are three outcomes:
// shownInvitation_ is set, invitationFailed_ is set, or neither is, which means the invitation is
// gone.
QCoro::Task<void> CommunityArea::openSocialInvitation(QString id) {
  QPointer<CommunityArea> self(this);
  KivoraState& state = root();
  if (!_allowsSocialInvitations() || !SocialInvitation::validId(id)) co_return;
  // A repeated open of the same id joins the load already running. Once that load has ended,
  // opening the id again fetches it anew.
  if (openInvitation_ == id && loadingInvitation_) co_return;
  const InvitationScope scope = scopeOf(state);
  const qint64 generation = ++_invitationGeneration_;
  auto current = [&] {
    return self && _invitationGeneration_ == generation && scopeOf(state) == scope && _allowsSocialInvitations();
  };
  // Opening the invitation that the banner announces takes the banner down; a banner for another
  // id stays.
  if (invitationBanner_ && stringAt(*invitationBanner_, "invite_id") == id) invitationBanner_.reset();
  openInvitation_ = id;
  shownInvitation_.reset();
  invitationFailed_ = false;
  loadingInvitation_ = true;
  revision().step();
  state.navigation().open(QStringLiteral("invitations"));
  try {
    QCoro::Task<Json> fetch = state.api().request(
        QStringLiteral("GET"),
        apiPath({QStringLiteral("users"), QStringLiteral("@me"), QStringLiteral("invitations"), id}));
    const Json answer = co_await std::move(fetch);
    if (current()) {
      SocialInvitation invitation(object(answer));
      // Anything but this invitation, unexpired, shows it as gone.
      if (invitation.id == id && !invitation.expired(state.clock().now())) {
        shownInvitation_ = std::move(invitation);
        _scheduleSocialInvitationExpiry();
      }
    }
  } catch (const ApiError& e) {
    // Not found is left without the failure flag, so the empty detail reads as gone and not as an
    // error.
    if (self && current() && !e.notFound()) invitationFailed_ = true;
  } catch (...) {
    if (self && current()) invitationFailed_ = true;
  }
  if (!current()) co_return;
  loadingInvitation_ = false;
  revision().step();
  state.notifyListeners();
}

// Sends the answer to an invitation. True means the service took it; false means invitations are
// not allowed, the id is invalid, the invitation no longer exists, or the session changed
// meanwhile. Other request errors reach the caller, with the held invitation left as it was.
QCoro::Task<bool> CommunityArea::respondToSocialInvitation(QString id, QString action) {
  QPointer<CommunityArea> self(this);
  KivoraState& state = root();
  if (!_allowsSocialInvitations() || !SocialInvitation::validId(id)) co_return false;
  const InvitationScope scope = scopeOf(state);
  // No generation here: a list or detail load started in the meantime must not make this answer
  // count as outdated, only a change of session may.
  auto current = [&] { return self && _allowsSocialInvitations() && scopeOf(state) == scope; };
  bool gone = false;
  try {
    QCoro::Task<Json> answer = state.api().request(
        QStringLiteral("POST"),
        apiPath({QStringLiteral("users"), QStringLiteral("@me"), QStringLiteral("invitations"), id}),
        Json{{"action", action.toStdString()}});
    co_await std::move(answer);
  } catch (const ApiError& e) {
    // An invitation the service no longer knows is removed locally like an answered one, but the
    // result is false.
    if (!e.notFound()) throw;
    gone = true;
  }
  if (!current()) co_return false;
  forgetSocialInvitation(id);
  // forgetSocialInvitation() keeps the id open so that the page can show it as gone. After an
  // accepted answer there is nothing to show as gone, so the id is closed too.
  if (!gone && openInvitation_ == id) openInvitation_.reset();
  revision().step();
  state.notifyListeners();
  // Takes a new list generation, so a load begun before the answer cannot put the invitation back.
  detach(refreshSocialInvitations(), "social invitations");
  co_return !gone;
}

// Applies a pushed change: "resolved" removes the invitation, "pending" adds or updates it, and
// any other state is ignored without a notification.
void CommunityArea::receiveSocialInvitationUpdate(const Json& payload) {
  if (!_allowsSocialInvitations()) return;
  const QString id = stringAt(payload, "id");
  if (!SocialInvitation::validId(id)) return;
  const Json& state = field(payload, "state");
  if (isText(state, "resolved")) {
    // Remembered as announced: a notification arriving late shows no banner.
    _rememberSocialInvitation(id);
    forgetSocialInvitation(id);
  } else if (isText(state, "pending")) {
    const bool listed = std::any_of(socialInvitations_.cbegin(), socialInvitations_.cend(),
                                    [&](const SocialInvitation& i) { return i.id == id; });
    // An invitation pending again after it left the list may be announced once more. One still
    // listed keeps its mark, so an update to it does not announce it twice.
    if (!listed) _seenInvitations_.remove(id);
    SocialInvitation invitation(object(field(payload, "invitation")));
    // The payload carries no usable copy of this invitation, so the list is fetched instead of
    // storing a record under the wrong id.
    if (invitation.id != id) {
      detach(refreshSocialInvitations(), "social invitations");
      return;
    }
    if (invitation.expired(root().clock().now())) return;
    // The updated invitation moves to the front and its older copy is left out, which keeps ids
    // unique: a, b, c with an update for b becomes b, a, c.
    QList<SocialInvitation> next{invitation};
    for (const SocialInvitation& i : std::as_const(socialInvitations_))
      if (i.id != id) next.push_back(i);
    socialInvitations_ = std::move(next);
  } else {
    return;
  }
  // A load already running may bring an answer from before this change and overwrite it; a fresh
  // load supersedes it. The same call fills a list that has not been loaded yet.
  if (loadingSocialInvitations_ || socialInvitationsLoaded_ != true)
    detach(refreshSocialInvitations(), "social invitations");
  _scheduleSocialInvitationExpiry();
  revision().step();
  root().notifyListeners();
}

// True when the id was not yet remembered, which tells the caller that it may announce the
// invitation. Beyond kSeenInvitations entries, those at the front are dropped, so the record stays
// bounded.
bool CommunityArea::_rememberSocialInvitation(const QString& id) {
  if (!_seenInvitations_.insert(id, true)) return false;
  while (_seenInvitations_.size() > kSeenInvitations) _seenInvitations_.remove(_seenInvitations_.at(0).first);
  return true;
}

// Removes an invitation from the list, the detail and the banner. It steps the revision but does
// not notify listeners; that is left to the caller. An id not held is harmless.
void CommunityArea::forgetSocialInvitation(const QString& id) {
  socialInvitations_.removeIf([&](const SocialInvitation& i) { return i.id == id; });
  if (openInvitation_ == id) {
    // A detail load still running for it is dropped; the id stays open, so
    // the page shows the invitation as gone.
    ++_invitationGeneration_;
    shownInvitation_.reset();
    invitationFailed_ = false;
    loadingInvitation_ = false;
  }
  if (invitationBanner_ && stringAt(*invitationBanner_, "invite_id") == id) invitationBanner_.reset();
  revision().step();
}

// Arms the single timer for the earliest expiry among the list and the shown detail. It must run
// after either changes. With expiries at 5000 and 9000 ms and the clock at 2000, it waits 3000 ms;
// firing then drops the first and arms for the second. A time already past gives a delay of 0, and
// entries without an expiry are skipped.
void CommunityArea::_scheduleSocialInvitationExpiry() {
  _invitationExpiryTimer_.cancel();
  std::optional<QDateTime> earliest;
  auto consider = [&](const SocialInvitation& i) {
    if (i.expiresAt && (!earliest || *i.expiresAt < *earliest)) earliest = i.expiresAt;
  };
  for (const SocialInvitation& i : std::as_const(socialInvitations_)) consider(i);
  if (shownInvitation_) consider(*shownInvitation_);
  if (!earliest) return;
  const qint64 delay = std::max<qint64>(0, earliest->toMSecsSinceEpoch() - root().clock().nowMs());
  QPointer<CommunityArea> self(this);
  _invitationExpiryTimer_.start(delay, [self] {
    if (!self || !self->_allowsSocialInvitations()) return;
    const QDateTime now = self->root().clock().now();
    // Forgotten, not only taken off the list: the banner announcing one goes
    // with it, and an open detail shows the invitation as gone.
    QStringList expired;
    // Ids are collected first because forgetSocialInvitation() removes from the list being walked.
    for (const SocialInvitation& i : std::as_const(self->socialInvitations_))
      if (i.expired(now)) expired << i.id;
    if (self->shownInvitation_ && self->shownInvitation_->expired(now)) expired << self->shownInvitation_->id;
    for (const QString& id : std::as_const(expired)) self->forgetSocialInvitation(id);
    // forgetSocialInvitation() clears the detail only when its id is the open one; this covers a
    // detail shown under another id.
    if (self->shownInvitation_ && self->shownInvitation_->expired(now)) self->shownInvitation_.reset();
    // Armed again only after the expired entries are gone, otherwise their past times would fire
    // it at once, over and over.
    self->_scheduleSocialInvitationExpiry();
    self->revision().step();
    self->root().notifyListeners();
  });
}

// Returns the feature to its unloaded state. Stepping both generations makes loads still running
// find themselves outdated, so they cannot refill the fields cleared here.
void CommunityArea::_clearSocialInvitations() {
  ++_invitationsGeneration_;
  ++_invitationGeneration_;
  _invitationExpiryTimer_.cancel();
  _seenInvitations_.clear();
  socialInvitations_.clear();
  socialInvitationsLoaded_.reset();
  socialInvitationsFailed_ = false;
  loadingSocialInvitations_ = false;
  openInvitation_.reset();
  shownInvitation_.reset();
  invitationFailed_ = false;
  loadingInvitation_ = false;
  invitationBanner_.reset();
  DesktopArea& desktop = root().desktop();
  Json settings = desktop.settings();
  bool changed = false;
  // The erase stands before the "or" so that it runs for each key; with changed first, the keys
  // after the first hit would be skipped.
  for (const char* key : {"invite_auto_contacts", "invite_auto_groups", "invite_auto_teams", "invite_known_only"})
    changed = settings.erase(key) > 0 || changed;
  if (changed) desktop.setSettings(std::move(settings));
  revision().step();
}

// The payload is kept whole, because opening or forgetting an invitation compares its "invite_id"
// to decide whether the banner goes.
void CommunityArea::showInvitationBanner(Json payload) {
  invitationBanner_ = std::move(payload);
  revision().step();
  root().notifyListeners();
}

void CommunityArea::dismissSocialInvitationBanner() {
  invitationBanner_.reset();
  revision().step();
  root().notifyListeners();
}

int CommunityArea::incomingFriendRequests() const {
  return static_cast<int>(std::count_if(relationships_.cbegin(), relationships_.cend(),
                                        [](const Json& r) { return isText(field(r, "type"), "incoming"); }));
}

int CommunityArea::invitationCount() const {
  // The flag has three states: both unset and false fall through to the friend requests, and only
  // a loaded list, even an empty one, is counted itself.
  if (socialInvitationsLoaded_ == true) return static_cast<int>(socialInvitations_.size());
  return incomingFriendRequests();
}

}  // namespace kivora
