// The media module's entry: the table of engines behind media_engines.h.
#include "platform/media/media_engines.h"
#include "platform/media/clip_playback.h"
#include "platform/media/device_watch.h"
#include "platform/media/pcm_capture.h"
#include "platform/media/webrtc_peer.h"

namespace kivora {
namespace {

// Holds no state: each call builds a new engine that the caller owns, and what its constructor
// throws passes through to the caller.
class ModuleEngines final : public MediaEngines {
 public:
  std::unique_ptr<PeerConnection> createPeerConnection(WebrtcPeerOptions options) override {
    return std::make_unique<WebrtcPeer>(std::move(options));
  }
  std::unique_ptr<PcmCapture> createPcmCapture(PcmCaptureSpec spec) override {
    return std::make_unique<GstPcmCapture>(std::move(spec));
  }
  std::unique_ptr<DeviceWatch> createDeviceWatch() override { return std::make_unique<GstDeviceWatch>(); }
  std::unique_ptr<ClipPlayback> createClipPlayback(ClipPlaybackSpec spec) override {
    return std::make_unique<GstClipPlayback>(std::move(spec));
  }
};

}  // namespace
}  // namespace kivora

extern "C" __attribute__((visibility("default"))) kivora::MediaEngines* kivora_media_engines(int version) {
  if (version != kivora::kMediaEnginesVersion) return nullptr;
  // Built on the first call with a matching version and shared by later ones, so callers get the
  // same pointer and must not delete it. With kMediaEnginesVersion at 13, a caller passing 12 has
  // already left with null.
  static kivora::ModuleEngines engines;
  return &engines;
}
