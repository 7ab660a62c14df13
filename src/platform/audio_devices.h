#pragma once
// The sound server's audio devices, as a voice engine would open them.
#include <QString>
#include <vector>

namespace kivora {

struct SystemAudioDevice {
  // The name the sound server opens the device by.
  QString id;
  QString label;
  bool input = false;
  bool isDefault = false;
};

// Read through the sound module at `modulePath` (an absolute path); empty
// when the module or the sound server is not there.
std::vector<SystemAudioDevice> systemAudioDevices(QString modulePath);

}  // namespace kivora
