/*
 * Builds the list of capture elements for one audio track from its spec. Exactly one source is
 * picked, in the order idle, tone, other applications, sound server, so an earlier choice hides
 * the later ones. Conversion and the caps filter are there for each source; the processing stage
 * comes after them only when asked for.
 */
#pragma push_macro("signals")
#undef signals
#include <gst/gst.h>
#pragma pop_macro("signals")

#include "platform/media/gst_support.h"

#include "platform/media/audio_capture_chain.h"
#include "platform/media/capture_failures.h"
#include "platform/media/other_applications_audio.h"

namespace kivora {

std::vector<GstElement*> audioCaptureChain(const AudioSourceSpec& spec, bool echo, GstElement** dspOut) {
  // Cleared first, so the caller reads null on the paths that make no processor.
  if (dspOut) *dspOut = nullptr;
  GstElement* source = nullptr;
  if (spec.idle) {
    source = gstElement("audiotestsrc");
    g_object_set(source, "is-live", TRUE, "samplesperbuffer", 480, nullptr);
    gst_util_set_object_arg(G_OBJECT(source), "wave", "silence");
  } else if (spec.toneHz) {
    source = gstElement("audiotestsrc");
    // 10 ms buffers, as a microphone delivers them.
    g_object_set(source, "is-live", TRUE, "freq", *spec.toneHz, "volume", 0.5, "samplesperbuffer", 480, nullptr);
    gst_util_set_object_arg(G_OBJECT(source), "wave", "sine");
  } else if (spec.otherApplications) {
    source = otherApplicationsAudioSource();
  } else {
    source = gstElement("pulsesrc");
    if (spec.device) g_object_set(source, "device", spec.device->toUtf8().constData(), nullptr);
  }
  guardCapture(source, spec.failure);
  std::vector<GstElement*> chain{source, gstElement("audioconvert"), gstElement("audioresample")};
  GstElement* raw = gstElement("capsfilter");
  // Rate and channels are fixed but not the sample format, which stays open for negotiation with
  // the next element.
  GstCaps* rawCaps = gst_caps_from_string("audio/x-raw,rate=48000,channels=1");
  g_object_set(raw, "caps", rawCaps, nullptr);
  gst_caps_unref(rawCaps);
  chain.push_back(raw);
  const bool processing = echo || spec.noiseSuppression || spec.gainControl || spec.highPassFilter;
  if (processing) {
    // Null means the plugin is not installed: the chain then ends at the caps filter and capture
    // goes on unprocessed.
    if (GstElement* dsp = gst_element_factory_make("webrtcdsp", nullptr)) {
      if (dspOut) *dspOut = dsp;
      // webrtcdsp cancels echo by default and does not start without its probe, hence the explicit
      // FALSE.
      g_object_set(dsp, "echo-cancel", FALSE, "noise-suppression", spec.noiseSuppression ? TRUE : FALSE, "gain-control",
                   spec.gainControl ? TRUE : FALSE, "high-pass-filter", spec.highPassFilter ? TRUE : FALSE, nullptr);
      if (spec.noiseSuppression) {
        gst_util_set_object_arg(G_OBJECT(dsp), "noise-suppression-level",
                                spec.noiseSuppressionLevel.toUtf8().constData());
      }
      chain.push_back(dsp);
      chain.push_back(gstElement("audioconvert"));
    }
  }
  return chain;
}

}  // namespace kivora
