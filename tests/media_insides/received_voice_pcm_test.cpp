// What a received voice's tap does to its samples, against the GStreamer
// elements it stands in for: its level reads what the level element reads,
// and its volume gives what the volume element gives, sample for sample.
#pragma push_macro("signals")
#undef signals
#include <gst/app/gstappsink.h>
#include <gst/app/gstappsrc.h>
#include <gst/gst.h>
#pragma pop_macro("signals")

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "platform/media/gst_support.h"
#include "platform/media/pcm_gain.h"
#include "platform/media/pcm_level.h"

namespace kivora {
namespace {

// Runs two parameterised comparisons, one for levels and one for gain. measure() plays generated
// audio through a level element into an appsink and feeds the buffers that arrive there to a
// PcmLevelMeter, so both meters see the same samples. The element's readings are collected from
// the bus only once the stream has ended, and the test then pairs the two lists by index. For the
// gain, throughVolumeElement() pushes one vector through a pipeline, and the test compares the
// result with what scalePcm makes of a copy.
struct ElementLevel {
  double rmsDb = 0.0;
  double peakDb = 0.0;
  double seconds = 0.0;
};

// The level element posts one array entry per channel, and with mono audio entry 0 is the whole
// reading. The field must be present and hold at least one entry.
double firstDouble(const GstStructure* s, const char* name) {
  const GValue* values = gst_structure_get_value(s, name);
  // GLib marks GValueArray as deprecated, but the level element still uses it, so the warning is
  // silenced around this access alone.
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  auto* array = static_cast<GValueArray*>(g_value_get_boxed(values));
  const double value = g_value_get_double(g_value_array_get_nth(array, 0));
  G_GNUC_END_IGNORE_DEPRECATIONS
  return value;
}

struct Measured {
  std::vector<ElementLevel> element;
  std::vector<PcmLevelReading> ours;
};

// Plays `buffers` buffers of `samplesPerBuffer` mono samples of `wave` at
// `volume` through the level element (50 ms) and through our meter.
Measured measure(const char* wave, double volume, int buffers, int samplesPerBuffer) {
  initGstreamer();
  const std::string description = "audiotestsrc wave=" + std::string(wave) + " volume=" + std::to_string(volume) +
                                  " num-buffers=" + std::to_string(buffers) +
                                  " samplesperbuffer=" + std::to_string(samplesPerBuffer) +
                                  " ! audio/x-raw,format=S16LE,rate=48000,channels=1,layout=interleaved"
                                  " ! level interval=50000000 post-messages=true ! appsink name=out sync=false";
  GError* error = nullptr;
  GstElement* pipeline = gst_parse_launch(description.c_str(), &error);
  // An ASSERT macro returns without a value and cannot stand in a function that returns one. The
  // failure is recorded here, and the empty result then fails the caller's size check.
  EXPECT_NE(pipeline, nullptr);
  Measured out;
  if (!pipeline) return out;
  GstElement* sink = gst_bin_get_by_name(GST_BIN(pipeline), "out");
  gst_element_set_state(pipeline, GST_STATE_PLAYING);
  // At 48000 samples a second, 2400 samples last 50 ms, the same stretch as the element's
  // interval, so the readings pair up one to one.
  PcmLevelMeter meter(48000, 2400);
  // The pull gives null at the end of the stream, and also when no sample comes within 5 seconds,
  // so a stalled pipeline cannot hang the test.
  while (GstSample* sample = gst_app_sink_try_pull_sample(GST_APP_SINK(sink), 5 * GST_SECOND)) {
    GstMapInfo map;
    GstBuffer* buffer = gst_sample_get_buffer(sample);
    if (gst_buffer_map(buffer, &map, GST_MAP_READ)) {
      // The map counts bytes, two to a sample. No buffer here is longer than 1000 samples, so one
      // call completes at most one interval of 2400.
      if (auto reading = meter.add(reinterpret_cast<const int16_t*>(map.data), map.size / 2)) {
        out.ours.push_back(*reading);
      }
      gst_buffer_unmap(buffer, &map);
    }
    gst_sample_unref(sample);
  }
  GstBus* bus = gst_element_get_bus(pipeline);
  // Messages have queued on the bus during playback. The filtered pop discards those of other
  // types until it finds an element message or the bus is empty.
  while (GstMessage* message = gst_bus_pop_filtered(bus, GST_MESSAGE_ELEMENT)) {
    const GstStructure* s = gst_message_get_structure(message);
    if (s && gst_structure_has_name(s, "level")) {
      ElementLevel level;
      level.rmsDb = firstDouble(s, "rms");
      level.peakDb = firstDouble(s, "peak");
      GstClockTime duration = 0;
      gst_structure_get_clock_time(s, "duration", &duration);
      level.seconds = static_cast<double>(duration) / GST_SECOND;
      // At the end of the stream the element also reads what is left of
      // an interval, here nothing; a voice that plays on has no such end.
      if (level.seconds > 0) out.element.push_back(level);
    }
    gst_message_unref(message);
  }
  gst_object_unref(bus);
  // GStreamer requires an element to be in the NULL state before its last reference goes.
  gst_element_set_state(pipeline, GST_STATE_NULL);
  gst_object_unref(sink);
  gst_object_unref(pipeline);
  return out;
}

// samplesPerBuffer has to divide 48000, or the integer division in the test would feed less than a
// second: 48000 / 1000 gives 48 full buffers.
struct LevelCase {
  const char* name;
  const char* wave;
  double volume;
  int samplesPerBuffer;
};

class ReceivedVoiceLevel : public ::testing::TestWithParam<LevelCase> {};

TEST_P(ReceivedVoiceLevel, ReadsWhatTheLevelElementReads) {
  const LevelCase& c = GetParam();
  // A second of audio: twenty readings of 50 ms.
  const Measured m = measure(c.wave, c.volume, 48000 / c.samplesPerBuffer, c.samplesPerBuffer);
  // Both sizes are asserted before the loop, which indexes the two lists with the same i.
  ASSERT_EQ(m.element.size(), 20u);
  ASSERT_EQ(m.ours.size(), m.element.size());
  for (size_t i = 0; i < m.ours.size(); ++i) {
    const ElementLevel& e = m.element[i];
    const PcmLevelReading& o = m.ours[i];
    EXPECT_NEAR(o.seconds, e.seconds, 1e-9) << "reading " << i;
    EXPECT_NEAR(o.rmsDb, e.rmsDb, 1e-6) << "reading " << i;
    EXPECT_NEAR(o.peakDb, e.peakDb, 1e-6) << "reading " << i;
  }
}

// Buffers of 480 fit five times into an interval, so readings end on a buffer's edge. With 1000
// the interval ends 400 samples into the third buffer. The names must be unique and made of
// letters, digits or underscores, as gtest requires.
INSTANTIATE_TEST_SUITE_P(Cases, ReceivedVoiceLevel,
                         ::testing::Values(LevelCase{"LoudSineInOpusFrames", "sine", 0.8, 960},
                                           LevelCase{"QuietSineInOpusFrames", "sine", 0.01, 960},
                                           LevelCase{"NoiseInOddBuffers", "white-noise", 0.5, 1000},
                                           LevelCase{"SquareInSmallBuffers", "square", 0.3, 480},
                                           LevelCase{"DigitalSilence", "silence", 1.0, 960}),
                         [](const auto& info) { return std::string(info.param.name); });

// Every 16-bit value, once, through the volume element at `gain`.
std::vector<int16_t> throughVolumeElement(const std::vector<int16_t>& samples, double gain) {
  initGstreamer();
  GError* error = nullptr;
  GstElement* pipeline = gst_parse_launch(
      "appsrc name=in format=time caps=audio/x-raw,format=S16LE,rate=48000,channels=1,layout=interleaved"
      " ! volume name=gain ! appsink name=out sync=false",
      &error);
  EXPECT_NE(pipeline, nullptr);
  std::vector<int16_t> out;
  if (!pipeline) return out;
  GstElement* in = gst_bin_get_by_name(GST_BIN(pipeline), "in");
  GstElement* volume = gst_bin_get_by_name(GST_BIN(pipeline), "gain");
  GstElement* sink = gst_bin_get_by_name(GST_BIN(pipeline), "out");
  // The gain is set before playback starts, so that the first sample is already scaled by it.
  g_object_set(volume, "volume", gain, nullptr);
  gst_element_set_state(pipeline, GST_STATE_PLAYING);
  const size_t bytes = samples.size() * sizeof(int16_t);
  GstBuffer* buffer = gst_buffer_new_allocate(nullptr, bytes, nullptr);
  gst_buffer_fill(buffer, 0, samples.data(), bytes);
  // The push takes over the buffer's reference, which is why it is not released here.
  gst_app_src_push_buffer(GST_APP_SRC(in), buffer);
  // Without this the last pull would wait out its 5 seconds instead of ending with the stream.
  gst_app_src_end_of_stream(GST_APP_SRC(in));
  while (GstSample* sample = gst_app_sink_try_pull_sample(GST_APP_SINK(sink), 5 * GST_SECOND)) {
    GstMapInfo map;
    GstBuffer* got = gst_sample_get_buffer(sample);
    if (gst_buffer_map(got, &map, GST_MAP_READ)) {
      const auto* data = reinterpret_cast<const int16_t*>(map.data);
      out.insert(out.end(), data, data + map.size / 2);
      gst_buffer_unmap(got, &map);
    }
    gst_sample_unref(sample);
  }
  gst_element_set_state(pipeline, GST_STATE_NULL);
  for (GstElement* e : {in, volume, sink}) gst_object_unref(e);
  gst_object_unref(pipeline);
  return out;
}

class ReceivedVoiceVolume : public ::testing::TestWithParam<double> {};

TEST_P(ReceivedVoiceVolume, GivesWhatTheVolumeElementGives) {
  const double gain = GetParam();
  std::vector<int16_t> samples;
  // The counter is an int because an int16_t can never exceed INT16_MAX, and the loop would not
  // end. It yields 65536 samples.
  for (int v = INT16_MIN; v <= INT16_MAX; ++v) samples.push_back(static_cast<int16_t>(v));
  const std::vector<int16_t> expected = throughVolumeElement(samples, gain);
  ASSERT_EQ(expected.size(), samples.size());
  std::vector<int16_t> ours = samples;
  scalePcm(ours.data(), ours.size(), gain);
  size_t differing = 0;
  // Differences are counted, so a wrong gain reports one number and not thousands of failed lines.
  for (size_t i = 0; i < ours.size(); ++i) differing += ours[i] != expected[i] ? 1 : 0;
  EXPECT_EQ(differing, 0u);
}

// 0.3 and 1.37 produce fractions that have to be rounded alike. 2.0 leaves the 16-bit range, as
// 20000 becomes 40000, so the handling of overflow is compared too.
INSTANTIATE_TEST_SUITE_P(Gains, ReceivedVoiceVolume, ::testing::Values(0.0, 0.3, 0.5, 1.0, 1.37, 2.0));

}  // namespace
}  // namespace kivora
