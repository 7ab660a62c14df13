// GLib's headers name struct members "signals", which Qt defines as a
// keyword: they come first, without it.
#pragma push_macro("signals")
#undef signals
#include <gst/app/gstappsink.h>
#include <gst/gst.h>
#include <gst/rtp/rtp.h>
#include <gst/sdp/sdp.h>
#include <gst/video/video.h>
#define GST_USE_UNSTABLE_API
#include <gst/webrtc/webrtc.h>
#include <nice/agent.h>
#pragma pop_macro("signals")

#include "platform/media/webrtc_peer.h"

#include "platform/media/gst_support.h"

#include "platform/media/audio_capture_chain.h"
#include "platform/media/audio_level_extension.h"
#include "platform/media/capture_failures.h"
#include "platform/media/playback_mix.h"
#include "platform/media/other_applications_audio.h"
#include "platform/media/pcm_gain.h"
#include "platform/media/pcm_level.h"
#include "platform/media/simulcast_chain.h"

#include "platform/media/received_streams.h"
#include "platform/media/stats_taps.h"
#include "platform/media/video_frame_tap.h"
#include "platform/media/video_sources.h"

#include <QBuffer>
#include <qcoro/qcorotimer.h>
#include <QCoreApplication>
#include <QHash>
#include <QSet>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMutex>
#include <algorithm>
#include <atomic>
#include <cmath>
#include <coroutine>
#include <mutex>
#include <stdexcept>

namespace kivora {

namespace {

// The answer of one webrtcbin promise, settled on the owner's thread.
struct Reply {
  std::optional<QString> text;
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

enum class PromiseKind { Done, Offer, Answer, Stats };

// The reply travels through the application object, not the peer: a peer
// destroyed meanwhile leaves its awaiting operation a reply to end on, and
// nothing after the await touches the peer.
struct PromiseContext {
  std::shared_ptr<Reply> reply;
  PromiseKind kind;
};

QJsonValue jsonOf(const GValue* value) {
  const GType type = G_VALUE_TYPE(value);
  switch (G_TYPE_FUNDAMENTAL(type)) {
    case G_TYPE_BOOLEAN:
      return bool(g_value_get_boolean(value));
    case G_TYPE_INT:
      return g_value_get_int(value);
    case G_TYPE_UINT:
      return static_cast<qint64>(g_value_get_uint(value));
    case G_TYPE_INT64:
      return static_cast<qint64>(g_value_get_int64(value));
    case G_TYPE_UINT64:
      return static_cast<qint64>(std::min<guint64>(g_value_get_uint64(value), guint64(1) << 53));
    case G_TYPE_LONG:
      return static_cast<qint64>(g_value_get_long(value));
    case G_TYPE_ULONG:
      return static_cast<qint64>(g_value_get_ulong(value));
    case G_TYPE_DOUBLE:
      return g_value_get_double(value);
    case G_TYPE_FLOAT:
      return static_cast<double>(g_value_get_float(value));
    case G_TYPE_STRING: {
      const gchar* text = g_value_get_string(value);
      return text ? QString::fromUtf8(text) : QString();
    }
    case G_TYPE_ENUM: {
      GEnumClass* klass = static_cast<GEnumClass*>(g_type_class_ref(type));
      GEnumValue* entry = g_enum_get_value(klass, g_value_get_enum(value));
      QJsonValue out = entry ? QJsonValue(QString::fromUtf8(entry->value_nick)) : QJsonValue(g_value_get_enum(value));
      g_type_class_unref(klass);
      return out;
    }
    default:
      return QJsonValue();
  }
}

QJsonObject jsonOf(const GstStructure* s) {
  QJsonObject out;
  const int n = gst_structure_n_fields(s);
  for (int i = 0; i < n; ++i) {
    const gchar* name = gst_structure_nth_field_name(s, static_cast<guint>(i));
    const GValue* value = gst_structure_get_value(s, name);
    QJsonValue json = jsonOf(value);
    if (!json.isNull()) out.insert(QString::fromUtf8(name), json);
  }
  return out;
}

// The statistics reply: one field per report id, each a structure.
QString statsText(const GstStructure* s) {
  QJsonObject reports;
  const int n = gst_structure_n_fields(s);
  for (int i = 0; i < n; ++i) {
    const gchar* name = gst_structure_nth_field_name(s, static_cast<guint>(i));
    const GValue* value = gst_structure_get_value(s, name);
    if (!GST_VALUE_HOLDS_STRUCTURE(value)) continue;
    reports.insert(QString::fromUtf8(name), jsonOf(gst_value_get_structure(value)));
  }
  return QString::fromUtf8(QJsonDocument(reports).toJson(QJsonDocument::Compact));
}

void onPromise(GstPromise* promise, gpointer data) {
  auto* ctx = static_cast<PromiseContext*>(data);
  std::optional<QString> text, error;
  const char* field = ctx->kind == PromiseKind::Offer ? "offer" : ctx->kind == PromiseKind::Answer ? "answer" : nullptr;
  if (gst_promise_wait(promise) != GST_PROMISE_RESULT_REPLIED) {
    error = QStringLiteral("webrtc promise not replied");
  } else if (const GstStructure* s = gst_promise_get_reply(promise)) {
    GError* gerror = nullptr;
    if (gst_structure_has_field(s, "error")) {
      gst_structure_get(s, "error", G_TYPE_ERROR, &gerror, nullptr);
      error = gerror ? QString::fromUtf8(gerror->message) : QStringLiteral("webrtc error");
      if (gerror) g_error_free(gerror);
    } else if (ctx->kind == PromiseKind::Stats) {
      text = statsText(s);
    } else if (field) {
      GstWebRTCSessionDescription* desc = nullptr;
      gst_structure_get(s, field, GST_TYPE_WEBRTC_SESSION_DESCRIPTION, &desc, nullptr);
      if (desc) {
        gchar* sdp = gst_sdp_message_as_text(desc->sdp);
        text = QString::fromUtf8(sdp);
        g_free(sdp);
        gst_webrtc_session_description_free(desc);
      } else {
        error = QStringLiteral("webrtc gave no description");
      }
    }
  } else if (field) {
    error = QStringLiteral("webrtc gave no description");
  } else if (ctx->kind == PromiseKind::Stats) {
    text = QStringLiteral("{}");
  }
  gst_promise_unref(promise);
  std::shared_ptr<Reply> reply = ctx->reply;
  QObject* target = QCoreApplication::instance();
  delete ctx;
  if (!target) return;
  QMetaObject::invokeMethod(
      target,
      [reply, text, error] {
        reply->text = text;
        reply->error = error;
        reply->settle();
      },
      Qt::QueuedConnection);
}

// The loudest channel of a level message's field ("rms" or "peak"), in
// dBFS. The element posts its values as a GValueArray, which GLib has
// deprecated.
double loudestDb(const GstStructure* s, const char* name) {
  const GValue* values = gst_structure_get_value(s, name);
  double loudest = -160.0;
  if (!values) return loudest;
  if (GST_VALUE_HOLDS_LIST(values)) {
    for (guint i = 0; i < gst_value_list_get_size(values); ++i) {
      loudest = std::max(loudest, g_value_get_double(gst_value_list_get_value(values, i)));
    }
  } else {
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    if (G_VALUE_TYPE(values) == g_value_array_get_type()) {
      auto* array = static_cast<GValueArray*>(g_value_get_boxed(values));
      for (guint i = 0; array && i < array->n_values; ++i) {
        loudest = std::max(loudest, g_value_get_double(g_value_array_get_nth(array, i)));
      }
    }
    G_GNUC_END_IGNORE_DEPRECATIONS
  }
  return std::isfinite(loudest) ? std::min(loudest, 0.0) : -160.0;
}

// One level reading: the level 0..1 over -60..0 dBFS the tracks show, and
// what the statistics count (the standard's linear audio level and energy).
struct LevelReading {
  double shown = 0.0;
  double audioLevel = 0.0;
  double energy = 0.0;
  double seconds = 0.0;
};

// A level in dBFS as the readings take it: within -160..0, silence -160.
double boundedDb(double db) { return std::isfinite(db) ? std::clamp(db, -160.0, 0.0) : -160.0; }

LevelReading levelFromDb(double rmsDb, double peakDb, double seconds) {
  LevelReading out;
  rmsDb = boundedDb(rmsDb);
  out.shown = std::clamp((rmsDb + 60.0) / 60.0, 0.0, 1.0);
  out.audioLevel = std::clamp(std::pow(10.0, boundedDb(peakDb) / 20.0), 0.0, 1.0);
  out.seconds = seconds;
  // The mean square of the samples times their duration.
  out.energy = std::pow(10.0, rmsDb / 10.0) * out.seconds;
  return out;
}

// One level element's message.
LevelReading levelOf(const GstStructure* s) {
  GstClockTime duration = 0;
  double seconds = 0.0;
  if (gst_structure_get_clock_time(s, "duration", &duration) && GST_CLOCK_TIME_IS_VALID(duration)) {
    seconds = static_cast<double>(duration) / GST_SECOND;
  }
  return levelFromDb(loudestDb(s, "rms"), loudestDb(s, "peak"), seconds);
}

// What a level tap has counted of one track.
struct LevelCounters {
  double audioLevel = 0.0;
  double energy = 0.0;
  double seconds = 0.0;
  // When the last reading came (monotonic ms).
  qint64 atMs = 0;
  void add(const LevelReading& reading) {
    audioLevel = reading.audioLevel;
    energy += reading.energy;
    seconds += reading.seconds;
    atMs = g_get_monotonic_time() / 1000;
  }
};

quint32 ssrcOfCaps(GstCaps* caps) {
  guint ssrc = 0;
  if (caps && gst_caps_get_size(caps) > 0) gst_structure_get_uint(gst_caps_get_structure(caps, 0), "ssrc", &ssrc);
  return ssrc;
}

// The size, and the rate when the caps name one, of what flows on a pad now.
struct PadVideoFigures {
  std::optional<int> width;
  std::optional<int> height;
  std::optional<double> framesPerSecond;
};

PadVideoFigures videoFiguresOfPad(GstPad* pad) {
  PadVideoFigures figures;
  if (!pad) return figures;
  GstCaps* caps = gst_pad_get_current_caps(pad);
  if (!caps) return figures;
  if (gst_caps_get_size(caps) > 0) {
    const GstStructure* s = gst_caps_get_structure(caps, 0);
    int w = 0;
    int h = 0;
    if (gst_structure_get_int(s, "width", &w) && gst_structure_get_int(s, "height", &h) && w > 0 && h > 0) {
      figures.width = w;
      figures.height = h;
    }
    int num = 0;
    int den = 0;
    if (gst_structure_get_fraction(s, "framerate", &num, &den) && num > 0 && den > 0)
      figures.framesPerSecond = double(num) / double(den);
  }
  gst_caps_unref(caps);
  return figures;
}

PadVideoFigures videoFiguresOfElement(GstElement* element) {
  if (!element) return {};
  GstPad* pad = gst_element_get_static_pad(element, "src");
  PadVideoFigures figures = videoFiguresOfPad(pad);
  if (pad) gst_object_unref(pad);
  return figures;
}

// How often a received voice's level is read: what the speaking rings show.
constexpr int kReceivedLevelIntervalMs = 50;
// A received voice whose audio stopped coming (the sender muted, or its
// silence went as DTX) is silent, not as loud as its last reading: with no
// reading for this long its level is 0.
constexpr qint64 kReceivedLevelStaleMs = 250;

// The SCTP stream of the channel that keeps a data section in our offers:
// far above the streams peers open, below libwebrtc's 1024.
constexpr int kSectionKeeperStream = 1023;

}  // namespace

struct SentTrack {
  bool video = false;
  std::vector<GstElement*> elements;
  GstElement* source = nullptr;
  // Audio: the capture end up to the gain (the source first), rebuilt when
  // the device or the processing changes.
  std::vector<GstElement*> capture;
  GstElement* valve = nullptr;
  GstElement* gain = nullptr;
  GstElement* level = nullptr;
  GstElement* snapshot = nullptr;
  // Its RTP caps name the SSRC the statistics report it by.
  GstElement* payloader = nullptr;
  GstElement* encoder = nullptr;
  // Video: the size and rate the sender sends at, after the valve.
  GstElement* scaled = nullptr;
  GstElement* rate = nullptr;
  // Video: the capture's size and rate before the sender's own, and the
  // first element after the capture.
  GstElement* captured = nullptr;
  GstElement* convert = nullptr;
  // Video: where the snapshot and the views branch off the capture.
  GstElement* tee = nullptr;
  // Video: what holds its RTP back from webrtcbin while it does not send,
  // and whether its caps have passed there (set on a streaming thread).
  GstElement* gate = nullptr;
  std::shared_ptr<std::atomic<bool>> capsOut = std::make_shared<std::atomic<bool>>(false);
  // Audio: its capture is the silence of a section that waits for one.
  bool standIn = false;
  bool receive = false;
  int width = 0;
  int height = 0;
  int defaultBitrate = 0;
  bool muted = false;
  SenderParameters parameters;
  GstWebRTCRTPTransceiver* transceiver = nullptr;
  double lastLevel = 0.0;
  LevelCounters counted;
  bool removed = false;
  // A simulcast track's layers; empty for one encoder.
  std::vector<SimulcastLayerElements> layers;
  // The probe its echo canceller names, while it has one.
  std::shared_ptr<EchoProbeLease> echo;
};

struct ReceivedTrack {
  bool video = false;
  // The decoder's output, and what plays it (or the stand-in sink that
  // takes it once the other side sends nothing on the section).
  GstPad* decoded = nullptr;
  std::vector<GstElement*> chain;
  // Video, while its chain plays: where the views branch off.
  GstElement* tee = nullptr;
  GstElement* parked = nullptr;
  // Audio, while its chain plays: the gain its tap applies (0..2), shared
  // with the tap.
  std::shared_ptr<std::atomic<double>> gain;
  double lastLevel = 0.0;
  // Kept across a chain's letting go: the counters never go back.
  LevelCounters counted;
  quint32 ssrc = 0;
  double volumeValue = 1.0;
  std::shared_ptr<std::atomic<qint64>> frames = std::make_shared<std::atomic<qint64>>(0);
  // The frame count at the last statistics reading, for the rate.
  qint64 framesAtReading = -1;
  qint64 readingAtMs = 0;
};

struct WebrtcPeer::Impl {
  WebrtcPeer* q = nullptr;
  // What queued callbacks run on: it lives on the owner's thread and goes
  // with the peer, which drops whatever is still queued for it.
  QObject context;
  PeerConnectionEvents events;
  WebrtcPeerOptions options;
  GstElement* pipeline = nullptr;
  GstElement* webrtc = nullptr;
  std::vector<SentTrack> sent;
  double volume = 1.0;
  bool playing = false;
  QString localSdp;
  QMutex receivedLock;
  QByteArray received;
  // mid -> what plays it; written on streaming threads, read on ours.
  mutable QMutex tracksLock;
  QHash<QString, ReceivedTrack> receivedTracks;
  // Every data channel by label, ours and the other side's, in the order
  // they came; under tracksLock (the other side's come on streaming threads).
  QHash<QString, QList<GstWebRTCDataChannel*>> channels;
  // Labels whose opening was told (owner's thread).
  QSet<QString> openedLabels;
  guint busWatch = 0;
  bool readyTold = false;
  // A negotiated data channel nobody opens (see keepDataSection).
  GstWebRTCDataChannel* sectionKeeper = nullptr;
  // False once the peer goes: an operation that awaited webrtcbin checks it
  // before it touches the peer again.
  std::shared_ptr<bool> alive = std::make_shared<bool>(true);

