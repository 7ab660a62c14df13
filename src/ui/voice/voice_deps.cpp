/*
 * Looks up the signed-in user through the session area and yields empty results without one.
 */
#include "ui/voice/voice_deps.h"

#include "state/session/session_area.h"

namespace kivora {

std::optional<User> VoiceDeps::user() const {
  if (!session) return std::nullopt;
  return session->user();
}

QString VoiceDeps::selfId() const {
  const std::optional<User> u = user();
  return u ? u->id() : QString();
}

}  // namespace kivora
