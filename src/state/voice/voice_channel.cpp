// The joined voice channel: every channel's voice states, the own moderation
// they carry, mute and deafen, leaving, and media taken over by another
// device of the account.
#include <QDebug>
#include <QSet>
#include <typeinfo>

#include "model/async/detach.h"
#include "state/desktop/desktop_area.h"
#include "state/dispatch/dispatch_internal.h"
#include "state/kivora_state.h"
#include "state/session/session_area.h"
#include "state/voice/voice_area.h"

namespace kivora {

namespace {

using dispatch::sameId;

// The reconnect steps are plain lambdas that hand back a task, so they need an already finished
// one to return when the area is gone.
QCoro::Task<void> nothingToReconnect() { co_return; }

// A reconnect that fails is only written down: the peers stay as they are
// until the next connection change or the user's own action.
QCoro::Task<void> reportReconnectFailure(QCoro::Task<void> reconnect) {
  try {
    co_await std::move(reconnect);
  } catch (const std::exception& e) {
    qDebug().noquote() << QStringLiteral("Kivora reconnect hook failed: ") + QString::fromUtf8(e.what()) +
                              QStringLiteral("\n");
  } catch (...) {
    qDebug().noquote() << QStringLiteral("Kivora reconnect hook failed: unknown error\n");
  }
}

// Takes "user_id" first and the id inside "user" when that is null. Matching through this one
// reader lets records of either shape count as the same user.
QString voiceStateUser(const Json& state) {
  const Json& direct = field(state, "user_id");
  return direct.is_null() ? stringAt(field(state, "user"), "id") : string(direct);
}

// Duplicate records collapse and records without a user id are skipped; an empty or unknown
// channel gives an empty set. receiveVoiceState compares a set taken before its change with one
// taken after it.
QSet<QString> participantsIn(const QHash<QString, std::vector<Json>>& states, const QString& channelId) {
  QSet<QString> out;
  if (channelId.isEmpty()) return out;
  const auto list = states.constFind(channelId);
  if (list == states.cend()) return out;
  for (const Json& v : *list) {
    const QString id = voiceStateUser(v);
    if (!id.isEmpty()) out.insert(id);
  }
  return out;
}

bool pushToTalkMode(const KivoraState& root) {
  return isText(field(field(root.desktop().settings(), "voice"), "mode"), "push_to_talk");
}

}  // namespace

// The pointer leads into voiceStates_ itself, so a change to that list can invalidate it: read it
// at once and don't keep it across a co_await. Null means no joined channel, no signed-in user or
// no record for them.
const Json* VoiceArea::ownVoiceState() const {
  if (!voiceChannel_ || !root().session().user()) return nullptr;
  const auto list = voiceStates_.constFind(voiceChannel_->id());
  if (list == voiceStates_.cend()) return nullptr;
  const QString self = root().session().user()->id();
  for (const Json& v : *list)
    if (voiceStateUser(v) == self) return &v;
  return nullptr;
}

// Listening is the default in a stage channel: with no own record yet, or any "stage_role" but
// "speaker", this is true. In a call or an ordinary voice channel it is false.
bool VoiceArea::stageAudience() const {
  if (call_ || !voiceChannel_ || !voiceChannel_->stage()) return false;
  const Json* own = ownVoiceState();
  return !(own && isText(field(*own, "stage_role"), "speaker"));
}

bool VoiceArea::serverScreenBlocked() const {
  const Json* own = ownVoiceState();
  return own && isTrue(*own, "server_screen_blocked");
}

bool VoiceArea::serverDeafened() const {
  const Json* own = ownVoiceState();
  return own && isTrue(*own, "server_deaf");
}

void VoiceArea::enterVoiceChannel(Channel channel) {
  voiceChannel_ = std::move(channel);
  publish();
}

void VoiceArea::holdMediaOwnership(QString ownershipId) {
  heldMediaOwnership_ = std::move(ownershipId);
  publish();
}

QCoro::Task<void> VoiceArea::leaveVoice(bool) {
  QPointer<VoiceArea> self(this);
  // Raised before the first wait, so work that remembered the earlier number can tell that the
  // channel has been left since.
  ++_voiceGeneration_;
  pushToTalk_->stop();
  const bool joined = voiceChannel_.has_value();
  voiceChannel_.reset();
  if (joined) heldMediaOwnership_.reset();
  publish();
  try {
    co_await engine_->leave();
  } catch (const std::exception& e) {
    qDebug().noquote() << "Kivora voice leave failed:" << typeid(e).name();
  }
  if (!self) co_return;
}

QCoro::Task<void> VoiceArea::toggleMute() {
  selfMute_ = !selfMute_;
  // Unmuting alone does not open the microphone: with selfMute_ now false, being deafened or in
  // push-to-talk mode still gives false here.
  const bool open = !selfMute_ && !selfDeaf_ && !pushToTalkMode(root());
  publish();
  co_await engine_->microphone(open);
}

QCoro::Task<void> VoiceArea::toggleDeaf() {
  QPointer<VoiceArea> self(this);
  selfDeaf_ = !selfDeaf_;
  const bool open = !selfMute_ && !selfDeaf_ && !pushToTalkMode(root());
  publish();
  co_await engine_->deafen(selfDeaf_);
  if (!self) co_return;
  co_await engine_->microphone(open);
}

// Moves one user's record to the channel the state names, tells the engine who is present, and for
// an update also queues the own moderation and plays join and leave sounds. Afterwards the user
// has a record in at most one channel.
void VoiceArea::receiveVoiceState(const Json& state, bool update) {
  ++voiceStatesRevision_;
  root()._scheduleGateway(&revision());
  const QString joined = voiceChannel_ ? voiceChannel_->id() : QString();
  // Taken before the lists change; the sounds below depend on the difference.
  const QSet<QString> before = participantsIn(voiceStates_, joined);
  const QString userId = voiceStateUser(state);
  const QString channelId = stringAt(state, "channel_id");

  // Looked up only under the channel the new state names. A user who stays there keeps the earlier
  // record as the base of the merge, while one who arrives from another channel starts from an
  // empty object.
  std::optional<Json> previous;
  const auto under = voiceStates_.constFind(channelId);
  if (under != voiceStates_.cend()) {
    for (const Json& v : *under) {
      if (voiceStateUser(v) == userId) {
        previous = v;
        break;
      }
    }
  }
  // Every channel is searched, since the state does not say which one the user came from.
  for (auto it = voiceStates_.begin(); it != voiceStates_.end(); ++it)
    std::erase_if(*it, [&](const Json& v) { return voiceStateUser(v) == userId; });
  // An empty channel id or a true "left" means the user is gone, so the removal above is the whole
  // change.
  if (!channelId.isEmpty() && !isTrue(state, "left"))
    voiceStates_[channelId].push_back(dispatch::mergedOver(previous ? *previous : Json::object(), state));

  if (voiceChannel_) engine_->presence(voiceStates_.value(joined));
  if (!update) return;

  const QString self = root().session().user()->id();
  if (userId == self && !joined.isEmpty() && channelId == joined && engine_->connected()) {
    QPointer<VoiceArea> guard(this);
    // The area's pointer goes in as a parameter because a coroutine keeps its parameters in its
    // own frame, while a lambda's captures live in the closure, which may be gone when the
    // coroutine resumes.
    auto moderate = [](QPointer<VoiceArea> guard) -> QCoro::Task<void> {
      if (guard) co_await guard->_ownModeration();
    };
    queueCallEvent([moderate, guard] { return moderate(guard); });
  }
  if (voiceChannel_ && engine_->connected()) {
    const QSet<QString> after = participantsIn(voiceStates_, joined);
    // With A and B before and B and C after, C gets the join sound and A the leave sound. The own
    // id is left out of both.
    for (const QString& id : after)
      if (!before.contains(id) && id != self) detach(voiceSound(QStringLiteral("join"), id), "voice sound");
    for (const QString& id : before)
      if (!after.contains(id) && id != self) detach(voiceSound(QStringLiteral("leave"), id), "voice sound");
  }
}

QCoro::Task<void> VoiceArea::_ownModeration() {
  QPointer<VoiceArea> self(this);
  if (stageAudience()) {
    co_await silenceStageAudience();
    if (!self) co_return;
  }
  if (serverScreenBlocked()) {
    co_await stopModeratedScreen();
    if (!self) co_return;
  }
  // A moderator's deafen wins over the user's own setting: with selfDeaf_ false and "server_deaf"
  // true the engine is still deafened.
  co_await engine_->deafen(selfDeaf_ || serverDeafened());
  if (!self) co_return;
  // Worked out only after the waits above, so a mute, deafen or stage role that changed meanwhile
  // counts.
  const bool open = !selfMute_ && !stageAudience() && !selfDeaf_ && !pushToTalkMode(root());
  co_await engine_->microphone(open);
}

// Comes with stage moderation.
QCoro::Task<void> VoiceArea::silenceStageAudience() { co_return; }

// Comes with screen sharing.
QCoro::Task<void> VoiceArea::stopModeratedScreen() { co_return; }

// The takeover runs as a step of the serialized media work, so it does not interleave with the
// other steps queued there. The step checks the area again when its turn comes.
QCoro::Task<void> VoiceArea::receiveMediaTransfer(Json payload) {
  QPointer<VoiceArea> self(this);
  auto take = [](QPointer<VoiceArea> self, Json payload) -> QCoro::Task<void> {
    if (self) co_await self->_mediaTaken(payload);
  };
  std::function<QCoro::Task<void>()> step = [take, self, payload] { return take(self, payload); };
  QCoro::Task<void> queued = _serializeMedia(std::move(step));
  co_await std::move(queued);
}

QCoro::Task<void> VoiceArea::_mediaTaken(Json payload) {
  QPointer<VoiceArea> self(this);
  // A call takes precedence over a voice channel. With no call and channel "c7" joined, the
  // payload must name kind "voice" and target "c7" to match.
  const QString localKind = call_ ? QStringLiteral("call") : voiceChannel_ ? QStringLiteral("voice") : QString();
  QString localTarget = call_ ? stringAt(*call_, "id") : QString();
  if (localTarget.isEmpty() && voiceChannel_) localTarget = voiceChannel_->id();
  const std::optional<QString>& family = root().session().sessionFamily();
  // Family, kind, target and ownership id must all match what this device holds. A notice about an
  // earlier ownership of the same channel therefore changes nothing.
  const bool ours = family && sameId(field(payload, "from_family"), *family) && !localKind.isEmpty() &&
                    sameId(field(payload, "kind"), localKind) && sameId(field(payload, "target"), localTarget) &&
                    heldMediaOwnership_ && sameId(field(payload, "from_ownership_id"), *heldMediaOwnership_);
  if (!ours) co_return;
  // Remembered across the hang-up: if the user joins or leaves a channel during that wait, the
  // number differs and the leave below is skipped, so it cannot end the newer session.
  const qint64 generation = _voiceGeneration_;
  co_await _hangUp(false);
  if (!self) co_return;
  if (_voiceGeneration_ == generation) {
    // Failures are caught inside because the task is detached and no caller awaits its result.
    auto leave = [](QPointer<VoiceArea> self) -> QCoro::Task<void> {
      try {
        if (self) co_await self->leaveVoice(false);
      } catch (const std::exception& e) {
        qDebug().noquote() << "Kivora voice release failed:" << typeid(e).name();
      }
    };
    detach(leave(self), "voice release");
  }
  publish();
}

QCoro::Task<void> VoiceArea::reconnectMedia() {
  QPointer<VoiceArea> self(this);
  // Both reconnects are queued at once, each a step of its own: a call whose
  // peers fail to come back must not keep the voice channel's media away.
  std::optional<QCoro::Task<void>> callReconnect;
  if (call_) {
    std::function<QCoro::Task<void>()> step = [self]() -> QCoro::Task<void> {
      if (!self) return nothingToReconnect();
      return self->callEngine_->reconnect();
    };
    // Queued but not awaited yet, so the voice step can join the chain before this one has
    // finished.
    callReconnect.emplace(_callEventChain_.run(std::move(step)));
  }
  std::function<QCoro::Task<void>()> step = [self]() -> QCoro::Task<void> {
    if (!self) return nothingToReconnect();
    return self->engine_->reconnect();
  };
  QCoro::Task<void> voiceReconnect = _callEventChain_.run(std::move(step));
  if (callReconnect) {
    QCoro::Task<void> reported = reportReconnectFailure(std::move(*callReconnect));
    co_await std::move(reported);
  }
  QCoro::Task<void> reported = reportReconnectFailure(std::move(voiceReconnect));
  co_await std::move(reported);
}

void VoiceArea::restoreParticipantVolumes(const Json& stored) {
  participantVolumes_.load(Json::object());
  participantVolumes_.load(stored);
  revision().step();
}

// Replaces the channel's whole list, without the sounds, moderation or engine presence that
// receiveVoiceState brings.
void VoiceArea::storeVoiceStates(const QString& channelId, std::vector<Json> states) {
  ++voiceStatesRevision_;
  voiceStates_[channelId] = std::move(states);
  revision().step();
}

// The voice states of a guild's channels come with the voice side of the state.
QCoro::Task<void> VoiceArea::_loadVoiceStates(Guild) { co_return; }

// Warming the engine's connection comes with the voice side of the state.
QCoro::Task<void> VoiceArea::warmVoiceConnection() { co_return; }

}  // namespace kivora
