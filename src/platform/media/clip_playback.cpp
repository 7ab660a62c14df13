/*
 * Plays one in-memory clip into the playback mix and reports either its end or its failure, not
 * both. start() builds the pipeline, hands the decoder all the bytes followed by end of stream,
 * and sets it playing; onPad() closes the gap between decoder and converter once the format is
 * known. Bus messages become queued calls of finish() or fail(), which take the pipeline down
 * before they call the owner's callback. After that the playback is over and start() does nothing.
 */
#pragma push_macro("signals")
#undef signals
#include <gst/app/gstappsrc.h>
#include <gst/gst.h>
#pragma pop_macro("signals")

#include "platform/media/clip_playback.h"

#include "platform/media/gst_support.h"
#include "platform/media/playback_mix.h"

#include <QObject>
#include <algorithm>
#include <stdexcept>
#include <vector>

namespace kivora {

struct GstClipPlayback::Impl {
  ClipPlaybackSpec spec;
  ClipPlaybackEvents events;
  // What queued callbacks run on; it goes with the playback, which drops
  // whatever is still queued for it.
  QObject context;
  GstElement* pipeline = nullptr;
  GstElement* convert = nullptr;
  GstElement* volume = nullptr;
  // The mix's feeder, whose waits end before the pipeline stops.
  GstElement* feeder = nullptr;
  guint busWatch = 0;
  bool over = false;

  template <typename F>
  void post(F f) {
    // Queued, so finish() and fail() run after onBus() has returned instead of removing the bus
    // watch from inside its own callback.
    QMetaObject::invokeMethod(&context, std::move(f), Qt::QueuedConnection);
  }

  // decodebin names its audio pad once it has found the format.
  static void onPad(GstElement*, GstPad* pad, gpointer data) {
    auto* self = static_cast<Impl*>(data);
    GstCaps* caps = gst_pad_get_current_caps(pad);
    // A new pad may have no negotiated caps yet; what it could produce then tells whether it is
    // audio.
    if (!caps) caps = gst_pad_query_caps(pad, nullptr);
    const GstStructure* s = caps ? gst_caps_get_structure(caps, 0) : nullptr;
    const bool audio = s && g_str_has_prefix(gst_structure_get_name(s), "audio/");
    if (caps) gst_caps_unref(caps);
    if (!audio) return;
    GstPad* sink = gst_element_get_static_pad(self->convert, "sink");
    // Only the first audio pad is linked; a further audio stream finds the sink taken and is left
    // out.
    if (!gst_pad_is_linked(sink)) gst_pad_link(pad, sink);
    gst_object_unref(sink);
  }

  static gboolean onBus(GstBus*, GstMessage* message, gpointer data) {
    auto* self = static_cast<Impl*>(data);
    if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_EOS) {
      self->post([self] { self->finish(); });
    } else if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_ERROR) {
      GError* error = nullptr;
      gst_message_parse_error(message, &error, nullptr);
      const QString reason = error ? QString::fromUtf8(error->message) : QStringLiteral("clip error");
      if (error) g_error_free(error);
      self->post([self, reason] { self->fail(reason); });
    }
    // TRUE keeps the watch installed; teardown() is what removes it.
    return TRUE;
  }

  void finish() {
    if (over) return;
    // Set before anything else, because an error and an end of stream may both be queued: the
    // second call sees it and returns.
    over = true;
    teardown();
    if (events.ended) events.ended();
  }

  void fail(const QString& reason) {
    if (over) return;
    over = true;
    teardown();
    if (events.failed) events.failed(reason);
  }

  // May run more than once, for instance from finish() and then the destructor: the second call
  // finds no watch and no pipeline.
  void teardown() {
    if (busWatch) g_source_remove(busWatch);
    busWatch = 0;
    if (pipeline) {
      // The change to NULL waits for the streaming threads, and one still blocked in the feeder
      // would hold it up.
      abandonPlaybackMixFeeder(feeder);
      gst_element_set_state(pipeline, GST_STATE_NULL);
      gst_object_unref(pipeline);
      pipeline = nullptr;
    }
    // The bin owned these elements. They are cleared only after the pipeline has stopped, since
    // onPad() reads convert from a streaming thread.
    convert = nullptr;
    volume = nullptr;
    feeder = nullptr;
  }
};

GstClipPlayback::GstClipPlayback(ClipPlaybackSpec spec) : d(std::make_unique<Impl>()) {
  initGstreamer();
  d->spec = std::move(spec);
  d->spec.volume = std::clamp(d->spec.volume, 0.0, 1.0);
}

