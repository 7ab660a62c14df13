/*
 * Splits one video stream into a VP8 encoding branch per layer and merges the branches' RTP
 * packets into one stream, whose caps describe the simulcast. The branches, handed back in the
 * chain, are then steered while they run: their valves switch layers on and off, and the mid is
 * written into header extensions kept from the build. Those kept references belong to the caller's
 * layers and have to be released at the end.
 */
#pragma push_macro("signals")
#undef signals
#include <gst/gst.h>
#include <gst/rtp/rtp.h>
#include <gst/video/video.h>
#pragma pop_macro("signals")

#include "platform/media/simulcast_chain.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>

#include "platform/media/gst_support.h"

namespace kivora {

namespace {

// The caller owns the returned reference. The id has to be the one the caps announce for this URI,
// or the receiver cannot find the extension in the packets.
GstRTPHeaderExtension* newExtension(const char* uri, int id) {
  GstRTPHeaderExtension* ext = gst_rtp_header_extension_create_from_uri(uri);
  if (!ext) throw std::runtime_error(std::string("RTP header extension unavailable: ") + uri);
  gst_rtp_header_extension_set_id(ext, static_cast<guint>(id));
  return ext;
}

// Even sizes: VP8 and the scaler round odd ones differently.
int layerSide(int side, double scaleDown) {
  // A factor below 1 counts as 1, so it never enlarges: 180 at 4 gives 45, then 44 as the odd
  // pixel goes; 20 at 4 gives 4, which the floor raises to 16.
  const int scaled = static_cast<int>(std::lround(side / std::max(1.0, scaleDown)));
  return std::max(16, scaled - scaled % 2);
}

}  // namespace

SimulcastChain buildSimulcastChain(GstBin* bin, GstElement* input, int width, int height,
                                   const std::vector<SimulcastLayerSpec>& layers) {
  SimulcastChain chain;
  auto add = [&](GstElement* e) {
    gst_bin_add(bin, e);
    chain.elements.push_back(e);
    return e;
  };
  GstElement* split = add(gstElement("tee"));
  if (!gst_element_link(input, split)) throw std::runtime_error("media elements do not link");
  GstElement* funnel = add(gstElement("rtpfunnel"));
  QString rids;
  GstCaps* caps = gst_caps_from_string("application/x-rtp,media=video,encoding-name=VP8,payload=96,clock-rate=90000");
  GstStructure* s = gst_caps_get_structure(caps, 0);
  for (const SimulcastLayerSpec& spec : layers) {
    SimulcastLayerElements layer;
    layer.rid = spec.rid;
    // The queue gives the branch its own thread; without it the tee would run the encoders one
    // after another.
    GstElement* queue = add(gstElement("queue"));
    // Ahead of the scaler and encoder, so a layer switched off costs neither scaling nor encoding.
    layer.valve = add(gstElement("valve"));
    GstElement* scale = add(gstElement("videoscale"));
    layer.scaled = add(gstElement("capsfilter"));
    GstCaps* size = gst_caps_new_simple("video/x-raw", "width", G_TYPE_INT, layerSide(width, spec.scaleDown), "height",
                                        G_TYPE_INT, layerSide(height, spec.scaleDown), nullptr);
    g_object_set(layer.scaled, "caps", size, nullptr);
    gst_caps_unref(size);
    layer.encoder = add(gstElement("vp8enc"));
    g_object_set(layer.encoder, "deadline", gint64(1), "cpu-used", 8, "target-bitrate", std::max(50'000, spec.bitrate),
                 "keyframe-max-dist", 60, nullptr);
    gst_util_set_object_arg(G_OBJECT(layer.encoder), "end-usage", "cbr");
    gst_util_set_object_arg(G_OBJECT(layer.encoder), "error-resilient", "default");
    layer.payloader = add(gstElement("rtpvp8pay"));
    g_object_set(layer.payloader, "pt", 96, nullptr);
    gst_util_set_object_arg(G_OBJECT(layer.payloader), "picture-id-mode", "15-bit");
    // The rid is final here, so its reference is given up at once; the mid's stays in the layer
    // for setSimulcastMid to fill.
    GstRTPHeaderExtension* rid = newExtension(kRidExtensionUri, kRidExtensionId);
    g_object_set(rid, "rid", spec.rid.toUtf8().constData(), nullptr);
    g_signal_emit_by_name(layer.payloader, "add-extension", rid);
    gst_object_unref(rid);
    layer.mid = newExtension(kMidExtensionUri, kMidExtensionId);
    g_signal_emit_by_name(layer.payloader, "add-extension", layer.mid);
    if (!gst_element_link_many(queue, layer.valve, scale, layer.scaled, layer.encoder, layer.payloader, nullptr) ||
        !gst_element_link(split, queue) || !gst_element_link(layer.payloader, funnel)) {
      gst_caps_unref(caps);
      throw std::runtime_error("media elements do not link");
    }
    // Layers named a and b add the fields rid-a and rid-b and end up as "send a;b", in the order
    // of `layers`.
    const std::string field = "rid-" + spec.rid.toStdString();
    gst_structure_set(s, field.c_str(), G_TYPE_STRING, "send", nullptr);
    if (!rids.isEmpty()) rids += QLatin1Char(';');
    rids += spec.rid;
    chain.layers.push_back(layer);
  }
  const std::string simulcast = "send " + rids.toStdString();
  const std::string midField = "extmap-" + std::to_string(kMidExtensionId);
  const std::string ridField = "extmap-" + std::to_string(kRidExtensionId);
  gst_structure_set(s, "a-simulcast", G_TYPE_STRING, simulcast.c_str(), midField.c_str(), G_TYPE_STRING,
                    kMidExtensionUri, ridField.c_str(), G_TYPE_STRING, kRidExtensionUri, nullptr);
  chain.last = add(gstElement("capsfilter"));
  g_object_set(chain.last, "caps", caps, nullptr);
  gst_caps_unref(caps);
  if (!gst_element_link(funnel, chain.last)) throw std::runtime_error("media elements do not link");
  return chain;
}

// A layer missing from `active` is shut, so an empty list stops them all; names that match no
// layer are ignored.
void applySimulcastLayers(std::vector<SimulcastLayerElements>& layers, const std::vector<QString>& active) {
  for (SimulcastLayerElements& layer : layers) {
    layer.active = std::find(active.begin(), active.end(), layer.rid) != active.end();
    g_object_set(layer.valve, "drop", layer.active ? FALSE : TRUE, nullptr);
  }
}

void setSimulcastMid(std::vector<SimulcastLayerElements>& layers, const QString& mid) {
  const QByteArray text = mid.toUtf8();
  for (SimulcastLayerElements& layer : layers) {
    if (layer.mid) g_object_set(layer.mid, "mid", text.constData(), nullptr);
  }
}

// Clearing the pointer makes a second call harmless and later setSimulcastMid calls skip the
// layer. A copy of the layers would still hold the old pointer, so release through one only.
void releaseSimulcastLayers(std::vector<SimulcastLayerElements>& layers) {
  for (SimulcastLayerElements& layer : layers) {
    if (layer.mid) gst_object_unref(std::exchange(layer.mid, nullptr));
  }
}

}  // namespace kivora
