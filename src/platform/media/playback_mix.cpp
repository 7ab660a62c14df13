// GLib's headers name struct members "signals", which Qt defines as a
// keyword: they come first, without it.
#pragma push_macro("signals")
#undef signals
#include <gst/app/gstappsink.h>
#include <gst/audio/gstaudiobasesink.h>
#include <gst/gst.h>
#pragma pop_macro("signals")

#include "platform/media/playback_mix.h"

#include <QByteArray>
#include <QtGlobal>
#include <algorithm>
#include <atomic>
#include <map>
#include <mutex>
#include <stdexcept>
#include <tuple>

#include "platform/media/gst_support.h"

namespace kivora {

namespace {

// Microphones that may cancel their echo against one output at once: a
// room's, or one per peer of a call of four.
constexpr int kProbeCount = 4;

// How long the mixer waits for a voice's next buffer before it plays the
// others without it: room for the jitter of the threads that bring them.
constexpr guint64 kMixLatencyMs = 20;

// What the mixer puts out at once: an Opus frame, so each voice's buffer
// makes one mixed buffer rather than two.
constexpr guint64 kMixBufferMs = 20;

// What a voice may hold queued before its oldest audio goes: a mix that
// lags (a sound server that stalls) never delays what plays by more.
constexpr guint64 kVoiceQueueMs = 120;

// How many of a voice's buffers the mixer takes without making the pushing
// thread wait: a live aggregator pad has room for two.
constexpr int kMixerRoom = 2;

// The longest a clip's end waits for the sound server to play it (an idle
// server's sink may be two seconds ahead of the clock when a stream joins).
constexpr guint64 kClipDrainMs = 4000;

std::atomic<int> nextMixSerial{1};

}  // namespace

class PlaybackMix {
 public:
  explicit PlaybackMix(std::optional<QString> output) : output_(std::move(output)) {
    initGstreamer();
    const int serial = nextMixSerial.fetch_add(1);
    pipeline_ = gst_pipeline_new(nullptr);
    // The system clock: the voices arrive on network time, stamped as they
    // come, and the sound card's own clock exists only while it plays.
    clock_ = gst_system_clock_obtain();
    gst_pipeline_use_clock(GST_PIPELINE(pipeline_), clock_);
    mixer_ = gstElement("audiomixer");
    g_object_set(mixer_, "latency", kMixLatencyMs * GST_MSECOND, "output-buffer-duration", kMixBufferMs * GST_MSECOND,
                 "ignore-inactive-pads", TRUE, nullptr);
    // Its running starts with the first buffer of a voice. Timed from zero,
    // a mixer whose wait ran out before any voice's first audio came (a
    // voice that joined, but whose audio came later than the mixer's
    // latency: a clip still decoding) found no pad with data, ended its
    // stream for good, and dropped every voice after that.
    g_object_set(mixer_, "start-time-selection", 1 /* first */, nullptr);
    GstElement* format = gstElement("capsfilter");
    GstCaps* caps = gst_caps_from_string(kMixVoiceCaps);
    g_object_set(format, "caps", caps, nullptr);
    gst_caps_unref(caps);
    std::vector<GstElement*> chain{mixer_, format};
    for (int slot = 0; slot < kProbeCount; ++slot) {
      const QString name = QStringLiteral("kivora-echo-probe-%1-%2").arg(serial).arg(slot);
      GstElement* probe = gst_element_factory_make("webrtcechoprobe", name.toUtf8().constData());
      if (!probe) break;
      probes_.push_back(probe);
      names_.push_back(name);
      chain.push_back(probe);
    }
    leased_.assign(probes_.size(), false);
    GstElement* sink = gstElement("pulsesink");
    sink_ = sink;
    if (output_) g_object_set(sink, "device", output_->toUtf8().constData(), nullptr);
    // Played as it comes, as each voice's own stream was: the sound
    // server's buffer takes up the jitter.
    // No source element is live here (the voices push on their own
    // threads), so the sink must not wait for a first buffer to start: the
    // mix plays, and its running time counts, from the first voice on.
    g_object_set(sink, "sync", FALSE, "async", FALSE, nullptr);
    chain.push_back(sink);
    for (GstElement* e : chain) gst_bin_add(GST_BIN(pipeline_), e);
    for (size_t i = 0; i + 1 < chain.size(); ++i) {
      if (!gst_element_link(chain[i], chain[i + 1])) {
        gst_object_unref(pipeline_);
        throw std::runtime_error("playback mix elements do not link");
      }
    }
    // Nobody runs a watch on this bus: its messages are read as they are
    // posted and dropped, so none pile up.
    GstBus* bus = gst_pipeline_get_bus(GST_PIPELINE(pipeline_));
    gst_bus_set_sync_handler(bus, &PlaybackMix::onMessage, nullptr, nullptr);
    gst_object_unref(bus);
  }

