#pragma push_macro("signals")
#undef signals
#include <gst/gst.h>
#pragma pop_macro("signals")

#include "platform/media/capture_failures.h"

namespace kivora {

bool isCaptureElement(GstObject* origin, const std::vector<GstElement*>& capture) {
  if (!origin) return false;
  for (GstElement* element : capture) {
    if (!element) continue;
    if (origin == GST_OBJECT(element) || gst_object_has_as_ancestor(origin, GST_OBJECT(element))) return true;
  }
  return false;
}

namespace {

GstPadProbeReturn onCaptureBuffer(GstPad*, GstPadProbeInfo* info, gpointer data) {
  const auto* failure = static_cast<const std::shared_ptr<std::atomic<bool>>*>(data);
  if (!(*failure)->load()) return GST_PAD_PROBE_OK;
  // The push answers an error, as a device read that failed would: the
  // source pauses its task and posts the error itself.
  GST_PAD_PROBE_INFO_FLOW_RETURN(info) = GST_FLOW_ERROR;
  return GST_PAD_PROBE_DROP;
}

}  // namespace

void armCaptureFailure(GstElement* source, const std::shared_ptr<std::atomic<bool>>& failure) {
  if (!source || !failure) return;
  GstPad* out = gst_element_get_static_pad(source, "src");
  if (!out) return;
  gst_pad_add_probe(out, GST_PAD_PROBE_TYPE_BUFFER, &onCaptureBuffer, new std::shared_ptr<std::atomic<bool>>(failure),
                    [](gpointer data) { delete static_cast<std::shared_ptr<std::atomic<bool>>*>(data); });
  gst_object_unref(out);
}

}  // namespace kivora
