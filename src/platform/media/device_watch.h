#pragma once
// The machine's audio devices through GStreamer's device monitor; part of
// the media module only. The monitor's bus is watched on the thread that
// made the watch, so changes are told there.
#include <memory>

#include "platform/media/media_engines.h"

namespace kivora {

class GstDeviceWatch final : public DeviceWatch {
 public:
  GstDeviceWatch();
  ~GstDeviceWatch() override;

  void setEvents(DeviceWatchEvents events) override;
  std::vector<SoundDevice> devices() override;

  struct Impl;

 private:
  std::unique_ptr<Impl> d;
};

}  // namespace kivora
