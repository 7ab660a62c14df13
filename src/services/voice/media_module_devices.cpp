#include "services/voice/media_module_devices.h"

#include <stdexcept>

#include "platform/linux/camera_devices.h"

namespace kivora {

std::vector<MediaDevice> mediaDevicesOf(const std::vector<SoundDevice>& devices) {
  std::vector<MediaDevice> out;
  for (const SoundDevice& d : devices) {
    if (d.id.isEmpty()) continue;
    out.push_back(MediaDevice{d.id, d.label.isEmpty() ? d.id : d.label,
                              d.input ? QStringLiteral("audioinput") : QStringLiteral("audiooutput"), QString()});
  }
  return out;
}

MediaModuleDevices::MediaModuleDevices(std::function<MediaEngines*()> engines, QObject* parent)
    : MediaDeviceSource(parent), engines_(std::move(engines)) {}

MediaModuleDevices::~MediaModuleDevices() = default;

std::vector<MediaDevice> MediaModuleDevices::current() {
  if (!watch_ && !tried_) {
    // One try per run: a machine without the module or a monitor lists
    // nothing rather than starting one on every ask.
    tried_ = true;
    MediaEngines* engines = engines_ ? engines_() : nullptr;
    if (engines) {
      try {
        watch_ = engines->createDeviceWatch();
      } catch (const std::runtime_error&) {
      }
    }
    if (watch_) {
      DeviceWatchEvents events;
      events.changed = [this] { emit devicesChanged(current()); };
      watch_->setEvents(std::move(events));
    }
  }
  if (!watch_) return {};
  std::vector<MediaDevice> out = mediaDevicesOf(watch_->devices());
  // The cameras the capture opens, in the system's order: the camera after
  // the front one is the back camera, and a switch goes to the next.
  for (const QString& path : videoCaptureDevices())
    out.push_back(MediaDevice{path, path, QStringLiteral("videoinput"), QString()});
  return out;
}

QCoro::Task<std::vector<MediaDevice>> MediaModuleDevices::enumerate() { co_return current(); }

}  // namespace kivora
