// Where webrtcbin puts a received stream once the peer's guard is on it, with
// the RTP session's own news (a goodbye, a timeout) given to its RTP bin as
// the session gives it, and the stream's first packet arriving after that
// news: it lands in the section its remote description listed it in, never in
// the data section before it (where webrtcbin would dereference no
// transceiver). And which of a stream's packets leave its jitter buffer
// when it said goodbye before the first of them left: none of an ended
// stream, all of one whose sender goes on.
#pragma push_macro("signals")
#undef signals
#include <gst/gst.h>
#include <gst/sdp/sdp.h>
#include <gst/rtp/rtp.h>
#define GST_USE_UNSTABLE_API
#include <gst/webrtc/webrtc.h>
#pragma pop_macro("signals")

#include <gtest/gtest.h>

#include <QByteArray>
#include <QString>
#include <atomic>
#include <functional>

#include "platform/media/gst_support.h"
#include "platform/media/received_streams.h"

namespace kivora {
namespace {

// A media server's subscriber offer: the data section first, then the voices
// of `ssrcs` (mids 1, 2, ...). The ICE and DTLS lines only make it valid:
// nothing connects.
QByteArray subscriberOffer(const std::vector<guint>& ssrcs, int version) {
  QByteArray bundle = "a=group:BUNDLE 0";
  for (size_t i = 0; i < ssrcs.size(); ++i) bundle += " " + QByteArray::number(static_cast<int>(i + 1));
  const QByteArray transport =
      "c=IN IP4 0.0.0.0\r\na=ice-ufrag:test\r\na=ice-pwd:placeholderplaceholder00\r\n"
      "a=fingerprint:sha-256 "
      "00:11:22:33:44:55:66:77:88:99:AA:BB:CC:DD:EE:FF:00:11:22:33:44:55:66:77:88:99:AA:BB:CC:DD:EE:FF\r\n"
      "a=setup:actpass\r\n";
  QByteArray sdp = "v=0\r\no=- 1 " + QByteArray::number(version) + " IN IP4 127.0.0.1\r\ns=-\r\nt=0 0\r\n" + bundle +
                   "\r\nm=application 9 UDP/DTLS/SCTP webrtc-datachannel\r\n" + transport +
                   "a=mid:0\r\na=sctp-port:5000\r\n";
  for (size_t i = 0; i < ssrcs.size(); ++i) {
    sdp += "m=audio 9 UDP/TLS/RTP/SAVPF 111\r\n" + transport + "a=mid:" + QByteArray::number(static_cast<int>(i + 1)) +
           "\r\na=sendonly\r\na=rtcp-mux\r\na=rtpmap:111 opus/48000/2\r\na=ssrc:" + QByteArray::number(ssrcs[i]) +
           " cname:voice" + QByteArray::number(static_cast<int>(i)) + "\r\n";
  }
  return sdp;
}

// One webrtcbin with the guard, in READY, as a peer makes it.
struct GuardedWebrtc {
  GstElement* pipeline = nullptr;
  GstElement* webrtc = nullptr;
  GstElement* rtpbin = nullptr;
  QString placedMid;  // the mid of the section the last stream went to
  bool placed = false;

