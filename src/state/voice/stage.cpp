// Stage channels and voice moderation: the stage role the service hands out,
// the own microphone, camera and share when the user becomes audience or a
// moderator blocks the share, stage actions, moderators' server mute,
// deafen and screen stop, and the local per-person mutes.
#include "data/http_api.h"
#include "model/api_path.h"
#include "model/permissions.h"
#include "state/community/community_area.h"
#include "state/kivora_state.h"
#include "state/navigation/navigation_area.h"
#include "state/session/session_area.h"
#include "state/voice/voice_area.h"
#include "state/voice/voice_internal.h"

namespace kivora {

// A call is tested first, so stage rules do not apply during one. Whatever is not "speaker" counts
// as audience, including a missing role or voice state.
bool VoiceArea::stageAudience() const {
  if (call_ || !voiceChannel_ || !voiceChannel_->stage()) return false;
  const std::optional<User>& user = root().session().user();
  const Json& own = voiceStateFor(user ? user->id() : QString());
  return !isText(field(own, "stage_role"), "speaker");
}

void VoiceArea::_applyStageRole(const Channel& channel, const Json& reply) {
  if (!channel.stage()) return;
  const std::optional<User>& user = root().session().user();
  const Json& role = field(reply, "stage_role");
  Json update = {{"channel_id", channel.id().toStdString()},
                 {"user_id", (user ? user->id() : QString()).toStdString()},
                 {"stage", true},
                 {"stage_role", role.is_null() ? Json("audience") : role}};
  // Through the dispatcher, so the own record merges as the service's would.
  root()._gateway(Json{{"t", "VOICE_STATE_UPDATE"}, {"d", std::move(update)}});
  // Asked after the dispatch because stageAudience() reads the own voice record. This step can
  // mute but does not unmute: a speaker keeps the earlier choice.
  if (stageAudience()) selfMute_ = true;
}

// Closes microphone, camera and share one after another. Every wait that is followed by more work
// is followed by a check of self, as the area may be destroyed meanwhile.
QCoro::Task<void> VoiceArea::silenceStageAudience() {
  QPointer<VoiceArea> self(this);
  // Set before the first wait, since the push-to-talk callback tests this flag: a key press in
  // between must not open the microphone again.
  selfMute_ = true;
  _configurePtt();
  QCoro::Task<void> closing = engine_->microphone(false);
  co_await std::move(closing);
  if (!self) co_return;
  if (video_) {
    QCoro::Task<void> camera = engine_->camera(false);
    co_await std::move(camera);
    if (!self) co_return;
    video_ = false;
  }
  if (screen_ || broadcasting_) {
    QCoro::Task<void> stopping = stopModeratedScreen();
    co_await std::move(stopping);
  }
}

// Flags, timer and source are cleared and published before the engine is asked, so listeners see
// the share as ended without waiting for it. No member is used after the wait, which is why there
// is no guard here.
QCoro::Task<void> VoiceArea::stopModeratedScreen() {
  broadcasting_ = false;
  screen_ = false;
  thumbnailTimer_.cancel();
  shareSource_.reset();
  publish();
  // Also when no flag says so: a share may be starting in the engine.
  QCoro::Task<void> stopping = engine_->share(false);
  co_await std::move(stopping);
}

// Brings the engine in line with the stage role and the moderators' restrictions, in the order
// audience, screen block, deafening, microphone. The microphone comes last because its state
// depends on what the earlier steps set, such as selfMute_.
QCoro::Task<void> VoiceArea::_ownModeration() {
  QPointer<VoiceArea> self(this);
  if (stageAudience()) {
    QCoro::Task<void> silencing = silenceStageAudience();
    co_await std::move(silencing);
    if (!self) co_return;
  }
  if (serverScreenBlocked()) {
    QCoro::Task<void> stopping = stopModeratedScreen();
    co_await std::move(stopping);
    if (!self) co_return;
  }
  // The own and the moderators' deafening are combined, so lifting one leaves sound off while the
  // other holds.
  QCoro::Task<void> deafening = engine_->deafen(selfDeaf_ || serverDeafened());
  co_await std::move(deafening);
  if (!self) co_return;
  // In push-to-talk mode the microphone is closed here and left to the key callback of
  // _configurePtt().
  const bool open = !selfMute_ && !stageAudience() && !selfDeaf_ && !voice_detail::pushToTalkMode(root());
  QCoro::Task<void> microphone = engine_->microphone(open);
  co_await std::move(microphone);
}

// Sends a stage action for the given person, or for the user when targetUserId is empty. It throws
// unless a user is signed in and the engine is connected in a stage channel.
QCoro::Task<void> VoiceArea::stageAction(QString action, std::optional<QString> invitedAt,
                                         std::optional<QString> targetUserId) {
  QPointer<VoiceArea> self(this);
  KivoraState& state = root();
  const std::optional<User>& user = state.session().user();
  if (!voiceChannel_ || !voiceChannel_->stage() || !engine_->connected() || !user)
    throw voice_detail::notAllowed(state);
  // These values are copied before the request because the members behind them can change during
  // the wait; the check afterwards compares against them.
  const QString ownId = user->id();
  const QString target = targetUserId.value_or(ownId);
  const std::optional<QString> family = state.session().sessionFamily();
  const qint64 generation = _voiceGeneration_;
  const QString channelId = voiceChannel_->id();

  Json body = {{"action", action.toStdString()}};
  // "user_id" is sent just for an explicit target, yet the reply is always compared with target,
  // which falls back to the own id.
  if (targetUserId) body["user_id"] = targetUserId->toStdString();
  if (heldMediaOwnership_) body["media_ownership_id"] = heldMediaOwnership_->toStdString();
  if (action == QLatin1String("accept") && invitedAt) body["invited_at"] = invitedAt->toStdString();
  HttpApi* api = &state.api();
  const QStringList path = {QStringLiteral("channels"), channelId, QStringLiteral("stage")};
  QCoro::Task<Json> request = api->request(QStringLiteral("POST"), apiPath(path), std::move(body));
  const Json reply = co_await std::move(request);
  if (!self) co_return;

  // A reply for a session, account or channel this device left is dropped.
  const KivoraState& now = root();
  const std::optional<User>& still = now.session().user();
  // The reply must also name the requested channel and person, otherwise it would be merged into
  // the wrong voice record.
  if (now.disposed() || !still || still->id() != ownId || now.session().sessionFamily() != family ||
      _voiceGeneration_ != generation || !voiceChannel_ || voiceChannel_->id() != channelId ||
      stringAt(reply, "channel_id") != channelId || stringAt(reply, "user_id") != target)
    co_return;
  // Comes before the microphone step, where stageAudience() has to see the new role.
  root()._gateway(Json{{"t", "VOICE_STATE_UPDATE"}, {"d", reply}});
  // The user is unmuted just for an own accepted invitation that the service confirms with the
  // speaker role. Inviting others or any other action leaves selfMute_ alone.
  if (target == ownId && action == QLatin1String("accept") && isText(field(reply, "stage_role"), "speaker")) {
    selfMute_ = false;
    // Having become a speaker does not override deafening or a server mute. In push-to-talk mode
    // the microphone stays closed, and _configurePtt() below hands it to the key.
    if (!stageAudience() && !selfDeaf_ && !serverMuted() && !serverDeafened() &&
        !voice_detail::pushToTalkMode(root())) {
      QCoro::Task<void> opening = engine_->microphone(true);
      co_await std::move(opening);
      if (!self) co_return;
    }
    _configurePtt();
    QCoro::Task<void> reporting = _voiceState();
    co_await std::move(reporting);
    if (!self) co_return;
  }
  publish();
}

// Sends a moderator's changes for one member and stores the returned voice state directly in the
// channel lists, not through the dispatcher. Without a guild or the permission it throws before
// any request.
QCoro::Task<void> VoiceArea::moderateVoice(QString userId, Json changes) {
  QPointer<VoiceArea> self(this);
  KivoraState& state = root();
  const QString guildId = state.navigation().guildId();
  if (guildId.isEmpty() || !state.community().can(Permissions::kVoiceModeration)) throw voice_detail::notAllowed(state);
  HttpApi* api = &state.api();
  const QStringList path = {QStringLiteral("guilds"), guildId, QStringLiteral("members"), userId,
                            QStringLiteral("voice")};
  QCoro::Task<Json> request = api->request(QStringLiteral("PATCH"), apiPath(path), std::move(changes));
  const Json reply = co_await std::move(request);
  if (!self) co_return;
  const QString channelId = stringAt(reply, "channel_id");
  // Without a channel there is no list to put the record in, so the local state stays as it is.
  if (channelId.isEmpty()) co_return;
  VoiceStateList& list = voiceStates_[channelId];
  // Taking the old entry out first avoids a duplicate of the person in this channel, and append()
  // returns the slot that the index needs.
  list.take(userId);
  const int slot = list.append(userId, reply);
  const auto indexed = voiceStateIndex_.constFind(userId);
  // The index holds one spot per person. If it says channel A, the reply says B and A's list still
  // contains the person, they are in two lists at once, and scatteredVoiceUsers_ records that
  // before the index moves on to B.
  if (indexed != voiceStateIndex_.cend() && indexed->channel != channelId) {
    const auto other = voiceStates_.constFind(indexed->channel);
    if (other != voiceStates_.cend() && other->contains(userId)) scatteredVoiceUsers_.insert(userId);
  }
  voiceStateIndex_.insert(userId, VoiceStateSpot{channelId, slot});
  ++voiceStatesRevision_;
  publish();
}

QCoro::Task<void> VoiceArea::stopParticipantScreen(QString userId) {
  QPointer<VoiceArea> self(this);
  KivoraState& state = root();
  const QString guildId = state.navigation().guildId();
  if (guildId.isEmpty() || !state.community().can(Permissions::kVoiceModeration)) throw voice_detail::notAllowed(state);
  HttpApi* api = &state.api();
  const QStringList path = {QStringLiteral("guilds"),  guildId,
                            QStringLiteral("members"), userId,
                            QStringLiteral("voice"),   QStringLiteral("screen")};
  QCoro::Task<Json> request = api->request(QStringLiteral("DELETE"), apiPath(path));
  const Json reply = co_await std::move(request);
  if (!self) co_return;
  // The reply takes the same path as a gateway event, so the person's record is updated without
  // waiting for one.
  root()._gateway(Json{{"t", "VOICE_STATE_UPDATE"}, {"d", reply}});
}

QCoro::Task<void> VoiceArea::toggleParticipantMute(QString userId) {
  // toggleMute() supplies the volume that setParticipantVolume() then applies, so muting runs
  // through the same path as setting a volume.
  QCoro::Task<void> setting = setParticipantVolume(userId, participantVolumes_.toggleMute(userId));
  co_await std::move(setting);
}

QCoro::Task<void> VoiceArea::toggleParticipantScreenMute(QString userId) {
  // Works on the volume of the person's share, which is kept apart from that of their voice.
  QCoro::Task<void> setting = setParticipantScreenVolume(userId, participantVolumes_.toggleStreamMute(userId));
  co_await std::move(setting);
}

}  // namespace kivora
