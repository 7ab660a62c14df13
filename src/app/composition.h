#pragma once
// Production wiring: picks this platform's parts and builds the state on
// them. Tests build their states from fakes instead.
#include <memory>

#include "engine/method_channel.h"

namespace kivora {

class KivoraState;
class WindowManager;

// The native parts the production composition below gives the program, as
// the runner names them in its capability list (registered before the state
// is composed, so it reads them here rather than off the state).
struct ComposedParts {
  // Alert and message sounds through the sound module, and the videos of
  // messages through the message player module.
  bool audioPlayer = false;
  bool videoPlayer = false;
  // Files dropped on a conversation become attachments.
  bool dropTarget = false;
  // Peer connections of calls and peer-to-peer rooms (the media module).
  bool callMedia = false;
  // The media server's room client.
  bool roomClient = false;
  // The microphone recorder of voice notes and of the voice gate.
  bool recorder = false;
  // The open-file dialog of attachments and uploads, and the save dialog of
  // attachments.
  bool fileSelector = false;
  bool fileSaver = false;
  // The screens and windows a share captures.
  bool screenCapture = false;
};
ComposedParts productionParts();

// `desktopChannel` is the application's end of the runner's desktop channel;
// `window` is the host window the state is shown in (not owned).
std::unique_ptr<KivoraState> composeProductionState(MethodChannel desktopChannel, WindowManager* window = nullptr);

}  // namespace kivora