GstClipPlayback::~GstClipPlayback() { d->teardown(); }

void GstClipPlayback::setEvents(ClipPlaybackEvents events) { d->events = std::move(events); }

void GstClipPlayback::setVolume(double volume) {
  d->spec.volume = std::clamp(volume, 0.0, 1.0);
  // There is no volume element before start() or after teardown(); the stored value is then what
  // start() applies.
  if (d->volume) g_object_set(d->volume, "volume", d->spec.volume, nullptr);
}

void GstClipPlayback::start() {
  if (d->pipeline || d->over) return;
  GstElement* pipeline = gst_pipeline_new(nullptr);
  std::vector<GstElement*> made;
  GstElement *source = nullptr, *decode = nullptr, *convert = nullptr, *resample = nullptr, *volume = nullptr,
             *format = nullptr, *split = nullptr, *pace = nullptr;
  try {
    source = gstElement("appsrc");
    made.push_back(source);
    decode = gstElement("decodebin");
    made.push_back(decode);
    convert = gstElement("audioconvert");
    made.push_back(convert);
    resample = gstElement("audioresample");
    made.push_back(resample);
    volume = gstElement("volume");
    made.push_back(volume);
    format = gstElement("capsfilter");
    made.push_back(format);
    // Its duration is set below as 20/1000 of a second, so 20 ms a buffer.
    split = gstElement("audiobuffersplit");
    made.push_back(split);
    pace = gstElement("identity");
    made.push_back(pace);
  } catch (...) {
    // Elements outside a bin have only a floating reference: sinking it makes it ours, and the
    // unref then frees the element.
    for (GstElement* e : made) gst_object_unref(gst_object_ref_sink(e));
    gst_object_unref(pipeline);
    throw;
  }
  GstElement* sink = playbackMixFeeder(d->spec.output, MixFeed::Clip);
  if (!sink) {
    for (GstElement* e : made) gst_object_unref(gst_object_ref_sink(e));
    gst_object_unref(pipeline);
    throw std::runtime_error("the playback mix is not available");
  }
  GstCaps* caps = gst_caps_from_string(kMixVoiceCaps);
  g_object_set(format, "caps", caps, nullptr);
  gst_caps_unref(caps);
  g_object_set(volume, "volume", d->spec.volume, nullptr);
  // The decoder runs faster than real time; identity holds each buffer until its time on the
  // pipeline's clock.
  g_object_set(pace, "sync", TRUE, nullptr);
  // A decoder's buffers can be long; the mix takes a voice's audio in short
  // ones, a few at a time.
  g_object_set(split, "output-buffer-duration", 20, 1000, nullptr);
  g_object_set(source, "format", GST_FORMAT_BYTES, "is-live", FALSE, nullptr);
  // From here the bin owns the elements, so a later failure only has to release the pipeline.
  gst_bin_add_many(GST_BIN(pipeline), source, decode, convert, resample, volume, format, split, pace, sink, nullptr);
  // The decoder has no source pad yet, so its link to convert is left to onPad().
  if (!gst_element_link(source, decode) ||
      !gst_element_link_many(convert, resample, volume, format, split, pace, sink, nullptr)) {
    gst_object_unref(pipeline);
    throw std::runtime_error("clip elements do not link");
  }
  d->pipeline = pipeline;
  d->convert = convert;
  d->volume = volume;
  d->feeder = sink;
  // Connected before the pipeline plays and after convert is stored, or the pad could appear
  // unnoticed or find no converter.
  g_signal_connect(decode, "pad-added", G_CALLBACK(&Impl::onPad), d.get());
  GstBus* bus = gst_pipeline_get_bus(GST_PIPELINE(pipeline));
  d->busWatch = gst_bus_add_watch(bus, &Impl::onBus, d.get());
  gst_object_unref(bus);
  // The whole clip at once: it is at most a few hundred kilobytes.
  const QByteArray& bytes = d->spec.bytes;
  GstBuffer* buffer = gst_buffer_new_allocate(nullptr, gsize(bytes.size()), nullptr);
  gst_buffer_fill(buffer, 0, bytes.constData(), gsize(bytes.size()));
  // The push takes over the buffer, so it is not released here.
  gst_app_src_push_buffer(GST_APP_SRC(source), buffer);
  gst_app_src_end_of_stream(GST_APP_SRC(source));
  // Only an immediate refusal throws. A clip that cannot be decoded shows up later on the bus and
  // is reported through fail().
  if (gst_element_set_state(pipeline, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE) {
    d->teardown();
    throw std::runtime_error("the clip did not start");
  }
}

}  // namespace kivora
