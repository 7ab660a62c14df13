// A simulcast video track: one RTP stream per layer, each of its own SSRC
// and size, every packet naming its layer's rid (and the m-line's mid once it
// is set); a closed layer sends nothing; the offer names the rids,
// a=simulcast and both header extensions.
#pragma push_macro("signals")
#undef signals
#include <gst/app/gstappsink.h>
#include <gst/gst.h>
#include <gst/rtp/rtp.h>
#pragma pop_macro("signals")

#include <gtest/gtest.h>

#include <atomic>
#include <memory>

#include <QMap>
#include <QSet>

#include "platform/media/gst_support.h"
#include "platform/media/simulcast_chain.h"
#include "platform/media/webrtc_peer.h"
#include "support/await.h"

namespace kivora {
namespace {

const std::vector<SimulcastLayerSpec> kLayers{
    {QStringLiteral("f"), 1.0, 800'000}, {QStringLiteral("h"), 2.0, 300'000}, {QStringLiteral("q"), 4.0, 100'000}};

QString extensionText(GstRTPBuffer* rtp, int id) {
  gpointer data = nullptr;
  guint size = 0;
  if (!gst_rtp_buffer_get_extension_onebyte_header(rtp, static_cast<guint8>(id), 0, &data, &size)) return {};
  return QString::fromUtf8(static_cast<const char*>(data), static_cast<qsizetype>(size));
}

struct Sent {
  // rid -> the SSRCs its packets came with
  QMap<QString, QSet<guint32>> ssrcs;
  QSet<QString> mids;
  int withoutRid = 0;
};

// Encodes `buffers` frames through the layers, with the layers in `active`
// open and `mid` set when not empty.
Sent sendLayers(const std::vector<QString>& active, const QString& mid, int buffers = 20) {
  initGstreamer();
  GstElement* pipeline = gst_pipeline_new(nullptr);
  GstElement* source = gstElement("videotestsrc");
  g_object_set(source, "num-buffers", buffers, nullptr);
  GstElement* raw = gstElement("capsfilter");
  GstCaps* rawCaps = gst_caps_from_string("video/x-raw,format=I420,width=320,height=180,framerate=30/1");
  g_object_set(raw, "caps", rawCaps, nullptr);
  gst_caps_unref(rawCaps);
  gst_bin_add_many(GST_BIN(pipeline), source, raw, nullptr);
  EXPECT_TRUE(gst_element_link(source, raw));
  SimulcastChain chain = buildSimulcastChain(GST_BIN(pipeline), raw, 320, 180, kLayers);
  EXPECT_EQ(chain.layers.size(), 3u);
  if (!mid.isEmpty()) setSimulcastMid(chain.layers, mid);
  applySimulcastLayers(chain.layers, active);
  // The funnel hands on the first layer's end at once, and takes nothing
  // after it: each open layer's end stops at its payloader but the last
  // one's, so the reading ends once every open layer sent all it encoded.
  struct Ends {
    std::atomic<int> ended{0};
    int expected = 0;
  };
  auto ends = std::make_shared<Ends>();
  for (const SimulcastLayerElements& layer : chain.layers) ends->expected += layer.active ? 1 : 0;
  for (const SimulcastLayerElements& layer : chain.layers) {
    if (!layer.active) continue;
    GstPad* out = gst_element_get_static_pad(layer.payloader, "src");
    gst_pad_add_probe(
        out, GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM,
        [](GstPad*, GstPadProbeInfo* info, gpointer data) {
          if (GST_EVENT_TYPE(GST_PAD_PROBE_INFO_EVENT(info)) != GST_EVENT_EOS) return GST_PAD_PROBE_OK;
          Ends& all = **static_cast<std::shared_ptr<Ends>*>(data);
          return ++all.ended < all.expected ? GST_PAD_PROBE_DROP : GST_PAD_PROBE_OK;
        },
        new std::shared_ptr<Ends>(ends), [](gpointer data) { delete static_cast<std::shared_ptr<Ends>*>(data); });
    gst_object_unref(out);
  }
  GstElement* sink = gstElement("appsink");
  g_object_set(sink, "sync", FALSE, nullptr);
  gst_bin_add(GST_BIN(pipeline), sink);
  EXPECT_TRUE(gst_element_link(chain.last, sink));
  gst_element_set_state(pipeline, GST_STATE_PLAYING);
  Sent sent;
  while (GstSample* sample = gst_app_sink_try_pull_sample(GST_APP_SINK(sink), 5 * GST_SECOND)) {
    GstRTPBuffer rtp = GST_RTP_BUFFER_INIT;
    if (gst_rtp_buffer_map(gst_sample_get_buffer(sample), GST_MAP_READ, &rtp)) {
      const QString rid = extensionText(&rtp, kRidExtensionId);
      if (rid.isEmpty())
        ++sent.withoutRid;
      else
        sent.ssrcs[rid].insert(gst_rtp_buffer_get_ssrc(&rtp));
      const QString m = extensionText(&rtp, kMidExtensionId);
      if (!m.isEmpty()) sent.mids.insert(m);
      gst_rtp_buffer_unmap(&rtp);
    }
    gst_sample_unref(sample);
  }
  gst_element_set_state(pipeline, GST_STATE_NULL);
  releaseSimulcastLayers(chain.layers);
  gst_object_unref(pipeline);
  return sent;
}

TEST(SimulcastChain, EachLayerIsAStreamOfItsOwnNamingItsRidAndTheMid) {
  const Sent sent = sendLayers({QStringLiteral("f"), QStringLiteral("h"), QStringLiteral("q")}, QStringLiteral("1"));
  EXPECT_EQ(sent.withoutRid, 0);
  ASSERT_EQ(sent.ssrcs.size(), 3);
  QSet<guint32> all;
  for (const QSet<guint32>& ssrcs : sent.ssrcs) {
    EXPECT_EQ(ssrcs.size(), 1);
    all += ssrcs;
  }
  EXPECT_EQ(all.size(), 3) << "every layer has an SSRC of its own";
  EXPECT_EQ(sent.mids, QSet<QString>{QStringLiteral("1")});
}

TEST(SimulcastChain, AClosedLayerSendsNothing) {
  const Sent sent = sendLayers({QStringLiteral("f")}, QString());
  EXPECT_EQ(sent.ssrcs.keys(), QList<QString>{QStringLiteral("f")});
  EXPECT_TRUE(sent.mids.isEmpty()) << "no mid before the m-line has one";
}

TEST(SimulcastChain, TheOfferNamesTheLayersAndBothExtensions) {
  WebrtcPeer peer;
  VideoSourceSpec spec;
  spec.width = 320;
  spec.height = 180;
  spec.framerate = 15;
  spec.layers = kLayers;
  const int track = peer.addVideoTrack(spec);
  const QString offer = test::await(peer.createOffer());
  EXPECT_TRUE(offer.contains(QLatin1String("a=rid:f send")));
  EXPECT_TRUE(offer.contains(QLatin1String("a=rid:h send")));
  EXPECT_TRUE(offer.contains(QLatin1String("a=rid:q send")));
  EXPECT_TRUE(offer.contains(QLatin1String("a=simulcast:send f;h;q")));
  EXPECT_TRUE(offer.contains(QLatin1String("a=extmap:2 urn:ietf:params:rtp-hdrext:sdes:mid")));
  EXPECT_TRUE(offer.contains(QLatin1String("a=extmap:3 urn:ietf:params:rtp-hdrext:sdes:rtp-stream-id")));
  EXPECT_EQ(peer.activeLayers(track),
            (std::vector<QString>{QStringLiteral("f"), QStringLiteral("h"), QStringLiteral("q")}));
  EXPECT_TRUE(peer.setActiveLayers(track, {QStringLiteral("f")}));
  EXPECT_EQ(peer.activeLayers(track), std::vector<QString>{QStringLiteral("f")});

  // A track of one encoder has no layers to choose.
  VideoSourceSpec plain;
  plain.width = 320;
  plain.height = 180;
  const int single = peer.addVideoTrack(plain);
  EXPECT_FALSE(peer.setActiveLayers(single, {QStringLiteral("f")}));
  EXPECT_TRUE(peer.activeLayers(single).empty());
}

TEST(VideoCapture, ACameraOrDisplayThatDoesNotOpenIsRefusedBeforeItsTrackExists) {
  const QByteArray display = qgetenv("DISPLAY");
  WebrtcPeer peer;
  VideoSourceSpec camera;
  camera.kind = VideoSourceSpec::Kind::Camera;
  camera.device = QStringLiteral("/dev/kivora-no-such-camera");
  EXPECT_THROW(peer.addVideoTrack(camera), std::runtime_error);
  VideoSourceSpec screen;
  screen.kind = VideoSourceSpec::Kind::Screen;
  qputenv("DISPLAY", ":4711");
  EXPECT_THROW(peer.addVideoTrack(screen), std::runtime_error);
  // Nothing of them is left: the next track is the first one.
  VideoSourceSpec pattern;
  EXPECT_EQ(peer.addVideoTrack(pattern), 0);
  if (display.isEmpty()) {
    qunsetenv("DISPLAY");
    return;
  }
  // Under an X server, a screen that opens is taken.
  qputenv("DISPLAY", display);
  EXPECT_EQ(peer.addVideoTrack(screen), 1);
}

}  // namespace
}  // namespace kivora