  GuardedWebrtc() {
    initGstreamer();
    pipeline = gst_pipeline_new(nullptr);
    webrtc = gstElement("webrtcbin");
    gst_util_set_object_arg(G_OBJECT(webrtc), "bundle-policy", "max-bundle");
    gst_bin_add(GST_BIN(pipeline), webrtc);
    EXPECT_TRUE(guardReceivedStreams(webrtc));
    GstIterator* children = gst_bin_iterate_elements(GST_BIN(webrtc));
    GValue item = G_VALUE_INIT;
    while (!rtpbin && gst_iterator_next(children, &item) == GST_ITERATOR_OK) {
      auto* child = GST_ELEMENT(g_value_get_object(&item));
      GstElementFactory* factory = gst_element_get_factory(child);
      if (factory && g_strcmp0(GST_OBJECT_NAME(factory), "rtpbin") == 0) rtpbin = GST_ELEMENT(gst_object_ref(child));
      g_value_reset(&item);
    }
    g_value_unset(&item);
    gst_iterator_free(children);
    g_signal_connect(webrtc, "pad-added", G_CALLBACK(&GuardedWebrtc::onPad), this);
    gst_element_set_state(pipeline, GST_STATE_READY);
  }
  ~GuardedWebrtc() {
    gst_element_set_state(pipeline, GST_STATE_NULL);
    if (rtpbin) gst_object_unref(rtpbin);
    gst_object_unref(pipeline);
  }
  GuardedWebrtc(const GuardedWebrtc&) = delete;
  GuardedWebrtc& operator=(const GuardedWebrtc&) = delete;

  static void onPad(GstElement*, GstPad* pad, gpointer data) {
    auto* self = static_cast<GuardedWebrtc*>(data);
    GstWebRTCRTPTransceiver* transceiver = nullptr;
    g_object_get(pad, "transceiver", &transceiver, nullptr);
    if (!transceiver) return;
    gchar* mid = nullptr;
    g_object_get(transceiver, "mid", &mid, nullptr);
    self->placedMid = QString::fromUtf8(mid);
    self->placed = true;
    g_free(mid);
    gst_object_unref(transceiver);
  }

  // Runs one of webrtcbin's calls that answer through a promise; the reply's
  // structure (owned by the promise) or none, and the promise to unref.
  static const GstStructure* call(const std::function<void(GstPromise*)>& send, GstPromise** promise) {
    *promise = gst_promise_new();
    send(*promise);
    if (gst_promise_wait(*promise) != GST_PROMISE_RESULT_REPLIED) return nullptr;
    return gst_promise_get_reply(*promise);
  }
  static bool failed(const GstStructure* reply) { return reply && gst_structure_has_field(reply, "error"); }

  // Takes the server's offer and answers it, as the subscriber does.
  void negotiate(const QByteArray& offerText) {
    GstSDPMessage* sdp = nullptr;
    ASSERT_EQ(gst_sdp_message_new_from_text(offerText.constData(), &sdp), GST_SDP_OK);
    GstWebRTCSessionDescription* offer = gst_webrtc_session_description_new(GST_WEBRTC_SDP_TYPE_OFFER, sdp);
    GstPromise* promise = nullptr;
    const GstStructure* reply =
        call([&](GstPromise* p) { g_signal_emit_by_name(webrtc, "set-remote-description", offer, p); }, &promise);
    gst_webrtc_session_description_free(offer);
    EXPECT_FALSE(failed(reply)) << "the offer was refused";
    gst_promise_unref(promise);
    reply = call([&](GstPromise* p) { g_signal_emit_by_name(webrtc, "create-answer", nullptr, p); }, &promise);
    GstWebRTCSessionDescription* answer = nullptr;
    if (reply) gst_structure_get(reply, "answer", GST_TYPE_WEBRTC_SESSION_DESCRIPTION, &answer, nullptr);
    gst_promise_unref(promise);
    ASSERT_NE(answer, nullptr) << "no answer";
    reply = call([&](GstPromise* p) { g_signal_emit_by_name(webrtc, "set-local-description", answer, p); }, &promise);
    gst_webrtc_session_description_free(answer);
    EXPECT_FALSE(failed(reply)) << "the answer was refused";
    gst_promise_unref(promise);
  }

  // The RTP session's news about `ssrc`, as the RTP bin passes it on.
  void rtpSession(const char* signal, guint ssrc) { g_signal_emit_by_name(rtpbin, signal, 0u, ssrc); }

