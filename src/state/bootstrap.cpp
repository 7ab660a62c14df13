// bootstrap: from an accepted session to a working client.
#include <cmath>

#include "data/http_api.h"
#include "data/socket_gateway.h"
#include "model/async/detach.h"
#include "platform/preferences.h"
#include "services/push/mobile_push.h"
#include "state/kivora_state.h"
#include "state/messages/messages_area.h"
#include "state/navigation/navigation_area.h"
#include "state/voice/voice_area.h"

namespace kivora {

namespace {

// A JSON object stored as text under key; an empty object when it is missing
// or unreadable.
Json storedObject(Preferences* prefs, const QString& key) {
  // A null store is allowed here: later calls in bootstrap pass preferences.get() without testing
  // it first.
  if (!prefs) return Json::object();
  const Json parsed = parseJson(prefs->getString(key).value_or(QStringLiteral("{}")).toUtf8());
  // Valid JSON of another kind, such as "[1]", also gives the empty object, so callers can loop
  // over keys unchecked.
  return !parsed.is_discarded() && parsed.is_object() ? parsed : Json::object();
}

}  // namespace

SessionFollowUps& KivoraState::followUps() {
  if (!services_.followUps) services_.followUps = std::make_shared<StandbyFollowUps>();
  return *services_.followUps;
}

// Builds the new list aside and swaps it in whole; the revision steps even when the contents are
// the same.
void KivoraState::setDms(std::vector<Json> channels) {
  const std::optional<QString> viewer = user ? std::optional<QString>(user->id()) : std::nullopt;
  QList<Channel> next;
  for (Json& c : channels) {
    Channel channelRecord(std::move(c), viewer);
    // A one-to-one conversation without the other party cannot be shown.
    if (channelRecord.type() == QLatin1String("dm") && !channelRecord.recipient()) continue;
    next.append(std::move(channelRecord));
  }
  dms = std::move(next);
  ++dmsRevision;
}

// Lays the server's settings over the held ones key by key: a key the server omits keeps its held
// value, and device-only keys get theirs back afterwards. For ordinary keys, held {a: 1, b: 2}
// with server {b: 3} gives {a: 1, b: 3}.
void KivoraState::_mergeSettingsFromServer(const Json& server) {
  const QString uid = user ? user->id() : QString();
  // Learning settings belong to one account. They go before the merge, or a reply without that key
  // would leave the previous user's values in place.
  if (_learningOwner != uid) {
    settings.erase("learning");
    _learningOwner = uid;
    learningAdvanced = false;
    learningSaveFailed = false;
  }
  // Copied before the merge because an incoming "voice" replaces the whole object, device-only
  // entries included.
  const Json rememberedVoice = object(field(settings, "voice"));
  Json rememberedDevice = Json::object();
  for (const QString& key : deviceOnlyKeys()) {
    const std::string k = key.toStdString();
    if (settings.contains(k)) rememberedDevice[k] = settings[k];
  }
  const Json incoming = object(server);
  for (auto it = incoming.begin(); it != incoming.end(); ++it) settings[it.key()] = it.value();
  for (auto it = rememberedDevice.begin(); it != rememberedDevice.end(); ++it) settings[it.key()] = it.value();
  Json mergedVoice = object(field(settings, "voice"));
  for (const QString& key : deviceOnlyVoiceKeys()) {
    const std::string k = key.toStdString();
    if (rememberedVoice.contains(k)) mergedVoice[k] = rememberedVoice[k];
  }
  settings["voice"] = std::move(mergedVoice);
}

// Runs in a fixed order: account data, this device's settings, alert rules, gateway, pending
// links, activity. Later steps read what earlier ones wrote into settings, and a failure in the
// account data leaves the rest undone.
QCoro::Task<void> KivoraState::bootstrap() {
  if (!user) co_return;
  QPointer<KivoraState> self(this);
  const QString uid = user->id();
  // During an await the user may sign out or the state may be destroyed, so this is asked after
  // each one before a member is touched. self comes first because the other tests read through it.
  auto stillOurs = [&] { return self && !self->_disposed && self->user && self->user->id() == uid; };

  if (restricted) {
    co_await gateway->disconnect();
    if (!stillOurs()) co_return;
    co_await voice().setActivityScanning(false);
    if (!stillOurs()) co_return;
    notifyListeners();
    co_return;
  }

  const bool locked = guardianLocked();
  if (locked) navigation().showPage(QStringLiteral("family"));
  if (!locked) {
    co_await _bootstrapAccountData(locked);
    if (!stillOurs()) co_return;
  }

  // The merge kept the device-only values held in memory, which may be another account's. They go
  // here so that only what is stored under this uid comes back.
  for (const QString& key : deviceOnlyKeys()) settings.erase(key.toStdString());

  if (preferences) {
    const Json device = storedObject(preferences.get(), QStringLiteral("device-settings:") + uid);
    for (auto it = device.begin(); it != device.end(); ++it) settings[it.key()] = it.value();
  }

  // A stored gain counts only from 0 to 2 inclusive; 2.5, NaN or a missing value gives 1.0.
  double gain = 1.0;
  if (preferences) {
    if (auto stored = preferences->getDouble(QStringLiteral("microphone-gain:") + uid);
        stored && std::isfinite(*stored) && *stored >= 0 && *stored <= 2)
      gain = *stored;
  }
  Json voiceSettings = object(field(settings, "voice"));
  voiceSettings["microphone_gain"] = gain;
  settings["voice"] = std::move(voiceSettings);

  voice().restoreParticipantVolumes(storedObject(preferences.get(), QStringLiteral("participant-audio:") + uid));

  alerts->microphoneSounds = !isFalse(settings, "microphone_sounds");

  co_await refreshGuardianControls();
  if (!stillOurs()) co_return;

  if (user->teen() && isText(field(user->json(), "guardian_link"), "pending_confirmation")) {
    try {
      const Json requests = co_await api->request(QStringLiteral("GET"), QStringLiteral("/family/requests"));
      if (!stillOurs()) co_return;
      // Cleared only once a reply has arrived; then the first pending guardian link wins, and with
      // none the request stays empty.
      guardianRequest.reset();
      for (const Json& r : objects(requests)) {
        if (isText(field(r, "kind"), "guardian_link") && isText(field(r, "status"), "pending")) {
          guardianRequest = r;
          break;
        }
      }
    } catch (const ApiError&) {
      // The previous request stays.
    }
    if (!stillOurs()) co_return;
  }

  alerts->policy.goLive = !isFalse(settings, "notify_golive");
  alerts->policy.quietHours = object(field(settings, "quiet_hours"));
  alerts->streamerMode = streamer();
  voice()._voiceChanged();
  alerts->doNotDisturb = isText(field(settings, "status"), "dnd");
  _applyNotificationCatalog();
  voice()._applySavedSounds();

  // Emptied first, so that scopes of an earlier account do not remain when this one has stored
  // fewer.
  alerts->policy.scopes.clear();
  {
    const Json scopes = storedObject(preferences.get(), QStringLiteral("notification-scopes:") + uid);
    for (auto it = scopes.begin(); it != scopes.end(); ++it)
      alerts->policy.scopes.insert(QString::fromStdString(it.key()), object(it.value()));
  }

  // Connects after the alert rules are set, so events meet this user's rules. Without a token the
  // bootstrap goes on unconnected.
  if (api->accessToken()) _connectGateway(*api->accessToken());

  const bool free = !restricted && !sanction && !locked;
  if (free) detach(mobilePush().synchronize(uid), "push registration");

  // What a link or a notification left for the signed-in user. A replayed
  // action that fails ends the bootstrap with its error; its pending value
  // is already consumed, so it is not replayed again.
  auto unhindered = [&] { return !restricted && !sanction && !guardianLocked(); };
  SessionFollowUps& follow = followUps();
  if (std::optional<Json> routed = navigation().takePendingNotification()) {
    co_await follow.routeNotification(std::move(*routed));
    if (!stillOurs()) co_return;
  }
  if (preferences) {
    const QString invite = preferences->getString(QStringLiteral("pending_invite")).value_or(QString());
    if (!invite.isEmpty()) {
      // The invite is removed even when the session is hindered; resumeInvite is told so by its
      // second argument. The guild link below stays stored in that case, for a later bootstrap.
      preferences->remove(QStringLiteral("pending_invite"));
      navigation().resumeInvite(invite, unhindered());
    }
  }
  std::optional<QString> profile = navigation().pendingProfile();
  if (!profile && preferences) profile = preferences->getString(QStringLiteral("pending_profile"));
  if (profile && !profile->isEmpty() && unhindered()) {
    // openProfileLink clears what it took once the profile was found or is
    // known not to exist.
    co_await follow.openProfileLink(*profile);
    if (!stillOurs()) co_return;
  }
  if (preferences) {
    const QString guildLink = preferences->getString(QStringLiteral("pending_guild_link")).value_or(QString());
    if (!guildLink.isEmpty() && unhindered()) {
      preferences->remove(QStringLiteral("pending_guild_link"));
      co_await follow.selectGuild(guildLink);
      if (!stillOurs()) co_return;
    }
  }
  // The test comes before the take, so a hindered session leaves the link pending.
  if (navigation().pendingLink() && unhindered()) {
    const QString link = *navigation().takePendingLink();
    co_await follow.handleLink(link);
    if (!stillOurs()) co_return;
  }
  detach(follow.loadGuildRail(), "guild rail");
  detach(neighbours().refreshUnreadSummary(*this), "unread summary");

  co_await voice().startActivity();
  if (!stillOurs()) co_return;
  // Scanning needs both settings on, no teen account and no lock. The call below is made with
  // false as well.
  const bool scan = !locked && !user->teen() && isTrue(settings, "games_scan") && isTrue(settings, "activity_enabled");
  co_await voice().setActivityScanning(scan);
  if (!stillOurs()) co_return;
  notifyListeners();
}

QCoro::Task<void> KivoraState::_bootstrapAccountData(bool) {
  QPointer<KivoraState> self(this);
  const QString uid = user->id();
  if (!initialized) {
    loadingStage = QStringLiteral("learnLoadingCommunities");
    notifyListeners();
  }
  // All four at once; a failure of any leaves every list as it was.
  QCoro::Task<Json> guildsCall = api->request(QStringLiteral("GET"), QStringLiteral("/guilds"));
  QCoro::Task<Json> dmsCall = api->request(QStringLiteral("GET"), QStringLiteral("/dms"));
  QCoro::Task<Json> relationshipsCall = api->request(QStringLiteral("GET"), QStringLiteral("/relationships"));
  QCoro::Task<Json> settingsCall = api->request(QStringLiteral("GET"), QStringLiteral("/users/@me/settings"));
  // Each reply is awaited in its own try so that one failure does not skip the other awaits. The
  // failure kept is the first in this order, not in time: if /dms and /users/@me/settings both
  // fail, the /dms error is thrown.
  std::exception_ptr firstFailure;
  Json guildsReply, dmsReply, relationshipsReply, settingsReply;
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
  if (!self || _disposed || !user || user->id() != uid) co_return;

  QList<Guild> nextGuilds;
  for (Json& g : objects(guildsReply)) nextGuilds.append(Guild(std::move(g)));
  guilds = std::move(nextGuilds);
  ++guildsRevision;
  setDms(objects(dmsReply));
  relationships = objects(relationshipsReply);
  ++relationshipsRevision;
  // Both start only now that the new conversations and relationships are in place, and neither
  // delays the bootstrap.
  detach(messages().refreshDmSendState(), "dm send state");
  detach(neighbours().refreshSocialInvitations(*this), "social invitations");

  _mergeSettingsFromServer(settingsReply);
  ++settingsRevision;
  // A presence_status in the merged settings overrides status: "dnd" over "online" gives "dnd".
  // With neither set, status becomes "online".
  const Json& presenceStatus = field(settings, "presence_status");
  if (!presenceStatus.is_null())
    settings["status"] = presenceStatus;
  else if (field(settings, "status").is_null())
    settings["status"] = "online";
  _restoreStatusDuration();
  // Read from the reply, not the merged settings, so an earlier account's choice cannot stand in.
  // Without a boolean it is on for adults and off for teens.
  const Json& activity = field(settingsReply, "activity_enabled");
  settings["activity_enabled"] = activity.is_boolean() ? activity.get<bool>() : !user->teen();
}

}  // namespace kivora
