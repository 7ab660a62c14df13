#pragma once
// The capture element of a sent video track. Include after GStreamer's own
// headers and gst_support.h.
#include "platform/media/capture_failures.h"
#include "platform/media/media_engines.h"

namespace kivora {

// A live source of the spec's kind, not yet in a bin.
inline GstElement* videoSourceElement(const VideoSourceSpec& spec) {
  GstElement* source = nullptr;
  switch (spec.kind) {
    case VideoSourceSpec::Kind::TestPattern:
      source = gstElement("videotestsrc");
      g_object_set(source, "is-live", TRUE, nullptr);
      gst_util_set_object_arg(G_OBJECT(source), "pattern", "ball");
      break;
    case VideoSourceSpec::Kind::Camera:
      source = gstElement("v4l2src");
      if (spec.device) g_object_set(source, "device", spec.device->toUtf8().constData(), nullptr);
      break;
    case VideoSourceSpec::Kind::Screen:
      source = gstElement("ximagesrc");
      g_object_set(source, "use-damage", FALSE, "show-pointer", TRUE, nullptr);
      if (spec.window) {
        g_object_set(source, "xid", static_cast<gulong>(*spec.window), nullptr);
      } else if (spec.area && !spec.area->isEmpty()) {
        // The corners are inclusive; an end of 0 would mean the screen's edge.
        const QRect& area = *spec.area;
        g_object_set(source, "startx", static_cast<guint>(std::max(0, area.left())), "starty",
                     static_cast<guint>(std::max(0, area.top())), "endx", static_cast<guint>(std::max(1, area.right())),
                     "endy", static_cast<guint>(std::max(1, area.bottom())), nullptr);
      }
      break;
  }
  guardCapture(source, spec.failure);
  return source;
}

// The size and rate the capture is brought to before the sender's own.
inline GstCaps* videoCaptureCaps(const VideoSourceSpec& spec) {
  return gst_caps_new_simple("video/x-raw", "format", G_TYPE_STRING, "I420", "width", G_TYPE_INT,
                             std::max(16, spec.width), "height", G_TYPE_INT, std::max(16, spec.height), "framerate",
                             GST_TYPE_FRACTION, std::clamp(spec.framerate, 1, 60), 1, nullptr);
}

// A closed valve still lets the stream's caps through: webrtcbin links a
// sending section to its transport only once caps reached it, and a sender
// that starts closed (a screen nobody watches yet) would otherwise stay
// unlinked after it opens. Buffers are dropped all the same.
inline void forwardCapsWhileClosed(GstElement* valve) {
  if (g_object_class_find_property(G_OBJECT_GET_CLASS(valve), "drop-mode"))
    gst_util_set_object_arg(G_OBJECT(valve), "drop-mode", "forward-sticky-events");
}

}  // namespace kivora
