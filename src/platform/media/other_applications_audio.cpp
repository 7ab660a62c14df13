// Every playback stream of another process gets a record stream of its own
// on its output's monitor, narrowed to that one stream
// (pa_stream_set_monitor_stream); a 10 ms tick on the sound server's thread
// sums what each has delivered into one 48 kHz mono signal. The streams of
// this process (the voices of the room or call, the alert sounds) are
// recognised by the process id the sound server records for them and left
// out, so nobody hears themselves come back.
#pragma push_macro("signals")
#undef signals
#include <gst/app/gstappsrc.h>
#include <gst/gst.h>
#pragma pop_macro("signals")
#include <pulse/pulseaudio.h>
#include <unistd.h>

#include "platform/media/other_applications_audio.h"

#include "platform/media/gst_support.h"

#include <algorithm>
#include <cstdint>
#include <deque>
#include <map>
#include <stdexcept>
#include <string>
#include <thread>

namespace kivora {

namespace {

constexpr pa_usec_t kTickUsec = 10'000;
// A stream is mixed once 20 ms of it wait, so a delivery a little late does
// not tear its sound into gaps; more than 300 ms waiting is dropped from the
// front (the stream ran ahead of the tick).
constexpr size_t kPrimeFrames = 960;
constexpr size_t kMaxQueuedFrames = 14'400;
// After a stall of the thread the mix catches up by at most this much, not
// by a burst of everything missed.
constexpr uint64_t kMaxCatchUpFrames = 9'600;

struct StreamCapture {
  pa_stream* stream = nullptr;
  std::deque<int16_t> queued;
  bool primed = false;
};

}  // namespace

struct OtherApplicationsMix::Impl {
  std::function<void(QByteArray)> chunk;
  pa_threaded_mainloop* loop = nullptr;
  pa_context* context = nullptr;
  pa_time_event* tick = nullptr;
  std::string ownPid = std::to_string(getpid());
  // By the sink input's index.
  std::map<uint32_t, StreamCapture> captures;
  pa_usec_t startedAt = 0;
  uint64_t producedFrames = 0;
  bool closing = false;

  pa_mainloop_api* api() const { return pa_threaded_mainloop_get_api(loop); }

  static void onContextState(pa_context*, void* self) {
    pa_threaded_mainloop_signal(static_cast<Impl*>(self)->loop, 0);
  }

  static void onEvent(pa_context* c, pa_subscription_event_type_t type, uint32_t index, void* userdata) {
    auto* self = static_cast<Impl*>(userdata);
    if ((type & PA_SUBSCRIPTION_EVENT_FACILITY_MASK) != PA_SUBSCRIPTION_EVENT_SINK_INPUT || self->closing) return;
    const auto kind = type & PA_SUBSCRIPTION_EVENT_TYPE_MASK;
    if (kind == PA_SUBSCRIPTION_EVENT_REMOVE) {
      self->drop(index);
      return;
    }
    // New, or changed (moved to another output: its monitor stream ended
    // with the move and is opened again on the new one).
    if (self->captures.count(index)) return;
    if (pa_operation* op = pa_context_get_sink_input_info(c, index, &Impl::onSinkInput, self)) pa_operation_unref(op);
  }

  struct PendingOpen {
    Impl* self;
    uint32_t sinkInput;
  };

  static void onSinkInput(pa_context* c, const pa_sink_input_info* info, int eol, void* userdata) {
    auto* self = static_cast<Impl*>(userdata);
    if (eol || !info || self->closing || self->captures.count(info->index)) return;
    const char* pid = pa_proplist_gets(info->proplist, PA_PROP_APPLICATION_PROCESS_ID);
    if (pid && self->ownPid == pid) return;
    auto* pending = new PendingOpen{self, info->index};
    pa_operation* op = pa_context_get_sink_info_by_index(c, info->sink, &Impl::onSink, pending);
    if (op)
      pa_operation_unref(op);
    else
      delete pending;
  }