  ~PlaybackMix() {
    gst_element_set_state(pipeline_, GST_STATE_NULL);
    gst_object_unref(pipeline_);
    gst_object_unref(clock_);
  }

  // A new voice's pad linked to a new pad of the mixer, both referenced for
  // the caller; `held` counts what the mixer holds of it.
  std::pair<GstPad*, GstPad*> addVoice(const std::shared_ptr<std::atomic<int>>& held) {
    std::lock_guard guard(lock_);
    GstPad* out = GST_PAD(gst_object_ref_sink(gst_pad_new(nullptr, GST_PAD_SRC)));
    gst_pad_set_query_function(out, &PlaybackMix::onVoiceQuery);
    gst_pad_set_event_function(out, &PlaybackMix::onVoiceEvent);
    GstPad* in = gst_element_request_pad_simple(mixer_, "sink_%u");
    if (!in) {
      gst_object_unref(out);
      throw std::runtime_error("playback mix elements do not link");
    }
    g_object_set(in, "emit-signals", TRUE, nullptr);
    g_signal_connect_data(in, "buffer-consumed", G_CALLBACK(&PlaybackMix::onConsumed),
                          new std::shared_ptr<std::atomic<int>>(held),
                          [](gpointer data, GClosure*) { delete static_cast<std::shared_ptr<std::atomic<int>>*>(data); },
                          GConnectFlags(0));
    gst_pad_set_active(out, TRUE);
    if (gst_pad_link(out, in) != GST_PAD_LINK_OK) {
      gst_element_release_request_pad(mixer_, in);
      gst_object_unref(in);
      gst_pad_set_active(out, FALSE);
      gst_object_unref(out);
      throw std::runtime_error("playback mix elements do not link");
    }
    ++voices_;
    // The stream opens with the first voice.
    if (voices_ == 1) gst_element_set_state(pipeline_, GST_STATE_PLAYING);
    // What every stream says before its first buffer; a mixer pad that is
    // not ready yet gets them again with that buffer.
    const QByteArray stream = QByteArrayLiteral("kivora-mix-voice-") + QByteArray::number(nextVoiceSerial_++);
    gst_pad_push_event(out, gst_event_new_stream_start(stream.constData()));
    GstCaps* caps = gst_caps_from_string(kMixVoiceCaps);
    gst_pad_push_event(out, gst_event_new_caps(caps));
    gst_caps_unref(caps);
    GstSegment segment;
    gst_segment_init(&segment, GST_FORMAT_TIME);
    gst_pad_push_event(out, gst_event_new_segment(&segment));
    return {out, in};
  }

  void removeVoice(GstPad* out, GstPad* in) {
    std::lock_guard guard(lock_);
    // Released, the mixer's pad lets go of what it held of the voice.
    gst_pad_unlink(out, in);
    gst_element_release_request_pad(mixer_, in);
    gst_object_unref(in);
    gst_pad_set_active(out, FALSE);
    gst_object_unref(out);
    --voices_;
    // The sound server's stream closes with the last voice; the probes stay
    // for the echo cancellers that name them.
    if (voices_ == 0) gst_element_set_state(pipeline_, GST_STATE_NULL);
  }

  // Now on the mix's running time: a voice's buffer is stamped as it
  // arrives, since the time of the pipeline it comes from means nothing
  // here.
  GstClockTime now() const {
    const GstClockTime base = gst_element_get_base_time(pipeline_);
    const GstClockTime at = gst_clock_get_time(clock_);
    return at > base ? at - base : 0;
  }

  // What the stream has been given and the sound server has not played yet
  // (its buffer and its sink's latency); 0 while the stream is closed.
  GstClockTime outputDelay() {
    std::lock_guard guard(lock_);
    if (voices_ == 0) return 0;
    GstAudioBaseSink* sink = GST_AUDIO_BASE_SINK(sink_);
    GST_OBJECT_LOCK(sink);
    GstAudioRingBuffer* ring = sink->ringbuffer ? GST_AUDIO_RING_BUFFER(gst_object_ref(sink->ringbuffer)) : nullptr;
    GST_OBJECT_UNLOCK(sink);
    if (!ring) return 0;
    GstClockTime delay = 0;
    if (gst_audio_ring_buffer_is_acquired(ring) && ring->spec.info.rate > 0)
      delay = gst_util_uint64_scale_int(gst_audio_ring_buffer_delay(ring), GST_SECOND, ring->spec.info.rate);
    gst_object_unref(ring);
    return delay;
  }

