#pragma once
// The call engine's media on the media module's webrtcbin peers. Each peer
// connection gets its fixed sections at creation: the microphone (sending
// and receiving), while video is allowed the camera and the screen, and the
// screen's sound (receiving, and sending while a stream is put on them),
// and the "kivora" data channel.
//
// webrtcbin cannot roll a local offer back, so a link keeps its offer unset
// until the answer comes: while the offer is out the link says
// "have-local-offer", a rollback drops it, and it is applied just before the
// answer. A polite side that meets a colliding offer thus answers a
// connection that is still stable.
#include <QString>
#include <QStringList>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "model/json.h"
#include "platform/media/media_engines.h"
#include "services/calls/call_media.h"

namespace kivora {

// webrtcbin's statistics ({report id: {"type": ..., "bytes-received": ...}})
// as the standard's reports: "type", "id" and every field in camel case
// ("bytesReceived"); anything that is not such a report is left out.
std::vector<Json> standardReports(const Json& reports);

class WebrtcCallMedia final : public CallMediaEngine {
 public:
  struct Setup {
    // The media module's engines, opened on the first connection; null
    // when the module is missing.
    std::function<MediaEngines*()> engines;
    // A tone of this frequency instead of the microphone (tests, benchmark).
    std::optional<double> toneHz;
    // Loopback candidates (tests on 127.0.0.1 only).
    bool loopbackCandidates = false;
    // Received audio plays on the default output; else it is kept for
    // PeerConnection::takeReceivedAudio().
    bool playOut = true;
    // The camera and the screen capture a moving test picture instead of
    // a device or the X server (tests, benchmark).
    bool testVideo = false;
    // How long received media waits in the jitter buffer.
    int latencyMs = 60;
    // The cameras in the system's order, as the capture opens them; the
    // machine's Video4Linux cameras when unset.
    std::function<QStringList()> cameras;
    // Tests: once set, the test cameras' captures fail as an unplugged
    // camera does.
    std::shared_ptr<std::atomic<bool>> cameraFailure;
  };

  explicit WebrtcCallMedia(Setup setup);
  ~WebrtcCallMedia() override;

  QCoro::Task<std::unique_ptr<CallLink>> connect(Json configuration, CallLocalStream* microphone,
                                                 bool videoAllowed) override;
  QCoro::Task<std::unique_ptr<CallLocalStream>> capture(Json constraints) override;
  QCoro::Task<std::unique_ptr<CallLocalStream>> captureDisplay(Json constraints) override;
  bool switchCamera(CallLocalStream* camera) override;

  // A link over a peer connection already made (tests give a fake one).
  static std::unique_ptr<CallLink> linkOver(std::unique_ptr<PeerConnection> peer, CallLocalStream* microphone,
                                            bool videoAllowed, std::optional<double> toneHz);
  // The peer connection under a link of this engine, null for another.
  static PeerConnection* peerOf(CallLink* link);

 private:
  QStringList cameras() const;

  Setup setup_;
};

}  // namespace kivora
