#pragma once
// A view's branch of a video tee: leaky queue of one buffer, conversion to
// BGRx scaled to the view's size in one pass, and an appsink that keeps the newest
// sample. The streaming thread wraps the mapped sample in a QImage whose
// clean-up unmaps and unrefs it, leaves it in a newest-wins mailbox and
// queues at most one hand-over to the maker's thread. Include after
// GStreamer's own headers.
#include <memory>

#include "platform/media/media_engines.h"

namespace kivora {

// Adds the branch to `pipeline` on a new request pad of `tee`;
// std::runtime_error when an element is missing or does not link.
std::unique_ptr<VideoFrameTap> attachVideoFrameTap(GstElement* pipeline, GstElement* tee);

}  // namespace kivora