  std::optional<std::pair<int, QString>> lease() {
    std::lock_guard guard(lock_);
    for (size_t slot = 0; slot < leased_.size(); ++slot) {
      if (leased_[slot]) continue;
      leased_[slot] = true;
      return std::make_pair(static_cast<int>(slot), names_[slot]);
    }
    return std::nullopt;
  }

  void release(int slot) {
    std::lock_guard guard(lock_);
    if (slot >= 0 && slot < static_cast<int>(leased_.size())) leased_[static_cast<size_t>(slot)] = false;
  }

  PlaybackMixState state() {
    std::lock_guard guard(lock_);
    PlaybackMixState out;
    out.exists = true;
    out.voices = voices_;
    out.playing = voices_ > 0 && GST_STATE_TARGET(pipeline_) == GST_STATE_PLAYING;
    out.probes = names_;
    for (bool taken : leased_) out.leased += taken ? 1 : 0;
    return out;
  }

 private:
  // A voice's pad answers the mixer as a live source with no latency of its
  // own, in the one format voices push.
  static gboolean onVoiceQuery(GstPad*, GstObject*, GstQuery* query) {
    switch (GST_QUERY_TYPE(query)) {
      case GST_QUERY_LATENCY:
        gst_query_set_latency(query, TRUE, 0, GST_CLOCK_TIME_NONE);
        return TRUE;
      case GST_QUERY_CAPS: {
        GstCaps* caps = gst_caps_from_string(kMixVoiceCaps);
        GstCaps* filter = nullptr;
        gst_query_parse_caps(query, &filter);
        if (filter) {
          GstCaps* both = gst_caps_intersect_full(filter, caps, GST_CAPS_INTERSECT_FIRST);
          gst_caps_unref(caps);
          caps = both;
        }
        gst_query_set_caps_result(query, caps);
        gst_caps_unref(caps);
        return TRUE;
      }
      default:
        return FALSE;
    }
  }

  // What the mixer sends upstream (latency, reconfiguration) asks nothing
  // of a voice.
  static gboolean onVoiceEvent(GstPad*, GstObject*, GstEvent* event) {
    gst_event_unref(event);
    return TRUE;
  }

  static void onConsumed(GstPad*, GstBuffer*, gpointer data) {
    (*static_cast<std::shared_ptr<std::atomic<int>>*>(data))->fetch_sub(1, std::memory_order_relaxed);
  }

  static GstBusSyncReply onMessage(GstBus*, GstMessage* message, gpointer) {
    if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_ERROR) {
      GError* error = nullptr;
      gst_message_parse_error(message, &error, nullptr);
      // The element's own words (a device that does not open); the next
      // voice tries the stream again.
      qWarning("Kivora playback mix failed: %s", error ? error->message : "pipeline error");
      if (error) g_error_free(error);
    }
    return GST_BUS_DROP;
  }

  std::optional<QString> output_;
  std::mutex lock_;
  GstElement* pipeline_ = nullptr;
  GstClock* clock_ = nullptr;
  GstElement* mixer_ = nullptr;
  GstElement* sink_ = nullptr;
  int nextVoiceSerial_ = 1;
  std::vector<GstElement*> probes_;
  std::vector<QString> names_;
  std::vector<bool> leased_;
  int voices_ = 0;
};

namespace {

std::mutex& registryLock() {
  static auto* lock = new std::mutex;
  return *lock;
}

// The mixes by output; a mix nobody holds is gone.
std::map<QString, std::weak_ptr<PlaybackMix>>& registry() {
  static auto* mixes = new std::map<QString, std::weak_ptr<PlaybackMix>>;
  return *mixes;
}

QString keyOf(const std::optional<QString>& output) { return output.value_or(QString()); }

}  // namespace

std::shared_ptr<PlaybackMix> playbackMix(const std::optional<QString>& output) {
  std::lock_guard guard(registryLock());
  std::weak_ptr<PlaybackMix>& slot = registry()[keyOf(output)];
  if (std::shared_ptr<PlaybackMix> mix = slot.lock()) return mix;
  auto mix = std::make_shared<PlaybackMix>(output);
  slot = mix;
  return mix;
}

MixVoice::MixVoice(std::shared_ptr<PlaybackMix> mix, MixFeed feed)
    : mix_(std::move(mix)), feed_(feed), held_(std::make_shared<std::atomic<int>>(0)) {
  std::tie(out_, in_) = mix_->addVoice(held_);
}