  void ensurePlaying() {
    if (playing) return;
    playing = true;
    gst_element_set_state(pipeline, GST_STATE_PLAYING);
  }

  template <typename F>
  void post(F f) {
    QMetaObject::invokeMethod(&context, std::move(f), Qt::QueuedConnection);
  }

  static void onIceCandidate(GstElement*, guint mline, gchar* candidate, gpointer data) {
    auto* self = static_cast<Impl*>(data);
    const QString text = QString::fromUtf8(candidate);
    // The peer outlives its streaming threads (its destructor stops them),
    // and a queued call to a peer that is gone is dropped with its context.
    self->post([self, mline, text] {
      const int index = static_cast<int>(mline);
      if (self->events.iceCandidate) self->events.iceCandidate(index, self->q->midOf(index), text);
    });
  }

  static void onIceState(GObject* webrtc, GParamSpec*, gpointer data) {
    auto* self = static_cast<Impl*>(data);
    GstWebRTCICEConnectionState state{};
    g_object_get(webrtc, "ice-connection-state", &state, nullptr);
    GEnumClass* klass = static_cast<GEnumClass*>(g_type_class_ref(GST_TYPE_WEBRTC_ICE_CONNECTION_STATE));
    GEnumValue* entry = g_enum_get_value(klass, state);
    const QString name = entry ? QString::fromUtf8(entry->value_nick) : QString();
    g_type_class_unref(klass);
    self->post([self, name] {
      if (self->events.iceStateChanged) self->events.iceStateChanged(name);
    });
    if (state == GST_WEBRTC_ICE_CONNECTION_STATE_CONNECTED || state == GST_WEBRTC_ICE_CONNECTION_STATE_COMPLETED) {
      self->postReady();
    }
  }

  void postReady() {
    post([this] {
      if (readyTold) return;
      readyTold = true;
      if (events.ready) events.ready();
    });
  }

  static QString labelOf(GstWebRTCDataChannel* channel) {
    gchar* label = nullptr;
    g_object_get(channel, "label", &label, nullptr);
    QString name = QString::fromUtf8(label);
    g_free(label);
    return name;
  }

  // Tells the first opening of a label once, then that the connection is
  // up.
  void postOpened(const QString& label) {
    post([this, label] {
      if (openedLabels.contains(label)) return;
      openedLabels.insert(label);
      if (events.channelOpened) events.channelOpened(label);
    });
    postReady();
  }

  static void onChannelOpen(GstWebRTCDataChannel* channel, gpointer data) {
    static_cast<Impl*>(data)->postOpened(labelOf(channel));
  }

  // A received voice's audio for takeReceivedAudio(), when it plays nowhere.
  void keepReceived(GstBuffer* buffer) {
    GstMapInfo map;
    if (gst_buffer_map(buffer, &map, GST_MAP_READ)) {
      QMutexLocker lock(&receivedLock);
      // Bounded: a reader that never reads keeps the last 10 s only.
      received.append(reinterpret_cast<const char*>(map.data), static_cast<qsizetype>(map.size));
      const qsizetype cap = qsizetype{48000} * 2 * 10;
      if (received.size() > cap) received.remove(0, received.size() - cap);
      gst_buffer_unmap(buffer, &map);
    }
    post([this] {
      if (events.audioReceived) events.audioReceived();
    });
  }

  static void onFrame(GstElement*, GstBuffer*, GstPad*, gpointer data) {
    static_cast<std::atomic<qint64>*>(data)->fetch_add(1, std::memory_order_relaxed);
  }

  void addAndLink(const std::vector<GstElement*>& chain) {
    for (GstElement* e : chain) gst_bin_add(GST_BIN(pipeline), e);
    for (size_t i = 0; i + 1 < chain.size(); ++i) {
      if (!gst_element_link(chain[i], chain[i + 1])) throw std::runtime_error("media elements do not link");
    }
  }

  // Decoded media of one received track: audio to its level, volume and
  // sink; video counted and dropped.
  static void onDecodedPad(GstElement* decode, GstPad* pad, gpointer data) { onDecoded(decode, pad, data, false); }

  // `pcm`: `decode` is our own Opus decoder.
  static void onDecoded(GstElement* decode, GstPad* pad, gpointer data, bool pcm) {
    auto* self = static_cast<Impl*>(data);
    const QString mid = QString::fromUtf8(static_cast<const char*>(g_object_get_data(G_OBJECT(decode), "kivora-mid")));
    GstCaps* caps = gst_pad_get_current_caps(pad);
    if (!caps) caps = gst_pad_query_caps(pad, nullptr);
    const GstStructure* s = gst_caps_get_structure(caps, 0);
    const bool audio = g_str_has_prefix(gst_structure_get_name(s), "audio/");
    const bool video = g_str_has_prefix(gst_structure_get_name(s), "video/");
    gst_caps_unref(caps);
    if (!audio && !video) return;
    {
      QMutexLocker lock(&self->tracksLock);
      auto it = self->receivedTracks.find(mid);
      if (it == self->receivedTracks.end()) {
        // Until the caller names its volume, a section plays at the level
        // it asked for new ones.
        it = self->receivedTracks.insert(mid, ReceivedTrack{});
        it->volumeValue = self->options.initialTrackVolume;
      }
      if (it->decoded) gst_object_unref(it->decoded);
      it->decoded = GST_PAD(gst_object_ref(pad));
    }
    attachChain(self, mid, pad, video, pcm);
  }

  // Where a received voice's samples end, in one pad probe on the streaming
  // thread that brings them: its level is read, its volume applied, and the
  // audio handed to the playback mix (or kept for takeReceivedAudio()). One
  // probe rather than a level, a volume and an application sink: each
  // element is a hop of its own on every buffer of every voice.
  struct VoiceTap {
    Impl* self;
    QString mid;
    // Shared with the track while this chain is its chain: a reading of a
    // chain that was let go of counts for nothing.
    std::shared_ptr<std::atomic<double>> gain;
    // Its place in the mix; none: the audio is kept for the caller.
    std::unique_ptr<MixVoice> mix;
    PcmLevelMeter meter{48000, 48000 * kReceivedLevelIntervalMs / 1000};
  };

