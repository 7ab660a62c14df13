// The audio level of a sent audio track on the wire: every RTP packet of an
// Opus track carries the RFC 6464 one-byte extension under the id the offer
// names, with the level of the audio that went into the encoder.
#pragma push_macro("signals")
#undef signals
#include <gst/app/gstappsink.h>
#include <gst/gst.h>
#include <gst/rtp/rtp.h>
#pragma pop_macro("signals")

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "platform/media/audio_level_extension.h"
#include "platform/media/gst_support.h"

namespace kivora {
namespace {

// What was read from one RTP packet. The starting dbov of -1 lies outside the 0 to 127 that seven
// bits can hold, so a packet without the extension cannot pass for a measured level.
struct SentPacket {
  bool extension = false;
  int dbov = -1;
  bool voice = false;
};

// Encodes 40 buffers of a sine of `volume` (0..1) as the sent audio track
// does and reads back each packet's extension.
std::vector<SentPacket> sendTone(double volume, GstCaps** offeredCaps = nullptr) {
  initGstreamer();
  GstElement* pipeline = gst_pipeline_new(nullptr);
  GstElement* source = gstElement("audiotestsrc");
  // At 48000 Hz, 960 samples last 20 ms, so the 40 buffers make 0.8 s of audio. The source then
  // sends EOS, which ends the read loop below.
  g_object_set(source, "num-buffers", 40, "samplesperbuffer", 960, "freq", 440.0, "volume", volume, nullptr);
  GstElement* convert = gstElement("audioconvert");
  GstElement* raw = gstElement("capsfilter");
  GstCaps* rawCaps = gst_caps_from_string("audio/x-raw,rate=48000,channels=1");
  g_object_set(raw, "caps", rawCaps, nullptr);
  gst_caps_unref(rawCaps);
  GstElement* encoder = gstElement("opusenc");
  GstElement* payloader = gstElement("rtpopuspay");
  g_object_set(payloader, "pt", 111, nullptr);
  GstElement* filter = gstElement("capsfilter");
  GstCaps* caps = gst_caps_from_string(
      "application/x-rtp,media=audio,encoding-name=OPUS,payload=111,clock-rate=48000,encoding-params=(string)2");
  // Has to run before the caps go to the filter: it writes the extension's entry into them, and
  // both the filter and the caller's copy need that entry.
  EXPECT_TRUE(addAudioLevelExtension(encoder, payloader, caps));
  if (offeredCaps) *offeredCaps = gst_caps_copy(caps);
  g_object_set(filter, "caps", caps, nullptr);
  gst_caps_unref(caps);
  GstElement* sink = gstElement("appsink");
  // Without sync the sink hands packets over as fast as they are encoded instead of at playing
  // speed.
  g_object_set(sink, "sync", FALSE, nullptr);
  gst_bin_add_many(GST_BIN(pipeline), source, convert, raw, encoder, payloader, filter, sink, nullptr);
  EXPECT_TRUE(gst_element_link_many(source, convert, raw, encoder, payloader, filter, sink, nullptr));
  gst_element_set_state(pipeline, GST_STATE_PLAYING);

  std::vector<SentPacket> packets;
  // A null sample means EOS or five seconds without a packet, so a stalled pipeline ends the loop
  // with too few packets instead of hanging the test.
  while (GstSample* sample = gst_app_sink_try_pull_sample(GST_APP_SINK(sink), 5 * GST_SECOND)) {
    GstBuffer* buffer = gst_sample_get_buffer(sample);
    GstRTPBuffer rtp = GST_RTP_BUFFER_INIT;
    if (gst_rtp_buffer_map(buffer, GST_MAP_READ, &rtp)) {
      SentPacket packet;
      gpointer data = nullptr;
      guint size = 0;
      // The data pointer refers to the mapped packet, so the byte is read before the unmap.
      if (gst_rtp_buffer_get_extension_onebyte_header(&rtp, kAudioLevelExtensionId, 0, &data, &size) && size >= 1) {
        const guint8 byte = *static_cast<const guint8*>(data);
        packet.extension = true;
        // The top bit is the voice flag and the lower seven are the level below full scale: 0x89
        // reads as voice at -9 dBov.
        packet.voice = (byte & 0x80) != 0;
        packet.dbov = byte & 0x7f;
      }
      // Packets without the extension are kept too, so the tests can notice them.
      packets.push_back(packet);
      gst_rtp_buffer_unmap(&rtp);
    }
    gst_sample_unref(sample);
    if (gst_app_sink_is_eos(GST_APP_SINK(sink))) break;
  }
  gst_element_set_state(pipeline, GST_STATE_NULL);
  gst_object_unref(pipeline);
  return packets;
}

TEST(AudioLevelExtension, EveryPacketCarriesTheLevelOfWhatWasEncoded) {
  const std::vector<SentPacket> packets = sendTone(0.5);
  // Without a minimum count, an empty result would skip the loop and pass.
  ASSERT_GE(packets.size(), 30u);
  // The encoder's first packet may precede any measured buffer.
  for (size_t i = 1; i < packets.size(); ++i) {
    ASSERT_TRUE(packets[i].extension) << "packet " << i;
    // A sine at half scale: RMS 0.354, -9 dBov.
    EXPECT_NEAR(packets[i].dbov, 9, 1) << "packet " << i;
    EXPECT_TRUE(packets[i].voice) << "packet " << i;
  }
}

TEST(AudioLevelExtension, SilenceIsSentAsTheLowestLevelWithoutVoice) {
  const std::vector<SentPacket> packets = sendTone(0.0);
  ASSERT_GE(packets.size(), 10u);
  for (size_t i = 1; i < packets.size(); ++i) {
    ASSERT_TRUE(packets[i].extension) << "packet " << i;
    // Silence has no finite level in decibels, so it takes 127, the end of the seven-bit scale.
    EXPECT_EQ(packets[i].dbov, 127) << "packet " << i;
    EXPECT_FALSE(packets[i].voice) << "packet " << i;
  }
}

TEST(AudioLevelExtension, TheOfferedCapsNameTheExtensionUnderItsId) {
  GstCaps* caps = nullptr;
  sendTone(0.5, &caps);
  ASSERT_NE(caps, nullptr);
  const GstStructure* s = gst_caps_get_structure(caps, 0);
  const std::string field = "extmap-" + std::to_string(kAudioLevelExtensionId);
  const GValue* value = gst_structure_get_value(s, field.c_str());
  ASSERT_NE(value, nullptr);
  ASSERT_TRUE(GST_VALUE_HOLDS_ARRAY(value));
  // The entry is an array of direction, URI and attributes, hence index 1 below.
  ASSERT_EQ(gst_value_array_get_size(value), 3u);
  EXPECT_STREQ(g_value_get_string(gst_value_array_get_value(value, 1)), kAudioLevelExtensionUri);
  // sendTone handed out a copy, which belongs to the caller.
  gst_caps_unref(caps);
}

}  // namespace
}  // namespace kivora
