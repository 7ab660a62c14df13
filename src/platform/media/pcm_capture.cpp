/*
 * Builds a GStreamer pipeline when capture starts, pulls its sound out as PCM chunks and hands
 * them to the caller's events. Samples come in on a streaming thread and bus errors through a main
 * loop watch; both pass through post(), so the events are looked up when the queued call runs. A
 * chunk that finds no handler then is dropped. Stopping, destruction and a failed switch to
 * playing share one teardown, after which the capture can start again.
 */
#pragma push_macro("signals")
#undef signals
#include <gst/app/gstappsink.h>
#include <gst/gst.h>
#pragma pop_macro("signals")

#include "platform/media/pcm_capture.h"

#include "platform/media/gst_support.h"
#include "platform/media/playback_mix.h"
#include "platform/media/other_applications_audio.h"

#include <QObject>
#include <algorithm>
#include <mutex>
#include <stdexcept>
#include <string>

namespace kivora {

namespace {

GstElement* capsFilter(const PcmCaptureSpec& spec) {
  GstElement* filter = gstElement("capsfilter");
  GstCaps* caps =
      gst_caps_new_simple("audio/x-raw", "format", G_TYPE_STRING, "S16LE", "layout", G_TYPE_STRING, "interleaved",
                          "rate", G_TYPE_INT, spec.sampleRate, "channels", G_TYPE_INT, spec.channels, nullptr);
  g_object_set(filter, "caps", caps, nullptr);
  gst_caps_unref(caps);
  return filter;
}

}  // namespace

struct GstPcmCapture::Impl {
  PcmCaptureSpec spec;
  PcmCaptureEvents events;
  // What queued callbacks run on; it goes with the capture, which drops
  // whatever is still queued for it.
  QObject context;
  GstElement* pipeline = nullptr;
  guint busWatch = 0;
  // The probe its echo canceller names; let go of after the pipeline.
  std::shared_ptr<EchoProbeLease> echo;

  template <typename F>
  void post(F f) {
    QMetaObject::invokeMethod(&context, std::move(f), Qt::QueuedConnection);
  }

  static GstFlowReturn onSample(GstAppSink* sink, gpointer data) {
    auto* self = static_cast<Impl*>(data);
    GstSample* sample = gst_app_sink_pull_sample(sink);
    if (!sample) return GST_FLOW_OK;
    QByteArray pcm;
    if (GstBuffer* buffer = gst_sample_get_buffer(sample)) {
      GstMapInfo map;
      if (gst_buffer_map(buffer, &map, GST_MAP_READ)) {
        // A deep copy, since the mapped memory is valid only until the unmap and the chunk is
        // delivered later.
        pcm = QByteArray(reinterpret_cast<const char*>(map.data), static_cast<qsizetype>(map.size));
        gst_buffer_unmap(buffer, &map);
      }
    }
    gst_sample_unref(sample);
    if (!pcm.isEmpty()) {
      self->post([self, pcm] {
        if (self->events.chunk) self->events.chunk(pcm);
      });
    }
    return GST_FLOW_OK;
  }

  // An error is only reported: the pipeline stays, and start() does nothing until stop() has
  // cleared it.
  static gboolean onBus(GstBus*, GstMessage* message, gpointer data) {
    auto* self = static_cast<Impl*>(data);
    if (GST_MESSAGE_TYPE(message) != GST_MESSAGE_ERROR) return TRUE;
    GError* error = nullptr;
    gst_message_parse_error(message, &error, nullptr);
    const QString reason = error ? QString::fromUtf8(error->message) : QStringLiteral("capture error");
    if (error) g_error_free(error);
    self->post([self, reason] {
      if (self->events.failed) self->events.failed(reason);
    });
    // FALSE would remove the watch and leave busWatch naming a source that is gone.
    return TRUE;
  }

