/*
 * Builds what the call screens need out of the application's state. The closures keep a guarded
 * pointer to the state and look up the session, the call and the engine each time they run, so
 * they follow a call that starts or ends later. Once the state is gone they answer with an empty
 * value. The window and the noise suppression are instead taken once, when the deps are built.
 */
#include "ui/call/call_deps.h"

#include <QPointer>

#include "services/calls/p2p_call_interface.h"
#include "services/voice/adaptive_voice_interface.h"
#include "state/kivora_state.h"
#include "state/session/session_area.h"
#include "platform/window_manager.h"
#include "state/voice/voice_area.h"
#include "ui/shell/screen_deps.h"

namespace kivora {

namespace {

// Whatever is absent keeps its default: no user, no call, no channel. A call whose id is empty
// counts as none.
ConnectionSession callSessionOf(const KivoraState& state) {
  ConnectionSession s;
  const SessionArea& session = state.session();
  if (session.user()) s.userId = session.user()->id();
  const VoiceArea& voice = state.voice();
  if (voice.call()) {
    const QString id = stringAt(*voice.call(), "id");
    if (!id.isEmpty()) s.callId = id;
  }
  if (voice.voiceChannel()) s.voiceChannelId = voice.voiceChannel()->id();
  s.ownership = voice.heldMediaOwnership();
  return s;
}

// The id is taken by value so that it lives in the coroutine's frame while the engine works. After
// the await only the local result is touched, not the state.
QCoro::Task<std::optional<ConnectionReading>> voiceConnectionReading(QPointer<KivoraState> root, QString participantId) {
  if (!root) co_return std::nullopt;
  QCoro::Task<std::optional<ConnectionReading>> reading = root->voice().engine().connectionReading(participantId);
  std::optional<ConnectionReading> result = co_await std::move(reading);
  co_return result;
}

QCoro::Task<std::optional<ConnectionReading>> callConnectionReading(QPointer<KivoraState> root, QString participantId) {
  if (!root) co_return std::nullopt;
  QCoro::Task<std::optional<ConnectionReading>> reading = root->voice().callEngine().connectionReading(participantId);
  std::optional<ConnectionReading> result = co_await std::move(reading);
  co_return result;
}

}  // namespace

CallDeps callDeps(KivoraState& state) {
  QPointer<KivoraState> root(&state);
  CallDeps deps;
  deps.texts = screenTexts(state);
  deps.connection.session = [root] { return root ? callSessionOf(*root) : ConnectionSession{}; };
  deps.connection.voice = [root](QString id) { return voiceConnectionReading(root, std::move(id)); };
  deps.connection.call = [root](QString id) { return callConnectionReading(root, std::move(id)); };
  // The engine is chosen when a renderer is made. The blank one spares callers a null pointer once
  // the state is gone.
  deps.renderers = [root]() -> std::unique_ptr<VideoRenderer> {
    if (!root) return std::make_unique<BlankVideoRenderer>();
    // A direct call's tracks are the call engine's; a voice room's, the
    // facade's.
    if (root->voice().call()) return root->voice().callEngine().createVideoRenderer();
    return root->voice().engine().createVideoRenderer();
  };
  deps.window = state.window();
  deps.noise = &state.voice().noiseSuppression();
  // Comes last because it receives the deps with the fields above filled in.
  deps.neighbours = callNeighbours(deps);
  return deps;
}

}  // namespace kivora