  static void onSink(pa_context* c, const pa_sink_info* info, int eol, void* userdata) {
    auto* pending = static_cast<PendingOpen*>(userdata);
    if (eol) {
      delete pending;
      return;
    }
    Impl* self = pending->self;
    if (!info || self->closing || self->captures.count(pending->sinkInput)) return;
    const pa_sample_spec spec{PA_SAMPLE_S16LE, static_cast<uint32_t>(kSampleRate), 1};
    pa_stream* stream = pa_stream_new(c, "Shared sound", &spec, nullptr);
    if (!stream) return;
    if (pa_stream_set_monitor_stream(stream, pending->sinkInput) < 0) {
      pa_stream_unref(stream);
      return;
    }
    pa_stream_set_read_callback(stream, &Impl::onRead, self);
    pa_stream_set_state_callback(stream, &Impl::onStreamState, self);
    pa_buffer_attr attr;
    attr.maxlength = static_cast<uint32_t>(-1);
    attr.tlength = static_cast<uint32_t>(-1);
    attr.prebuf = static_cast<uint32_t>(-1);
    attr.minreq = static_cast<uint32_t>(-1);
    attr.fragsize = kChunkFrames * sizeof(int16_t);
    // The capture follows its stream and nothing else: when the stream
    // moves, the capture ends and a new one opens on the new output.
    const auto flags = static_cast<pa_stream_flags_t>(PA_STREAM_DONT_MOVE | PA_STREAM_ADJUST_LATENCY);
    if (pa_stream_connect_record(stream, info->monitor_source_name, &attr, flags) < 0) {
      pa_stream_unref(stream);
      return;
    }
    self->captures[pending->sinkInput].stream = stream;
  }

  static void onStreamState(pa_stream* stream, void* userdata) {
    auto* self = static_cast<Impl*>(userdata);
    const pa_stream_state_t state = pa_stream_get_state(stream);
    if (state != PA_STREAM_FAILED && state != PA_STREAM_TERMINATED) return;
    for (auto& [index, capture] : self->captures) {
      if (capture.stream != stream) continue;
      // Dropped on the next turn: the stream is still inside its own
      // callback here.
      const uint32_t gone = index;
      self->api()->defer_new(
          self->api(),
          [](pa_mainloop_api* a, pa_defer_event* e, void* data) {
            auto* pending = static_cast<PendingOpen*>(data);
            pending->self->drop(pending->sinkInput);
            delete pending;
            a->defer_free(e);
          },
          new PendingOpen{self, gone});
      return;
    }
  }

  static void onRead(pa_stream* stream, size_t, void* userdata) {
    auto* self = static_cast<Impl*>(userdata);
    StreamCapture* capture = nullptr;
    for (auto& [index, c] : self->captures) {
      if (c.stream == stream) capture = &c;
    }
    const void* data = nullptr;
    size_t bytes = 0;
    while (pa_stream_readable_size(stream) > 0) {
      if (pa_stream_peek(stream, &data, &bytes) < 0 || bytes == 0) break;
      if (capture) {
        const size_t frames = bytes / sizeof(int16_t);
        if (data) {
          const auto* samples = static_cast<const int16_t*>(data);
          capture->queued.insert(capture->queued.end(), samples, samples + frames);
        } else {
          // A hole in the stream: silence of its length.
          capture->queued.insert(capture->queued.end(), frames, int16_t(0));
        }
        if (capture->queued.size() > kMaxQueuedFrames)
          capture->queued.erase(capture->queued.begin(),
                                capture->queued.begin() + static_cast<long>(capture->queued.size() - kMaxQueuedFrames));
      }
      pa_stream_drop(stream);
    }
  }

