#pragma once
// The capture end of a sent audio track, up to its native gain: the source
// (the sound server's, or a test tone), brought to 48 kHz mono, then the
// audio processor's stages when one is on. A track's capture is rebuilt
// from its spec when the device or the processing changes; what follows it
// (gain, level, valve, encoder) stays. Include after GStreamer's own
// headers and gst_support.h.
#include <vector>

#include "platform/media/media_engines.h"

namespace kivora {

// The elements in link order, not yet in a bin; the first is the source.
// With `echo` the audio processor is there even when no other stage is on,
// its echo canceller still off: the caller gives it a probe of the playback
// (`dsp` receives the processor, or null when there is none).
std::vector<GstElement*> audioCaptureChain(const AudioSourceSpec& spec, bool echo = false, GstElement** dsp = nullptr);

}  // namespace kivora
