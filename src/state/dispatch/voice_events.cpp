// Gateway events of the voice side: voice states of all channels, signalling
// for voice rooms and calls, incoming, updated and ended calls, media taken
// over by another device of the account, live state and soundboard sounds.
// The voice area keeps what they change; call work runs on its call-event
// chain, in arrival order.
#include "model/async/detach.h"
#include "state/dispatch/event_handlers.h"
#include "state/session/session_area.h"
#include "state/voice/voice_area.h"

namespace kivora {

namespace {

using dispatch::Frame;
using dispatch::sameId;

}  // namespace

// Hands voice payloads to the voice area in one of two ways. Voice states, live state and sounds
// are applied at once; signalling, call updates, transfers and call ends are wrapped in a step and
// given to queueCallEvent, so that one waits for another. An incoming call is the exception and
// runs detached. A step may start after its handler has returned, so it holds copies of the values
// it needs and a QPointer that it tests before use.
bool dispatch::onVoiceState(KivoraState& s, const Frame& f) {
  s.voice().receiveVoiceState(f.d, f.name == "VOICE_STATE_UPDATE");
  return true;
}

bool dispatch::onVoiceRoomEvent(KivoraState& s, const Frame& f) {
  QPointer<VoiceArea> guard(&s.voice());
  // Copied because the step may run after the frame is gone. The kind is worked out here for the
  // same reason, instead of keeping the event's name.
  Json payload = f.d;
  enum class Kind { Signal, Transport, PeerTransfer };
  // The event table sends three names here, so what is neither of the first two is
  // VOICE_PEER_TRANSFER. A fourth name on this handler would need its own case.
  const Kind kind = f.name == "VOICE_SIGNAL"             ? Kind::Signal
                    : f.name == "VOICE_TRANSPORT_UPDATE" ? Kind::Transport
                                                         : Kind::PeerTransfer;
  // A coroutine lambda must not lean on captures: they live in the lambda object, which may be
  // gone when the coroutine resumes. Arguments taken by value are kept in the coroutine's frame
  // across each co_await.
  auto step = [](QPointer<VoiceArea> guard, Json payload, Kind kind) -> QCoro::Task<void> {
    if (!guard) co_return;
    if (kind == Kind::Signal) {
      co_await guard->engine().signal(payload);
    } else if (kind == Kind::Transport) {
      co_await guard->engine().transport(payload);
    } else {
      co_await guard->engine().peerTransferred(payload);
    }
  };
  // The outer lambda is no coroutine, so it may capture. It stores the copies until the chain
  // calls it, and then passes them to step by value.
  s.voice().queueCallEvent([step, guard, payload, kind] { return step(guard, payload, kind); });
  return true;
}

bool dispatch::onCallCreate(KivoraState& s, const Frame& f) {
  auto receive = [](QPointer<VoiceArea> voice, Json payload) -> QCoro::Task<void> {
    try {
      if (voice) co_await voice->receiveCall(std::move(payload));
    } catch (...) {
      // A call whose details cannot be fetched does not ring.
    }
  };
  // Runs outside the call-event chain, so fetching the details of a call does not hold up
  // signalling queued there.
  detach(receive(QPointer<VoiceArea>(&s.voice()), f.d), "incoming call");
  return true;
}

bool dispatch::onCallUpdate(KivoraState& s, const Frame& f) {
  QPointer<VoiceArea> guard(&s.voice());
  Json payload = f.d;
  auto step = [](QPointer<VoiceArea> guard, Json payload) -> QCoro::Task<void> {
    if (guard) co_await guard->receiveCallUpdate(payload);
  };
  s.voice().queueCallEvent([step, guard, payload] { return step(guard, payload); });
  return true;
}

namespace {

// Keeps a missing value apart from an empty text, so the engine can tell "not given" from "given
// as empty".
std::optional<QString> optionalText(const Json& value) {
  if (value.is_null()) return std::nullopt;
  return string(value);
}

}  // namespace

bool dispatch::onCallPeerTransfer(KivoraState& s, const Frame& f) {
  const std::optional<Json>& call = s.voice().call();
  // A transfer for another call, or with no call held, is dropped on arrival and does not reach
  // the chain. The test is made once, here, and not again when the step runs.
  if (!call || !sameId(field(f.d, "call_id"), field(*call, "id"))) return true;
  QPointer<VoiceArea> guard(&s.voice());
  const QString userId = stringAt(f.d, "user_id");
  const std::optional<QString> from = optionalText(field(f.d, "from_ownership_id"));
  const std::optional<QString> media = optionalText(field(f.d, "media_ownership_id"));
  auto step = [](QPointer<VoiceArea> guard, QString userId, std::optional<QString> from,
                 std::optional<QString> media) -> QCoro::Task<void> {
    if (guard) co_await guard->callEngine().peerTransferred(userId, from, media);
  };
  s.voice().queueCallEvent([step, guard, userId, from, media] { return step(guard, userId, from, media); });
  return true;
}

bool dispatch::onCallSignal(KivoraState& s, const Frame& f) {
  QPointer<VoiceArea> guard(&s.voice());
  Json payload = f.d;
  auto step = [](QPointer<VoiceArea> guard, Json payload) -> QCoro::Task<void> {
    if (guard) co_await guard->receiveCallSignal(payload);
  };
  s.voice().queueCallEvent([step, guard, payload] { return step(guard, payload); });
  return true;
}

bool dispatch::onCallEnd(KivoraState& s, const Frame& f) {
  QPointer<VoiceArea> guard(&s.voice());
  // The id may come under "call_id" or "id". It is turned into text now, so the step carries a
  // short string instead of the whole payload.
  const QString id = string(dispatch::idOr(f.d, "call_id", "id"));
  auto step = [](QPointer<VoiceArea> guard, QString id) -> QCoro::Task<void> {
    if (guard) co_await guard->endCall(id);
  };
  s.voice().queueCallEvent([step, guard, id] { return step(guard, id); });
  return true;
}

bool dispatch::onMediaTransfer(KivoraState& s, const Frame& f) {
  QPointer<VoiceArea> guard(&s.voice());
  Json payload = f.d;
  auto step = [](QPointer<VoiceArea> guard, Json payload) -> QCoro::Task<void> {
    if (guard) co_await guard->receiveMediaTransfer(payload);
  };
  // Shares the chain with call signals and ends, so a takeover is handled after the events that
  // arrived before it.
  s.voice().queueCallEvent([step, guard, payload] { return step(guard, payload); });
  return true;
}

bool dispatch::onLiveState(KivoraState& s, const Frame& f) {
  s.voice().applyLiveState(f.d);
  return true;
}

bool dispatch::onVoiceSound(KivoraState& s, const Frame& f) {
  s.voice().receiveVoiceSound(f.d);
  return true;
}

}  // namespace kivora