  static void onTick(pa_mainloop_api*, pa_time_event* e, const struct timeval*, void* userdata) {
    auto* self = static_cast<Impl*>(userdata);
    const pa_usec_t now = pa_rtclock_now();
    uint64_t due = (now - self->startedAt) * kSampleRate / 1'000'000;
    if (due > self->producedFrames + kMaxCatchUpFrames) self->producedFrames = due - kMaxCatchUpFrames;
    while (self->producedFrames + kChunkFrames <= due) {
      self->mixChunk();
      self->producedFrames += kChunkFrames;
    }
    pa_context_rttime_restart(self->context, e, now + kTickUsec);
  }

  void mixChunk() {
    int32_t sum[kChunkFrames] = {};
    for (auto& [index, capture] : captures) {
      if (!capture.primed && capture.queued.size() >= kPrimeFrames) capture.primed = true;
      if (!capture.primed) continue;
      const size_t n = std::min<size_t>(kChunkFrames, capture.queued.size());
      for (size_t i = 0; i < n; ++i) sum[i] += capture.queued[i];
      capture.queued.erase(capture.queued.begin(), capture.queued.begin() + static_cast<long>(n));
      if (capture.queued.empty()) capture.primed = false;
    }
    QByteArray out(kChunkFrames * static_cast<qsizetype>(sizeof(int16_t)), Qt::Uninitialized);
    auto* samples = reinterpret_cast<int16_t*>(out.data());
    for (int i = 0; i < kChunkFrames; ++i) samples[i] = static_cast<int16_t>(std::clamp(sum[i], -32768, 32767));
    if (chunk) chunk(std::move(out));
  }

