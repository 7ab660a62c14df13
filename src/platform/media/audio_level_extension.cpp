/*
 * Carries a loudness figure from the encoder's input to the payloader's input through two buffer
 * probes. onRawAudio() measures each raw buffer and stores the result in a shared atomic;
 * onEncodedAudio() loads it and attaches it to the encoded buffer. The two are not matched by
 * timestamp: an encoded buffer gets whatever was measured last, and 127 before the first
 * measurement. addAudioLevelExtension() installs both probes and describes the extension in the
 * caps.
 */
#pragma push_macro("signals")
#undef signals
#include <gst/audio/audio.h>
#include <gst/gst.h>
#include <gst/rtp/rtp.h>
#pragma pop_macro("signals")

#include "platform/media/audio_level_extension.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <memory>
#include <string>

namespace kivora {

namespace {

// The newest level in -dBov (0 loudest, 127 silence), shared by the two
// probes; both run on streaming threads.
struct SentAudioLevel {
  std::atomic<int> dbov{127};
};

using SharedAudioLevel = std::shared_ptr<SentAudioLevel>;

// Each probe holds its own reference: the two pads go in no fixed order.
void freeSharedAudioLevel(gpointer data) { delete static_cast<SharedAudioLevel*>(data); }

SentAudioLevel* levelOf(gpointer data) { return static_cast<SharedAudioLevel*>(data)->get(); }

// Turns an RMS on a scale where 1.0 is full into a positive count of decibels below it: 0.1 gives
// -20 dB and so 20, 0.5 gives 6. The negated test sends NaN to 127 along with zero, and float
// audio above 1.0 is clamped to 0.
int dbovOf(double rms) {
  if (!(rms > 0.0)) return 127;
  const double db = 20.0 * std::log10(rms);
  return std::clamp(static_cast<int>(std::lround(-db)), 0, 127);
}

GstPadProbeReturn onRawAudio(GstPad* pad, GstPadProbeInfo* info, gpointer data) {
  GstBuffer* buffer = GST_PAD_PROBE_INFO_BUFFER(info);
  if (!buffer) return GST_PAD_PROBE_OK;
  GstCaps* caps = gst_pad_get_current_caps(pad);
  if (!caps) return GST_PAD_PROBE_OK;
  GstAudioInfo audio;
  const bool known = gst_audio_info_from_caps(&audio, caps);
  gst_caps_unref(caps);
  if (!known) return GST_PAD_PROBE_OK;
  GstMapInfo map;
  if (!gst_buffer_map(buffer, &map, GST_MAP_READ)) return GST_PAD_PROBE_OK;
  double sum = 0.0;
  gsize samples = 0;
  if (GST_AUDIO_INFO_FORMAT(&audio) == GST_AUDIO_FORMAT_S16LE) {
    samples = map.size / 2;
    const auto* s = reinterpret_cast<const gint16*>(map.data);
    // Dividing by 32768 puts 16-bit samples on the same -1 to 1 scale as float ones. The samples
    // of all channels go into one sum.
    for (gsize i = 0; i < samples; ++i) sum += (s[i] / 32768.0) * (s[i] / 32768.0);
  } else if (GST_AUDIO_INFO_FORMAT(&audio) == GST_AUDIO_FORMAT_F32LE) {
    samples = map.size / 4;
    const auto* f = reinterpret_cast<const float*>(map.data);
    for (gsize i = 0; i < samples; ++i) sum += static_cast<double>(f[i]) * f[i];
  }
  gst_buffer_unmap(buffer, &map);
  // An empty buffer or another sample format leaves samples at 0; the previous level then stays
  // and nothing is divided by zero.
  if (samples > 0) levelOf(data)->dbov.store(dbovOf(std::sqrt(sum / samples)));
  return GST_PAD_PROBE_OK;
}

GstPadProbeReturn onEncodedAudio(GstPad*, GstPadProbeInfo* info, gpointer data) {
  GstBuffer* buffer = GST_PAD_PROBE_INFO_BUFFER(info);
  if (!buffer) return GST_PAD_PROBE_OK;
  // This gives up the old reference and may return a copy, so the probe's data must be set to the
  // result, or the pad would go on with a buffer it no longer holds.
  buffer = gst_buffer_make_writable(buffer);
  GST_PAD_PROBE_INFO_DATA(info) = buffer;
  const int dbov = levelOf(data)->dbov.load();
  // Voice activity as the level tells it: louder than -50 dBov.
  gst_buffer_add_audio_level_meta(buffer, static_cast<guint8>(dbov), dbov < 50);
  return GST_PAD_PROBE_OK;
}

}  // namespace

bool addAudioLevelExtension(GstElement* encoder, GstElement* payloader, GstCaps* rtpCaps) {
  GstRTPHeaderExtension* extension = gst_rtp_header_extension_create_from_uri(kAudioLevelExtensionUri);
  if (!extension) return false;
  gst_rtp_header_extension_set_id(extension, kAudioLevelExtensionId);
  g_signal_emit_by_name(payloader, "add-extension", extension);
  gst_object_unref(extension);

  auto level = std::make_shared<SentAudioLevel>();
  GstPad* raw = gst_element_get_static_pad(encoder, "sink");
  gst_pad_add_probe(raw, GST_PAD_PROBE_TYPE_BUFFER, &onRawAudio, new SharedAudioLevel(level), &freeSharedAudioLevel);
  gst_object_unref(raw);
  GstPad* encoded = gst_element_get_static_pad(payloader, "sink");
  gst_pad_add_probe(encoded, GST_PAD_PROBE_TYPE_BUFFER, &onEncodedAudio, new SharedAudioLevel(level),
                    &freeSharedAudioLevel);
  gst_object_unref(encoded);

  // Named as the payloader names it in its own caps (direction, address,
  // attribute), or the caps after it refuse them.
  GValue entry = G_VALUE_INIT;
  gst_value_array_init(&entry, 3);
  for (const char* part : {"", kAudioLevelExtensionUri, "vad=on"}) {
    GValue text = G_VALUE_INIT;
    g_value_init(&text, G_TYPE_STRING);
    g_value_set_string(&text, part);
    // The array takes over the text's contents, so text needs no unset of its own.
    gst_value_array_append_and_take_value(&entry, &text);
  }
  const std::string field = "extmap-" + std::to_string(kAudioLevelExtensionId);
  // The caps must still be writable here, that is, held by a single reference. The value is copied
  // in, which is why entry is unset afterwards.
  gst_caps_set_value(rtpCaps, field.c_str(), &entry);
  g_value_unset(&entry);
  return true;
}

}  // namespace kivora