  // The first packet of `ssrc` left its jitter buffer: the RTP bin shows its
  // stream, and webrtcbin places it.
  void firstPacket(guint ssrc) {
    placed = false;
    placedMid.clear();
    const QByteArray name = "recv_rtp_src_0_" + QByteArray::number(ssrc) + "_111";
    GstPad* pad = gst_pad_new(name.constData(), GST_PAD_SRC);
    gst_element_add_pad(rtpbin, pad);
  }
};

TEST(ReceivedStreams, AStreamKeepsItsSectionWhateverTheRtpSessionSaidOfItsSsrcBeforeItsFirstPacket) {
  struct Case {
    const char* name;
    const char* news;  // told of the voice's SSRC after the description listed it
  };
  const Case cases[] = {
      {"no news", nullptr},
      {"it said goodbye", "on-bye-ssrc"},
      {"its goodbye timed out", "on-bye-timeout"},
      {"it timed out", "on-timeout"},
      {"it stopped sending", "on-sender-timeout"},
  };
  for (const Case& c : cases) {
    GuardedWebrtc w;
    ASSERT_NE(w.rtpbin, nullptr);
    w.negotiate(subscriberOffer({1111}, 2));
    if (HasFatalFailure()) return;
    if (c.news) w.rtpSession(c.news, 1111);
    w.firstPacket(1111);
    EXPECT_TRUE(w.placed) << c.name;
    EXPECT_EQ(w.placedMid, QStringLiteral("1")) << c.name;
  }
}

// A jitter buffer the RTP bin made for one SSRC, whose output the test holds
// back: packets arrive, the RTP session says what it says, then they leave.
struct HeldJitterBuffer {
  GstElement* jitterbuffer = nullptr;
  GstPad* in = nullptr;   // feeds it
  GstPad* out = nullptr;  // takes what leaves it
  gulong hold = 0;
  guint ssrc = 0;
  int arrived = 0;
  std::atomic<int> left{0};

  HeldJitterBuffer(GstElement* rtpbin, guint ssrc) : ssrc(ssrc) {
    jitterbuffer = gstElement("rtpjitterbuffer");
    gst_object_ref_sink(jitterbuffer);
    g_object_set(jitterbuffer, "latency", 0u, nullptr);
    GstPad* bufferIn = gst_element_get_static_pad(jitterbuffer, "sink");
    GstPad* bufferOut = gst_element_get_static_pad(jitterbuffer, "src");
    // Held first, so the peer's own probe sees a packet only as it goes.
    hold = gst_pad_add_probe(bufferOut, GST_PAD_PROBE_TYPE_BLOCK_DOWNSTREAM, nullptr, nullptr, nullptr);
    g_signal_emit_by_name(rtpbin, "new-jitterbuffer", jitterbuffer, 0u, ssrc);
    in = gst_pad_new("in", GST_PAD_SRC);
    out = gst_pad_new("out", GST_PAD_SINK);
    gst_pad_set_chain_function(out, &HeldJitterBuffer::onLeft);
    gst_pad_set_element_private(out, this);
    gst_pad_set_active(in, TRUE);
    gst_pad_set_active(out, TRUE);
    gst_pad_link(in, bufferIn);
    gst_pad_link(bufferOut, out);
    gst_object_unref(bufferIn);
    gst_object_unref(bufferOut);
    gst_element_set_state(jitterbuffer, GST_STATE_PLAYING);
    gst_pad_push_event(in, gst_event_new_stream_start("held"));
    GstCaps* caps = gst_caps_from_string("application/x-rtp,media=audio,payload=111,clock-rate=48000");
    gst_pad_push_event(in, gst_event_new_caps(caps));
    gst_caps_unref(caps);
    GstSegment segment;
    gst_segment_init(&segment, GST_FORMAT_TIME);
    gst_pad_push_event(in, gst_event_new_segment(&segment));
  }
  ~HeldJitterBuffer() {
    gst_element_set_state(jitterbuffer, GST_STATE_NULL);
    gst_object_unref(in);
    gst_object_unref(out);
    gst_object_unref(jitterbuffer);
  }
  HeldJitterBuffer(const HeldJitterBuffer&) = delete;
  HeldJitterBuffer& operator=(const HeldJitterBuffer&) = delete;

