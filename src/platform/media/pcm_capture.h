#pragma once
// A sound server source as 16-bit PCM at a chosen rate, on GStreamer:
// pulsesrc -> convert and resample -> (webrtcdsp) -> appsink. Part of the
// media module only; chunks are queued to the thread that made the capture.
#include <memory>

#include "platform/media/media_engines.h"

namespace kivora {

class GstPcmCapture final : public PcmCapture {
 public:
  explicit GstPcmCapture(PcmCaptureSpec spec);
  ~GstPcmCapture() override;

  void setEvents(PcmCaptureEvents events) override;
  void start() override;
  void stop() override;

  struct Impl;

 private:
  std::unique_ptr<Impl> d;
};

}  // namespace kivora
