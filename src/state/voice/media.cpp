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
#include "state/voice/voice_area.h"

namespace kivora {

namespace {

ApiError refusal(const KivoraState& root, const char* code, const char* textKey, int status) {
  return ApiError(QString::fromLatin1(code), root.t(QString::fromLatin1(textKey)), status, Json::object());
}

ApiError unknownTarget(const KivoraState& root) { return refusal(root, "not_found", "error", 404); }
ApiError notAllowed(const KivoraState& root) { return refusal(root, "forbidden", "noPermission", 0); }
Json transferBody() { return Json{{"transfer", true}}; }

// The error's fields may come at the top of the body or inside its "error".
Json errorFields(const ApiError& error) {
  Json fields = error.body().is_object() ? error.body() : Json::object();
  const Json& nested = field(fields, "error");
  if (nested.is_object()) {
    const Json inner = nested;
    for (auto it = inner.begin(); it != inner.end(); ++it) fields[it.key()] = it.value();
  }
  return fields;
}

QString idOrTarget(const Json& active, const char* key) {
  const QString specific = stringAt(active, key);
  return field(active, key).is_null() ? stringAt(active, "target") : specific;
}

// The call record comes as "call" or as the reply itself.
Json acceptedCall(const Json& reply) {
  const Json& call = field(reply, "call");
  return call.is_object() ? call : reply;
}

std::optional<QString> optionalText(const Json& object, const char* key) {
  const Json& value = field(object, key);
  if (!value.is_string()) return std::nullopt;
  return string(value);
}

QStringList peerIds(const Json& reply) {
  QStringList peers;
  const Json& listed = field(reply, "peers");
  if (!listed.is_array()) return peers;
  for (const Json& peer : listed) peers << (peer.is_string() ? string(peer) : QString::fromStdString(peer.dump()));
  return peers;
}

}  // namespace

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
    if (self) --self->pendingMediaOperations_;
    if (error) std::rethrow_exception(error);
  };
  std::function<QCoro::Task<void>()> counted = [count, self, action = std::move(action)] {
    return count(self, action);
  };
  return _mediaChain_.run(std::move(counted));
}

QCoro::Task<Json> VoiceArea::_admitMedia(QString admissionPath, Json body, std::function<QCoro::Task<void>()> retry) {
  QPointer<VoiceArea> self(this);
  HttpApi* api = &root().api();
  std::optional<std::function<QCoro::Task<void>()>> transfer;
  try {
    co_return co_await api->request(QStringLiteral("POST"), admissionPath, std::move(body));
  } catch (const ApiError& error) {
    const Json fields = errorFields(error);
    if (error.status() != 409 || !isTrue(fields, "transfer_required")) throw;
    const Json& active = field(fields, "active_call");
    if (active.is_object() && !active.empty()) {
      auto transferExisting = [](QPointer<VoiceArea> self, Json active) -> QCoro::Task<void> {
        if (self) co_await self->_transferExistingMedia(active);
      };
      transfer = [transferExisting, self, active] { return transferExisting(self, active); };
    } else {
      transfer = std::move(retry);
    }
  }
  throw MediaTransferRequired(std::move(*transfer));
}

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
        if (!channelId.isEmpty() && channel.id() == channelId) {
          found = channel;
          guildId = guild.id();
          break;
        }
      }
      if (found) break;
    }
    if (!found) throw unknownTarget(state);
    if (state.navigation().guildId() != guildId) {
      co_await state.navigation().selectGuild(guildId);
      if (!self) co_return;
    }
    co_await joinVoice(*found, true);
    co_return;
  }

  auto takeOverCall = [](QPointer<VoiceArea> self, Json active) -> QCoro::Task<void> {
    if (!self) co_return;
    KivoraState& state = self->root();
    const QString callId = idOrTarget(active, "call_id");
    if (callId.isEmpty()) throw unknownTarget(state);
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
    if (self->makeCallCurrent(acceptedCall(reply))) {
      const std::optional<QString> ownership = optionalText(reply, "media_ownership_id");
      if (ownership) self->heldMediaOwnership_ = *ownership;
      co_await self->callEngine_->joined(peerIds(reply));
      if (!self) co_return;
    }
    self->publish();
  };
  std::function<QCoro::Task<void>()> takeOver = [takeOverCall, self, active] { return takeOverCall(self, active); };
  co_await _serializeMedia(std::move(takeOver));
}

std::optional<QString> VoiceArea::mobileCallSession() const {
  if (!call_ && !voiceChannel_) return std::nullopt;
  const QString user = root().session().user() ? root().session().user()->id() : QString();
  const QString target = call_ ? QStringLiteral("call:") + stringAt(*call_, "id")
                               : QStringLiteral("voice:") + voiceChannel_->id();
  return user + QLatin1Char(':') + target + QLatin1Char(':') + heldMediaOwnership_.value_or(QString());
}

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

// The join itself comes with the voice channel join; until then a take-over
// of a voice session only opens its guild.
QCoro::Task<void> VoiceArea::joinVoice(Channel, bool) { co_return; }

}  // namespace kivora