  static GstPadProbeReturn onVoiceBuffer(GstPad*, GstPadProbeInfo* info, gpointer data) {
    auto* tap = static_cast<VoiceTap*>(data);
    GstBuffer* buffer = GST_PAD_PROBE_INFO_BUFFER(info);
    if (!buffer) return GST_PAD_PROBE_DROP;
    std::optional<PcmLevelReading> measured;
    const double gain = tap->gain->load(std::memory_order_relaxed);
    GstMapInfo map;
    if (gain != 1.0) {
      // The decoder's own buffer, as a rule: writable without a copy.
      buffer = gst_buffer_make_writable(buffer);
      GST_PAD_PROBE_INFO_DATA(info) = buffer;
      if (gst_buffer_map(buffer, &map, GST_MAP_READWRITE)) {
        auto* samples = reinterpret_cast<int16_t*>(map.data);
        const size_t count = map.size / sizeof(int16_t);
        // The level is what the voice says, before its volume.
        measured = tap->meter.add(samples, count);
        scalePcm(samples, count, gain);
        gst_buffer_unmap(buffer, &map);
      }
    } else if (gst_buffer_map(buffer, &map, GST_MAP_READ)) {
      measured = tap->meter.add(reinterpret_cast<const int16_t*>(map.data), map.size / sizeof(int16_t));
      gst_buffer_unmap(buffer, &map);
    }
    Impl* self = tap->self;
    if (measured) {
      const LevelReading reading = levelFromDb(measured->rmsDb, measured->peakDb, measured->seconds);
      QMutexLocker lock(&self->tracksLock);
      auto track = self->receivedTracks.find(tap->mid);
      if (track != self->receivedTracks.end() && track->gain == tap->gain) {
        track->lastLevel = reading.shown;
        track->counted.add(reading);
      }
    }
    if (tap->mix) {
      tap->mix->push(buffer);
    } else {
      self->keepReceived(buffer);
    }
    // Nothing after this probe plays it: the sink behind only ends the
    // chain for the caps it asks for.
    return GST_PAD_PROBE_DROP;
  }

  // Builds what plays a decoded track and links it to the decoder's output.
  // `pcm`: the decoder gives what the chain plays when asked (opusdec decodes
  // straight to mono at 48 kHz), so nothing converts on the way.
  static void attachChain(Impl* self, const QString& mid, GstPad* pad, bool video, bool pcm = false) {
    std::vector<GstElement*> chain;
    ReceivedTrack track;
    {
      QMutexLocker lock(&self->tracksLock);
      track = self->receivedTracks.value(mid);
    }
    track.video = video;
    if (video) {
      GstElement* sink = gst_element_factory_make("fakesink", nullptr);
      g_object_set(sink, "sync", FALSE, "async", FALSE, "signal-handoffs", TRUE, nullptr);
      g_signal_connect(sink, "handoff", G_CALLBACK(&Impl::onFrame), track.frames.get());
      // The tee lets a view branch off; with no view it feeds the counter
      // alone.
      chain = {gst_element_factory_make("tee", nullptr), gst_element_factory_make("queue", nullptr), sink};
    } else {
      GstElement* filter = gst_element_factory_make("capsfilter", nullptr);
      GstCaps* mono = gst_caps_from_string(kMixVoiceCaps);
      g_object_set(filter, "caps", mono, nullptr);
      gst_caps_unref(mono);
      GstElement* sink = gst_element_factory_make("fakesink", nullptr);
      g_object_set(sink, "sync", FALSE, "async", FALSE, "enable-last-sample", FALSE, nullptr);
      auto tap = std::make_unique<VoiceTap>();
      tap->self = self;
      tap->mid = mid;
      tap->gain = std::make_shared<std::atomic<double>>(std::clamp(track.volumeValue * self->volume, 0.0, 2.0));
      // Every voice of the process that plays on this output goes into one
      // mix, which the microphones' echo cancellers hear.
      if (self->options.playToDevice) {
        try {
          tap->mix = joinPlaybackMix(self->options.audioOutput);
        } catch (const std::exception& e) {
          qWarning("Kivora playback mix failed: %s", e.what());
        }
      }
      if (pcm) {
        chain = {filter, sink};
      } else {
        chain = {gst_element_factory_make("audioconvert", nullptr), gst_element_factory_make("audioresample", nullptr),
                 filter, sink};
      }
      track.gain = tap->gain;
      GstPad* end = gst_element_get_static_pad(sink, "sink");
      gst_pad_add_probe(end, GST_PAD_PROBE_TYPE_BUFFER, &Impl::onVoiceBuffer, tap.release(),
                        [](gpointer data) { delete static_cast<VoiceTap*>(data); });
      gst_object_unref(end);
    }
    for (GstElement* e : chain) gst_bin_add(GST_BIN(self->pipeline), e);
    for (size_t i = 0; i + 1 < chain.size(); ++i) gst_element_link(chain[i], chain[i + 1]);
    for (GstElement* e : chain) gst_element_sync_state_with_parent(e);
    GstPad* in = gst_element_get_static_pad(chain.front(), "sink");
    gst_pad_link(pad, in);
    gst_object_unref(in);
    {
      // A volume set while the chain was being made wins.
      QMutexLocker lock(&self->tracksLock);
      ReceivedTrack& kept = self->receivedTracks[mid];
      kept.video = video;
      kept.chain = chain;
      kept.tee = video ? chain.front() : nullptr;
      kept.gain = track.gain;
      if (kept.gain) kept.gain->store(std::clamp(kept.volumeValue * self->volume, 0.0, 2.0));
    }
  }

  // What letting go of a decoded track's chain needs, run when its pad is
  // idle.
  struct Swap {
    Impl* self;
    QString mid;
  };

  static void freeSwap(gpointer data) { delete static_cast<Swap*>(data); }

  // Lets go of a received track's chain (its sound server stream with it)
  // for a stand-in sink. The decoder's output is idle here, so nothing flows
  // into what is unlinked.
  static GstPadProbeReturn onIdleSwap(GstPad* pad, GstPadProbeInfo*, gpointer data) {
    auto* swap = static_cast<Swap*>(data);
    Impl* self = swap->self;
    std::vector<GstElement*> gone;
    {
      QMutexLocker lock(&self->tracksLock);
      auto it = self->receivedTracks.find(swap->mid);
      if (it == self->receivedTracks.end() || it->chain.empty()) return GST_PAD_PROBE_REMOVE;
      gone = std::exchange(it->chain, {});
      it->tee = nullptr;
      it->gain.reset();
      it->lastLevel = 0.0;
    }
    if (GstPad* peer = gst_pad_get_peer(pad)) {
      gst_pad_unlink(pad, peer);
      gst_object_unref(peer);
    }
    for (GstElement* e : gone) {
      gst_element_set_state(e, GST_STATE_NULL);
      gst_bin_remove(GST_BIN(self->pipeline), e);
    }
    GstElement* sink = gst_element_factory_make("fakesink", nullptr);
    g_object_set(sink, "sync", FALSE, "async", FALSE, nullptr);
    gst_bin_add(GST_BIN(self->pipeline), sink);
    gst_element_sync_state_with_parent(sink);
    GstPad* in = gst_element_get_static_pad(sink, "sink");
    gst_pad_link(pad, in);
    gst_object_unref(in);
    QMutexLocker lock(&self->tracksLock);
    self->receivedTracks[swap->mid].parked = sink;
    return GST_PAD_PROBE_REMOVE;
  }

  // After a remote description: a section the other side no longer sends
  // on lets its track's chain go. webrtcbin takes no direction change of a
  // section but to inactive, so such a section never plays again.
  void followRemoteDirections(const QString& sdp) {
    QString mid;
    QString direction;
    std::vector<std::pair<QString, bool>> sends;
    const auto flush = [&] {
      // No direction attribute reads as sendrecv.
      if (!mid.isEmpty()) {
        sends.emplace_back(mid, direction.isEmpty() || direction == QLatin1String("sendrecv") ||
                                    direction == QLatin1String("sendonly"));
      }
      mid.clear();
      direction.clear();
    };
    for (const QString& raw : sdp.split(QLatin1Char('\n'))) {
      const QString line = raw.trimmed();
      if (line.startsWith(QLatin1String("m="))) {
        flush();
      } else if (line.startsWith(QLatin1String("a=mid:"))) {
        mid = line.mid(6);
      } else if (line == QLatin1String("a=sendrecv") || line == QLatin1String("a=sendonly") ||
                 line == QLatin1String("a=recvonly") || line == QLatin1String("a=inactive")) {
        direction = line.mid(2);
      }
    }
    flush();
    for (const auto& [section, sending] : sends) {
      GstPad* pad = nullptr;
      {
        QMutexLocker lock(&tracksLock);
        auto it = receivedTracks.constFind(section);
        if (it == receivedTracks.constEnd() || !it->decoded) continue;
        if (sending || it->chain.empty()) continue;
        pad = GST_PAD(gst_object_ref(it->decoded));
      }
      gst_pad_add_probe(pad, GST_PAD_PROBE_TYPE_IDLE, &Impl::onIdleSwap, new Swap{this, section}, &Impl::freeSwap);
      gst_object_unref(pad);
    }
  }

  // Opus, the audio every section carries, needs no search for its
  // decoder: decodebin would put two more pads and its own bin on the way
  // of every buffer. False when an element is missing.
  static bool attachOpusDecoder(Impl* self, const QString& mid, GstPad* pad) {
    GstElement* depay = gst_element_factory_make("rtpopusdepay", nullptr);
    GstElement* decoder = gst_element_factory_make("opusdec", nullptr);
    if (!depay || !decoder) {
      for (GstElement* e : {depay, decoder})
        if (e) gst_object_unref(gst_object_ref_sink(e));
      return false;
    }
    g_object_set_data_full(G_OBJECT(decoder), "kivora-mid", g_strdup(mid.toUtf8().constData()), g_free);
    gst_bin_add_many(GST_BIN(self->pipeline), depay, decoder, nullptr);
    gst_element_link(depay, decoder);
    // What plays it is linked before anything flows.
    GstPad* decoded = gst_element_get_static_pad(decoder, "src");
    onDecoded(decoder, decoded, self, true);
    gst_object_unref(decoded);
    gst_element_sync_state_with_parent(decoder);
    gst_element_sync_state_with_parent(depay);
    GstPad* in = gst_element_get_static_pad(depay, "sink");
    gst_pad_link(pad, in);
    gst_object_unref(in);
    return true;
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
    bool video = false;
    bool opus = false;
    quint32 ssrc = 0;
    if (GstCaps* caps = gst_pad_get_current_caps(pad)) {
      const GstStructure* s = gst_caps_get_structure(caps, 0);
      const gchar* media = gst_structure_get_string(s, "media");
      video = media && g_str_equal(media, "video");
      const gchar* encoding = gst_structure_get_string(s, "encoding-name");
      opus = !video && encoding && g_ascii_strcasecmp(encoding, "OPUS") == 0;
      ssrc = ssrcOfCaps(caps);
      gst_caps_unref(caps);
    }
    if (ssrc != 0) {
      QMutexLocker lock(&self->tracksLock);
      auto it = self->receivedTracks.find(mid);
      if (it == self->receivedTracks.end()) {
        it = self->receivedTracks.insert(mid, ReceivedTrack{});
        it->volumeValue = self->options.initialTrackVolume;
      }
      it->ssrc = ssrc;
    }
    if (opus && attachOpusDecoder(self, mid, pad)) {
      self->post([self, mid] {
        if (self->events.trackReceived) self->events.trackReceived(mid, false);
      });
      return;
    }
    GstElement* decode = gst_element_factory_make("decodebin", nullptr);
    g_object_set_data_full(G_OBJECT(decode), "kivora-mid", g_strdup(mid.toUtf8().constData()), g_free);
    g_signal_connect(decode, "pad-added", G_CALLBACK(&Impl::onDecodedPad), self);
    gst_bin_add(GST_BIN(self->pipeline), decode);
    gst_element_sync_state_with_parent(decode);
    GstPad* in = gst_element_get_static_pad(decode, "sink");
    gst_pad_link(pad, in);
    gst_object_unref(in);
    self->post([self, mid, video] {
      if (self->events.trackReceived) self->events.trackReceived(mid, video);
    });
  }

