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
#include <QByteArrayList>
#include <algorithm>
#include <cmath>
#include <coroutine>
#include <map>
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

// The statistics of one get-stats promise, settled on the owner's thread.
struct StatsReply {
  QByteArray json;
  bool done = false;
  std::coroutine_handle<> waiter;
};

struct StatsAwaiter {
  StatsReply* r;
  bool await_ready() const noexcept { return r->done; }
  void await_suspend(std::coroutine_handle<> h) { r->waiter = h; }
  void await_resume() const noexcept {}
};

QString statsTypeName(GstWebRTCStatsType type) {
  switch (type) {
    case GST_WEBRTC_STATS_CODEC: return QStringLiteral("codec");
    case GST_WEBRTC_STATS_INBOUND_RTP: return QStringLiteral("inbound-rtp");
    case GST_WEBRTC_STATS_OUTBOUND_RTP: return QStringLiteral("outbound-rtp");
    case GST_WEBRTC_STATS_REMOTE_INBOUND_RTP: return QStringLiteral("remote-inbound-rtp");
    case GST_WEBRTC_STATS_REMOTE_OUTBOUND_RTP: return QStringLiteral("remote-outbound-rtp");
    case GST_WEBRTC_STATS_CSRC: return QStringLiteral("csrc");
    case GST_WEBRTC_STATS_PEER_CONNECTION: return QStringLiteral("peer-connection");
    case GST_WEBRTC_STATS_DATA_CHANNEL: return QStringLiteral("data-channel");
    case GST_WEBRTC_STATS_STREAM: return QStringLiteral("stream");
    case GST_WEBRTC_STATS_TRANSPORT: return QStringLiteral("transport");
    case GST_WEBRTC_STATS_CANDIDATE_PAIR: return QStringLiteral("candidate-pair");
    case GST_WEBRTC_STATS_LOCAL_CANDIDATE: return QStringLiteral("local-candidate");
    case GST_WEBRTC_STATS_REMOTE_CANDIDATE: return QStringLiteral("remote-candidate");
    case GST_WEBRTC_STATS_CERTIFICATE: return QStringLiteral("certificate");
  }
  return QStringLiteral("unknown");
}

// "bytes-received" -> "bytesReceived".
QString camelCase(const char* name) {
  QString out;
  bool upper = false;
  for (const char* c = name; *c; ++c) {
    if (*c == '-' || *c == '_') {
      upper = true;
      continue;
    }
    out += upper ? QChar::fromLatin1(*c).toUpper() : QChar::fromLatin1(*c);
    upper = false;
  }
  return out;
}

QByteArray jsonText(const QString& text) {
  QByteArray out = "\"";
  for (QChar c : text) {
    if (c == QLatin1Char('"') || c == QLatin1Char('\\')) {
      out += '\\';
      out += static_cast<char>(c.unicode());
    } else if (c.unicode() < 0x20) {
      out += QByteArray("\\u00") + QByteArray::number(c.unicode(), 16).rightJustified(2, '0');
    } else {
      out += QString(c).toUtf8();
    }
  }
  return out + '"';
}

// One field as a JSON member, or nothing for a kind JSON has no word for.
gboolean addField(GQuark field, const GValue* value, gpointer data) {
  auto* members = static_cast<QByteArrayList*>(data);
  const char* name = g_quark_to_string(field);
  if (!name || g_str_equal(name, "type") || g_str_equal(name, "id")) return TRUE;
  QByteArray text;
  switch (G_VALUE_TYPE(value)) {
    case G_TYPE_BOOLEAN: text = g_value_get_boolean(value) ? "true" : "false"; break;
    case G_TYPE_INT: text = QByteArray::number(g_value_get_int(value)); break;
    case G_TYPE_UINT: text = QByteArray::number(g_value_get_uint(value)); break;
    case G_TYPE_INT64: text = QByteArray::number(static_cast<qint64>(g_value_get_int64(value))); break;
    case G_TYPE_UINT64: text = QByteArray::number(static_cast<quint64>(g_value_get_uint64(value))); break;
    case G_TYPE_DOUBLE: {
      const double d = g_value_get_double(value);
      if (!std::isfinite(d)) return TRUE;
      text = QByteArray::number(d, 'g', 12);
      break;
    }
    case G_TYPE_STRING: text = jsonText(QString::fromUtf8(g_value_get_string(value))); break;
    default:
      if (G_VALUE_HOLDS_ENUM(value)) {
        GEnumValue* e = g_enum_get_value(G_ENUM_CLASS(g_type_class_peek(G_VALUE_TYPE(value))), g_value_get_enum(value));
        if (!e) return TRUE;
        text = jsonText(QString::fromUtf8(e->value_nick));
        break;
      }
      return TRUE;
  }
  members->push_back(jsonText(camelCase(name)) + ':' + text);
  return TRUE;
}