  void drop(uint32_t sinkInput) {
    auto it = captures.find(sinkInput);
    if (it == captures.end()) return;
    if (pa_stream* stream = it->second.stream) {
      pa_stream_set_read_callback(stream, nullptr, nullptr);
      pa_stream_set_state_callback(stream, nullptr, nullptr);
      if (pa_stream_get_state(stream) == PA_STREAM_READY || pa_stream_get_state(stream) == PA_STREAM_CREATING)
        pa_stream_disconnect(stream);
      pa_stream_unref(stream);
    }
    captures.erase(it);
  }
};

OtherApplicationsMix::OtherApplicationsMix(std::function<void(QByteArray)> chunk) : d(std::make_unique<Impl>()) {
  d->chunk = std::move(chunk);
  d->loop = pa_threaded_mainloop_new();
  if (!d->loop) throw std::runtime_error("sound server unavailable");
  pa_proplist* props = pa_proplist_new();
  pa_proplist_sets(props, PA_PROP_APPLICATION_NAME, "Kivora");
  pa_proplist_sets(props, PA_PROP_MEDIA_ROLE, "video");
  d->context = pa_context_new_with_proplist(d->api(), "Kivora shared sound", props);
  pa_proplist_free(props);
  if (!d->context) {
    pa_threaded_mainloop_free(d->loop);
    throw std::runtime_error("sound server unavailable");
  }
  pa_context_set_state_callback(d->context, &Impl::onContextState, d.get());
  bool ready = false;
  if (pa_context_connect(d->context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) >= 0 &&
      pa_threaded_mainloop_start(d->loop) >= 0) {
    pa_threaded_mainloop_lock(d->loop);
    for (;;) {
      const pa_context_state_t state = pa_context_get_state(d->context);
      if (state == PA_CONTEXT_READY) {
        ready = true;
        break;
      }
      if (!PA_CONTEXT_IS_GOOD(state)) break;
      pa_threaded_mainloop_wait(d->loop);
    }
    if (ready) {
      pa_context_set_subscribe_callback(d->context, &Impl::onEvent, d.get());
      if (pa_operation* op = pa_context_subscribe(d->context, PA_SUBSCRIPTION_MASK_SINK_INPUT, nullptr, nullptr))
        pa_operation_unref(op);
      if (pa_operation* op = pa_context_get_sink_input_info_list(d->context, &Impl::onSinkInput, d.get()))
        pa_operation_unref(op);
      d->startedAt = pa_rtclock_now();
      d->tick = pa_context_rttime_new(d->context, d->startedAt + kTickUsec, &Impl::onTick, d.get());
    }
    pa_threaded_mainloop_unlock(d->loop);
  }
  if (!ready) {
    pa_threaded_mainloop_stop(d->loop);
    pa_context_unref(d->context);
    pa_threaded_mainloop_free(d->loop);
    throw std::runtime_error("sound server unavailable");
  }
}

OtherApplicationsMix::~OtherApplicationsMix() {
  pa_threaded_mainloop_lock(d->loop);
  d->closing = true;
  if (d->tick) d->api()->time_free(d->tick);
  while (!d->captures.empty()) d->drop(d->captures.begin()->first);
  pa_context_set_subscribe_callback(d->context, nullptr, nullptr);
  pa_context_set_state_callback(d->context, nullptr, nullptr);
  pa_context_disconnect(d->context);
  pa_threaded_mainloop_unlock(d->loop);
  pa_threaded_mainloop_stop(d->loop);
  pa_context_unref(d->context);
  pa_threaded_mainloop_free(d->loop);
}

bool OtherApplicationsMix::onMixThread() const { return pa_threaded_mainloop_in_thread(d->loop) != 0; }

namespace {

// What the source element keeps: the mix, and a weak reference to the
// element it pushes into (gone once the element's last reference is).
struct SourceHolder {
  GWeakRef element;
  std::unique_ptr<OtherApplicationsMix> mix;
};

void releaseHolder(gpointer data) {
  auto* holder = static_cast<SourceHolder*>(data);
  auto finish = [holder] {
    holder->mix.reset();
    g_weak_ref_clear(&holder->element);
    delete holder;
  };
  // The mix's own thread can drop the last reference (a push that races
  // the pipeline's end); it cannot wait for itself to stop.
  if (holder->mix && holder->mix->onMixThread())
    std::thread(finish).detach();
  else
    finish();
}

}  // namespace

GstElement* otherApplicationsAudioSource() {
  GstElement* source = gstElement("appsrc");
  GstCaps* caps = gst_caps_new_simple("audio/x-raw", "format", G_TYPE_STRING, "S16LE", "layout", G_TYPE_STRING,
                                      "interleaved", "rate", G_TYPE_INT, OtherApplicationsMix::kSampleRate, "channels",
                                      G_TYPE_INT, 1, nullptr);
  // Live, stamped as it leaves; at most 200 ms wait (before the pipeline
  // plays, or while it stalls), the oldest dropped first.
  g_object_set(source, "is-live", TRUE, "do-timestamp", TRUE, "format", GST_FORMAT_TIME, "caps", caps, "block", FALSE,
               "max-bytes", guint64(OtherApplicationsMix::kSampleRate * 2 / 5), nullptr);
  gst_caps_unref(caps);
  if (g_object_class_find_property(G_OBJECT_GET_CLASS(source), "leaky-type"))
    gst_util_set_object_arg(G_OBJECT(source), "leaky-type", "downstream");
  auto* holder = new SourceHolder;
  g_weak_ref_init(&holder->element, source);
  try {
    holder->mix = std::make_unique<OtherApplicationsMix>([holder](QByteArray pcm) {
      auto* element = static_cast<GstElement*>(g_weak_ref_get(&holder->element));
      if (!element) return;
      GstBuffer* buffer = gst_buffer_new_memdup(pcm.constData(), static_cast<gsize>(pcm.size()));
      gst_app_src_push_buffer(GST_APP_SRC(element), buffer);
      gst_object_unref(element);
    });
  } catch (...) {
    g_weak_ref_clear(&holder->element);
    delete holder;
    gst_object_unref(gst_object_ref_sink(source));
    throw;
  }
  g_object_set_data_full(G_OBJECT(source), "kivora-other-applications", holder, &releaseHolder);
  return source;
}

}  // namespace kivora