  static void onChannelMessage(GstWebRTCDataChannel* channel, GBytes* bytes, gpointer data) {
    auto* self = static_cast<Impl*>(data);
    const QString name = labelOf(channel);
    gsize size = 0;
    const auto* raw = static_cast<const char*>(bytes ? g_bytes_get_data(bytes, &size) : nullptr);
    const QByteArray payload(raw, static_cast<qsizetype>(size));
    self->post([self, name, payload] {
      if (self->events.dataReceived) self->events.dataReceived(name, payload);
    });
  }

  static void onChannelText(GstWebRTCDataChannel* channel, gchar* text, gpointer data) {
    auto* self = static_cast<Impl*>(data);
    const QString name = labelOf(channel);
    const QString message = QString::fromUtf8(text);
    self->post([self, name, message] {
      if (self->events.textReceived) self->events.textReceived(name, message);
    });
  }

  void keepChannel(GstWebRTCDataChannel* channel) {
    const QString name = labelOf(channel);
    g_signal_connect(channel, "on-message-data", G_CALLBACK(&Impl::onChannelMessage), this);
    g_signal_connect(channel, "on-message-string", G_CALLBACK(&Impl::onChannelText), this);
    g_signal_connect(channel, "on-open", G_CALLBACK(&Impl::onChannelOpen), this);
    QMutexLocker lock(&tracksLock);
    channels[name].push_back(GST_WEBRTC_DATA_CHANNEL(gst_object_ref(channel)));
  }

  // The first open channel of a label, referenced; null when none is open.
  GstWebRTCDataChannel* openChannel(const QString& label) {
    QMutexLocker lock(&tracksLock);
    for (GstWebRTCDataChannel* channel : channels.value(label)) {
      GstWebRTCDataChannelState state{};
      g_object_get(channel, "ready-state", &state, nullptr);
      if (state == GST_WEBRTC_DATA_CHANNEL_STATE_OPEN) return GST_WEBRTC_DATA_CHANNEL(gst_object_ref(channel));
    }
    return nullptr;
  }

  // A channel the other side opened comes open: the association is up.
  static void onRemoteChannel(GstElement*, GstWebRTCDataChannel* channel, gpointer data) {
    auto* self = static_cast<Impl*>(data);
    self->keepChannel(channel);
    GstWebRTCDataChannelState state{};
    g_object_get(channel, "ready-state", &state, nullptr);
    if (state == GST_WEBRTC_DATA_CHANNEL_STATE_OPEN) self->postOpened(labelOf(channel));
  }

  static gboolean onBus(GstBus*, GstMessage* message, gpointer data) {
    auto* self = static_cast<Impl*>(data);
    if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_ERROR) {
      GError* error = nullptr;
      gst_message_parse_error(message, &error, nullptr);
      // The element's own words, which may name devices but never the SDP.
      const QString reason = error ? QString::fromUtf8(error->message) : QStringLiteral("pipeline error");
      if (error) g_error_free(error);
      // A capture that fails is its track's failure only.
      if (const int track = self->failedCapture(GST_MESSAGE_SRC(message)); track >= 0) {
        self->dropCapture(track);
        if (self->events.captureFailed) self->events.captureFailed(track, reason);
        return TRUE;
      }
      if (self->events.failed) self->events.failed(reason);
    } else if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_ELEMENT) {
      const GstStructure* s = gst_message_get_structure(message);
      if (!s || !gst_structure_has_name(s, "level")) return TRUE;
      auto* element = GST_ELEMENT(GST_MESSAGE_SRC(message));
      const LevelReading reading = levelOf(s);
      for (SentTrack& track : self->sent) {
        if (track.level != element) continue;
        track.lastLevel = reading.shown;
        track.counted.add(reading);
      }
    }
    return TRUE;
  }

  // Links a sent chain's RTP end to a new m-line that sends (and receives
  // when asked), naming `streamId` in its a=msid when one is given.
  void attach(SentTrack& track, GstElement* last, bool receive, const QString& streamId) {
    GstPad* out = gst_element_get_static_pad(last, "src");
    GstPad* in = gst_element_request_pad_simple(webrtc, "sink_%u");
    if (!streamId.isEmpty()) g_object_set(in, "msid", streamId.toUtf8().constData(), nullptr);
    gst_pad_link(out, in);
    g_object_get(in, "transceiver", &track.transceiver, nullptr);
    if (track.transceiver) {
      g_object_set(
          track.transceiver, "direction",
          receive ? GST_WEBRTC_RTP_TRANSCEIVER_DIRECTION_SENDRECV : GST_WEBRTC_RTP_TRANSCEIVER_DIRECTION_SENDONLY,
          nullptr);
    }
    gst_object_unref(out);
    gst_object_unref(in);
    // Into a running pipeline from the end to the source: a source that
    // plays before what it feeds has its first buffer refused as flushing,
    // and a live source's task then stops for good (the track would send
    // nothing).
    for (auto it = track.elements.rbegin(); it != track.elements.rend(); ++it) gst_element_sync_state_with_parent(*it);
  }

  // webrtcbin offers a data section only while it holds a data channel, and
  // a channel the other side opened reaches it only once the association is
  // up. An answerer that offers before that would leave out the data section
  // it answered, and webrtcbin then refuses the answer to that offer, whose
  // m-lines no longer match the offer it generated. A negotiated channel
  // that neither side opens keeps the section: no message announces it and
  // nothing is sent on its stream. It is made with the first remote offer
  // that has a data section, before the association exists (webrtcbin
  // checks a negotiated stream against the association's size once it does).
  void keepDataSection(const QString& remoteOffer) {
    if (sectionKeeper || !localSdp.isEmpty() || !remoteOffer.contains(QLatin1String("\nm=application"))) return;
    {
      QMutexLocker lock(&tracksLock);
      if (!channels.isEmpty()) return;
    }
    GstStructure* init =
        gst_structure_new("init", "negotiated", G_TYPE_BOOLEAN, TRUE, "id", G_TYPE_INT, kSectionKeeperStream, nullptr);
    g_signal_emit_by_name(webrtc, "create-data-channel", "section-keeper", init, &sectionKeeper);
    gst_structure_free(init);
  }

  // What the level taps counted, by section and SSRC.
  std::vector<StatsTap> statsTaps() {
    std::vector<StatsTap> taps;
    for (const SentTrack& track : sent) {
      if (!track.transceiver || !track.payloader) continue;
      StatsTap tap;
      tap.sent = true;
      tap.audio = !track.video;
      gchar* mid = nullptr;
      g_object_get(track.transceiver, "mid", &mid, nullptr);
      tap.mid = QString::fromUtf8(mid);
      g_free(mid);
      if (GstPad* pad = gst_element_get_static_pad(track.payloader, "src")) {
        GstCaps* caps = gst_pad_get_current_caps(pad);
        tap.ssrc = ssrcOfCaps(caps);
        if (caps) gst_caps_unref(caps);
        gst_object_unref(pad);
      }
      tap.audioLevel = track.removed ? 0.0 : track.counted.audioLevel;
      tap.totalAudioEnergy = track.counted.energy;
      tap.totalSamplesDuration = track.counted.seconds;
      if (track.video && !track.removed) {
        if (track.layers.empty()) {
          const PadVideoFigures figures = videoFiguresOfElement(track.encoder);
          tap.frameWidth = figures.width;
          tap.frameHeight = figures.height;
          tap.framesPerSecond = figures.framesPerSecond;
        } else {
          // One stream per layer, each with its own SSRC and encoder.
          for (const SimulcastLayerElements& layer : track.layers) {
            StatsTap layerTap = tap;
            if (GstPad* pad = layer.payloader ? gst_element_get_static_pad(layer.payloader, "src") : nullptr) {
              GstCaps* caps = gst_pad_get_current_caps(pad);
              layerTap.ssrc = ssrcOfCaps(caps);
              if (caps) gst_caps_unref(caps);
              gst_object_unref(pad);
            }
            const PadVideoFigures figures = videoFiguresOfElement(layer.encoder);
            layerTap.frameWidth = figures.width;
            layerTap.frameHeight = figures.height;
            layerTap.framesPerSecond = figures.framesPerSecond;
            taps.push_back(layerTap);
          }
          continue;
        }
      }
      taps.push_back(tap);
    }
    const qint64 nowMs = g_get_monotonic_time() / 1000;
    QMutexLocker lock(&tracksLock);
    for (auto it = receivedTracks.begin(); it != receivedTracks.end(); ++it) {
      StatsTap tap;
      tap.mid = it.key();
      tap.ssrc = it->ssrc;
      tap.audio = !it->video;
      const bool heard = !it->chain.empty() && nowMs - it->counted.atMs <= kReceivedLevelStaleMs;
      tap.audioLevel = heard ? it->counted.audioLevel : 0.0;
      tap.totalAudioEnergy = it->counted.energy;
      tap.totalSamplesDuration = it->counted.seconds;
      if (it->video) {
        const PadVideoFigures figures = videoFiguresOfPad(it->decoded);
        tap.frameWidth = figures.width;
        tap.frameHeight = figures.height;
        const qint64 frames = it->frames->load();
        tap.framesPerSecond = framesPerSecondOver(it->framesAtReading, it->readingAtMs, frames, nowMs);
        it->framesAtReading = frames;
        it->readingAtMs = nowMs;
      }
      taps.push_back(tap);
    }
    return taps;
  }

  // A video sender's RTP stops at its gate while it does not send. The
  // valve before its encoder saves the encoding too, but only once the
  // encoder's caps have passed the gate: webrtcbin links a section to its
  // transport only once caps reached it, and the encoder makes them from
  // its first frame.
  void applyValves(SentTrack& t) {
    const bool closed = t.removed || t.muted || !t.parameters.active;
    if (t.gate) {
      g_object_set(t.gate, "drop", closed ? TRUE : FALSE, nullptr);
      g_object_set(t.valve, "drop", (closed && t.capsOut->load()) ? TRUE : FALSE, nullptr);
    } else {
      g_object_set(t.valve, "drop", closed ? TRUE : FALSE, nullptr);
    }
  }

