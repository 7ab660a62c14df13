#pragma once
// The machine's audio devices for the voice engines, from the media
// module's device monitor: the list at first ask, and a new list on every
// device that comes or goes while the program runs.
#include <functional>
#include <memory>

#include "platform/media/media_engines.h"
#include "services/voice/livekit/media_room.h"

namespace kivora {

class MediaModuleDevices final : public MediaDeviceSource {
  Q_OBJECT
 public:
  // `engines` opens the media module when first asked (null: none, and no
  // devices).
  explicit MediaModuleDevices(std::function<MediaEngines*()> engines, QObject* parent = nullptr);
  ~MediaModuleDevices() override;

  QCoro::Task<std::vector<MediaDevice>> enumerate() override;

 private:
  std::vector<MediaDevice> current();

  std::function<MediaEngines*()> engines_;
  std::unique_ptr<DeviceWatch> watch_;
  bool tried_ = false;
};

// "audioinput" or "audiooutput" devices as the voice engines name them.
std::vector<MediaDevice> mediaDevicesOf(const std::vector<SoundDevice>& devices);

}  // namespace kivora