  void teardown() {
    if (busWatch) g_source_remove(busWatch);
    busWatch = 0;
    if (pipeline) {
      // Going to NULL ends the streaming thread, so onSample no longer uses this Impl afterwards.
      gst_element_set_state(pipeline, GST_STATE_NULL);
      gst_object_unref(pipeline);
      pipeline = nullptr;
    }
    // Released earlier, the probe could be leased to another capture while this pipeline still
    // used it.
    echo.reset();
  }
};

GstPcmCapture::GstPcmCapture(PcmCaptureSpec spec) : d(std::make_unique<Impl>()) {
  initGstreamer();
  d->spec = std::move(spec);
  // A request for 96000 Hz, 6 channels and 5 ms becomes 48000 Hz, 2 channels and 10 ms.
  d->spec.sampleRate = std::clamp(d->spec.sampleRate, 8000, 48000);
  d->spec.channels = std::clamp(d->spec.channels, 1, 2);
  d->spec.chunkMs = std::clamp(d->spec.chunkMs, 10, 200);
}

GstPcmCapture::~GstPcmCapture() { d->teardown(); }

void GstPcmCapture::setEvents(PcmCaptureEvents events) { d->events = std::move(events); }

void GstPcmCapture::start() {
  if (d->pipeline) return;
  GstElement* pipeline = gst_pipeline_new(nullptr);
  std::vector<GstElement*> chain;
  try {
    GstElement* source = nullptr;
    if (d->spec.otherApplications) {
      // The device and chunkMs play no part here: the mix comes in its own 10 ms chunks.
      source = otherApplicationsAudioSource();
    } else {
      source = gstElement("pulsesrc");
      if (const std::optional<QString>& device = d->spec.device)
        g_object_set(source, "device", device->toUtf8().constData(), nullptr);
      // One segment of the sound server's buffer per chunk.
      const gint64 chunkUs = gint64(d->spec.chunkMs) * 1000;
      // For 20 ms chunks: 20000 us per segment, 200000 us of buffer. Both must be gint64, as
      // varargs do not convert them.
      g_object_set(source, "latency-time", chunkUs, "buffer-time", chunkUs * 10, nullptr);
    }
    chain = {source, gstElement("audioconvert"), gstElement("audioresample"), capsFilter(d->spec)};
    if (d->spec.echoCancel || d->spec.noiseSuppression || d->spec.gainControl) {
      // Without the plugin the capture runs unprocessed instead of failing.
      if (GstElement* dsp = gst_element_factory_make("webrtcdsp", nullptr)) {
        g_object_set(dsp, "noise-suppression", d->spec.noiseSuppression ? TRUE : FALSE, "gain-control",
                     d->spec.gainControl ? TRUE : FALSE, "high-pass-filter", FALSE, nullptr);
        // The voices the process plays would otherwise open the gate.
        d->echo = d->spec.echoCancel ? cancelEchoOf(dsp, d->spec.output) : nullptr;
        // webrtcdsp cancels echo by default, so it is turned off when no probe is held.
        if (!d->echo) g_object_set(dsp, "echo-cancel", FALSE, nullptr);
        chain.push_back(dsp);
        chain.push_back(gstElement("audioconvert"));
        chain.push_back(capsFilter(d->spec));
      }
    }
    GstElement* sink = gstElement("appsink");
    // A reader that falls behind loses old chunks, never memory.
    g_object_set(sink, "emit-signals", FALSE, "sync", FALSE, "max-buffers", guint(50), "drop", TRUE, nullptr);
    GstAppSinkCallbacks callbacks{};
    callbacks.new_sample = &Impl::onSample;
    // The sink gets a bare pointer with no destroy notify; the Impl must outlive the pipeline, so
    // the destructor tears down first.
    gst_app_sink_set_callbacks(GST_APP_SINK(sink), &callbacks, d.get(), nullptr);
    chain.push_back(sink);
  } catch (...) {
    // Not in a bin yet, these have floating references; sinking one first lets the unref free the
    // element.
    for (GstElement* e : chain) gst_object_unref(gst_object_ref_sink(e));
    gst_object_unref(pipeline);
    d->echo.reset();
    throw;
  }
  // From here the bin owns the elements, so dropping the pipeline frees them too.
  for (GstElement* e : chain) gst_bin_add(GST_BIN(pipeline), e);
  for (size_t i = 0; i + 1 < chain.size(); ++i) {
    if (!gst_element_link(chain[i], chain[i + 1])) {
      gst_object_unref(pipeline);
      d->echo.reset();
      throw std::runtime_error("capture elements do not link");
    }
  }
  d->pipeline = pipeline;
  GstBus* bus = gst_pipeline_get_bus(GST_PIPELINE(pipeline));
  d->busWatch = gst_bus_add_watch(bus, &Impl::onBus, d.get());
  gst_object_unref(bus);
  // Catches only an immediate failure; later ones reach the failed event through onBus.
  if (gst_element_set_state(pipeline, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE) {
    d->teardown();
    throw std::runtime_error("the sound source did not open");
  }
}

// Harmless when repeated. Chunks already queued can still be delivered afterwards.
void GstPcmCapture::stop() { d->teardown(); }

}  // namespace kivora