MixVoice::~MixVoice() {
  // The mixer takes what it still holds of the voice before the voice's pad
  // goes: a pad released while the mixer's thread takes a buffer from it has
  // that buffer freed twice (GStreamer 1.22's aggregator flushes the pad
  // beside the thread), and the mix hangs. A running mixer takes a voice's
  // buffers within its latency and one output buffer; a mix that stalls (its
  // sound server stopped) is waited for three of its cycles at most.
  const int tries = static_cast<int>(3 * kMixBufferMs / 2);
  for (int tried = 0; tried < tries && held_->load(std::memory_order_relaxed) > 0; ++tried) g_usleep(2000);
  mix_->removeVoice(out_, in_);
  for (GstBuffer* buffer : waiting_) gst_buffer_unref(buffer);
}

void MixVoice::push(GstBuffer* buffer) {
  // The copy shares the samples.
  waiting_.push_back(gst_buffer_copy(buffer));
  if (feed_ == MixFeed::Clip) {
    // A clip's own thread waits for the mix: nothing of the clip is lost
    // while the sound server is slow to start reading.
    while (!abandoned_.load(std::memory_order_relaxed) && !waiting_.empty()) {
      if (!pushWaiting()) break;
      if (!waiting_.empty()) g_usleep(2000);
    }
    return;
  }
  GstClockTime waited = 0;
  for (GstBuffer* b : waiting_) waited += GST_BUFFER_DURATION_IS_VALID(b) ? GST_BUFFER_DURATION(b) : 0;
  while (waiting_.size() > 1 && waited > kVoiceQueueMs * GST_MSECOND) {
    GstBuffer* oldest = waiting_.front();
    waiting_.pop_front();
    waited -= GST_BUFFER_DURATION_IS_VALID(oldest) ? GST_BUFFER_DURATION(oldest) : 0;
    gst_buffer_unref(oldest);
  }
  // Only what the mixer takes at once: a mixer that waits (a sound server
  // that stalls) never holds up the thread that brings the voice, which
  // webrtcbin's teardown waits for.
  pushWaiting();
}

bool MixVoice::pushWaiting() {
  while (!waiting_.empty() && held_->load(std::memory_order_relaxed) < kMixerRoom) {
    GstBuffer* next = waiting_.front();
    waiting_.pop_front();
    // Stamped as it goes in; a clip's audio is one run, so a clip's buffer
    // that goes in late (the mix lagged) follows the one before without a
    // gap.
    GstClockTime at = mix_->now();
    if (feed_ == MixFeed::Clip && GST_CLOCK_TIME_IS_VALID(clipNext_) && clipNext_ > at) at = clipNext_;
    if (feed_ == MixFeed::Clip) clipNext_ = at + (GST_BUFFER_DURATION_IS_VALID(next) ? GST_BUFFER_DURATION(next) : 0);
    GST_BUFFER_PTS(next) = at;
    GST_BUFFER_DTS(next) = GST_CLOCK_TIME_NONE;
    held_->fetch_add(1, std::memory_order_relaxed);
    if (gst_pad_push(out_, next) != GST_FLOW_OK) {
      // Not taken (a mix that is stopping or failed): nothing is held, and
      // the next buffer tries again.
      held_->store(0, std::memory_order_relaxed);
      return false;
    }
  }
  return true;
}

void MixVoice::drain() {
  const gint64 until = g_get_monotonic_time() + gint64(kClipDrainMs) * 1000;
  auto waiting = [&] { return !abandoned_.load(std::memory_order_relaxed) && g_get_monotonic_time() < until; };
  // First the mixer takes the rest of the clip...
  while (waiting() && (!waiting_.empty() || held_->load(std::memory_order_relaxed) > 0)) {
    if (!pushWaiting()) break;
    g_usleep(2000);
  }
  // ...then the sound server plays what it was given. The delay shrinks
  // as the server plays; it is asked again until it is spent.
  while (waiting()) {
    const GstClockTime delay = mix_->outputDelay();
    if (delay < 5 * GST_MSECOND) break;
    g_usleep(gulong(std::min<GstClockTime>(delay, 20 * GST_MSECOND) / GST_USECOND));
  }
}

EchoProbeLease::EchoProbeLease(std::shared_ptr<PlaybackMix> mix, int slot, QString name)
    : mix_(std::move(mix)), slot_(slot), name_(std::move(name)) {}

EchoProbeLease::~EchoProbeLease() { mix_->release(slot_); }

std::unique_ptr<MixVoice> joinPlaybackMix(const std::optional<QString>& output) {
  return std::make_unique<MixVoice>(playbackMix(output));
}

