// GLib's headers name struct members "signals", which Qt defines as a
// keyword: they come first, without it.
#pragma push_macro("signals")
#undef signals
#include <gst/app/gstappsink.h>
#include <gst/gst.h>
#include <gst/sdp/sdp.h>
#define GST_USE_UNSTABLE_API
#include <gst/webrtc/webrtc.h>
#pragma pop_macro("signals")

#include "platform/media/webrtc_peer.h"

#include <QCoreApplication>
#include <QMutex>
#include <algorithm>
#include <coroutine>
#include <mutex>
#include <stdexcept>

namespace kivora {

namespace {

void initGstreamer() {
  static std::once_flag once;
  std::call_once(once, [] { gst_init(nullptr, nullptr); });
}

// The answer of one webrtcbin promise, settled on the owner's thread.
struct Reply {
  std::optional<QString> sdp;
  std::optional<QString> error;
  bool done = false;
  std::coroutine_handle<> waiter;
  void settle() {
    done = true;
    if (auto h = std::exchange(waiter, {})) h.resume();
  }
};

// Trivially destructible: GCC 12 may destroy a co_await temporary twice.
struct ReplyAwaiter {
  Reply* r;
  bool await_ready() const noexcept { return r->done; }
  void await_suspend(std::coroutine_handle<> h) { r->waiter = h; }
  void await_resume() const noexcept {}
};

// The reply travels through the application object, not the peer: a peer
// destroyed meanwhile leaves its awaiting operation a reply to end on, and
// nothing after the await touches the peer.
struct PromiseContext {
  std::shared_ptr<Reply> reply;
  const char* field;  // "offer", "answer" or nullptr
};

void onPromise(GstPromise* promise, gpointer data) {
  auto* ctx = static_cast<PromiseContext*>(data);
  std::optional<QString> sdp, error;
  if (gst_promise_wait(promise) != GST_PROMISE_RESULT_REPLIED) {
    error = QStringLiteral("webrtc promise not replied");
  } else if (const GstStructure* s = gst_promise_get_reply(promise)) {
    GError* gerror = nullptr;
    if (gst_structure_has_field(s, "error")) {
      gst_structure_get(s, "error", G_TYPE_ERROR, &gerror, nullptr);
      error = gerror ? QString::fromUtf8(gerror->message) : QStringLiteral("webrtc error");
      if (gerror) g_error_free(gerror);
    } else if (ctx->field) {
      GstWebRTCSessionDescription* desc = nullptr;
      gst_structure_get(s, ctx->field, GST_TYPE_WEBRTC_SESSION_DESCRIPTION, &desc, nullptr);
      if (desc) {
        gchar* text = gst_sdp_message_as_text(desc->sdp);
        sdp = QString::fromUtf8(text);
        g_free(text);
        gst_webrtc_session_description_free(desc);
      } else {
        error = QStringLiteral("webrtc gave no description");
      }
    }
  } else if (ctx->field) {
    error = QStringLiteral("webrtc gave no description");
  }
  gst_promise_unref(promise);
  std::shared_ptr<Reply> reply = ctx->reply;
  QObject* target = QCoreApplication::instance();
  delete ctx;
  if (!target) return;
  QMetaObject::invokeMethod(
      target,
      [reply, sdp, error] {
        reply->sdp = sdp;
        reply->error = error;
        reply->settle();
      },
      Qt::QueuedConnection);
}

}  // namespace

struct WebrtcPeer::Impl {
  WebrtcPeer* q = nullptr;
  // What queued callbacks run on: it lives on the owner's thread and goes
  // with the peer, which drops whatever is still queued for it.
  QObject context;
  PeerConnectionEvents events;
  WebrtcPeerOptions options;
  GstElement* pipeline = nullptr;
  GstElement* webrtc = nullptr;
  std::vector<GstElement*> valves;
  GstElement* playbackVolume = nullptr;
  double volume = 1.0;
  bool playing = false;
  QString localSdp;
  QMutex receivedLock;
  QByteArray received;
  guint busWatch = 0;

  void ensurePlaying() {
    if (playing) return;
    playing = true;
    gst_element_set_state(pipeline, GST_STATE_PLAYING);
  }

  static void onIceCandidate(GstElement*, guint mline, gchar* candidate, gpointer data) {
    auto* self = static_cast<Impl*>(data);
    const QString text = QString::fromUtf8(candidate);
    // The peer outlives its streaming threads (its destructor stops them),
    // and a queued call to a peer that is gone is dropped with its context.
    QMetaObject::invokeMethod(
        &self->context,
        [self, mline, text] {
          const int index = static_cast<int>(mline);
          if (self->events.iceCandidate) self->events.iceCandidate(index, self->q->midOf(index), text);
        },
        Qt::QueuedConnection);
  }

