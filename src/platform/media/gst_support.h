#pragma once
// What every GStreamer engine of the media module starts with. Include after
// GStreamer's own headers.
#include <mutex>
#include <stdexcept>
#include <string>

namespace kivora {

inline void initGstreamer() {
  static std::once_flag once;
  std::call_once(once, [] { gst_init(nullptr, nullptr); });
}

// An element of `factory`; std::runtime_error naming it when its plug-in is
// missing.
inline GstElement* gstElement(const char* factory) {
  GstElement* e = gst_element_factory_make(factory, nullptr);
  if (!e) throw std::runtime_error(std::string("media element unavailable: ") + factory);
  return e;
}

}  // namespace kivora