  struct GateWatch {
    Impl* self;
    int track;
    std::shared_ptr<std::atomic<bool>> capsOut;
  };

  static GstPadProbeReturn onGateEvent(GstPad*, GstPadProbeInfo* info, gpointer data) {
    auto* watch = static_cast<GateWatch*>(data);
    if (GST_EVENT_TYPE(GST_PAD_PROBE_INFO_EVENT(info)) != GST_EVENT_CAPS) return GST_PAD_PROBE_OK;
    if (!watch->capsOut->exchange(true)) {
      Impl* self = watch->self;
      const int index = watch->track;
      self->post([self, index] {
        if (SentTrack* t = self->sentTrack(index)) self->applyValves(*t);
      });
    }
    return GST_PAD_PROBE_OK;
  }

  // A closed valve that still lets caps through, watched so that the track
  // at `index` opens its valves once its caps have passed.
  GstElement* watchedGate(int index, std::shared_ptr<std::atomic<bool>> capsOut) {
    GstElement* gate = gstElement("valve");
    forwardCapsWhileClosed(gate);
    GstPad* in = gst_element_get_static_pad(gate, "sink");
    gst_pad_add_probe(in, GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM, &Impl::onGateEvent,
                      new GateWatch{this, index, std::move(capsOut)},
                      [](gpointer watch) { delete static_cast<GateWatch*>(watch); });
    gst_object_unref(in);
    return gate;
  }

  // Whether every single-layer video section and every gated audio section
  // that has a capture and sends has had its caps reach webrtcbin. Only a
  // gate watches for them: a simulcast section (no gate, its layers paused
  // by their own valves) would never count as ready and hold every
  // description for the whole wait. An audio section on its stand-in
  // silence holds nothing: the next description links it.
  bool sentCapsReady() const {
    for (const SentTrack& t : sent) {
      if (!t.gate || t.removed || !t.source || t.standIn || !t.transceiver) continue;
      GstWebRTCRTPTransceiverDirection direction{};
      g_object_get(t.transceiver, "direction", &direction, nullptr);
      if (direction != GST_WEBRTC_RTP_TRANSCEIVER_DIRECTION_SENDRECV &&
          direction != GST_WEBRTC_RTP_TRANSCEIVER_DIRECTION_SENDONLY)
        continue;
      if (!t.capsOut->load()) return false;
    }
    return true;
  }

  SentTrack* sentTrack(int index) {
    if (index < 0 || index >= static_cast<int>(sent.size())) return nullptr;
    SentTrack& track = sent[static_cast<size_t>(index)];
    return track.removed ? nullptr : &track;
  }

  // The sent track whose current capture posted an error from `origin`;
  // -1 for any other element (an error of a capture already let go of
  // counts for nothing).
  int failedCapture(GstObject* origin) const {
    for (size_t i = 0; i < sent.size(); ++i) {
      const SentTrack& t = sent[i];
      if (t.removed) continue;
      if (isCaptureElement(origin, t.video ? std::vector<GstElement*>{t.source} : t.capture))
        return static_cast<int>(i);
    }
    return -1;
  }

  // Lets go of a sent track's capture: the section keeps its m-line and
  // sends nothing until a new capture comes.
  void dropCapture(int index) {
    if (SentTrack* t = sentTrack(index)) {
      if (t->video) {
        q->setVideoSource(index, std::nullopt);
      } else {
        q->setAudioSource(index, std::nullopt);
      }
    }
  }
};

namespace {
NiceAgent* niceAgentOf(GstElement* webrtc);

// The pace of connectivity checks (ICE's Ta). libnice sends one check, then
// the nomination, each on a tick of this timer: at its 20 ms a connection
// took three ticks after the answer, on loopback too. 5 ms is the least
// the ICE rules allow; a call has few candidate pairs to pace.
constexpr guint kCheckPaceMs = 5;

void paceChecks(GstElement* webrtc) {
  NiceAgent* agent = niceAgentOf(webrtc);
  if (!agent) return;
  if (g_object_class_find_property(G_OBJECT_GET_CLASS(agent), "stun-pacing-timer"))
    g_object_set(agent, "stun-pacing-timer", kCheckPaceMs, nullptr);
  g_object_unref(agent);
}
}  // namespace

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
  if (!guardReceivedStreams(d->webrtc))
    qWarning("Kivora webrtc: no RTP bin in webrtcbin; received streams are unguarded");
  g_signal_connect(d->webrtc, "on-ice-candidate", G_CALLBACK(&Impl::onIceCandidate), d.get());
  g_signal_connect(d->webrtc, "pad-added", G_CALLBACK(&Impl::onIncomingPad), d.get());
  g_signal_connect(d->webrtc, "on-data-channel", G_CALLBACK(&Impl::onRemoteChannel), d.get());
  g_signal_connect(d->webrtc, "notify::ice-connection-state", G_CALLBACK(&Impl::onIceState), d.get());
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
  paceChecks(d->webrtc);
  GstBus* bus = gst_pipeline_get_bus(GST_PIPELINE(d->pipeline));
  d->busWatch = gst_bus_add_watch(bus, &Impl::onBus, d.get());
  gst_object_unref(bus);
  gst_element_set_state(d->pipeline, GST_STATE_READY);
}

void WebrtcPeer::setEvents(PeerConnectionEvents events) { d->events = std::move(events); }

WebrtcPeer::~WebrtcPeer() {
  *d->alive = false;
  if (d->busWatch) g_source_remove(d->busWatch);
  {
    // No channel calls into a peer that is going.
    QMutexLocker lock(&d->tracksLock);
    for (const QList<GstWebRTCDataChannel*>& list : std::as_const(d->channels)) {
      for (GstWebRTCDataChannel* channel : list) g_signal_handlers_disconnect_by_data(channel, d.get());
    }
  }
  if (d->pipeline) {
    gst_element_set_state(d->pipeline, GST_STATE_NULL);
    for (SentTrack& track : d->sent) {
      if (track.transceiver) gst_object_unref(track.transceiver);
      releaseSimulcastLayers(track.layers);
    }
    for (const QList<GstWebRTCDataChannel*>& list : std::as_const(d->channels)) {
      for (GstWebRTCDataChannel* channel : list) gst_object_unref(channel);
    }
    if (d->sectionKeeper) gst_object_unref(d->sectionKeeper);
    for (const ReceivedTrack& track : std::as_const(d->receivedTracks)) {
      if (track.decoded) gst_object_unref(track.decoded);
    }
    gst_object_unref(d->pipeline);
  }
}

int WebrtcPeer::addAudioTrack(const AudioSourceSpec& spec) {
  SentTrack track;
  // Only a microphone hears the speakers, and they play what this process
  // mixes only when its voices go to the sound server.
  const bool echo = spec.echoCancel && !spec.toneHz && !spec.otherApplications && d->options.playToDevice;
  GstElement* dsp = nullptr;
  std::vector<GstElement*> chain = audioCaptureChain(spec, echo, &dsp);
  track.capture = chain;
  if (echo && dsp) track.echo = cancelEchoOf(dsp, d->options.audioOutput);
  track.gain = gstElement("volume");
  g_object_set(track.gain, "volume", std::clamp(spec.volume, 0.0, 2.0), nullptr);
  track.level = gstElement("level");
  g_object_set(track.level, "interval", guint64(50) * GST_MSECOND, nullptr);
  track.valve = gstElement("valve");
  GstElement* encoder = gstElement("opusenc");
  g_object_set(encoder, "bitrate", spec.opusBitrate, "dtx", spec.dtx ? TRUE : FALSE, nullptr);
  gst_util_set_object_arg(G_OBJECT(encoder), "audio-type", spec.otherApplications ? "generic" : "voice");
  const int payloadType = std::clamp(spec.payloadType, 96, 127);
  GstElement* payloader = gstElement("rtpopuspay");
  g_object_set(payloader, "pt", payloadType, nullptr);
  track.payloader = payloader;
  track.encoder = encoder;
  track.defaultBitrate = spec.opusBitrate;
  track.parameters.maxBitrate = spec.opusBitrate;
  GstElement* filter = gstElement("capsfilter");
  GstCaps* caps = gst_caps_from_string(
      "application/x-rtp,media=audio,encoding-name=OPUS,clock-rate=48000,encoding-params=(string)2");
  gst_caps_set_simple(caps, "payload", G_TYPE_INT, payloadType, nullptr);
  if (spec.audioLevel) addAudioLevelExtension(encoder, payloader, caps);
  g_object_set(filter, "caps", caps, nullptr);
  gst_caps_unref(caps);
  for (GstElement* e : {track.gain, track.level, track.valve, encoder, payloader}) chain.push_back(e);
  if (spec.idle) {
    // A section that waits for its capture holds its RTP at a gate, as a
    // video section does: the encoder makes its caps from the first
    // silence, they pass the closed gate, and only then does the valve
    // before the encoder close.
    track.standIn = true;
    track.muted = true;
    track.gate = d->watchedGate(static_cast<int>(d->sent.size()), track.capsOut);
    chain.push_back(track.gate);
  }
  chain.push_back(filter);
  track.source = chain.front();
  track.elements = chain;
  d->addAndLink(chain);
  d->applyValves(track);
  d->attach(track, filter, spec.receive, spec.streamId);
  if (spec.idle && track.transceiver) {
    // Its first description may come before the silence made caps: the
    // transceiver names its codec itself, as an idle video section's does.
    GstCaps* codec = nullptr;
    g_object_get(filter, "caps", &codec, nullptr);
    g_object_set(track.transceiver, "codec-preferences", codec, nullptr);
    if (codec) gst_caps_unref(codec);
  }
  d->sent.push_back(track);
  return static_cast<int>(d->sent.size()) - 1;
}