  static GstFlowReturn onLeft(GstPad* pad, GstObject*, GstBuffer* buffer) {
    static_cast<HeldJitterBuffer*>(gst_pad_get_element_private(pad))->left++;
    gst_buffer_unref(buffer);
    return GST_FLOW_OK;
  }
  // Opus packets of 20 ms in order.
  void arrive(int packets) {
    for (int i = 0; i < packets; ++i, ++arrived) {
      GstBuffer* buffer = gst_rtp_buffer_new_allocate(16, 0, 0);
      GstRTPBuffer rtp = GST_RTP_BUFFER_INIT;
      ASSERT_TRUE(gst_rtp_buffer_map(buffer, GST_MAP_WRITE, &rtp));
      gst_rtp_buffer_set_payload_type(&rtp, 111);
      gst_rtp_buffer_set_ssrc(&rtp, ssrc);
      gst_rtp_buffer_set_seq(&rtp, static_cast<guint16>(100 + arrived));
      gst_rtp_buffer_set_timestamp(&rtp, 960u * static_cast<guint>(arrived));
      gst_rtp_buffer_unmap(&rtp);
      GST_BUFFER_PTS(buffer) = GST_MSECOND * 20 * static_cast<guint64>(arrived);
      GST_BUFFER_DTS(buffer) = GST_BUFFER_PTS(buffer);
      ASSERT_EQ(gst_pad_push(in, buffer), GST_FLOW_OK);
    }
  }
  // Lets everything held go, and waits until the jitter buffer pushed it all.
  void release() {
    GstPad* bufferOut = gst_element_get_static_pad(jitterbuffer, "src");
    gst_pad_remove_probe(bufferOut, hold);
    gst_object_unref(bufferOut);
    for (int i = 0; i < 300 && pushed() < static_cast<guint64>(arrived); ++i) g_usleep(10'000);
  }
  guint64 pushed() const {
    GstStructure* stats = nullptr;
    g_object_get(jitterbuffer, "stats", &stats, nullptr);
    guint64 n = 0;
    if (stats) {
      gst_structure_get_uint64(stats, "num-pushed", &n);
      gst_structure_free(stats);
    }
    return n;
  }
};

TEST(ReceivedStreams, OfAStreamThatSaidGoodbyeBeforeItsFirstPacketLeftOnlyOneThatGoesOnIsStarted) {
  struct Case {
    const char* name;
    const char* news;  // after the first packets arrived, before any left
    int after;         // packets that arrive after the news
    int leave;         // of all of them
  };
  const Case cases[] = {
      {"no news", nullptr, 0, 3},
      {"it said goodbye and sent nothing more", "on-bye-ssrc", 0, 0},
      {"it timed out and sent nothing more", "on-timeout", 0, 0},
      {"it said goodbye and goes on on the same SSRC", "on-bye-ssrc", 3, 6},
      {"its goodbye timed out and it goes on", "on-bye-timeout", 2, 5},
      {"it timed out and comes back", "on-timeout", 4, 7},
  };
  for (const Case& c : cases) {
    GuardedWebrtc w;
    ASSERT_NE(w.rtpbin, nullptr);
    w.negotiate(subscriberOffer({1111}, 2));
    if (HasFatalFailure()) return;
    HeldJitterBuffer held(w.rtpbin, 1111);
    held.arrive(3);
    if (c.news) w.rtpSession(c.news, 1111);
    held.arrive(c.after);
    held.release();
    EXPECT_EQ(held.pushed(), static_cast<guint64>(held.arrived)) << c.name << ": the jitter buffer held some back";
    EXPECT_EQ(held.left.load(), c.leave) << c.name;
  }
}

}  // namespace
}  // namespace kivora
