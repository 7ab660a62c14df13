// GLib's headers name struct members "signals", which Qt defines as a
// keyword: they come first, without it.
#pragma push_macro("signals")
#undef signals
#include <gst/gst.h>
#include <gst/sdp/sdp.h>
#define GST_USE_UNSTABLE_API
#include <gst/webrtc/webrtc.h>
#pragma pop_macro("signals")
#include "platform/media/received_streams.h"
#include "platform/media/rtp_routing.h"

#include <QByteArray>
#include <QSet>
#include <atomic>
#include <memory>
#include <mutex>

namespace kivora {
namespace {

// The RTP session signals by which webrtcbin drops an SSRC from its table.
constexpr const char* kTableChanges[] = {"on-bye-ssrc", "on-bye-timeout", "on-timeout", "on-sender-timeout"};
// A stream that said goodbye or timed out before its first packet left its
// jitter buffer, and sent nothing since, is not started any more (a
// microphone revoked right after it started leaves packets there). A
// sender that goes on after its goodbye on the same SSRC (a libwebrtc
// peer makes its send stream anew when a renegotiation changes it, saying
// goodbye for the old one) is alive: its next packet lifts the mark.
constexpr const char* kGoneSignals[] = {"on-bye-ssrc", "on-bye-timeout", "on-timeout"};

struct GoneStreams {
  std::mutex lock;
  QSet<quint64> streams;  // session << 32 | SSRC
};

struct StreamWatch {
  GstElement* webrtc;
  std::shared_ptr<GoneStreams> gone;
  guint session;
  guint ssrc;
  // Set once a packet left the jitter buffer: both probes go.
  std::shared_ptr<std::atomic<bool>> started;
};

quint64 streamKey(guint session, guint ssrc) { return (quint64{session} << 32) | ssrc; }

void onStreamGone(GstElement*, guint session, guint ssrc, gpointer data) {
  auto* gone = static_cast<GoneStreams*>(data);
  std::lock_guard lock(gone->lock);
  gone->streams.insert(streamKey(session, ssrc));
}

GstPadProbeReturn onStreamPacket(GstPad*, GstPadProbeInfo*, gpointer data) {
  const auto* watch = static_cast<const StreamWatch*>(data);
  {
    std::lock_guard lock(watch->gone->lock);
    if (watch->gone->streams.contains(streamKey(watch->session, watch->ssrc))) return GST_PAD_PROBE_DROP;
  }
  GstWebRTCSessionDescription* remote = nullptr;
  g_object_get(watch->webrtc, "remote-description", &remote, nullptr);
  if (!remote) return GST_PAD_PROBE_DROP;
  gchar* text = gst_sdp_message_as_text(remote->sdp);
  const bool placeless = rtpStreamHasNoSection(QByteArray(text), watch->session, watch->ssrc);
  g_free(text);
  gst_webrtc_session_description_free(remote);
  if (placeless) return GST_PAD_PROBE_DROP;
  watch->started->store(true);
  return GST_PAD_PROBE_REMOVE;
}

// A packet that reaches the jitter buffer after the stream's goodbye was
// sent after it (RTP and its RTCP come in on one transport, in order): the
// stream goes on.
GstPadProbeReturn onStreamArrival(GstPad*, GstPadProbeInfo*, gpointer data) {
  const auto* watch = static_cast<const StreamWatch*>(data);
  if (watch->started->load()) return GST_PAD_PROBE_REMOVE;
  std::lock_guard lock(watch->gone->lock);
  watch->gone->streams.remove(streamKey(watch->session, watch->ssrc));
  return GST_PAD_PROBE_OK;
}

// A received stream's packets leave its jitter buffer for the payload
// demuxer, whose first packet makes webrtcbin place the stream: packets of a
// stream it could not place are dropped there, and once one passed, the probe
// goes.
void onNewJitterbuffer(GstElement* rtpbin, GstElement* jitterbuffer, guint session, guint ssrc, gpointer) {
  auto* gone = static_cast<std::shared_ptr<GoneStreams>*>(g_object_get_data(G_OBJECT(rtpbin), "kivora-gone-streams"));
  auto* webrtc = static_cast<GstElement*>(g_object_get_data(G_OBJECT(rtpbin), "kivora-webrtc"));
  GstPad* src = gst_element_get_static_pad(jitterbuffer, "src");
  GstPad* sink = gst_element_get_static_pad(jitterbuffer, "sink");
  if (src && sink && gone && webrtc) {
    auto started = std::make_shared<std::atomic<bool>>(false);
    const auto freeWatch = [](gpointer watch) { delete static_cast<StreamWatch*>(watch); };
    // Packets it still holds from before a goodbye stay dropped unless the
    // sender goes on.
    gst_pad_add_probe(src, GST_PAD_PROBE_TYPE_BUFFER, &onStreamPacket,
                      new StreamWatch{webrtc, *gone, session, ssrc, started}, freeWatch);
    gst_pad_add_probe(sink, GST_PAD_PROBE_TYPE_BUFFER, &onStreamArrival,
                      new StreamWatch{webrtc, *gone, session, ssrc, started}, freeWatch);
  }
  if (src) gst_object_unref(src);
  if (sink) gst_object_unref(sink);
}

GstElement* rtpBinOf(GstElement* webrtc) {
  GstElement* found = nullptr;
  GstIterator* children = gst_bin_iterate_elements(GST_BIN(webrtc));
  GValue item = G_VALUE_INIT;
  while (!found && gst_iterator_next(children, &item) == GST_ITERATOR_OK) {
    auto* child = GST_ELEMENT(g_value_get_object(&item));
    GstElementFactory* factory = gst_element_get_factory(child);
    if (factory && g_strcmp0(GST_OBJECT_NAME(factory), "rtpbin") == 0) found = GST_ELEMENT(gst_object_ref(child));
    g_value_reset(&item);
  }
  g_value_unset(&item);
  gst_iterator_free(children);
  return found;
}

}  // namespace

bool guardReceivedStreams(GstElement* webrtc) {
  GstElement* rtpbin = rtpBinOf(webrtc);
  if (!rtpbin) return false;
  // webrtcbin's handlers on its RTP bin are the ones with webrtcbin as their
  // data; what else listens stays.
  for (const char* signal : kTableChanges) {
    const guint id = g_signal_lookup(signal, G_OBJECT_TYPE(rtpbin));
    if (id != 0) {
      g_signal_handlers_block_matched(rtpbin, static_cast<GSignalMatchType>(G_SIGNAL_MATCH_ID | G_SIGNAL_MATCH_DATA),
                                      id, 0, nullptr, nullptr, webrtc);
    }
  }
  auto* gone = new std::shared_ptr<GoneStreams>(std::make_shared<GoneStreams>());
  g_object_set_data_full(G_OBJECT(rtpbin), "kivora-gone-streams", gone,
                         [](gpointer data) { delete static_cast<std::shared_ptr<GoneStreams>*>(data); });
  g_object_set_data(G_OBJECT(rtpbin), "kivora-webrtc", webrtc);
  for (const char* signal : kGoneSignals) g_signal_connect(rtpbin, signal, G_CALLBACK(&onStreamGone), gone->get());
  g_signal_connect(rtpbin, "new-jitterbuffer", G_CALLBACK(&onNewJitterbuffer), nullptr);
  gst_object_unref(rtpbin);
  return true;
}

}  // namespace kivora
