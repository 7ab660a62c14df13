#pragma push_macro("signals")
#undef signals
#include <gst/gst.h>
#pragma pop_macro("signals")

#include "platform/media/capture_failures.h"

namespace kivora {

bool isCaptureElement(GstObject* origin, const std::vector<GstElement*>& capture) {
  // The capture's elements are only compared, never touched: the message
  // holds its origin, not them.
  GstObject* at = origin ? GST_OBJECT(gst_object_ref(origin)) : nullptr;
  while (at) {
    for (GstElement* element : capture) {
      if (element && static_cast<void*>(at) == static_cast<void*>(element)) {
        gst_object_unref(at);
        return true;
      }
    }
    GstObject* parent = gst_object_get_parent(at);
    gst_object_unref(at);
    at = parent;
  }
  return false;
}

namespace {

GstPadProbeReturn onCaptureBuffer(GstPad*, GstPadProbeInfo* info, gpointer data) {
  const auto* failure = static_cast<const std::shared_ptr<std::atomic<bool>>*>(data);
  if (!(*failure)->load()) return GST_PAD_PROBE_OK;
  // The push answers an error, as a device read that failed would: the
  // source pauses its task and posts the error itself. Only a probe that
  // handles the buffer (and so frees it) sets the push's answer.
  gst_buffer_unref(GST_PAD_PROBE_INFO_BUFFER(info));
  GST_PAD_PROBE_INFO_DATA(info) = nullptr;
  GST_PAD_PROBE_INFO_FLOW_RETURN(info) = GST_FLOW_ERROR;
  return GST_PAD_PROBE_HANDLED;
}

GstPadProbeReturn onCaptureEvent(GstPad*, GstPadProbeInfo* info, gpointer) {
  return GST_EVENT_TYPE(GST_PAD_PROBE_INFO_EVENT(info)) == GST_EVENT_EOS ? GST_PAD_PROBE_DROP : GST_PAD_PROBE_OK;
}

}  // namespace

void guardCapture(GstElement* source, const std::shared_ptr<std::atomic<bool>>& failure) {
  if (!source) return;
  GstPad* out = gst_element_get_static_pad(source, "src");
  if (!out) return;
  gst_pad_add_probe(out, GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM, &onCaptureEvent, nullptr, nullptr);
  if (failure) {
    gst_pad_add_probe(out, GST_PAD_PROBE_TYPE_BUFFER, &onCaptureBuffer,
                      new std::shared_ptr<std::atomic<bool>>(failure),
                      [](gpointer data) { delete static_cast<std::shared_ptr<std::atomic<bool>>*>(data); });
  }
  gst_object_unref(out);
}

}  // namespace kivora