gboolean addReport(GQuark, const GValue* value, gpointer data) {
  auto* reports = static_cast<QByteArrayList*>(data);
  if (!GST_VALUE_HOLDS_STRUCTURE(value)) return TRUE;
  const GstStructure* stats = gst_value_get_structure(value);
  GstWebRTCStatsType type{};
  if (!gst_structure_get(stats, "type", GST_TYPE_WEBRTC_STATS_TYPE, &type, nullptr)) return TRUE;
  QByteArrayList members;
  members.push_back("\"type\":" + jsonText(statsTypeName(type)));
  if (const gchar* id = gst_structure_get_string(stats, "id")) members.push_back("\"id\":" + jsonText(QString::fromUtf8(id)));
  gst_structure_foreach(stats, &addField, &members);
  reports->push_back('{' + members.join(',') + '}');
  return TRUE;
}

void onStats(GstPromise* promise, gpointer data) {
  auto* holder = static_cast<std::shared_ptr<StatsReply>*>(data);
  std::shared_ptr<StatsReply> reply = *holder;
  delete holder;
  QByteArrayList reports;
  if (gst_promise_wait(promise) == GST_PROMISE_RESULT_REPLIED) {
    if (const GstStructure* s = gst_promise_get_reply(promise)) gst_structure_foreach(s, &addReport, &reports);
  }
  gst_promise_unref(promise);
  const QByteArray json = '[' + reports.join(',') + ']';
  QObject* target = QCoreApplication::instance();
  if (!target) return;
  QMetaObject::invokeMethod(
      target,
      [reply, json] {
        reply->json = json;
        reply->done = true;
        if (auto h = std::exchange(reply->waiter, {})) h.resume();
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
  double volume = 1.0;
  // The volume element of each received track by its section's mid, and
  // the volume asked for each section. Pads come on streaming threads.
  QMutex tracksLock;
  std::vector<std::pair<QString, GstElement*>> trackVolumes;
  std::map<QString, double> wantedTrackVolume;
  GstWebRTCDataChannel* channel = nullptr;
  QString channelLabel = QStringLiteral("kivora");

  double trackVolumeOf(const QString& mid) {
    const auto found = wantedTrackVolume.find(mid);
    return volume * (found == wantedTrackVolume.end() ? options.initialTrackVolume : found->second);
  }

  // Calls `f` on the owner's thread unless the peer is gone by then.
  template <typename F>
  void post(F f) {
    QMetaObject::invokeMethod(&context, std::move(f), Qt::QueuedConnection);
  }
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

  // What a decoder's pads need to know: the peer and the section.
  struct Decoding {
    Impl* self;
    QString mid;
  };

  static void freeDecoding(gpointer data, GClosure*) { delete static_cast<Decoding*>(data); }

  // Decoded audio: convert, the level tap, the track's volume, then the
  // output or the sink the caller reads. Decoded video ends in a fake sink:
  // nothing shows a peer's picture yet, but the stream must flow.
  static void onDecodedPad(GstElement*, GstPad* pad, gpointer data) {
    auto* decoding = static_cast<Decoding*>(data);
    Impl* self = decoding->self;
    GstCaps* caps = gst_pad_get_current_caps(pad);
    if (!caps) caps = gst_pad_query_caps(pad, nullptr);
    const GstStructure* s = gst_caps_get_structure(caps, 0);
    const bool audio = g_str_has_prefix(gst_structure_get_name(s), "audio/");
    const bool video = g_str_has_prefix(gst_structure_get_name(s), "video/");
    gst_caps_unref(caps);
    const QString mid = decoding->mid;
    if (video) {
      GstElement* sink = gst_element_factory_make("fakesink", nullptr);
      g_object_set(sink, "sync", FALSE, "async", FALSE, nullptr);
      gst_bin_add(GST_BIN(self->pipeline), sink);
      gst_element_sync_state_with_parent(sink);
      GstPad* in = gst_element_get_static_pad(sink, "sink");
      gst_pad_link(pad, in);
      gst_object_unref(in);
      self->post([self, mid] {
        if (self->events.remoteTrack) self->events.remoteTrack(mid, QStringLiteral("video"));
      });
      return;
    }
    if (!audio) return;
    GstElement* convert = gst_element_factory_make("audioconvert", nullptr);
    GstElement* resample = gst_element_factory_make("audioresample", nullptr);
    GstElement* level = gst_element_factory_make("level", nullptr);
    GstElement* volume = gst_element_factory_make("volume", nullptr);
    GstElement* filter = nullptr;
    GstElement* sink = nullptr;
    {
      QMutexLocker lock(&self->tracksLock);
      g_object_set(volume, "volume", self->trackVolumeOf(mid), nullptr);
      self->trackVolumes.emplace_back(mid, volume);
    }
    if (self->options.playOut) {
      sink = gst_element_factory_make("autoaudiosink", nullptr);
    } else {
      filter = gst_element_factory_make("capsfilter", nullptr);
      GstCaps* pcm = gst_caps_from_string("audio/x-raw,format=S16LE,rate=48000,channels=1,layout=interleaved");
      g_object_set(filter, "caps", pcm, nullptr);
      gst_caps_unref(pcm);
      sink = gst_element_factory_make("appsink", nullptr);
      g_object_set(sink, "emit-signals", FALSE, "sync", FALSE, nullptr);
      GstAppSinkCallbacks callbacks{};
      callbacks.new_sample = &Impl::onSample;
      gst_app_sink_set_callbacks(GST_APP_SINK(sink), &callbacks, self, nullptr);
    }
    std::vector<GstElement*> chain{convert, resample};
    if (filter) chain.push_back(filter);
    chain.insert(chain.end(), {level, volume, sink});
    for (GstElement* e : chain) gst_bin_add(GST_BIN(self->pipeline), e);
    for (size_t i = 0; i + 1 < chain.size(); ++i) gst_element_link(chain[i], chain[i + 1]);
    for (GstElement* e : chain) gst_element_sync_state_with_parent(e);
    GstPad* in = gst_element_get_static_pad(convert, "sink");
    gst_pad_link(pad, in);
    gst_object_unref(in);
    self->post([self, mid] {
      if (self->events.remoteTrack) self->events.remoteTrack(mid, QStringLiteral("audio"));
    });
  }

  static void onIncomingPad(GstElement*, GstPad* pad, gpointer data) {
    auto* self = static_cast<Impl*>(data);
    if (GST_PAD_DIRECTION(pad) != GST_PAD_SRC) return;
    QString mid;
    GstWebRTCRTPTransceiver* transceiver = nullptr;
    g_object_get(pad, "transceiver", &transceiver, nullptr);
    if (transceiver) {
      gchar* text = nullptr;
      g_object_get(transceiver, "mid", &text, nullptr);
      mid = QString::fromUtf8(text);
      g_free(text);
      gst_object_unref(transceiver);
    }
    GstElement* decode = gst_element_factory_make("decodebin", nullptr);
    g_signal_connect_data(decode, "pad-added", G_CALLBACK(&Impl::onDecodedPad), new Decoding{self, mid},
                          &Impl::freeDecoding, GConnectFlags(0));
    gst_bin_add(GST_BIN(self->pipeline), decode);
    gst_element_sync_state_with_parent(decode);
    GstPad* in = gst_element_get_static_pad(decode, "sink");
    gst_pad_link(pad, in);
    gst_object_unref(in);
  }

  static QString iceStateName(GstWebRTCICEConnectionState state) {
    switch (state) {
      case GST_WEBRTC_ICE_CONNECTION_STATE_NEW: return QStringLiteral("new");
      case GST_WEBRTC_ICE_CONNECTION_STATE_CHECKING: return QStringLiteral("checking");
      case GST_WEBRTC_ICE_CONNECTION_STATE_CONNECTED: return QStringLiteral("connected");
      case GST_WEBRTC_ICE_CONNECTION_STATE_COMPLETED: return QStringLiteral("completed");
      case GST_WEBRTC_ICE_CONNECTION_STATE_FAILED: return QStringLiteral("failed");
      case GST_WEBRTC_ICE_CONNECTION_STATE_DISCONNECTED: return QStringLiteral("disconnected");
      case GST_WEBRTC_ICE_CONNECTION_STATE_CLOSED: return QStringLiteral("closed");
    }
    return QStringLiteral("new");
  }

  static void onIceConnectionState(GObject* webrtc, GParamSpec*, gpointer data) {
    auto* self = static_cast<Impl*>(data);
    GstWebRTCICEConnectionState state = GST_WEBRTC_ICE_CONNECTION_STATE_NEW;
    g_object_get(webrtc, "ice-connection-state", &state, nullptr);
    const QString name = iceStateName(state);
    self->post([self, name] {
      if (self->events.iceConnectionState) self->events.iceConnectionState(name);
    });
  }

  static void onChannelText(GstWebRTCDataChannel*, gchar* text, gpointer data) {
    auto* self = static_cast<Impl*>(data);
    const QString message = QString::fromUtf8(text);
    self->post([self, message] {
      if (self->events.channelText) self->events.channelText(message);
    });
  }

  void adoptChannel(GstWebRTCDataChannel* given) {
    channel = given;
    g_signal_connect(given, "on-message-string", G_CALLBACK(&Impl::onChannelText), this);
    g_signal_connect(given, "on-open", G_CALLBACK(&Impl::onChannelOpen), this);
  }

  // A channel the other side opened: the first one with the label the
  // caller asked for, or any first one when it asked for none.
  static void onRemoteChannel(GstElement*, GstWebRTCDataChannel* given, gpointer data) {
    auto* self = static_cast<Impl*>(data);
    gchar* label = nullptr;
    g_object_get(given, "label", &label, nullptr);
    const QString name = QString::fromUtf8(label);
    g_free(label);
    // Called on a streaming thread; the channel is adopted on the owner's.
    g_object_ref(given);
    self->post([self, given, name] {
      if (!self->channel && (self->channelLabel.isEmpty() || self->channelLabel == name)) {
        self->adoptChannel(given);
        GstWebRTCDataChannelState state = GST_WEBRTC_DATA_CHANNEL_STATE_CLOSED;
        g_object_get(given, "ready-state", &state, nullptr);
        if (state == GST_WEBRTC_DATA_CHANNEL_STATE_OPEN && self->events.channelOpen) self->events.channelOpen();
      } else {
        g_object_unref(given);
      }
    });
  }

  static void onChannelOpen(GstWebRTCDataChannel*, gpointer data) {
    auto* self = static_cast<Impl*>(data);
    self->post([self] {
      if (self->events.channelOpen) self->events.channelOpen();
    });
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
  g_signal_connect(d->webrtc, "notify::ice-connection-state", G_CALLBACK(&Impl::onIceConnectionState), d.get());
  g_signal_connect(d->webrtc, "on-data-channel", G_CALLBACK(&Impl::onRemoteChannel), d.get());
  for (const QString& turn : d->options.turnServers) {
    gboolean added = FALSE;
    g_signal_emit_by_name(d->webrtc, "add-turn-server", turn.toUtf8().constData(), &added);
  }
  if (d->options.relayOnly) gst_util_set_object_arg(G_OBJECT(d->webrtc), "ice-transport-policy", "relay");
  if (d->options.latencyMs > 0) g_object_set(d->webrtc, "latency", static_cast<guint>(d->options.latencyMs), nullptr);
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
  if (d->channel) {
    g_signal_handlers_disconnect_by_data(d->channel, d.get());
    g_object_unref(d->channel);
  }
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
  if (!spec.streamId.isEmpty()) g_object_set(in, "msid", spec.streamId.toUtf8().constData(), nullptr);
  gst_pad_link(out, in);
  GstWebRTCRTPTransceiver* transceiver = nullptr;
  g_object_get(in, "transceiver", &transceiver, nullptr);
  if (transceiver) {
    g_object_set(transceiver, "direction",
                 spec.receive ? GST_WEBRTC_RTP_TRANSCEIVER_DIRECTION_SENDRECV
                              : GST_WEBRTC_RTP_TRANSCEIVER_DIRECTION_SENDONLY,
                 nullptr);
    gst_object_unref(transceiver);
  }
  gst_object_unref(out);
  gst_object_unref(in);
  for (GstElement* e : {source, convert, resample, valve, encoder, payloader, filter}) gst_element_sync_state_with_parent(e);
  d->valves.push_back(valve);
  return static_cast<int>(d->valves.size()) - 1;
}

int WebrtcPeer::addVideoTrack(const VideoSourceSpec& spec) {
  GstElement* source = gst_element_factory_make("videotestsrc", nullptr);
  GstElement* convert = gst_element_factory_make("videoconvert", nullptr);
  GstElement* scale = gst_element_factory_make("videoscale", nullptr);
  GstElement* size = gst_element_factory_make("capsfilter", nullptr);
  GstElement* queue = gst_element_factory_make("queue", nullptr);
  GstElement* valve = gst_element_factory_make("valve", nullptr);
  GstElement* encoder = gst_element_factory_make("vp8enc", nullptr);
  GstElement* payloader = gst_element_factory_make("rtpvp8pay", nullptr);
  GstElement* filter = gst_element_factory_make("capsfilter", nullptr);
  const std::vector<GstElement*> chain{source, convert, scale, size, queue, valve, encoder, payloader, filter};
  for (GstElement* e : chain)
    if (!e) throw std::runtime_error("video element unavailable");
  g_object_set(source, "is-live", TRUE, nullptr);
  gst_util_set_object_arg(G_OBJECT(source), "pattern", "ball");
  GstCaps* raw = gst_caps_new_simple("video/x-raw", "width", G_TYPE_INT, spec.width, "height", G_TYPE_INT, spec.height,
                                     "framerate", GST_TYPE_FRACTION, spec.framerate, 1, nullptr);
  g_object_set(size, "caps", raw, nullptr);
  gst_caps_unref(raw);
  g_object_set(queue, "max-size-buffers", 2u, "leaky", 2, nullptr);
  // Real-time encoding at a constant rate, a key frame at least every 3 s.
  g_object_set(encoder, "deadline", static_cast<gint64>(1), "target-bitrate", spec.bitrate, "cpu-used", 8,
               "keyframe-max-dist", spec.framerate * 3, "threads", 2, nullptr);
  gst_util_set_object_arg(G_OBJECT(encoder), "end-usage", "cbr");
  g_object_set(payloader, "pt", 96, nullptr);
  gst_util_set_object_arg(G_OBJECT(payloader), "picture-id-mode", "15-bit");
  GstCaps* caps = gst_caps_from_string("application/x-rtp,media=video,encoding-name=VP8,payload=96,clock-rate=90000");
  g_object_set(filter, "caps", caps, nullptr);
  gst_caps_unref(caps);
  for (GstElement* e : chain) gst_bin_add(GST_BIN(d->pipeline), e);
  for (size_t i = 0; i + 1 < chain.size(); ++i) gst_element_link(chain[i], chain[i + 1]);
  GstPad* out = gst_element_get_static_pad(filter, "src");
  GstPad* in = gst_element_request_pad_simple(d->webrtc, "sink_%u");
  if (!spec.streamId.isEmpty()) g_object_set(in, "msid", spec.streamId.toUtf8().constData(), nullptr);
  gst_pad_link(out, in);
  GstWebRTCRTPTransceiver* transceiver = nullptr;
  g_object_get(in, "transceiver", &transceiver, nullptr);
  if (transceiver) {
    g_object_set(transceiver, "direction",
                 spec.receive ? GST_WEBRTC_RTP_TRANSCEIVER_DIRECTION_SENDRECV
                              : GST_WEBRTC_RTP_TRANSCEIVER_DIRECTION_SENDONLY,
                 nullptr);
    gst_object_unref(transceiver);
  }
  gst_object_unref(out);
  gst_object_unref(in);
  for (GstElement* e : chain) gst_element_sync_state_with_parent(e);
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
  QMutexLocker lock(&d->tracksLock);
  d->volume = std::clamp(volume, 0.0, 2.0);
  for (const auto& [mid, element] : d->trackVolumes) g_object_set(element, "volume", d->trackVolumeOf(mid), nullptr);
}

void WebrtcPeer::setTrackVolume(const QString& mid, double volume) {
  QMutexLocker lock(&d->tracksLock);
  d->wantedTrackVolume[mid] = std::clamp(volume, 0.0, 2.0);
  for (const auto& [section, element] : d->trackVolumes)
    if (section == mid) g_object_set(element, "volume", d->trackVolumeOf(mid), nullptr);
}

void WebrtcPeer::addReceiveSection(const QString& kind) {
  const bool video = kind == QLatin1String("video");
  GstCaps* caps = gst_caps_from_string(
      video ? "application/x-rtp,media=video,encoding-name=VP8,payload=96,clock-rate=90000"
            : "application/x-rtp,media=audio,encoding-name=OPUS,payload=111,clock-rate=48000,encoding-params=(string)2");
  GstWebRTCRTPTransceiver* transceiver = nullptr;
  g_signal_emit_by_name(d->webrtc, "add-transceiver", GST_WEBRTC_RTP_TRANSCEIVER_DIRECTION_RECVONLY, caps,
                        &transceiver);
  gst_caps_unref(caps);
  if (!transceiver) throw std::runtime_error("webrtc section unavailable");
  gst_object_unref(transceiver);
}

void WebrtcPeer::createDataChannel(const QString& label, bool ordered, const QString& protocol) {
  if (d->channel) return;
  GstStructure* settings = gst_structure_new("options", "ordered", G_TYPE_BOOLEAN, ordered ? TRUE : FALSE,
                                             "protocol", G_TYPE_STRING, protocol.toUtf8().constData(), nullptr);
  GstWebRTCDataChannel* channel = nullptr;
  g_signal_emit_by_name(d->webrtc, "create-data-channel", label.toUtf8().constData(), settings, &channel);
  gst_structure_free(settings);
  if (!channel) throw std::runtime_error("webrtc data channel unavailable");
  d->channelLabel = label;
  d->adoptChannel(channel);
}

bool WebrtcPeer::sendChannelText(const QString& text) {
  if (!d->channel) return false;
  GstWebRTCDataChannelState state = GST_WEBRTC_DATA_CHANNEL_STATE_CLOSED;
  g_object_get(d->channel, "ready-state", &state, nullptr);
  if (state != GST_WEBRTC_DATA_CHANNEL_STATE_OPEN) return false;
  g_signal_emit_by_name(d->channel, "send-string", text.toUtf8().constData());
  return true;
}

void WebrtcPeer::setRelayOnly(bool relayOnly) {
  gst_util_set_object_arg(G_OBJECT(d->webrtc), "ice-transport-policy", relayOnly ? "relay" : "all");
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

QCoro::Task<QByteArray> WebrtcPeer::statistics() {
  auto reply = std::make_shared<StatsReply>();
  if (!d->playing) co_return QByteArray("[]");
  GstPromise* promise =
      gst_promise_new_with_change_func(&onStats, new std::shared_ptr<StatsReply>(reply), nullptr);
  g_signal_emit_by_name(d->webrtc, "get-stats", nullptr, promise);
  co_await StatsAwaiter{reply.get()};
  co_return reply->json;
}

}  // namespace kivora
