#pragma once
// An audio or video device of the machine as the voice engine opens it.
#include <QString>

namespace kivora {

struct MediaDevice {
  // The name the engine opens it by; "default" is the system's own device.
  QString deviceId;
  QString label;
  // "audioinput", "audiooutput" or "videoinput".
  QString kind;
  QString groupId;
  bool operator==(const MediaDevice&) const = default;
};

}  // namespace kivora
