// GLib's headers name struct members "signals", which Qt defines as a
// keyword: they come first, without it.
#pragma push_macro("signals")
#undef signals
#include <gst/app/gstappsink.h>
#include <gst/app/gstappsrc.h>
#include <gst/gst.h>
#pragma pop_macro("signals")

#include "platform/media/playback_mix.h"

#include <QtGlobal>
#include <atomic>
#include <map>
#include <mutex>
#include <stdexcept>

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
    GstClock* clock = gst_system_clock_obtain();
    gst_pipeline_use_clock(GST_PIPELINE(pipeline_), clock);
    gst_object_unref(clock);
    mixer_ = gstElement("audiomixer");
    g_object_set(mixer_, "latency", kMixLatencyMs * GST_MSECOND, "output-buffer-duration", kMixBufferMs * GST_MSECOND,
                 "ignore-inactive-pads", TRUE, nullptr);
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
    if (output_) g_object_set(sink, "device", output_->toUtf8().constData(), nullptr);
    // Played as it comes, as each voice's own stream was: the sound
    // server's buffer takes up the jitter.
    g_object_set(sink, "sync", FALSE, nullptr);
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
  }

  // A new voice's source, referenced for the caller.
  GstElement* addVoice() {
    std::lock_guard guard(lock_);
    GstElement* source = gstElement("appsrc");
    GstCaps* caps = gst_caps_from_string(kMixVoiceCaps);
    g_object_set(source, "caps", caps, "is-live", TRUE, "format", GST_FORMAT_TIME, "do-timestamp", TRUE, "block",
                 FALSE, "min-latency", gint64(0), "max-time", guint64(kVoiceQueueMs * GST_MSECOND), nullptr);
    gst_caps_unref(caps);
    gst_util_set_object_arg(G_OBJECT(source), "leaky-type", "downstream");
    gst_bin_add(GST_BIN(pipeline_), source);
    GstPad* out = gst_element_get_static_pad(source, "src");
    GstPad* in = gst_element_request_pad_simple(mixer_, "sink_%u");
    const bool linked = in && gst_pad_link(out, in) == GST_PAD_LINK_OK;
    gst_object_unref(out);
    if (!linked) {
      if (in) {
        gst_element_release_request_pad(mixer_, in);
        gst_object_unref(in);
      }
      gst_bin_remove(GST_BIN(pipeline_), source);
      throw std::runtime_error("playback mix elements do not link");
    }
    gst_object_unref(in);
    ++voices_;
    if (voices_ == 1) {
      // The stream opens with the first voice.
      gst_element_set_state(pipeline_, GST_STATE_PLAYING);
    } else {
      gst_element_sync_state_with_parent(source);
    }
    return GST_ELEMENT(gst_object_ref(source));
  }

  void removeVoice(GstElement* source) {
    std::lock_guard guard(lock_);
    // The mixer's pad goes first: a query the source's thread waits in at the
    // mixer returns once the pad is released, and only then can the source's
    // task stop. Stopping the source first waited for that thread forever.
    GstPad* out = gst_element_get_static_pad(source, "src");
    if (GstPad* in = gst_pad_get_peer(out)) {
      gst_pad_unlink(out, in);
      gst_element_release_request_pad(mixer_, in);
      gst_object_unref(in);
    }
    gst_object_unref(out);
    gst_element_set_locked_state(source, TRUE);
    gst_element_set_state(source, GST_STATE_NULL);
    gst_bin_remove(GST_BIN(pipeline_), source);
    gst_object_unref(source);
    --voices_;
    // The sound server's stream closes with the last voice; the probes stay
    // for the echo cancellers that name them.
    if (voices_ == 0) gst_element_set_state(pipeline_, GST_STATE_NULL);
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
  GstElement* mixer_ = nullptr;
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

MixVoice::MixVoice(std::shared_ptr<PlaybackMix> mix) : mix_(std::move(mix)) {
  source_ = mix_->addVoice();
}

MixVoice::~MixVoice() { mix_->removeVoice(source_); }

void MixVoice::push(GstBuffer* buffer) {
  // Stamped by the mix as it arrives: the time of the pipeline it comes
  // from means nothing there. The copy shares the samples.
  GstBuffer* own = gst_buffer_copy(buffer);
  GST_BUFFER_PTS(own) = GST_CLOCK_TIME_NONE;
  GST_BUFFER_DTS(own) = GST_CLOCK_TIME_NONE;
  gst_app_src_push_buffer(GST_APP_SRC(source_), own);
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

GstFlowReturn onVoiceSample(GstAppSink* sink, gpointer data) {
  GstSample* sample = gst_app_sink_pull_sample(sink);
  if (!sample) return GST_FLOW_OK;
  if (GstBuffer* buffer = gst_sample_get_buffer(sample)) static_cast<MixVoice*>(data)->push(buffer);
  gst_sample_unref(sample);
  return GST_FLOW_OK;
}

}  // namespace

GstElement* playbackMixFeeder(const std::optional<QString>& output) {
  std::unique_ptr<MixVoice> voice;
  try {
    voice = joinPlaybackMix(output);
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
  GstAppSinkCallbacks callbacks{};
  callbacks.new_sample = &onVoiceSample;
  gst_app_sink_set_callbacks(GST_APP_SINK(sink), &callbacks, voice.release(),
                             [](gpointer data) { delete static_cast<MixVoice*>(data); });
  return sink;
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