  static GstFlowReturn onSample(GstAppSink* sink, gpointer data) {
    auto* self = static_cast<Impl*>(data);
    GstSample* sample = gst_app_sink_pull_sample(sink);
    if (!sample) return GST_FLOW_OK;
    if (GstBuffer* buffer = gst_sample_get_buffer(sample)) {
      GstMapInfo map;
      if (gst_buffer_map(buffer, &map, GST_MAP_READ)) {
        QMutexLocker lock(&self->receivedLock);
        // Bounded: a reader that never reads keeps the last 10 s only.
        self->received.append(reinterpret_cast<const char*>(map.data), static_cast<qsizetype>(map.size));
        const qsizetype cap = 48000 * 2 * 10;
        if (self->received.size() > cap) self->received.remove(0, self->received.size() - cap);
        gst_buffer_unmap(buffer, &map);
      }
    }
    gst_sample_unref(sample);
    QMetaObject::invokeMethod(
        &self->context, [self] {
          if (self->events.audioReceived) self->events.audioReceived();
        },
        Qt::QueuedConnection);
    return GST_FLOW_OK;
  }

  // Decoded audio: convert, the level tap, the playback volume, then the
  // sink the caller reads.
  static void onDecodedPad(GstElement*, GstPad* pad, gpointer data) {
    auto* self = static_cast<Impl*>(data);
    GstCaps* caps = gst_pad_get_current_caps(pad);
    if (!caps) caps = gst_pad_query_caps(pad, nullptr);
    const GstStructure* s = gst_caps_get_structure(caps, 0);
    const bool audio = g_str_has_prefix(gst_structure_get_name(s), "audio/");
    gst_caps_unref(caps);
    if (!audio) return;
    GstElement* convert = gst_element_factory_make("audioconvert", nullptr);
    GstElement* resample = gst_element_factory_make("audioresample", nullptr);
    GstElement* filter = gst_element_factory_make("capsfilter", nullptr);
    GstCaps* pcm = gst_caps_from_string("audio/x-raw,format=S16LE,rate=48000,channels=1,layout=interleaved");
    g_object_set(filter, "caps", pcm, nullptr);
    gst_caps_unref(pcm);
    GstElement* level = gst_element_factory_make("level", nullptr);
    GstElement* volume = gst_element_factory_make("volume", nullptr);
    g_object_set(volume, "volume", self->volume, nullptr);
    GstElement* sink = gst_element_factory_make("appsink", nullptr);
    g_object_set(sink, "emit-signals", FALSE, "sync", FALSE, nullptr);
    GstAppSinkCallbacks callbacks{};
    callbacks.new_sample = &Impl::onSample;
    gst_app_sink_set_callbacks(GST_APP_SINK(sink), &callbacks, self, nullptr);
    gst_bin_add_many(GST_BIN(self->pipeline), convert, resample, filter, level, volume, sink, nullptr);
    gst_element_link_many(convert, resample, filter, level, volume, sink, nullptr);
    for (GstElement* e : {convert, resample, filter, level, volume, sink}) gst_element_sync_state_with_parent(e);
    GstPad* in = gst_element_get_static_pad(convert, "sink");
    gst_pad_link(pad, in);
    gst_object_unref(in);
    self->playbackVolume = volume;
  }

  static void onIncomingPad(GstElement*, GstPad* pad, gpointer data) {
    auto* self = static_cast<Impl*>(data);
    if (GST_PAD_DIRECTION(pad) != GST_PAD_SRC) return;
    GstElement* decode = gst_element_factory_make("decodebin", nullptr);
    g_signal_connect(decode, "pad-added", G_CALLBACK(&Impl::onDecodedPad), self);
    gst_bin_add(GST_BIN(self->pipeline), decode);
    gst_element_sync_state_with_parent(decode);
    GstPad* in = gst_element_get_static_pad(decode, "sink");
    gst_pad_link(pad, in);
    gst_object_unref(in);
  }

  static gboolean onBus(GstBus*, GstMessage* message, gpointer data) {
    auto* self = static_cast<Impl*>(data);
    if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_ERROR) {
      GError* error = nullptr;
      gst_message_parse_error(message, &error, nullptr);
      // The element's own words, which may name devices but never the SDP.
      const QString reason = error ? QString::fromUtf8(error->message) : QStringLiteral("pipeline error");
      if (error) g_error_free(error);
      if (self->events.failed) self->events.failed(reason);
    }
    return TRUE;
  }
};

