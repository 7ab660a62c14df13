// The account holds one media session at a time: the chains that order what
// takes or gives up this device's audio and video, the admission that may
// find the session on another device, and the take-over of that session.
#include <QDebug>
#include <typeinfo>

#include "data/api_error.h"
#include "data/http_api.h"
#include "model/api_path.h"
#include "model/async/detach.h"
#include "state/community/community_area.h"
#include "state/kivora_state.h"
#include "data/media_transfer_required.h"
#include "state/navigation/navigation_area.h"
#include "state/session/session_area.h"
#include "state/dispatch/dispatch_internal.h"
#include "state/voice/voice_area.h"
#include "state/voice/voice_internal.h"

namespace kivora {

namespace {

using dispatch::sameId;
using voice_detail::notAllowed;
using voice_detail::refusal;

// Thrown when the place that is said to hold the session cannot be found: a voice channel in none
// of the loaded guilds, or a call without an id.
ApiError unknownMediaTarget(const KivoraState& root) { return refusal(root, "not_found", "error", 404); }
Json transferBody() { return Json{{"transfer", true}}; }

// The error's fields may come at the top of the body or inside its "error".
Json admissionErrorFields(const ApiError& error) {
  // Where both places have a field, the one inside "error" wins: a top-level "transfer_required"
  // of false is replaced by a nested true.
  Json fields = error.body().is_object() ? error.body() : Json::object();
  const Json& nested = field(fields, "error");
  if (nested.is_object()) {
    // A copy, because nested refers into fields, which the loop writes to; an inner "error" key
    // would even replace the object being read.
    const Json inner = nested;
    for (auto it = inner.begin(); it != inner.end(); ++it) fields[it.key()] = it.value();
  }
  return fields;
}

// "target" is used only when the specific key is missing or null. For {"kind": "voice", "target":
// "7"} the "channel_id" comes out as "7".
QString idOrTarget(const Json& active, const char* key) {
  const QString specific = stringAt(active, key);
  return field(active, key).is_null() ? stringAt(active, "target") : specific;
}

// A step has to return a task, and this finished one is what it returns when the area is gone
// before its turn.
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

}  // namespace

// The counter goes up when the action is queued, not when it starts, so pendingMediaOperations_
// includes those still waiting: one running and one waiting make 2. The task returned ends with
// the action and passes its error on to whoever awaits it.
QCoro::Task<void> VoiceArea::_serializeMedia(std::function<QCoro::Task<void>()> action) {
  ++pendingMediaOperations_;
  QPointer<VoiceArea> self(this);
  // The chain's steps are coroutines that capture nothing: their guard and
  // data are parameters, in the frame, whatever the chain does with the step.
  auto count = [](QPointer<VoiceArea> self, std::function<QCoro::Task<void>()> action) -> QCoro::Task<void> {
    std::exception_ptr error;
    try {
      co_await action();
    } catch (...) {
      error = std::current_exception();
    }
    // Lowered after a failure too, before the error is thrown on; otherwise the count would never
    // return to zero.
    if (self) --self->pendingMediaOperations_;
    if (error) std::rethrow_exception(error);
  };
  std::function<QCoro::Task<void>()> counted = [count, self, action = std::move(action)] {
    return count(self, action);
  };
  return _mediaChain_.run(std::move(counted));
}

// Returns the service's reply or throws. A 409 with "transfer_required" becomes
// MediaTransferRequired, which carries the function that performs the transfer; nothing is moved
// until somebody runs it. Other errors pass through unchanged.
QCoro::Task<Json> VoiceArea::_admitMedia(QString admissionPath, Json body, std::function<QCoro::Task<void>()> retry) {
  QPointer<VoiceArea> self(this);
  HttpApi* api = &root().api();
  std::optional<std::function<QCoro::Task<void>()>> transfer;
  try {
    co_return co_await api->request(QStringLiteral("POST"), admissionPath, std::move(body));
  } catch (const ApiError& error) {
    const Json fields = admissionErrorFields(error);
    if (error.status() != 409 || !isTrue(fields, "transfer_required")) throw;
    const Json& active = field(fields, "active_call");
    // If the service names the active call, the transfer brings that existing session here instead
    // of opening the one that was asked for. Only without such a record is the caller's own
    // request repeated.
    if (active.is_object() && !active.empty()) {
      auto transferExisting = [](QPointer<VoiceArea> self, Json active) -> QCoro::Task<void> {
        if (self) co_await self->_transferExistingMedia(active);
      };
      transfer = [transferExisting, self, active] { return transferExisting(self, active); };
    } else {
      transfer = std::move(retry);
    }
  }
  // Reached only through the 409 branch, where both cases set the function; the dereference relies
  // on that.
  throw MediaTransferRequired(std::move(*transfer));
}

// Runs when the transfer is confirmed, which may be long after the refusal, so the session's
// rights are checked again. A "voice" session is joined through its guild channel; any other kind
// is treated as a call.
QCoro::Task<void> VoiceArea::_transferExistingMedia(Json active) {
  QPointer<VoiceArea> self(this);
  KivoraState& state = root();
  const SessionArea& session = state.session();
  if (!session.user() || session.restricted() || session.sanction() || session.guardianLocked())
    throw notAllowed(state);

  if (isText(field(active, "kind"), "voice")) {
    const QString channelId = idOrTarget(active, "channel_id");
    std::optional<Channel> found;
    QString guildId;
    for (const Guild& guild : state.community().guilds()) {
      for (const Channel& channel : guild.channels()) {
        // The test for an empty id keeps a record without channel and target from matching
        // anything; it ends in the not-found error instead.
        if (!channelId.isEmpty() && channel.id() == channelId) {
          found = channel;
          guildId = guild.id();
          break;
        }
      }
      if (found) break;
    }
    if (!found) throw unknownMediaTarget(state);
    if (state.navigation().guildId() != guildId) {
      co_await state.navigation().selectGuild(guildId);
      if (!self) co_return;
    }
    co_await joinVoice(*found, true);
    co_return;
  }

  // The order differs from a start: the service is asked first, and the local call and voice
  // channel are given up only after it agreed. A refused take-over thus leaves what is running
  // here untouched.
  auto takeOverCall = [](QPointer<VoiceArea> self, Json active) -> QCoro::Task<void> {
    if (!self) co_return;
    KivoraState& state = self->root();
    const QString callId = idOrTarget(active, "call_id");
    if (callId.isEmpty()) throw unknownMediaTarget(state);
    HttpApi* api = &state.api();
    const QStringList acceptPath = {QStringLiteral("calls"), callId, QStringLiteral("accept")};
    const Json reply = co_await api->request(QStringLiteral("POST"), apiPath(acceptPath), transferBody());
    if (!self) co_return;
    co_await self->_hangUp(false);
    if (!self) co_return;
    co_await self->leaveVoice(false);
    if (!self) co_return;
    co_await self->_clearIncoming();
    if (!self) co_return;
    // The record comes under "call"; a reply that is the record itself is
    // read the same way.
    Json prepared = object(reply);
    if (!field(reply, "call").is_object()) prepared["call"] = object(reply);
    // A call that is taken over begins without video.
    co_await self->_prepareCall(std::move(prepared), false);
    if (!self) co_return;
    if (self->call_) {
      co_await self->callEngine_->joined(voice_detail::peerIds(reply));
      if (!self) co_return;
    }
    self->publish();
  };
  std::function<QCoro::Task<void>()> takeOver = [takeOverCall, self, active] { return takeOverCall(self, active); };
  co_await _serializeMedia(std::move(takeOver));
}

// Joins user, target and ownership id into one key, the call going before a voice channel. User
// "1" in call "9" holding "a" gives "1:call:9:a", and without an ownership id "1:call:9:". The key
// therefore changes when any of the three does.
std::optional<QString> VoiceArea::mobileCallSession() const {
  if (!call_ && !voiceChannel_) return std::nullopt;
  const QString user = root().session().user() ? root().session().user()->id() : QString();
  const QString target =
      call_ ? QStringLiteral("call:") + stringAt(*call_, "id") : QStringLiteral("voice:") + voiceChannel_->id();
  return user + QLatin1Char(':') + target + QLatin1Char(':') + heldMediaOwnership_.value_or(QString());
}

// For work nobody waits for. The task moves into the frame of the wrapping coroutine, which keeps
// it alive, and a failure is only logged by its type name.
void VoiceArea::_voiceBackground(QCoro::Task<void>&& task) {
  auto run = [](QCoro::Task<void> task) -> QCoro::Task<void> {
    try {
      co_await std::move(task);
    } catch (const std::exception& e) {
      qDebug().noquote() << QStringLiteral("Kivora voice background failed: ") + QString::fromUtf8(typeid(e).name());
    } catch (...) {
      qDebug().noquote() << QStringLiteral("Kivora voice background failed: unknown");
    }
  };
  detach(run(std::move(task)), "voice background");
}

// Queued like a start or an accept, so the notice is compared with the state left by the media
// operations before it and not with one half built.
QCoro::Task<void> VoiceArea::receiveMediaTransfer(Json payload) {
  QPointer<VoiceArea> self(this);
  auto take = [](QPointer<VoiceArea> self, Json payload) -> QCoro::Task<void> {
    if (self) co_await self->_mediaTaken(payload);
  };
  std::function<QCoro::Task<void>()> step = [take, self, payload] { return take(self, payload); };
  QCoro::Task<void> queued = _serializeMedia(std::move(step));
  co_await std::move(queued);
}

// Gives up the local media only if the notice describes exactly the session held here: the same
// session family, kind, target and ownership id. A late notice about an earlier hold of the same
// channel carries another ownership id and is ignored, and so is each notice while no ownership id
// is held.
QCoro::Task<void> VoiceArea::_mediaTaken(Json payload) {
  QPointer<VoiceArea> self(this);
  const QString localKind = call_ ? QStringLiteral("call") : voiceChannel_ ? QStringLiteral("voice") : QString();
  QString localTarget = call_ ? stringAt(*call_, "id") : QString();
  if (localTarget.isEmpty() && voiceChannel_) localTarget = voiceChannel_->id();
  const std::optional<QString>& family = root().session().sessionFamily();
  const bool ours = family && sameId(field(payload, "from_family"), *family) && !localKind.isEmpty() &&
                    sameId(field(payload, "kind"), localKind) && sameId(field(payload, "target"), localTarget) &&
                    heldMediaOwnership_ && sameId(field(payload, "from_ownership_id"), *heldMediaOwnership_);
  if (!ours) co_return;
  // If the voice generation changes during the hang-up, the voice state is no longer the one the
  // notice was about, and leaving is skipped.
  const qint64 generation = _voiceGeneration_;
  co_await _hangUp(false);
  if (!self) co_return;
  // The service already moved the session: nothing is released there.
  if (_voiceGeneration_ == generation) _voiceBackground(leaveVoice(false));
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
    callReconnect.emplace(_callEventChain_.run(std::move(step)));
  }
  std::function<QCoro::Task<void>()> step = [self]() -> QCoro::Task<void> {
    if (!self) return nothingToReconnect();
    return self->engine_->reconnect();
  };
  QCoro::Task<void> voiceReconnect = _callEventChain_.run(std::move(step));
  // Releases that failed earlier get another attempt now that the connection is back. They run in
  // the background, so the reconnects do not wait for them.
  if (!pendingOwnershipReleases_.isEmpty()) _voiceBackground(_retryOwnershipReleases());
  if (callReconnect) {
    // Only the waiting is one after the other, as both steps are queued already. The wrapper keeps
    // errors in, so a failed call reconnect still lets the voice one be awaited.
    QCoro::Task<void> reported = reportReconnectFailure(std::move(*callReconnect));
    co_await std::move(reported);
  }
  QCoro::Task<void> reported = reportReconnectFailure(std::move(voiceReconnect));
  co_await std::move(reported);
}

