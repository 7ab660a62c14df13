#pragma once
// Where a conversation's voice-note recorder comes from: the program's
// composition sets the factory once (the microphone module beside the
// program); tests set their own. None set: the record control records
// nothing, as on a system without a microphone.
#include <functional>
#include <memory>

namespace kivora {

class VoiceNoteRecorder;

using VoiceNoteRecorderFactory = std::function<std::unique_ptr<VoiceNoteRecorder>()>;

// Returns the factory it replaces.
VoiceNoteRecorderFactory setVoiceNoteRecorders(VoiceNoteRecorderFactory factory);
std::unique_ptr<VoiceNoteRecorder> makeVoiceNoteRecorder();

}  // namespace kivora