int WebrtcPeer::addVideoTrack(const VideoSourceSpec& spec) {
  SentTrack track;
  track.video = true;
  // An idle section has no capture until setVideoSource() gives it one.
  GstElement* source = spec.idle ? nullptr : videoSourceElement(spec);
  if (source && spec.kind != VideoSourceSpec::Kind::TestPattern) {
    // A device or display that does not open would only post an error once
    // the track runs, leaving a track that sends nothing: it is opened here,
    // before any m-line exists, and refused when it does not open.
    // (A camera opens its device going to READY, the X11 source its
    // display going to PAUSED, where a live source does not stream yet.)
    const GstState probe = spec.kind == VideoSourceSpec::Kind::Camera ? GST_STATE_READY : GST_STATE_PAUSED;
    const bool opened = gst_element_set_state(source, probe) != GST_STATE_CHANGE_FAILURE;
    gst_element_set_state(source, GST_STATE_NULL);
    if (!opened) {
      gst_object_unref(gst_object_ref_sink(source));
      throw std::runtime_error(spec.kind == VideoSourceSpec::Kind::Camera ? "camera unavailable"
                                                                          : "screen unavailable");
    }
  }
  const int fps = std::clamp(spec.framerate, 1, 60);
  GstElement* raw = gstElement("capsfilter");
  GstCaps* rawCaps = videoCaptureCaps(spec);
  g_object_set(raw, "caps", rawCaps, nullptr);
  gst_caps_unref(rawCaps);
  track.captured = raw;
  GstElement* tee = gstElement("tee");
  track.valve = gstElement("valve");
  forwardCapsWhileClosed(track.valve);
  GstElement* encoder = gstElement("vp8enc");
  g_object_set(encoder, "deadline", gint64(1), "cpu-used", 8, "target-bitrate", std::max(50'000, spec.bitrate),
               "keyframe-max-dist", fps * 2, nullptr);
  gst_util_set_object_arg(G_OBJECT(encoder), "end-usage", "cbr");
  gst_util_set_object_arg(G_OBJECT(encoder), "error-resilient", "default");
  GstElement* payloader = gstElement("rtpvp8pay");
  g_object_set(payloader, "pt", 96, nullptr);
  track.payloader = payloader;
  track.encoder = encoder;
  track.width = std::max(16, spec.width);
  track.height = std::max(16, spec.height);
  track.defaultBitrate = std::max(50'000, spec.bitrate);
  track.parameters.maxBitrate = track.defaultBitrate;
  // What this sender sends at: the capture's size and rate until its
  // parameters say less.
  GstElement* scale = gstElement("videoscale");
  track.rate = gstElement("videorate");
  g_object_set(track.rate, "drop-only", TRUE, nullptr);
  track.scaled = gstElement("capsfilter");
  GstCaps* sentCaps =
      gst_caps_new_simple("video/x-raw", "width", G_TYPE_INT, track.width, "height", G_TYPE_INT, track.height, nullptr);
  g_object_set(track.scaled, "caps", sentCaps, nullptr);
  gst_caps_unref(sentCaps);
  gst_util_set_object_arg(G_OBJECT(payloader), "picture-id-mode", "15-bit");
  GstElement* filter = gstElement("capsfilter");
  GstCaps* caps = gst_caps_from_string("application/x-rtp,media=video,encoding-name=VP8,payload=96,clock-rate=90000");
  g_object_set(filter, "caps", caps, nullptr);
  gst_caps_unref(caps);
  std::vector<GstElement*> main;
  if (spec.layers.size() >= 2) {
    // Simulcast: the layers' encoders take the place of the one encoder.
    for (GstElement* unused : {scale, track.scaled, encoder, payloader, filter})
      gst_object_unref(gst_object_ref_sink(unused));
    track.convert = gstElement("videoconvert");
    main = {
        track.convert, gstElement("videoscale"), gstElement("videorate"), raw, tee, gstElement("queue"), track.valve,
        track.rate};
    if (source) main.insert(main.begin(), source);
    d->addAndLink(main);
    SimulcastChain layered =
        buildSimulcastChain(GST_BIN(d->pipeline), track.rate, track.width, track.height, spec.layers);
    main.insert(main.end(), layered.elements.begin(), layered.elements.end());
    track.layers = std::move(layered.layers);
    track.encoder = track.layers.front().encoder;
    track.payloader = track.layers.front().payloader;
    track.scaled = track.layers.front().scaled;
    filter = layered.last;
  } else {
    // The single layer's RTP waits at a gate after its payloader while the
    // track does not send, so its caps still reach webrtcbin.
    track.gate = d->watchedGate(static_cast<int>(d->sent.size()), track.capsOut);
    track.convert = gstElement("videoconvert");
    main = {track.convert,
            gstElement("videoscale"),
            gstElement("videorate"),
            raw,
            tee,
            gstElement("queue"),
            track.valve,
            scale,
            track.rate,
            track.scaled,
            encoder,
            payloader,
            track.gate,
            filter};
    if (source) main.insert(main.begin(), source);
    d->addAndLink(main);
  }
  // The snapshot branch keeps only the newest frame, as RGB.
  GstElement* leaky = gstElement("queue");
  gst_util_set_object_arg(G_OBJECT(leaky), "leaky", "downstream");
  g_object_set(leaky, "max-size-buffers", 1u, nullptr);
  GstElement* convert = gstElement("videoconvert");
  GstElement* rgb = gstElement("capsfilter");
  GstCaps* rgbCaps = gst_caps_from_string("video/x-raw,format=RGBx");
  g_object_set(rgb, "caps", rgbCaps, nullptr);
  gst_caps_unref(rgbCaps);
  track.snapshot = gstElement("appsink");
  // Out of the preroll: a section whose capture comes later would leave
  // this sink waiting for a preroll that never ends, and the serialized
  // queries a new size sends through the tee would wait on it for good.
  g_object_set(track.snapshot, "sync", FALSE, "async", FALSE, "drop", TRUE, "max-buffers", 1u, "enable-last-sample",
               TRUE, nullptr);
  std::vector<GstElement*> snapshot{leaky, convert, rgb, track.snapshot};
  d->addAndLink(snapshot);
  if (!gst_element_link(tee, leaky)) throw std::runtime_error("media elements do not link");
  track.source = source;
  track.tee = tee;
  track.elements = main;
  track.elements.insert(track.elements.end(), snapshot.begin(), snapshot.end());
  d->attach(track, filter, spec.receive, spec.streamId);
  if (spec.idle && track.transceiver) {
    // Without caps from a capture webrtcbin leaves the section out of its
    // descriptions and matches no offered section to it: the transceiver
    // names its codec itself.
    GstCaps* codec =
        gst_caps_from_string("application/x-rtp,media=video,encoding-name=VP8,payload=96,clock-rate=90000");
    g_object_set(track.transceiver, "codec-preferences", codec, nullptr);
    gst_caps_unref(codec);
  }
  d->sent.push_back(track);
  return static_cast<int>(d->sent.size()) - 1;
}

void WebrtcPeer::setVideoSource(int index, const std::optional<VideoSourceSpec>& spec) {
  SentTrack* t = d->sentTrack(index);
  if (!t || !t->video || !t->convert) return;
  if (GstElement* old = std::exchange(t->source, nullptr)) {
    // Stopped first: its streaming thread is gone before it is unlinked.
    gst_element_set_locked_state(old, TRUE);
    gst_element_set_state(old, GST_STATE_NULL);
    gst_element_unlink(old, t->convert);
    t->elements.erase(std::remove(t->elements.begin(), t->elements.end(), old), t->elements.end());
    gst_bin_remove(GST_BIN(d->pipeline), old);
  }
  if (!spec) return;
  t->width = std::max(16, spec->width);
  t->height = std::max(16, spec->height);
  GstCaps* rawCaps = videoCaptureCaps(*spec);
  g_object_set(t->captured, "caps", rawCaps, nullptr);
  gst_caps_unref(rawCaps);
  // The sender's scale applies to the new size.
  const double scale = t->parameters.scaleResolutionDownBy;
  const int width = std::max(16, static_cast<int>(t->width / scale) & ~1);
  const int height = std::max(16, static_cast<int>(t->height / scale) & ~1);
  GstCaps* sentCaps =
      gst_caps_new_simple("video/x-raw", "width", G_TYPE_INT, width, "height", G_TYPE_INT, height, nullptr);
  g_object_set(t->scaled, "caps", sentCaps, nullptr);
  gst_caps_unref(sentCaps);
  GstElement* source = videoSourceElement(*spec);
  gst_bin_add(GST_BIN(d->pipeline), source);
  if (!gst_element_link(source, t->convert)) {
    gst_bin_remove(GST_BIN(d->pipeline), source);
    throw std::runtime_error("media elements do not link");
  }
  t->source = source;
  t->elements.insert(t->elements.begin(), source);
  // A pipeline that does not run yet starts it with everything else.
  if (d->playing) gst_element_sync_state_with_parent(source);
}

void WebrtcPeer::setAudioSource(int index, const std::optional<AudioSourceSpec>& spec) {
  SentTrack* t = d->sentTrack(index);
  if (!t || t->video || !t->gain) return;
  // Built before the old capture goes: a capture that cannot be made leaves
  // the running one as it is.
  const bool echo = spec && spec->echoCancel && !spec->toneHz && !spec->otherApplications && d->options.playToDevice;
  GstElement* dsp = nullptr;
  std::vector<GstElement*> next = spec ? audioCaptureChain(*spec, echo, &dsp) : std::vector<GstElement*>{};
  // The new canceller takes a probe of its own before the old one lets go of
  // its probe with the old capture.
  std::shared_ptr<EchoProbeLease> lease = echo && dsp ? cancelEchoOf(dsp, d->options.audioOutput) : nullptr;
  const std::vector<GstElement*> old = std::exchange(t->capture, {});
  if (!old.empty()) {
    // Stopped first: the source's streaming thread is gone before anything
    // is unlinked.
    for (GstElement* e : old) gst_element_set_locked_state(e, TRUE);
    for (GstElement* e : old) gst_element_set_state(e, GST_STATE_NULL);
    gst_element_unlink(old.back(), t->gain);
    for (GstElement* e : old) {
      t->elements.erase(std::remove(t->elements.begin(), t->elements.end(), e), t->elements.end());
      gst_bin_remove(GST_BIN(d->pipeline), e);
    }
  }
  t->source = nullptr;
  t->lastLevel = 0.0;
  t->echo = std::move(lease);
  t->standIn = spec && spec->idle;
  if (next.empty()) return;
  d->addAndLink(next);
  if (!gst_element_link(next.back(), t->gain)) {
    for (GstElement* e : next) gst_bin_remove(GST_BIN(d->pipeline), e);
    throw std::runtime_error("media elements do not link");
  }
  t->capture = next;
  t->source = next.front();
  t->elements.insert(t->elements.begin(), next.begin(), next.end());
  // A pipeline that does not run yet starts it with everything else; the
  // source last, once what it feeds is ready.
  if (d->playing)
    for (auto it = next.rbegin(); it != next.rend(); ++it) gst_element_sync_state_with_parent(*it);
}

void WebrtcPeer::setAudioMuted(int track, bool muted) { setTrackMuted(track, muted); }

void WebrtcPeer::setTrackMuted(int track, bool muted) {
  if (SentTrack* t = d->sentTrack(track)) {
    t->muted = muted;
    d->applyValves(*t);
  }
}

std::optional<SenderParameters> WebrtcPeer::senderParameters(int track) const {
  if (track < 0 || track >= static_cast<int>(d->sent.size())) return std::nullopt;
  const SentTrack& t = d->sent[static_cast<size_t>(track)];
  if (t.removed || !t.encoder) return std::nullopt;
  // Read back from the elements, so a caller sees what they do.
  SenderParameters out = t.parameters;
  gboolean dropping = FALSE;
  g_object_get(t.gate ? t.gate : t.valve, "drop", &dropping, nullptr);
  out.active = t.muted ? t.parameters.active : !dropping;
  if (t.video) {
    gint bitrate = 0;
    g_object_get(t.encoder, "target-bitrate", &bitrate, nullptr);
    out.maxBitrate = bitrate;
    GstCaps* caps = nullptr;
    g_object_get(t.scaled, "caps", &caps, nullptr);
    gint width = 0;
    if (caps && gst_caps_get_size(caps) > 0) gst_structure_get_int(gst_caps_get_structure(caps, 0), "width", &width);
    if (caps) gst_caps_unref(caps);
    if (width > 0) out.scaleResolutionDownBy = static_cast<double>(t.width) / width;
    gint maxRate = 0;
    g_object_get(t.rate, "max-rate", &maxRate, nullptr);
    out.maxFramerate = maxRate > 0 && maxRate < G_MAXINT ? std::optional<int>(maxRate) : std::nullopt;
  } else {
    gint bitrate = 0;
    g_object_get(t.encoder, "bitrate", &bitrate, nullptr);
    out.maxBitrate = bitrate;
  }
  return out;
}

bool WebrtcPeer::setSenderParameters(int track, const SenderParameters& wanted) {
  SentTrack* t = d->sentTrack(track);
  if (!t || !t->encoder) return false;
  SenderParameters next = wanted;
  if (next.maxBitrate <= 0) next.maxBitrate = t->defaultBitrate;
  next.scaleResolutionDownBy =
      std::max(1.0, std::isfinite(next.scaleResolutionDownBy) ? next.scaleResolutionDownBy : 1.0);
  if (!t->video) {
    next.scaleResolutionDownBy = 1.0;
    next.maxFramerate.reset();
    // Opus takes 6 to 510 kbit/s.
    next.maxBitrate = std::clamp(next.maxBitrate, 6'000, 510'000);
  }
  if (next.maxFramerate) next.maxFramerate = std::clamp(*next.maxFramerate, 1, 60);
  const SenderParameters before = t->parameters;
  if (next == before) return false;
  t->parameters = next;
  if (next.active != before.active) d->applyValves(*t);
  if (next.maxBitrate != before.maxBitrate)
    g_object_set(t->encoder, t->video ? "target-bitrate" : "bitrate", next.maxBitrate, nullptr);
  if (t->video && next.scaleResolutionDownBy != before.scaleResolutionDownBy) {
    // Even sizes, as I420 wants them.
    const int width = std::max(16, static_cast<int>(t->width / next.scaleResolutionDownBy) & ~1);
    const int height = std::max(16, static_cast<int>(t->height / next.scaleResolutionDownBy) & ~1);
    GstCaps* caps =
        gst_caps_new_simple("video/x-raw", "width", G_TYPE_INT, width, "height", G_TYPE_INT, height, nullptr);
    g_object_set(t->scaled, "caps", caps, nullptr);
    gst_caps_unref(caps);
    // The other side decodes the new size from a key frame; asked from
    // downstream, the request does not wait for the streaming thread.
    GstPad* out = gst_element_get_static_pad(t->encoder, "src");
    gst_pad_send_event(out, gst_video_event_new_upstream_force_key_unit(GST_CLOCK_TIME_NONE, TRUE, 0));
    gst_object_unref(out);
  }
  if (t->video && next.active && !before.active) {
    // The other side decodes nothing until a key frame after a pause.
    GstPad* out = gst_element_get_static_pad(t->encoder, "src");
    gst_pad_send_event(out, gst_video_event_new_upstream_force_key_unit(GST_CLOCK_TIME_NONE, TRUE, 0));
    gst_object_unref(out);
  }
  if (t->video && next.maxFramerate != before.maxFramerate)
    g_object_set(t->rate, "max-rate", next.maxFramerate.value_or(G_MAXINT), nullptr);
  return true;
}

void WebrtcPeer::setTrackGain(int track, double gain) {
  SentTrack* t = d->sentTrack(track);
  if (t && t->gain) g_object_set(t->gain, "volume", std::clamp(gain, 0.0, 2.0), nullptr);
}

void WebrtcPeer::removeTrack(int track) {
  SentTrack* t = d->sentTrack(track);
  if (!t) return;
  t->removed = true;
  d->applyValves(*t);
  if (t->transceiver) {
    g_object_set(t->transceiver, "direction", GST_WEBRTC_RTP_TRANSCEIVER_DIRECTION_INACTIVE, nullptr);
  }
  // The capture device is let go of at once; the rest of the chain stays
  // linked to its m-line, which no later negotiation reuses.
  if (t->source) {
    gst_element_set_locked_state(t->source, TRUE);
    gst_element_set_state(t->source, GST_STATE_NULL);
  }
  t->lastLevel = 0.0;
  t->removed = true;
}

QString WebrtcPeer::trackMid(int track) const {
  if (track < 0 || track >= static_cast<int>(d->sent.size())) return {};
  const SentTrack& t = d->sent[static_cast<size_t>(track)];
  if (!t.transceiver) return {};
  gchar* text = nullptr;
  g_object_get(t.transceiver, "mid", &text, nullptr);
  QString mid = QString::fromUtf8(text);
  g_free(text);
  return mid;
}

double WebrtcPeer::trackLevel(int track) const {
  if (track < 0 || track >= static_cast<int>(d->sent.size())) return 0.0;
  const SentTrack& t = d->sent[static_cast<size_t>(track)];
  return t.removed ? 0.0 : t.lastLevel;
}

QByteArray WebrtcPeer::takeReceivedAudio() {
  QMutexLocker lock(&d->receivedLock);
  return std::exchange(d->received, QByteArray());
}

void WebrtcPeer::setPlaybackVolume(double volume) {
  d->volume = std::clamp(volume, 0.0, 2.0);
  QMutexLocker lock(&d->tracksLock);
  for (const ReceivedTrack& track : std::as_const(d->receivedTracks)) {
    if (track.gain) track.gain->store(std::clamp(track.volumeValue * d->volume, 0.0, 2.0));
  }
}

void WebrtcPeer::setReceivedVolume(const QString& mid, double volume) {
  QMutexLocker lock(&d->tracksLock);

  ReceivedTrack& track = d->receivedTracks[mid];
  track.volumeValue = std::clamp(volume, 0.0, 2.0);
  if (track.gain) track.gain->store(std::clamp(track.volumeValue * d->volume, 0.0, 2.0));
}

double WebrtcPeer::receivedLevel(const QString& mid) const {
  QMutexLocker lock(&d->tracksLock);
  auto it = d->receivedTracks.constFind(mid);
  if (it == d->receivedTracks.constEnd()) return 0.0;
  return g_get_monotonic_time() / 1000 - it->counted.atMs <= kReceivedLevelStaleMs ? it->lastLevel : 0.0;
}

qint64 WebrtcPeer::receivedFrames(const QString& mid) const {
  QMutexLocker lock(&d->tracksLock);
  auto it = d->receivedTracks.constFind(mid);
  return it == d->receivedTracks.constEnd() ? 0 : it->frames->load(std::memory_order_relaxed);
}

std::unique_ptr<VideoFrameTap> WebrtcPeer::tapReceivedVideo(const QString& mid) {
  GstElement* tee = nullptr;
  {
    QMutexLocker lock(&d->tracksLock);
    auto it = d->receivedTracks.constFind(mid);
    if (it == d->receivedTracks.constEnd() || !it->video || !it->tee) return nullptr;
    tee = GST_ELEMENT(gst_object_ref(it->tee));
  }
  std::unique_ptr<VideoFrameTap> tap;
  try {
    tap = attachVideoFrameTap(d->pipeline, tee);
  } catch (const std::exception& e) {
    qWarning("Kivora video view failed: %s", e.what());
  }
  gst_object_unref(tee);
  return tap;
}

std::unique_ptr<VideoFrameTap> WebrtcPeer::tapSentVideo(int index) {
  SentTrack* t = d->sentTrack(index);
  if (!t || !t->video || !t->tee) return nullptr;
  try {
    return attachVideoFrameTap(d->pipeline, t->tee);
  } catch (const std::exception& e) {
    qWarning("Kivora video view failed: %s", e.what());
    return nullptr;
  }
}

std::optional<VideoFrameSize> WebrtcPeer::receivedFrameSize(const QString& mid) const {
  QMutexLocker lock(&d->tracksLock);
  auto it = d->receivedTracks.constFind(mid);
  if (it == d->receivedTracks.constEnd() || !it->video || !it->decoded) return std::nullopt;
  // The decoder's current caps follow what arrives: a sender that scales
  // down shows here at once.
  GstCaps* caps = gst_pad_get_current_caps(it->decoded);
  if (!caps) return std::nullopt;
  VideoFrameSize size;
  const GstStructure* s = gst_caps_get_size(caps) > 0 ? gst_caps_get_structure(caps, 0) : nullptr;
  const bool known =
      s && gst_structure_get_int(s, "width", &size.width) && gst_structure_get_int(s, "height", &size.height);
  gst_caps_unref(caps);
  if (!known || size.width <= 0 || size.height <= 0) return std::nullopt;
  return size;
}

bool WebrtcPeer::setActiveLayers(int track, const std::vector<QString>& rids) {
  SentTrack* t = d->sentTrack(track);
  if (!t || t->layers.empty()) return false;
  // The m-line has its mid once an offer was made; every packet names it.
  if (t->transceiver) {
    gchar* mid = nullptr;
    g_object_get(t->transceiver, "mid", &mid, nullptr);
    if (mid) setSimulcastMid(t->layers, QString::fromUtf8(mid));
    g_free(mid);
  }
  applySimulcastLayers(t->layers, rids);
  return true;
}

std::vector<QString> WebrtcPeer::activeLayers(int track) const {
  std::vector<QString> out;
  if (track < 0 || track >= static_cast<int>(d->sent.size())) return out;
  const SentTrack& t = d->sent[static_cast<size_t>(track)];
  if (t.removed) return out;
  for (const SimulcastLayerElements& layer : t.layers) {
    if (layer.active) out.push_back(layer.rid);
  }
  return out;
}

std::optional<QByteArray> WebrtcPeer::trackSnapshot(int track, int width, int height) {
  SentTrack* t = d->sentTrack(track);
  if (!t || !t->snapshot) return std::nullopt;
  GstSample* sample = nullptr;
  g_object_get(t->snapshot, "last-sample", &sample, nullptr);
  if (!sample) return std::nullopt;
  std::optional<QByteArray> png;
  GstBuffer* buffer = gst_sample_get_buffer(sample);
  GstCaps* caps = gst_sample_get_caps(sample);
  int w = 0, h = 0;
  if (buffer && caps) {
    const GstStructure* s = gst_caps_get_structure(caps, 0);
    gst_structure_get_int(s, "width", &w);
    gst_structure_get_int(s, "height", &h);
  }
  GstMapInfo map;
  if (w > 0 && h > 0 && buffer && gst_buffer_map(buffer, &map, GST_MAP_READ)) {
    const qsizetype stride = static_cast<qsizetype>(map.size) / h;
    if (stride >= qsizetype(w) * 4) {
      const QImage frame(map.data, w, h, static_cast<int>(stride), QImage::Format_RGBX8888);
      const QImage small =
          frame.scaled(std::max(1, width), std::max(1, height), Qt::KeepAspectRatio, Qt::SmoothTransformation);
      QByteArray bytes;
      QBuffer out(&bytes);
      out.open(QIODevice::WriteOnly);
      if (small.save(&out, "PNG")) png = bytes;
    }
    gst_buffer_unmap(buffer, &map);
  }
  gst_sample_unref(sample);
  return png;
}

void WebrtcPeer::createDataChannel(const QString& label, const DataChannelSpec& spec) {
  {
    QMutexLocker lock(&d->tracksLock);
    if (!d->channels.value(label).isEmpty()) return;
  }
  // The association comes up only in a running pipeline.
  d->ensurePlaying();
  GstStructure* init = gst_structure_new("init", "ordered", G_TYPE_BOOLEAN, spec.ordered ? TRUE : FALSE, nullptr);
  if (spec.maxRetransmits) gst_structure_set(init, "max-retransmits", G_TYPE_INT, *spec.maxRetransmits, nullptr);
  if (!spec.protocol.isEmpty()) {
    gst_structure_set(init, "protocol", G_TYPE_STRING, spec.protocol.toUtf8().constData(), nullptr);
  }
  GstWebRTCDataChannel* channel = nullptr;
  g_signal_emit_by_name(d->webrtc, "create-data-channel", label.toUtf8().constData(), init, &channel);
  gst_structure_free(init);
  if (!channel) throw std::runtime_error("data channel unavailable");
  d->keepChannel(channel);
  gst_object_unref(channel);
}

bool WebrtcPeer::sendData(const QString& label, const QByteArray& data) {
  GstWebRTCDataChannel* channel = d->openChannel(label);
  if (!channel) return false;
  GBytes* bytes = g_bytes_new(data.constData(), static_cast<gsize>(data.size()));
  const bool sent = gst_webrtc_data_channel_send_data_full(channel, bytes, nullptr);
  g_bytes_unref(bytes);
  gst_object_unref(channel);
  return sent;
}

bool WebrtcPeer::sendText(const QString& label, const QString& text) {
  GstWebRTCDataChannel* channel = d->openChannel(label);
  if (!channel) return false;
  const bool sent = gst_webrtc_data_channel_send_string_full(channel, text.toUtf8().constData(), nullptr);
  gst_object_unref(channel);
  return sent;
}

void WebrtcPeer::addReceiveSection(const QString& kind) {
  const bool video = kind == QLatin1String("video");
  GstCaps* caps = gst_caps_from_string(
      video
          ? "application/x-rtp,media=video,encoding-name=VP8,payload=96,clock-rate=90000"
          : "application/x-rtp,media=audio,encoding-name=OPUS,payload=111,clock-rate=48000,encoding-params=(string)2");
  GstWebRTCRTPTransceiver* transceiver = nullptr;
  g_signal_emit_by_name(d->webrtc, "add-transceiver", GST_WEBRTC_RTP_TRANSCEIVER_DIRECTION_RECVONLY, caps,
                        &transceiver);
  gst_caps_unref(caps);
  if (!transceiver) throw std::runtime_error("webrtc section unavailable");
  gst_object_unref(transceiver);
}

void WebrtcPeer::setRelayOnly(bool relayOnly) {
  gst_util_set_object_arg(G_OBJECT(d->webrtc), "ice-transport-policy", relayOnly ? "relay" : "all");
}

namespace {
QCoro::Task<QString> replied(std::shared_ptr<Reply> reply) {
  co_await ReplyAwaiter{reply.get()};
  if (const std::optional<QString>& error = reply->error) throw std::runtime_error(error->toStdString());
  co_return reply->text.value_or(QString());
}

GstPromise* promiseFor(const std::shared_ptr<Reply>& reply, PromiseKind kind) {
  return gst_promise_new_with_change_func(&onPromise, new PromiseContext{reply, kind}, nullptr);
}
}  // namespace

QCoro::Task<QByteArray> WebrtcPeer::statistics() {
  auto reply = std::make_shared<Reply>();
  std::shared_ptr<bool> alive = d->alive;
  g_signal_emit_by_name(d->webrtc, "get-stats", nullptr, promiseFor(reply, PromiseKind::Stats));
  auto text = replied(reply);
  const QString json = co_await std::move(text);
  if (!*alive) co_return json.toUtf8();
  const QJsonObject reports = QJsonDocument::fromJson(json.toUtf8()).object();
  co_return QJsonDocument(withStatsTaps(reports, d->statsTaps())).toJson(QJsonDocument::Compact);
}

QCoro::Task<QString> WebrtcPeer::createOffer() {
  d->ensurePlaying();
  {
    // webrtcbin writes a section's SSRC into the offer only once the
    // section's caps have passed; without it the other side routes the
    // stream by its RTP session alone, and a bundled video lands on the
    // audio section and is never decoded.
    std::shared_ptr<bool> alive = d->alive;
    QCoro::Task<void> waiting = awaitSentCaps();
    co_await std::move(waiting);
    if (!*alive) throw std::runtime_error("peer connection closed");
  }
  auto reply = std::make_shared<Reply>();
  g_signal_emit_by_name(d->webrtc, "create-offer", nullptr, promiseFor(reply, PromiseKind::Offer));
  auto sdp = replied(reply);
  co_return co_await std::move(sdp);
}

QCoro::Task<QString> WebrtcPeer::createAnswer() {
  {
    // As for an offer: the answer names the SSRCs of what we send.
    std::shared_ptr<bool> alive = d->alive;
    QCoro::Task<void> waiting = awaitSentCaps();
    co_await std::move(waiting);
    if (!*alive) throw std::runtime_error("peer connection closed");
  }
  auto reply = std::make_shared<Reply>();
  g_signal_emit_by_name(d->webrtc, "create-answer", nullptr, promiseFor(reply, PromiseKind::Answer));
  auto sdp = replied(reply);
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

namespace {
// A capture that just started makes its caps within a few frames; one that
// never does (a camera that fails) holds no negotiation for long. The
// module keeps media time of its own, apart from the program's clock.
constexpr int kCapsWaitMs = 2000;
constexpr int kCapsPollMs = 20;
}  // namespace

QCoro::Task<void> WebrtcPeer::awaitSentCaps() {
  std::shared_ptr<bool> alive = d->alive;
  Impl* impl = d.get();
  for (int waited = 0; waited < kCapsWaitMs && !impl->sentCapsReady(); waited += kCapsPollMs) {
    QCoro::Task<> sleeping = QCoro::sleepFor(std::chrono::milliseconds(kCapsPollMs));
    co_await std::move(sleeping);
    if (!*alive) co_return;
  }
}

QCoro::Task<void> WebrtcPeer::setLocalDescription(QString type, QString sdp) {
  d->ensurePlaying();
  {
    // webrtcbin links a sending section when a description settles it, and
    // only when the section's caps are there by then.
    std::shared_ptr<bool> alive = d->alive;
    QCoro::Task<void> waiting = awaitSentCaps();
    co_await std::move(waiting);
    if (!*alive) co_return;
  }
  GstWebRTCSessionDescription* desc = description(type, sdp);
  d->localSdp = sdp;
  auto reply = std::make_shared<Reply>();
  g_signal_emit_by_name(d->webrtc, "set-local-description", desc, promiseFor(reply, PromiseKind::Done));
  gst_webrtc_session_description_free(desc);
  auto done = replied(reply);
  co_await std::move(done);
}

QCoro::Task<void> WebrtcPeer::setRemoteDescription(QString type, QString sdp) {
  d->ensurePlaying();
  {
    std::shared_ptr<bool> alive = d->alive;
    QCoro::Task<void> waiting = awaitSentCaps();
    co_await std::move(waiting);
    if (!*alive) co_return;
  }
  GstWebRTCSessionDescription* desc = description(type, sdp);
  if (type == QLatin1String("offer")) d->keepDataSection(sdp);
  auto reply = std::make_shared<Reply>();
  g_signal_emit_by_name(d->webrtc, "set-remote-description", desc, promiseFor(reply, PromiseKind::Done));
  gst_webrtc_session_description_free(desc);
  // The peer may be gone once the reply comes.
  Impl* impl = d.get();
  std::shared_ptr<bool> alive = d->alive;
  auto done = replied(reply);
  co_await std::move(done);
  if (*alive) impl->followRemoteDirections(sdp);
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

namespace {

// libnice's agent behind webrtcbin's ICE object (its "agent" property), with
// a reference; null where the ICE object is not libnice's.
NiceAgent* niceAgentOf(GstElement* webrtc) {
  GstObject* ice = nullptr;
  g_object_get(webrtc, "ice-agent", &ice, nullptr);
  if (!ice) return nullptr;
  NiceAgent* agent = nullptr;
  if (g_object_class_find_property(G_OBJECT_GET_CLASS(ice), "agent")) g_object_get(ice, "agent", &agent, nullptr);
  gst_object_unref(ice);
  return agent;
}

// The agent's streams that have credentials: with max-bundle, one. Stream
// ids count from 1; a few are looked at, quietly.
std::vector<guint> credentialedStreams(NiceAgent* agent) {
  std::vector<guint> streams;
  for (guint id = 1; id <= 4; ++id) {
    gchar* ufrag = nullptr;
    gchar* pwd = nullptr;
    const gboolean found = nice_agent_get_local_credentials(agent, id, &ufrag, &pwd);
    if (found && ufrag && pwd) streams.push_back(id);
    g_free(ufrag);
    g_free(pwd);
    if (!found) break;
  }
  return streams;
}

std::optional<PeerConnection::IceCredentials> credentialsOf(NiceAgent* agent, guint stream) {
  gchar* ufrag = nullptr;
  gchar* pwd = nullptr;
  std::optional<PeerConnection::IceCredentials> out;
  if (nice_agent_get_local_credentials(agent, stream, &ufrag, &pwd) && ufrag && pwd)
    out = PeerConnection::IceCredentials{QString::fromUtf8(ufrag), QString::fromUtf8(pwd)};
  g_free(ufrag);
  g_free(pwd);
  return out;
}

}  // namespace

std::optional<PeerConnection::IceCredentials> WebrtcPeer::restartIce() {
  NiceAgent* agent = niceAgentOf(d->webrtc);
  if (!agent) return std::nullopt;
  std::optional<IceCredentials> out;
  for (guint stream : credentialedStreams(agent)) {
    if (!nice_agent_restart_stream(agent, stream)) continue;
    if (!out) out = credentialsOf(agent, stream);
  }
  g_object_unref(agent);
  return out;
}

std::optional<PeerConnection::IceCredentials> WebrtcPeer::iceCredentials() const {
  NiceAgent* agent = niceAgentOf(d->webrtc);
  if (!agent) return std::nullopt;
  const std::vector<guint> streams = credentialedStreams(agent);
  std::optional<IceCredentials> out = streams.empty() ? std::nullopt : credentialsOf(agent, streams.front());
  g_object_unref(agent);
  return out;
}

bool WebrtcPeer::receiving(const QString& mid) const {
  QMutexLocker lock(&d->tracksLock);
  auto it = d->receivedTracks.constFind(mid);
  return it != d->receivedTracks.constEnd() && !it->chain.empty();
}

}  // namespace kivora