std::unique_ptr<EchoProbeLease> leaseEchoProbe(const std::optional<QString>& output) {
  std::shared_ptr<PlaybackMix> mix = playbackMix(output);
  std::optional<std::pair<int, QString>> leased = mix->lease();
  if (!leased) return nullptr;
  return std::make_unique<EchoProbeLease>(std::move(mix), leased->first, std::move(leased->second));
}

namespace {

// The feeder's voice, on the element.
constexpr const char* kFeederVoiceKey = "kivora-mix-voice";

GstFlowReturn onVoiceSample(GstAppSink* sink, gpointer data) {
  GstSample* sample = gst_app_sink_pull_sample(sink);
  if (!sample) return GST_FLOW_OK;
  if (GstBuffer* buffer = gst_sample_get_buffer(sample)) static_cast<MixVoice*>(data)->push(buffer);
  gst_sample_unref(sample);
  return GST_FLOW_OK;
}

}  // namespace

GstElement* playbackMixFeeder(const std::optional<QString>& output, MixFeed feed) {
  std::unique_ptr<MixVoice> voice;
  try {
    voice = std::make_unique<MixVoice>(playbackMix(output), feed);
  } catch (const std::exception& e) {
    qWarning("Kivora playback mix failed: %s", e.what());
    return nullptr;
  }
  GstElement* sink = gst_element_factory_make("appsink", nullptr);
  if (!sink) return nullptr;
  // Out of the preroll and the clock: each buffer goes on to the mix the
  // moment the decoder gives it.
  GstCaps* caps = gst_caps_from_string(kMixVoiceCaps);
  g_object_set(sink, "caps", caps, "emit-signals", FALSE, "sync", FALSE, "async", FALSE, "enable-last-sample", FALSE,
               nullptr);
  gst_caps_unref(caps);
  MixVoice* held = voice.get();
  g_object_set_data(G_OBJECT(sink), kFeederVoiceKey, held);
  if (feed == MixFeed::Clip) {
    // The clip's end waits, before the element sees it (and the pipeline
    // says it ended), until the clip has been heard. The probe runs on the
    // streaming thread, outside the sink's preroll lock, so a pipeline
    // that stops (after abandonPlaybackMixFeeder) is not held up.
    GstPad* pad = gst_element_get_static_pad(sink, "sink");
    gst_pad_add_probe(
        pad, GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM,
        [](GstPad*, GstPadProbeInfo* info, gpointer data) -> GstPadProbeReturn {
          if (GST_EVENT_TYPE(GST_PAD_PROBE_INFO_EVENT(info)) == GST_EVENT_EOS) static_cast<MixVoice*>(data)->drain();
          return GST_PAD_PROBE_OK;
        },
        held, nullptr);
    gst_object_unref(pad);
  }
  GstAppSinkCallbacks callbacks{};
  callbacks.new_sample = &onVoiceSample;
  gst_app_sink_set_callbacks(GST_APP_SINK(sink), &callbacks, voice.release(),
                             [](gpointer data) { delete static_cast<MixVoice*>(data); });
  return sink;
}

void abandonPlaybackMixFeeder(GstElement* feeder) {
  if (!feeder) return;
  if (auto* voice = static_cast<MixVoice*>(g_object_get_data(G_OBJECT(feeder), kFeederVoiceKey))) voice->abandon();
}

std::shared_ptr<EchoProbeLease> cancelEchoOf(GstElement* dsp, const std::optional<QString>& output) {
  std::shared_ptr<EchoProbeLease> lease;
  try {
    lease = leaseEchoProbe(output);
  } catch (const std::exception& e) {
    qWarning("Kivora playback mix failed: %s", e.what());
  }
  if (!lease) {
    g_object_set(dsp, "echo-cancel", FALSE, nullptr);
    return nullptr;
  }
  // The speakers' audio comes from another pipeline, whose times say
  // nothing of when it plays here: the processor finds the delay itself.
  g_object_set(dsp, "echo-cancel", TRUE, "probe", lease->name().toUtf8().constData(), "delay-agnostic", TRUE,
               "extended-filter", TRUE, nullptr);
  return lease;
}

PlaybackMixState playbackMixState(const std::optional<QString>& output) {
  std::shared_ptr<PlaybackMix> mix;
  {
    std::lock_guard guard(registryLock());
    auto it = registry().find(keyOf(output));
    if (it != registry().end()) mix = it->second.lock();
  }
  return mix ? mix->state() : PlaybackMixState{};
}

}  // namespace kivora
