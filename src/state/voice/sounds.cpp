// Event sounds of voice channels and calls, and the soundboard: when the
// one player may play and how loud, its preferences on this device, playing
// a sound for the channel, and the plays the gateway announces (without the
// echo of one's own).
#include <QUrl>
#include <algorithm>

#include "data/http_api.h"
#include "model/api_path.h"
#include "model/async/detach.h"
#include "platform/preferences.h"
#include "state/desktop/desktop_area.h"
#include "state/kivora_state.h"
#include "state/session/session_area.h"
#include "state/voice/voice_area.h"
#include "state/voice/voice_internal.h"

namespace kivora {

namespace {

// Decides which half of splitSounds() a sound switch lands in; a name missing from this list
// counts as a device sound.
bool accountSound(const QString& name) {
  static const QStringList account = {QStringLiteral("join"),    QStringLiteral("leave"), QStringLiteral("message"),
                                      QStringLiteral("mention"), QStringLiteral("call"),  QStringLiteral("disconnect")};
  return account.contains(name);
}

double appVolume(const KivoraState& root) {
  // A missing or non-numeric "app_volume" means full volume. Numbers are clamped, so 1.7 gives 1.0
  // and -0.2 gives 0.0.
  const Json& value = field(voice_detail::voiceSettings(root), "app_volume");
  return value.is_number() ? std::clamp(value.get<double>(), 0.0, 1.0) : 1.0;
}

// The joined channel's id, else the call's "channel_id".
QString soundTarget(const std::optional<Channel>& voiceChannel, const std::optional<Json>& call) {
  // A joined channel takes precedence over a call. With neither the result is empty, which
  // playSoundboard() takes as nowhere to play.
  if (voiceChannel) return voiceChannel->id();
  return call ? stringAt(*call, "channel_id") : QString();
}

// A clip is fetched only from the service's own API host: the address comes
// from another person's event and must not send this client anywhere else.
bool onApiHost(const QString& url, const QUrl& apiBase) {
  const QUrl clip(url);
  // Scheme and port must match as well as the host. A port that is not written out reads as -1, so
  // an address naming its port matches only a base that names the same one.
  return clip.isValid() && !clip.host().isEmpty() && clip.scheme() == apiBase.scheme() &&
         clip.host().compare(apiBase.host(), Qt::CaseInsensitive) == 0 && clip.port(-1) == apiBase.port(-1);
}

}  // namespace

// Copies the current deafen, do-not-disturb and volume state into the alerts object. voiceSound()
// calls it first, so a sound goes by the settings of that moment.
void VoiceArea::_configureAlertAudio() {
  KivoraState& state = root();
  const bool dnd = isText(field(state.desktop().settings(), "status"), "dnd");
  // Cuts off a clip that is already playing, as deafening or do-not-disturb may begin in the
  // middle of one. The pointer is tested because there may be no player.
  if ((selfDeaf_ || dnd) && soundboardPlayer_) soundboardPlayer_->stop();
  DesktopAlerts& alerts = state.alerts();
  alerts.deafened = selfDeaf_;
  alerts.doNotDisturb = dnd;
  // Alerts run at half the application volume: a setting of 0.8 gives 0.4.
  alerts.volume = 0.5 * appVolume(state);
}

// Plays an event sound, at most one per person within kVoiceSoundGapMs whatever the sound's name.
// An empty userId skips that limit.
QCoro::Task<void> VoiceArea::voiceSound(QString name, QString userId) {
  _configureAlertAudio();
  KivoraState& state = root();
  if (isFalse(state.desktop().settings(), "voice_sounds")) co_return;
  if (!userId.isEmpty()) {
    const qint64 now = state.clock().nowMs();
    const auto last = lastVoiceSoundAt_.constFind(userId);
    // A refused sound leaves the stored time alone, so a steady burst from one person still gets a
    // sound through after every gap instead of staying silent until it ends.
    if (last != lastVoiceSoundAt_.cend() && now - *last < kVoiceSoundGapMs) co_return;
    lastVoiceSoundAt_.insert(userId, now);
    // Drops old entries so the map does not grow with everyone ever heard. The division cuts off
    // fractions: an age of 10,999 ms counts as 10 and stays, 11,000 ms goes.
    for (auto it = lastVoiceSoundAt_.begin(); it != lastVoiceSoundAt_.end();)
      it = (now - it.value()) / 1000 > 10 ? lastVoiceSoundAt_.erase(it) : std::next(it);
  }
  state.alerts().sound(name);
}

void VoiceArea::_applySavedSounds() {
  const Json& settings = root().desktop().settings();
  DesktopAlerts& alerts = root().alerts();
  const QStringList names = DesktopAlerts::soundNames();
  // The order matters: "device_sounds" is read last and wins where both objects name the same
  // sound. With "join" false in "sounds" and true in "device_sounds", join ends up on.
  for (const char* key : {"sounds", "device_sounds"}) {
    const Json& sounds = field(settings, key);
    if (!sounds.is_object()) continue;
    for (auto it = sounds.begin(); it != sounds.end(); ++it) {
      const QString name = QString::fromStdString(it.key());
      if (!it.value().is_boolean() || !names.contains(name)) continue;
      // Removing the name first keeps it from being listed twice and is also what turns a sound
      // back on when the value is true. Sounds not named in the settings keep their present state.
      alerts.soundsOff.removeAll(name);
      if (!it.value().get<bool>()) alerts.soundsOff << name;
    }
  }
}

// Splits the switches by accountSound() and drops values that are not booleans: {"join": false,
// "ping": true, "call": 3} gives {"join": false} for the account and {"ping": true} for the
// device. Input that is not an object gives two empty objects.
std::pair<Json, Json> VoiceArea::splitSounds(const Json& sounds) {
  Json account = Json::object();
  Json device = Json::object();
  if (!sounds.is_object()) return {account, device};
  for (auto it = sounds.begin(); it != sounds.end(); ++it) {
    if (!it.value().is_boolean()) continue;
    (accountSound(QString::fromStdString(it.key())) ? account : device)[it.key()] = it.value();
  }
  return {account, device};
}

Json VoiceArea::soundboardPreferences() const { return object(field(root().desktop().settings(), "soundboard")); }

QSet<QString> VoiceArea::soundboardMutedUsers() const {
  QSet<QString> out;
  const Json& muted = field(field(root().desktop().settings(), "soundboard"), "muted_users");
  if (muted.is_array())
    for (const Json& id : muted)
      if (id.is_string()) out.insert(string(id));
  return out;
}

// Keeps the stored order, because playSoundboardShortcut() picks a favorite by its position.
QStringList VoiceArea::soundboardFavorites() const {
  QStringList out;
  const Json& favorites = field(field(root().desktop().settings(), "soundboard"), "favorites");
  if (favorites.is_array())
    for (const Json& id : favorites)
      if (id.is_string()) out << string(id);
  return out;
}

// The "voice_sounds" switch governs the soundboard as well as the event sounds of voiceSound();
// the soundboard's own "muted" flag silences clips alone.
bool VoiceArea::soundboardMayPlay() const {
  const KivoraState& state = root();
  const Json& settings = state.desktop().settings();
  if (state.disposed() || (!call_ && !voiceChannel_) || selfDeaf_) return false;
  if (isText(field(settings, "status"), "dnd") || isFalse(settings, "voice_sounds")) return false;
  return !isTrue(field(settings, "soundboard"), "muted");
}

void VoiceArea::syncSoundboardPolicy() {
  if (soundboardPlayer_) soundboardPlayer_->syncPolicy();
}

double VoiceArea::applicationVolume() const { return appVolume(root()); }

double VoiceArea::soundboardVolume() const {
  const Json& volume = field(field(root().desktop().settings(), "soundboard"), "volume");
  // The two volumes multiply: application 0.5 and soundboard 0.6 give 0.3. A soundboard volume
  // that is not a number counts as 1.0.
  return appVolume(root()) * (volume.is_number() ? volume.get<double>() : 1.0);
}

double VoiceArea::soundboardSenderVolume(const QString& userId) const {
  // The soundboard's mute list comes before the person's volume, so someone can be silenced here
  // while their participant volume stays untouched.
  if (soundboardMutedUsers().contains(userId)) return 0.0;
  return participantVolumes_.volume(userId);
}

// Toggles a favorite. A new one goes to the end, so existing shortcut slots keep their sounds,
// while a removal moves the later ones up: taking a out of a, b, c puts b in slot 0. When the list
// is full, a new sound is not added.
QCoro::Task<void> VoiceArea::favoriteSound(QString soundId) {
  QStringList favorites = soundboardFavorites();
  if (favorites.contains(soundId))
    favorites.removeAll(soundId);
  else if (favorites.size() < kSoundboardFavoritesKept)
    favorites << soundId;
  Json list = Json::array();
  for (const QString& id : favorites) list.push_back(id.toStdString());
  QCoro::Task<void> updating = updateSoundboard(Json{{"favorites", std::move(list)}});
  co_await std::move(updating);
}

// Merges key by key: a change to "favorites" leaves "volume" and "muted_users" alone. The value of
// a key is replaced whole, so callers pass a complete list.
QCoro::Task<void> VoiceArea::updateSoundboard(Json changes) {
  KivoraState& state = root();
  DesktopArea& desktop = state.desktop();
  Json settings = desktop.settings();
  Json soundboard = soundboardPreferences();
  if (changes.is_object())
    for (auto it = changes.begin(); it != changes.end(); ++it) soundboard[it.key()] = it.value();
  settings["soundboard"] = std::move(soundboard);
  desktop.setSettings(std::move(settings));
  // Must follow setSettings(), since the soundboard getters of this class read the stored
  // settings.
  soundboardPlayer().syncPolicy();
  state.notifyListeners();
  // Device-only: never sent to the service.
  const std::optional<User>& user = state.session().user();
  // The key carries the user id, so accounts sharing this device keep separate settings. One
  // string holds all device-only keys, hence the whole set is written again. Without a user or a
  // preference store the change is not written there.
  if (Preferences* preferences = state.preferences(); user && preferences) {
    Json device = Json::object();
    for (const QString& key : DesktopArea::deviceOnlyKeys()) {
      const Json& value = field(desktop.settings(), key.toStdString());
      if (!value.is_null()) device[key.toStdString()] = value;
    }
    preferences->setString(QStringLiteral("device-settings:") + user->id(), QString::fromStdString(dumpJson(device)));
  }
  co_return;
}

// The service is asked first and the clip plays here once it has agreed, so a refused play stays
// silent and its error reaches the caller.
QCoro::Task<void> VoiceArea::playSoundboard(Json sound) {
  QPointer<VoiceArea> self(this);
  const QString channelId = soundTarget(voiceChannel_, call_);
  if (channelId.isEmpty()) co_return;
  const QString soundId = stringAt(sound, "id");
  // Written before the request: the echo may arrive before its answer.
  ownSoundboardPlays_.insert(soundId, root().clock().nowMs());
  std::exception_ptr failure;
  try {
    HttpApi* api = &root().api();
    const QStringList path = {QStringLiteral("voice"), QStringLiteral("channels"), channelId, QStringLiteral("sound")};
    QCoro::Task<Json> request =
        api->request(QStringLiteral("POST"), apiPath(path), Json{{"sound_id", field(sound, "id")}});
    co_await std::move(request);
    if (!self) co_return;
    Json local = object(sound);
    const std::optional<User>& user = root().session().user();
    // Announced plays carry the sender's "user_id"; the local copy gets the own id in the same
    // field.
    local["user_id"] = (user ? user->id() : QString()).toStdString();
    QCoro::Task<void> playing = soundboardPlayer().play(std::move(local));
    co_await std::move(playing);
    co_return;
  } catch (...) {
    failure = std::current_exception();
  }
  if (!self) co_return;
  // Takes the mark back after a failed request or a failed local play, so that it does not
  // suppress a later announcement of this sound.
  ownSoundboardPlays_.remove(soundId);
  std::rethrow_exception(failure);
}

void VoiceArea::receiveVoiceSound(const Json& payload) {
  if (!call_ && !voiceChannel_) return;
  if (stringAt(payload, "channel_id") != soundTarget(voiceChannel_, call_)) return;
  // The clip's address comes from another person: only the service's own
  // host is fetched.
  if (!onApiHost(stringAt(payload, "url"), QUrl(root().api().baseUrl()))) return;
  const qint64 now = root().clock().nowMs();
  // Marks expire by whole seconds: 30,999 ms still counts, 31,000 ms does not. A match does not
  // remove its mark, so a repeated echo inside that time is dropped too.
  for (auto it = ownSoundboardPlays_.begin(); it != ownSoundboardPlays_.end();)
    it = (now - it.value()) / 1000 > 30 ? ownSoundboardPlays_.erase(it) : std::next(it);
  const std::optional<User>& user = root().session().user();
  // Both ids must match: the same clip from another person still plays, and so does an own play
  // from another device unless this one marked that sound recently.
  if (user && stringAt(payload, "user_id") == user->id() && ownSoundboardPlays_.contains(stringAt(payload, "sound_id")))
    return;
  // Captures nothing on purpose: the lambda object is gone while the coroutine may still be
  // suspended, whereas its parameters are copied into the coroutine's frame. The payload is a
  // reference and has to be copied for the same reason.
  auto play = [](QPointer<VoiceArea> self, Json sound) -> QCoro::Task<void> {
    try {
      if (self) co_await self->soundboardPlayer().play(std::move(sound));
    } catch (...) {
      // A clip that cannot be played is skipped.
    }
  };
  detach(play(QPointer<VoiceArea>(this), payload), "soundboard play");
}

QCoro::Task<void> VoiceArea::playSoundboardShortcut(int slot) {
  QPointer<VoiceArea> self(this);
  if (!call_ && !voiceChannel_) co_return;
  const QStringList favorites = soundboardFavorites();
  // Slots count from 0 and stop at the ninth favorite. With four favorites, 0 to 3 work and 4 does
  // nothing.
  if (slot < 0 || slot >= favorites.size() || slot >= 9) co_return;
  const std::optional<User>& user = root().session().user();
  const QString owner = user ? user->id() : QString();
  const QString channelId = soundTarget(voiceChannel_, call_);
  HttpApi* api = &root().api();
  // Favorites store ids alone, so the full sound record has to be fetched before playSoundboard()
  // can use it.
  QCoro::Task<Json> fetching = api->request(QStringLiteral("GET"), QStringLiteral("/soundboard"), std::nullopt,
                                            QueryMap{{QStringLiteral("channel_id"), channelId}});
  const Json catalogue = co_await std::move(fetching);
  if (!self || root().disposed()) co_return;
  const std::optional<User>& now = root().session().user();
  // Compares with the copies taken before the request: a catalogue that arrives after a change of
  // account or channel must not start a sound there.
  if (!now || now->id() != owner || soundTarget(voiceChannel_, call_) != channelId) co_return;
  const QString wanted = favorites.at(slot);
  // The first match wins. A favorite missing from the catalogue ends without a sound or an error.
  for (const Json& guild : objects(field(catalogue, "guilds")))
    for (const Json& sound : objects(field(guild, "sounds")))
      if (stringAt(sound, "id") == wanted) {
        QCoro::Task<void> playing = playSoundboard(sound);
        co_await std::move(playing);
        co_return;
      }
}

}  // namespace kivora
