// bootstrap: from an accepted session to a working client.
#include "data/http_api.h"
#include "data/socket_gateway.h"
#include "model/async/detach.h"
#include "platform/preferences.h"
#include "services/push/mobile_push.h"
#include "state/community/community_area.h"
#include "state/desktop/desktop_area.h"
#include "state/kivora_state.h"
#include "state/community/community_area.h"
#include "state/messages/messages_area.h"
#include "state/navigation/navigation_area.h"
#include "state/session/session_area.h"
#include "state/voice/voice_area.h"

namespace kivora {

namespace {

// A JSON object stored as text under key; an empty object when it is missing
// or unreadable.
Json storedObject(Preferences* prefs, const QString& key) {
  if (!prefs) return Json::object();
  const Json parsed = parseJson(prefs->getString(key).value_or(QStringLiteral("{}")).toUtf8());
  // Text that parses but is no object, such as "[1]", also gives an empty object, so callers can
  // iterate without checking.
  return !parsed.is_discarded() && parsed.is_object() ? parsed : Json::object();
}

}  // namespace

// Works in a fixed order: account data, device settings, guardian controls, alert rules, gateway,
// pending links, then activity scanning. Each wait is followed by stillOurs(), and the rest is
// abandoned when it fails. An error from the account data or a replayed link ends the run and goes
// to the caller.
QCoro::Task<void> SessionArea::bootstrap() {
  if (!user_) co_return;
  QPointer<SessionArea> self(this);
  KivoraState& s = root();
  const QString uid = user_->id();
  // Compares with the id noted at the start, so a sign-out or another account during a wait stops
  // this run. The area pointer comes first because the other tests read through it.
  auto stillOurs = [&] { return self && !self->disposed() && self->user_ && self->user_->id() == uid; };

  // A restricted session gets no account data and no gateway; an existing connection and the
  // scanning are shut down instead.
  if (restricted_) {
    co_await s.gateway().disconnect();
    if (!stillOurs()) co_return;
    co_await s.voice().setActivityScanning(false);
    if (!stillOurs()) co_return;
    s.notifyListeners();
    co_return;
  }

  const bool locked = guardianLocked();
  if (locked) s.navigation().showPage(QStringLiteral("family"));
  // Comes before the steps below because they read the desktop settings that this call delivers. A
  // locked account skips it, and refreshProfile runs bootstrap again once the lock is gone.
  if (!locked) {
    co_await _bootstrapAccountData();
    if (!stillOurs()) co_return;
  }

  s.desktop().restoreDeviceSettings(uid);

  s.voice().restoreParticipantVolumes(storedObject(s.preferences(), QStringLiteral("participant-audio:") + uid));

  s.alerts().microphoneSounds = !isFalse(s.desktop().settings(), "microphone_sounds");

  co_await refreshGuardianControls();
  if (!stillOurs()) co_return;

  if (user_->teen() && isText(field(user_->json(), "guardian_link"), "pending_confirmation")) {
    try {
      const Json requests = co_await s.api().request(QStringLiteral("GET"), QStringLiteral("/family/requests"));
      if (!stillOurs()) co_return;
      // Cleared only after a reply arrived, so a list without a pending link request removes the
      // old one. Otherwise the first match in the list wins.
      guardianRequest_.reset();
      for (const Json& r : objects(requests)) {
        if (isText(field(r, "kind"), "guardian_link") && isText(field(r, "status"), "pending")) {
          guardianRequest_ = r;
          break;
        }
      }
      revision().step();
    } catch (const ApiError&) {
      // The previous request stays.
    }
    // Repeated for the failure path, which has also been through a wait.
    if (!stillOurs()) co_return;
  }

  s.alerts().policy.goLive = !isFalse(s.desktop().settings(), "notify_golive");
  s.alerts().policy.quietHours = object(field(s.desktop().settings(), "quiet_hours"));
  s.alerts().streamerMode = s.desktop().streamer();
  s.voice()._voiceChanged();
  s.alerts().doNotDisturb = isText(field(s.desktop().settings(), "status"), "dnd");
  s.desktop().applyNotificationCatalog();
  s.voice()._applySavedSounds();

  // Emptied first, or scopes of the account used before would remain beside the ones loaded here.
  s.alerts().policy.scopes.clear();
  {
    const Json scopes = storedObject(s.preferences(), QStringLiteral("notification-scopes:") + uid);
    for (auto it = scopes.begin(); it != scopes.end(); ++it)
      s.alerts().policy.scopes.insert(QString::fromStdString(it.key()), object(it.value()));
  }

  // Connects after the alert policy, scopes and sounds are set, so that incoming events meet this
  // account's choices. A guardian-locked account connects as well.
  if (s.api().accessToken()) _connectGateway(*s.api().accessToken());

  // Uses the lock as read at the start. The replays below ask unhindered() anew, because the waits
  // between them can change the answer.
  const bool free = !restricted_ && !sanction_ && !locked;
  if (free) detach(s.desktop().mobilePush().synchronize(uid), "push registration");

  // What a link or a notification left for the signed-in user. A replayed
  // action that fails ends the bootstrap with its error; its pending value
  // is already consumed, so it is not replayed again.
  auto unhindered = [&] { return !restricted_ && !sanction_ && !guardianLocked(); };
  NavigationArea& navigation = s.navigation();
  if (std::optional<Json> routed = navigation.takePendingNotification()) {
    QCoro::Task<void> routing = navigation.routeNotification(std::move(*routed));
    co_await std::move(routing);
    if (!stillOurs()) co_return;
  }
  if (s.preferences()) {
    const QString invite = s.preferences()->getString(QStringLiteral("pending_invite")).value_or(QString());
    if (!invite.isEmpty()) {
      // The stored invite is consumed even when the account is hindered; resumeInvite is told so
      // through its second argument.
      s.preferences()->remove(QStringLiteral("pending_invite"));
      navigation.resumeInvite(invite, unhindered());
    }
  }
  // A profile held in memory goes before the stored one.
  std::optional<QString> profile = navigation.pendingProfile();
  if (!profile && s.preferences()) profile = s.preferences()->getString(QStringLiteral("pending_profile"));
  if (profile && !profile->isEmpty() && unhindered()) {
    // openProfileLink clears what it took once the profile was found or is
    // known not to exist.
    QCoro::Task<void> opening = navigation.openProfileLink(*profile);
    co_await std::move(opening);
    if (!stillOurs()) co_return;
  }
  if (s.preferences()) {
    const QString guildLink = s.preferences()->getString(QStringLiteral("pending_guild_link")).value_or(QString());
    // While the account is hindered the link stays stored for a later bootstrap; otherwise it is
    // removed before the wait, so a failing selection does not repeat.
    if (!guildLink.isEmpty() && unhindered()) {
      s.preferences()->remove(QStringLiteral("pending_guild_link"));
      QCoro::Task<void> selecting = navigation.selectGuild(guildLink);
      co_await std::move(selecting);
      if (!stillOurs()) co_return;
    }
  }
  // Only looked at here and taken inside the block, so a hindered account keeps its pending link.
  if (navigation.pendingLink() && unhindered()) {
    const QString link = *navigation.takePendingLink();
    QCoro::Task<void> handling = navigation.handleLink(link);
    co_await std::move(handling);
    if (!stillOurs()) co_return;
  }
  detach(s.community().loadGuildRail(), "guild rail");
  detach(s.messages().refreshUnreadSummary(), "unread summary");

  co_await s.voice().startActivity();
  if (!stillOurs()) co_return;
  const Json& settings = s.desktop().settings();
  // Evaluated after the last wait, on current settings. A teen with both settings on still gets
  // false, and the call below is made either way, so scanning is also switched off here.
  const bool scan = !locked && !user_->teen() && isTrue(settings, "games_scan") && isTrue(settings, "activity_enabled");
  co_await s.voice().setActivityScanning(scan);
  if (!stillOurs()) co_return;
  s.notifyListeners();
}

// Collects four replies and applies them only when all have arrived and the account is still the
// same. The caller must have checked that a user is present.
QCoro::Task<void> SessionArea::_bootstrapAccountData() {
  QPointer<SessionArea> self(this);
  KivoraState& s = root();
  const QString uid = user_->id();
  if (!s.initialized()) {
    s.announceLoadingStage(QStringLiteral("learnLoadingCommunities"));
  }
  // All four at once; a failure of any leaves every list as it was.
  QCoro::Task<Json> guildsCall = s.api().request(QStringLiteral("GET"), QStringLiteral("/guilds"));
  QCoro::Task<Json> dmsCall = s.api().request(QStringLiteral("GET"), QStringLiteral("/dms"));
  QCoro::Task<Json> relationshipsCall = s.api().request(QStringLiteral("GET"), QStringLiteral("/relationships"));
  QCoro::Task<Json> settingsCall = s.api().request(QStringLiteral("GET"), QStringLiteral("/users/@me/settings"));
  std::exception_ptr firstFailure;
  Json guildsReply, dmsReply, relationshipsReply, settingsReply;
  // Each reply has its own try block so that one failure does not end the wait for the others. The
  // error kept is the first in this order, not in time: if /guilds and /dms both fail, the one
  // from /guilds is thrown.
  try {
    guildsReply = co_await std::move(guildsCall);
  } catch (...) {
    if (!firstFailure) firstFailure = std::current_exception();
  }
  try {
    dmsReply = co_await std::move(dmsCall);
  } catch (...) {
    if (!firstFailure) firstFailure = std::current_exception();
  }
  try {
    relationshipsReply = co_await std::move(relationshipsCall);
  } catch (...) {
    if (!firstFailure) firstFailure = std::current_exception();
  }
  try {
    settingsReply = co_await std::move(settingsCall);
  } catch (...) {
    if (!firstFailure) firstFailure = std::current_exception();
  }
  if (firstFailure) std::rethrow_exception(firstFailure);
  if (!self || disposed() || !user_ || user_->id() != uid) co_return;

  QList<Guild> nextGuilds;
  for (Json& g : objects(guildsReply)) nextGuilds.append(Guild(std::move(g)));
  // No wait lies between these setters, so the lists change together for one account.
  s.community().setGuilds(std::move(nextGuilds));
  s.community().setDms(objects(dmsReply));
  s.community().setRelationships(objects(relationshipsReply));
  detach(s.community().refreshSocialInvitations(), "social invitations");

  s.desktop().receiveAccountSettings(settingsReply, user_->teen());
}

}  // namespace kivora
