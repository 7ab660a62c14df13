#pragma once
// What the update screens read and start: the session's client-version
// record and update operations, the updater, whether a call is on, and the
// user's language.
#include "model/async/clock.h"
#include "ui/screen_texts.h"

namespace kivora {

class DesktopUpdater;
class SessionArea;
class VoiceArea;

struct ClientUpdateDeps {
  SessionArea& session;
  DesktopUpdater& updater;
  const VoiceArea& voice;
  ScreenTexts texts;
  Clock& clock;
};

// A direct call or a voice channel is active.
bool inCall(const VoiceArea& voice);

// Runs the session's update action through the standard action runner, so a
// failure becomes a toast.
void runClientUpdateFrom(QWidget* context, SessionArea& session);

}  // namespace kivora
