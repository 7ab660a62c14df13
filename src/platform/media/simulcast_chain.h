#pragma once
// A sent video track as simulcast: one VP8 encoder per layer, each at its own
// size and bitrate behind a valve of its own, their RTP streams (one SSRC
// each, every packet naming its layer's rid and the m-line's mid) joined by
// an rtpfunnel onto the one m-line. The caps after the funnel name the rids,
// a=simulcast and both header extensions, which webrtcbin writes into the
// offer. Include after GStreamer's own headers.
#include <QString>
#include <vector>

#include "platform/media/media_engines.h"

namespace kivora {

inline constexpr const char* kMidExtensionUri = "urn:ietf:params:rtp-hdrext:sdes:mid";
inline constexpr const char* kRidExtensionUri = "urn:ietf:params:rtp-hdrext:sdes:rtp-stream-id";
// Their ids in our offers, apart from the audio level's.
inline constexpr int kMidExtensionId = 2;
inline constexpr int kRidExtensionId = 3;

struct SimulcastLayerElements {
  QString rid;
  GstElement* valve = nullptr;
  GstElement* encoder = nullptr;
  GstElement* payloader = nullptr;
  // The size filter before the encoder.
  GstElement* scaled = nullptr;
  // Owned (a reference); its mid is set once the m-line has one.
  GstRTPHeaderExtension* mid = nullptr;
  bool active = true;
};

struct SimulcastChain {
  std::vector<SimulcastLayerElements> layers;
  // Every element made, in the order they were added to the bin.
  std::vector<GstElement*> elements;
  // The caps filter after the funnel: what links to webrtcbin.
  GstElement* last = nullptr;
};

// Adds the layers after `input` (raw video of `width` x `height`) to `bin`
// and links them; std::runtime_error when an element is missing or does not
// link.
SimulcastChain buildSimulcastChain(GstBin* bin, GstElement* input, int width, int height,
                                   const std::vector<SimulcastLayerSpec>& layers);
// Opens the valves of the layers named, closes the others.
void applySimulcastLayers(std::vector<SimulcastLayerElements>& layers, const std::vector<QString>& active);
// Every layer's packets name this mid from now on.
void setSimulcastMid(std::vector<SimulcastLayerElements>& layers, const QString& mid);
void releaseSimulcastLayers(std::vector<SimulcastLayerElements>& layers);

}  // namespace kivora
