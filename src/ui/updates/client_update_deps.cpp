/*
 * Starts the session's client update for the update screens as a detached action, and tells them
 * whether a call is on.
 */
#include "ui/updates/client_update_deps.h"

#include <QPointer>

#include "model/async/detach.h"
#include "state/session/session_area.h"
#include "state/voice/voice_area.h"
#include "ui/kit/perform.h"

namespace kivora {

namespace {

// A coroutine of its own: the guard is in its frame.
QCoro::Task<void> runUpdateOf(QPointer<SessionArea> session) {
  // The session is held weakly until the action starts; if it has gone by then, the action ends
  // without doing anything.
  if (!session) co_return;
  QCoro::Task<void> running = session->runClientUpdate();
  co_await std::move(running);
}

}  // namespace

bool inCall(const VoiceArea& voice) { return voice.call().has_value() || voice.voiceChannel().has_value(); }

void runClientUpdateFrom(QWidget* context, SessionArea& session) {
  KAction run = [session = QPointer<SessionArea>(&session)] { return runUpdateOf(session); };
  detach(perform(context, std::move(run)), "client update");
}

}  // namespace kivora