// Takes the whole list at once, so a second run started meanwhile does not send the same ids
// again. Failed ones are put back: of a, b and c with only b failing, b remains for the next
// reconnect.
QCoro::Task<void> VoiceArea::_retryOwnershipReleases() {
  QPointer<VoiceArea> self(this);
  const QStringList pending = std::exchange(pendingOwnershipReleases_, QStringList());
  const std::optional<User>& user = root().session().user();
  const QString owner = user ? user->id() : QString();
  for (const QString& id : pending) {
    // Each release runs on the voice request chain like any other, so it
    // never overtakes a join sent before it.
    auto send = [](QPointer<VoiceArea> self, QString id) -> QCoro::Task<void> {
      if (!self) co_return;
      HttpApi* api = &self->root().api();
      Json body = Json::object();
      body["media_ownership_id"] = id.toStdString();
      QCoro::Task<Json> request = api->request(QStringLiteral("POST"), QStringLiteral("/voice/leave"), std::move(body));
      co_await std::move(request);
    };
    // Caught for each release, so one that fails does not stop the ones after it.
    std::exception_ptr failure;
    try {
      QCoro::Task<void> sent = _voiceRequest<void>([send, self, id] { return send(self, id); });
      co_await std::move(sent);
    } catch (...) {
      failure = std::current_exception();
    }
    if (!self) co_return;
    const std::optional<User>& now = root().session().user();
    // Another account signed in meanwhile: what is left is not its to release.
    if (!now || now->id() != owner) co_return;
    if (failure) pendingOwnershipReleases_ << id;
  }
}

}  // namespace kivora
