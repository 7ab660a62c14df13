// Event sounds of the voice room and the soundboard.
#include "state/voice/voice_area.h"

namespace kivora {

// Comes with the soundboard.
void VoiceArea::receiveVoiceSound(const Json&) {}

// Comes with the voice event sounds.
QCoro::Task<void> VoiceArea::voiceSound(QString, QString) { co_return; }

// Comes with the soundboard's favourites.
QCoro::Task<void> VoiceArea::playSoundboardShortcut(int) { co_return; }

// Comes with the voice event sounds' switches.
void VoiceArea::_applySavedSounds() {}

}  // namespace kivora