WebrtcPeer::WebrtcPeer(WebrtcPeerOptions options) : d(std::make_unique<Impl>()) {
  initGstreamer();
  d->q = this;
  d->options = std::move(options);
  d->pipeline = gst_pipeline_new(nullptr);
  d->webrtc = gst_element_factory_make("webrtcbin", nullptr);
  if (!d->pipeline || !d->webrtc) throw std::runtime_error("webrtcbin unavailable");
  gst_util_set_object_arg(G_OBJECT(d->webrtc), "bundle-policy", "max-bundle");
  if (!d->options.stunServers.empty()) {
    g_object_set(d->webrtc, "stun-server", d->options.stunServers.front().toUtf8().constData(), nullptr);
  }
  gst_bin_add(GST_BIN(d->pipeline), d->webrtc);
  g_signal_connect(d->webrtc, "on-ice-candidate", G_CALLBACK(&Impl::onIceCandidate), d.get());
  g_signal_connect(d->webrtc, "pad-added", G_CALLBACK(&Impl::onIncomingPad), d.get());
  if (d->options.loopbackCandidates) {
    GstObject* agent = nullptr;
    g_object_get(d->webrtc, "ice-agent", &agent, nullptr);
    if (agent) {
      gboolean added = FALSE;
      g_signal_emit_by_name(agent, "add-local-ip-address", "127.0.0.1", &added);
      gst_object_unref(agent);
    }
  }
  GstBus* bus = gst_pipeline_get_bus(GST_PIPELINE(d->pipeline));
  d->busWatch = gst_bus_add_watch(bus, &Impl::onBus, d.get());
  gst_object_unref(bus);
  gst_element_set_state(d->pipeline, GST_STATE_READY);
}

void WebrtcPeer::setEvents(PeerConnectionEvents events) { d->events = std::move(events); }

WebrtcPeer::~WebrtcPeer() {
  if (d->busWatch) g_source_remove(d->busWatch);
  if (d->pipeline) {
    gst_element_set_state(d->pipeline, GST_STATE_NULL);
    gst_object_unref(d->pipeline);
  }
}

int WebrtcPeer::addAudioTrack(const AudioSourceSpec& spec) {
  GstElement* source = nullptr;
  if (spec.toneHz) {
    source = gst_element_factory_make("audiotestsrc", nullptr);
    g_object_set(source, "is-live", TRUE, "freq", *spec.toneHz, "volume", 0.5, nullptr);
    gst_util_set_object_arg(G_OBJECT(source), "wave", "sine");
  } else {
    source = gst_element_factory_make("pulsesrc", nullptr);
  }
  GstElement* convert = gst_element_factory_make("audioconvert", nullptr);
  GstElement* resample = gst_element_factory_make("audioresample", nullptr);
  GstElement* valve = gst_element_factory_make("valve", nullptr);
  GstElement* encoder = gst_element_factory_make("opusenc", nullptr);
  g_object_set(encoder, "bitrate", spec.opusBitrate, "dtx", spec.dtx ? TRUE : FALSE, nullptr);
  GstElement* payloader = gst_element_factory_make("rtpopuspay", nullptr);
  g_object_set(payloader, "pt", 111, nullptr);
  GstElement* filter = gst_element_factory_make("capsfilter", nullptr);
  GstCaps* caps = gst_caps_from_string(
      "application/x-rtp,media=audio,encoding-name=OPUS,payload=111,clock-rate=48000,encoding-params=(string)2");
  g_object_set(filter, "caps", caps, nullptr);
  gst_caps_unref(caps);
  for (GstElement* e : {source, convert, resample, valve, encoder, payloader, filter}) {
    if (!e) throw std::runtime_error("audio element unavailable");
  }
  gst_bin_add_many(GST_BIN(d->pipeline), source, convert, resample, valve, encoder, payloader, filter, nullptr);
  gst_element_link_many(source, convert, resample, valve, encoder, payloader, filter, nullptr);
  GstPad* out = gst_element_get_static_pad(filter, "src");
  GstPad* in = gst_element_request_pad_simple(d->webrtc, "sink_%u");
  gst_pad_link(out, in);
  GstWebRTCRTPTransceiver* transceiver = nullptr;
  g_object_get(in, "transceiver", &transceiver, nullptr);
  if (transceiver) {
    g_object_set(transceiver, "direction", GST_WEBRTC_RTP_TRANSCEIVER_DIRECTION_SENDONLY, nullptr);
    gst_object_unref(transceiver);
  }
  gst_object_unref(out);
  gst_object_unref(in);
  for (GstElement* e : {source, convert, resample, valve, encoder, payloader, filter}) gst_element_sync_state_with_parent(e);
  d->valves.push_back(valve);
  return static_cast<int>(d->valves.size()) - 1;
}

void WebrtcPeer::setAudioMuted(int track, bool muted) {
  if (track < 0 || track >= static_cast<int>(d->valves.size())) return;
  g_object_set(d->valves[static_cast<size_t>(track)], "drop", muted ? TRUE : FALSE, nullptr);
}

