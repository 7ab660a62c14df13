// Joining and leaving a guild voice or stage channel. Joins and leaves
// overlap freely: the voice generation decides which one wins, and a join
// that was overtaken gives back the ownership it obtained. The facade's and
// the call engine's listener lives here too.
#include <QDebug>
#include <exception>
#include <typeinfo>

#include "data/api_error.h"
#include "data/http_api.h"
#include "model/async/detach.h"
#include "model/permissions.h"
#include "platform/preferences.h"
#include "state/community/community_area.h"
#include "state/desktop/desktop_area.h"
#include "state/kivora_state.h"
#include "state/navigation/navigation_area.h"
#include "state/session/session_area.h"
#include "state/voice/voice_area.h"
#include "state/voice/voice_internal.h"

namespace kivora {

namespace {

// The type alone is not enough: a channel without a guild id is refused too.
bool isVoiceChannel(const Channel& channel) {
  const QString type = channel.type();
  return (type == QLatin1String("voice") || type == QLatin1String("stage")) && !channel.guildId().isEmpty();
}

// Rethrowing is the way to reach the object behind an exception_ptr. Only the type's name is
// returned, so the message text stays out of the log lines.
QString typeNameOf(std::exception_ptr failure) {
  try {
    std::rethrow_exception(failure);
  } catch (const std::exception& e) {
    return QString::fromUtf8(typeid(e).name());
  } catch (...) {
    return QStringLiteral("unknown");
  }
}

// A join overtaken while it waited for the chain asks nothing of the service.
QCoro::Task<Json> admitJoin(QPointer<VoiceArea> self, qint64 generation, Json body,
                            std::function<QCoro::Task<void>()> retry) {
  if (!self || self->voiceGeneration() != generation) co_return Json::object();
  co_return co_await self->_admitMedia(QStringLiteral("/voice/join"), std::move(body), std::move(retry));
}

// Joins again with transfer set, which adds "transfer" to the request and makes the local hang-up
// and leave skip telling the service.
QCoro::Task<void> retryJoin(QPointer<VoiceArea> self, Channel channel) {
  if (self) co_await self->joinVoice(std::move(channel), true);
}

// Checked when the step's turn comes: a join overtaken in the queue must not hang up what its
// successor has started.
QCoro::Task<void> hangUpForJoin(QPointer<VoiceArea> self, qint64 generation, bool server) {
  if (!self || self->voiceGeneration() != generation) co_return;
  co_await self->_hangUp(server);
}

}  // namespace

bool VoiceArea::joinCurrent(qint64 generation) const { return _voiceGeneration_ == generation && !root().disposed(); }

// Stricter than microphoneMayOpen: a moderator's deafen and a missing speak permission also start
// the join muted.
bool VoiceArea::startMuted(const Channel&) const {
  if (selfMute_ || stageAudience() || selfDeaf_ || serverDeafened()) return true;
  if (!root().community().can(Permissions::kSpeak)) return true;
  return voice_detail::pushToTalkMode(root());
}

QCoro::Task<void> VoiceArea::joinVoice(Channel channel, bool transfer) {
  QCoro::Task<void> joining = _joinVoice(std::move(channel), transfer);
  co_await std::move(joining);
}

// Shows the channel at once, then hangs up, asks the service for admission, joins the engine and
// applies mute and deafen. After each wait the generation is compared with g, and an overtaken
// join stops there. A failure while still current restores the page and preview and reaches the
// caller.
QCoro::Task<void> VoiceArea::_joinVoice(Channel channel, bool transfer) {
  QPointer<VoiceArea> self(this);
  KivoraState& state = root();
  NavigationArea& navigation = state.navigation();
  const QString pageBefore = navigation.page();
  const std::optional<QString> previewBefore = navigation.voicePreviewId();

  const SessionArea& session = state.session();
  const std::optional<User>& user = session.user();
  // All refusals come before any state changes, so the channel the user is in stays untouched.
  if (!isVoiceChannel(channel) || session.guardianLocked() || !user ||
      !Permissions::accessible(*user, channel.json()) || !state.community().can(Permissions::kJoinCall))
    throw voice_detail::notAllowed(state);

  ++mediaGeneration_;
  // Picking the channel that is already joined, or being joined, only brings its page back. A
  // transfer or a pending media operation goes through the full join.
  if (!transfer && pendingMediaOperations_ == 0 && voiceChannel_ && voiceChannel_->id() == channel.id() &&
      (engine_->connected() || joiningVoice_)) {
    navigation.showPage(QStringLiteral("voice"));
    publish();
    co_return;
  }
  // QCoro tasks start at once, so the leave has already raised the generation and cleared the old
  // channel when the next line runs. From generation 4 the leave makes it 5 and this join takes 6;
  // the leave then sees that it is no longer the latest and skips its sound.
  if (voiceChannel_) _voiceBackground(leaveVoice(!transfer));

  const qint64 g = ++_voiceGeneration_;
  voiceChannel_ = channel;
  // Kept so that leaveVoice can give back the mute the user had before the stage. It must follow
  // the leave above, which restores and clears an earlier value.
  if (channel.stage()) mutedBeforeStage_ = selfMute_;
  // Until an ownership is held, this tells leaveVoice that the join itself will give back whatever
  // it obtains.
  joiningVoice_ = true;
  navigation.setVoicePreview(std::nullopt);
  navigation.showPage(QStringLiteral("voice"));
  publish();

  bool admitted = false;
  std::optional<QString> ownership;
  std::exception_ptr failure;
  try {
    std::function<QCoro::Task<void>()> hangUpStep = [self, g, transfer] { return hangUpForJoin(self, g, !transfer); };
    QCoro::Task<void> hungUp = _serializeMedia(std::move(hangUpStep));
    co_await std::move(hungUp);
    if (!self || !joinCurrent(g)) co_return;

    Json body = {{"channel_id", channel.id().toStdString()}, {"p2p", true}};
    if (transfer) body["transfer"] = true;
    std::function<QCoro::Task<void>()> retry = [self, channel] { return retryJoin(self, channel); };
    Json reply;
    try {
      std::function<QCoro::Task<Json>()> admission = [self, g, body, retry] { return admitJoin(self, g, body, retry); };
      QCoro::Task<Json> admitting = _voiceRequest<Json>(std::move(admission));
      reply = co_await std::move(admitting);
    } catch (const ApiError& error) {
      // Only "not found" is reworded as voice being unavailable; other service errors keep their
      // own code.
      if (!error.notFound()) throw;
      throw voice_detail::voiceUnavailable();
    }
    if (!self) co_return;
    ownership = voice_detail::optionalText(reply, "media_ownership_id");
    // Overtaken while the service was answering. The ownership was never stored in
    // heldMediaOwnership_, so no leave knows about it and it has to be released here.
    if (!joinCurrent(g)) {
      QCoro::Task<void> releasing = _leaveVoiceOwnership(ownership, g);
      co_await std::move(releasing);
      co_return;
    }
    // From here on a leave finds the ownership and takes charge of it, which is why the later
    // overtaken checks simply return.
    heldMediaOwnership_ = ownership;
    admitted = true;

    _applyStageRole(channel, reply);
    noiseSuppression_->apply(voice_detail::voiceSensitivity(state));
    QCoro::Task<void> configuring = engine_->configure(_voiceOptions());
    co_await std::move(configuring);
    if (!self || !joinCurrent(g)) co_return;

    const bool muted = startMuted(channel);
    QCoro::Task<void> engineJoin = engine_->join(reply, muted);
    co_await std::move(engineJoin);
    if (!self || !joinCurrent(g)) co_return;

    if (engine_->microphoneError()) selfMute_ = true;
    // Asked again because things may have changed while the engine joined. If it joined unmuted
    // but the microphone failed, selfMute_ has just become true, so the two values differ and the
    // microphone is closed.
    const bool mutedNow = startMuted(channel);
    if (mutedNow != muted) {
      QCoro::Task<void> microphone = engine_->microphone(!mutedNow);
      co_await std::move(microphone);
      if (!self || !joinCurrent(g)) co_return;
    }

    joiningVoice_ = false;
    voiceLimits_ = object(field(reply, "limits"));
    QCoro::Task<void> deafening = engine_->deafen(selfDeaf_ || serverDeafened());
    co_await std::move(deafening);
    if (!self || !joinCurrent(g)) co_return;

    _startVoiceActivity();
    _configurePtt();
    publish();
    // In the background, so the join counts as finished without waiting for volumes, the first
    // report and the sound.
    _voiceBackground(_afterJoin(g));
    co_return;
  } catch (...) {
    // C++ does not allow co_await inside a catch block, so the failure is kept and the clean-up
    // that waits happens below.
    failure = std::current_exception();
  }
  if (!self) co_return;

  if (joinCurrent(g)) {
    // Called with false because the release to the service follows here. It raises the generation
    // to g + 1, which _leaveVoiceOwnership still accepts for a join that got no ownership id.
    _voiceBackground(leaveVoice(false));
    NavigationArea& nav = root().navigation();
    nav.showPage(pageBefore);
    nav.setVoicePreview(previewBefore);
    publish();
    if (admitted) {
      QCoro::Task<void> releasing = _leaveVoiceOwnership(ownership, g);
      co_await std::move(releasing);
    }
    std::rethrow_exception(failure);
  }
  // Overtaken: the newer join or the leave owns the outcome; only what this
  // join obtained goes back.
  if (admitted) {
    QCoro::Task<void> releasing = _leaveVoiceOwnership(ownership, g);
    co_await std::move(releasing);
  }
}

QCoro::Task<void> VoiceArea::_afterJoin(qint64 g) {
  QPointer<VoiceArea> self(this);
  KivoraState& state = root();
  // The missions checklist marks its voice task done with it.
  if (const std::optional<User>& signedIn = state.session().user(); state.preferences() && signedIn)
    state.preferences()->setBool(QStringLiteral("mission:call:") + signedIn->id(), true);
  if (joinCurrent(g)) {
    QCoro::Task<void> volumes = _applyParticipantVolumes();
    co_await std::move(volumes);
    if (!self) co_return;
  }
  QCoro::Task<void> report = _initialVoiceState(g);
  co_await std::move(report);
  // The user may have left during the report; the join sound then stays silent.
  if (!self || !joinCurrent(g)) co_return;
  QCoro::Task<void> sound = voiceSound(QStringLiteral("join"));
  co_await std::move(sound);
}

QCoro::Task<void> VoiceArea::leaveVoice(bool server) {
  QPointer<VoiceArea> self(this);
  // Channel, ownership and generation are read before the reset below, since the rest of the leave
  // still needs them.
  const bool joined = voiceChannel_.has_value();
  // A join that has no ownership yet gives back what it obtains itself.
  const bool release = !(joiningVoice_ && !heldMediaOwnership_);
  const std::optional<QString> ownership = heldMediaOwnership_;
  const qint64 g = _voiceGeneration_;
  // Any join still waiting now fails joinCurrent and stops at its next check.
  _voiceGeneration_ = g + 1;

  voiceActivityTimer_.cancel();
  thumbnailTimer_.cancel();
  shareSource_.reset();
  pushToTalk_->stop();
  // The microphone the user believes closed is closed before anything waits.
  engine_->silence();
  // The engine starts leaving here but is awaited only after the state is cleared and published,
  // so the user sees the channel left without waiting for the disconnect.
  QCoro::Task<void> leaving = engine_->leave();
  voiceChannel_.reset();
  joiningVoice_ = false;
  if (joined) heldMediaOwnership_.reset();
  broadcasting_ = false;
  screen_ = false;
  video_ = false;
  if (mutedBeforeStage_) {
    selfMute_ = *mutedBeforeStage_;
    mutedBeforeStage_.reset();
  }
  publish();

  try {
    co_await std::move(leaving);
  } catch (...) {
    qDebug().noquote() << QStringLiteral("Kivora voice disconnect failed: ") + typeNameOf(std::current_exception());
  }
  if (!self) co_return;
  // A newer join may already rely on the mobile service, so it is stopped only when nothing has
  // followed this leave.
  if (joined && _voiceGeneration_ == g + 1) {
    QCoro::Task<void> stopping = stopMobileVoiceService();
    co_await std::move(stopping);
    if (!self) co_return;
  }
  // Not tied to the generation: the old ownership goes back even when another join has already
  // begun.
  if (joined && release && server) {
    QCoro::Task<void> releasing = _leaveVoiceOwnership(ownership, g);
    co_await std::move(releasing);
    if (!self) co_return;
  }
  if (_voiceGeneration_ != g + 1) co_return;
  if (joined && server) {
    QCoro::Task<void> sound = voiceSound(QStringLiteral("leave"));
    co_await std::move(sound);
    if (!self || _voiceGeneration_ != g + 1) co_return;
  }
  try {
    QCoro::Task<void> restoring = callPresentation_->restore();
    co_await std::move(restoring);
    if (!self || _voiceGeneration_ != g + 1) co_return;
    QCoro::Task<void> hiding = callPresentation_->overlay({}, false);
    co_await std::move(hiding);
  } catch (...) {
    // The window and the overlay are the desktop's; the leave is done.
  }
}

QCoro::Task<void> VoiceArea::_leaveVoiceOwnership(std::optional<QString> ownershipId, qint64 g) {
  QPointer<VoiceArea> self(this);
  // A leave without an id names no particular session, so it is sent only if nothing newer has
  // begun. For g = 4 it may go at generation 4 or 5, but at 6 another join has started and could
  // be the one ended.
  if (!ownershipId && g != _voiceGeneration_ && g != _voiceGeneration_ - 1) co_return;
  auto send = [](QPointer<VoiceArea> self, std::optional<QString> id, qint64 g) -> QCoro::Task<void> {
    if (!self) co_return;
    // Tested again when the request's turn comes, as a call or a newer join may have begun while
    // it was queued.
    if (!id && (self->call_ || (g != self->_voiceGeneration_ && g != self->_voiceGeneration_ - 1))) co_return;
    HttpApi* api = &self->root().api();
    std::optional<Json> body;
    if (id) body = Json{{"media_ownership_id", id->toStdString()}};
    co_await api->request(QStringLiteral("POST"), QStringLiteral("/voice/leave"), std::move(body));
  };
  std::exception_ptr first;
  try {
    QCoro::Task<void> sent = _voiceRequest<void>([send, self, ownershipId, g] { return send(self, ownershipId, g); });
    co_await std::move(sent);
    co_return;
  } catch (...) {
    first = std::current_exception();
  }
  // Only a release with an id is repeated, since it names exactly what is given back.
  if (!self || !ownershipId) co_return;
  try {
    QCoro::Task<void> again = _voiceRequest<void>([send, self, ownershipId, g] { return send(self, ownershipId, g); });
    co_await std::move(again);
  } catch (...) {
    if (!self) co_return;
    qDebug().noquote() << QStringLiteral("Kivora voice leave reconciliation pending: ") + typeNameOf(first);
    // Tried once more when the gateway is back; the account's exit drops it.
    if (!pendingOwnershipReleases_.contains(*ownershipId)) pendingOwnershipReleases_ << *ownershipId;
  }
}

// Preparing the connection is optional: a failure is logged and does not reach the caller.
QCoro::Task<void> VoiceArea::warmVoiceConnection() {
  try {
    QCoro::Task<void> preparing = engine_->prepareConnection();
    co_await std::move(preparing);
  } catch (...) {
    qDebug().noquote() << QStringLiteral("Kivora voice warmup unavailable: ") + typeNameOf(std::current_exception());
  }
}

void VoiceArea::_voiceChanged() {
  KivoraState& state = root();
  // Tells the service what ended by itself.
  auto sync = [](QPointer<VoiceArea> self, QString what) -> QCoro::Task<void> {
    try {
      if (!self) co_return;
      QCoro::Task<void> reporting = self->_voiceState();
      co_await std::move(reporting);
    } catch (...) {
      qDebug().noquote() << QStringLiteral("Kivora %1 stop sync failed: ").arg(what) +
                                typeNameOf(std::current_exception());
    }
  };
  const qint64 stopRevision = engine_->screenStopRevision();
  if (stopRevision != screenStopRevision_) {
    // Remembered before the conditions below, so each stop is acted on once, and one seen during a
    // call is not replayed after it.
    screenStopRevision_ = stopRevision;
    if (!state.disposed() && !call_ && voiceChannel_ && screen_) {
      // The share ended outside the user's control (the source closed).
      broadcasting_ = false;
      screen_ = false;
      thumbnailTimer_.cancel();
      shareSource_.reset();
      detach(sync(QPointer<VoiceArea>(this), QStringLiteral("screen")), "screen stop sync");
    }
  }
  const qint64 cameraStops = engine_->cameraStopRevision();
  if (cameraStops != cameraStopRevision_) {
    cameraStopRevision_ = cameraStops;
    if (!state.disposed() && !call_ && voiceChannel_ && video_) {
      // The camera went by itself (unplugged): the others hear it is off.
      video_ = false;
      detach(sync(QPointer<VoiceArea>(this), QStringLiteral("camera")), "camera stop sync");
    }
  }
  if (call_ || voiceChannel_) noiseSuppression_->refreshStatus();
  const bool visible = engine_->connected() && isTrue(state.desktop().settings(), "call_overlay") &&
                       !state.desktop().streamer() && state.session().user().has_value();
  std::vector<Json> people;
  for (const VoicePerson& person : engine_->participants())
    people.push_back(Json{{"name", person.name.toStdString()}, {"speaking", person.speaking}, {"muted", person.muted}});
  // Called with visible false as well, which is what takes the overlay away after a disconnect or
  // when streamer mode is on.
  detach(callPresentation_->overlay(std::move(people), visible), "call overlay");
  publish();
}

void VoiceArea::enterVoiceChannel(Channel channel) {
  voiceChannel_ = std::move(channel);
  publish();
}

void VoiceArea::holdMediaOwnership(QString ownershipId) {
  heldMediaOwnership_ = std::move(ownershipId);
  publish();
}

}  // namespace kivora