QByteArray WebrtcPeer::takeReceivedAudio() {
  QMutexLocker lock(&d->receivedLock);
  return std::exchange(d->received, QByteArray());
}

void WebrtcPeer::setPlaybackVolume(double volume) {
  d->volume = std::clamp(volume, 0.0, 2.0);
  if (d->playbackVolume) g_object_set(d->playbackVolume, "volume", d->volume, nullptr);
}

namespace {
QCoro::Task<QString> described(std::shared_ptr<Reply> reply) {
  co_await ReplyAwaiter{reply.get()};
  if (reply->error) throw std::runtime_error(reply->error->toStdString());
  co_return reply->sdp.value_or(QString());
}
}  // namespace

QCoro::Task<QString> WebrtcPeer::createOffer() {
  d->ensurePlaying();
  auto reply = std::make_shared<Reply>();
  GstPromise* promise = gst_promise_new_with_change_func(&onPromise, new PromiseContext{reply, "offer"}, nullptr);
  g_signal_emit_by_name(d->webrtc, "create-offer", nullptr, promise);
  auto sdp = described(reply);
  co_return co_await std::move(sdp);
}

QCoro::Task<QString> WebrtcPeer::createAnswer() {
  auto reply = std::make_shared<Reply>();
  GstPromise* promise = gst_promise_new_with_change_func(&onPromise, new PromiseContext{reply, "answer"}, nullptr);
  g_signal_emit_by_name(d->webrtc, "create-answer", nullptr, promise);
  auto sdp = described(reply);
  co_return co_await std::move(sdp);
}

namespace {
GstWebRTCSessionDescription* description(const QString& type, const QString& sdp) {
  if (type != QLatin1String("offer") && type != QLatin1String("answer")) {
    throw std::invalid_argument("Invalid session description type");
  }
  // GStreamer's parser takes any text (it skips lines it does not know), and
  // webrtcbin would apply an empty session; a description starts with its
  // version and names its origin.
  if (!sdp.startsWith(QLatin1String("v=0")) || !sdp.contains(QLatin1String("\no="))) {
    throw std::invalid_argument("Invalid session description");
  }
  GstSDPMessage* message = nullptr;
  if (gst_sdp_message_new_from_text(sdp.toUtf8().constData(), &message) != GST_SDP_OK) {
    throw std::invalid_argument("Invalid session description");
  }
  const GstWebRTCSDPType kind = type == QLatin1String("offer") ? GST_WEBRTC_SDP_TYPE_OFFER : GST_WEBRTC_SDP_TYPE_ANSWER;
  return gst_webrtc_session_description_new(kind, message);
}
}  // namespace

QCoro::Task<void> WebrtcPeer::setLocalDescription(QString type, QString sdp) {
  d->ensurePlaying();
  GstWebRTCSessionDescription* desc = description(type, sdp);
  d->localSdp = sdp;
  auto reply = std::make_shared<Reply>();
  GstPromise* promise = gst_promise_new_with_change_func(&onPromise, new PromiseContext{reply, nullptr}, nullptr);
  g_signal_emit_by_name(d->webrtc, "set-local-description", desc, promise);
  gst_webrtc_session_description_free(desc);
  auto done = described(reply);
  co_await std::move(done);
}

QCoro::Task<void> WebrtcPeer::setRemoteDescription(QString type, QString sdp) {
  d->ensurePlaying();
  GstWebRTCSessionDescription* desc = description(type, sdp);
  auto reply = std::make_shared<Reply>();
  GstPromise* promise = gst_promise_new_with_change_func(&onPromise, new PromiseContext{reply, nullptr}, nullptr);
  g_signal_emit_by_name(d->webrtc, "set-remote-description", desc, promise);
  gst_webrtc_session_description_free(desc);
  auto done = described(reply);
  co_await std::move(done);
}

void WebrtcPeer::addIceCandidate(int mlineIndex, const QString& candidate) {
  if (mlineIndex < 0 || candidate.isEmpty()) return;
  g_signal_emit_by_name(d->webrtc, "add-ice-candidate", static_cast<guint>(mlineIndex), candidate.toUtf8().constData());
}

QString WebrtcPeer::midOf(int mlineIndex) const {
  // on-ice-candidate gives only the m-line index; the mid is in the SDP.
  int line = -1;
  for (const QString& row : d->localSdp.split(QLatin1Char('\n'))) {
    const QString r = row.trimmed();
    if (r.startsWith(QLatin1String("m="))) ++line;
    if (line == mlineIndex && r.startsWith(QLatin1String("a=mid:"))) return r.mid(6);
  }
  return {};
}

bool WebrtcPeer::running() const { return d->playing; }

}  // namespace kivora
