#pragma once
// Which sent track a pipeline error belongs to. A capture that fails after
// it opened (a camera unplugged, a sound source gone) posts its error from
// its own source element; that is the track's failure, not the
// connection's: the rest of the pipeline keeps sending. Include after
// GStreamer's own headers.
#include <atomic>
#include <memory>
#include <vector>

namespace kivora {

// Whether `origin` (an error message's source) is one of a capture's
// elements or inside one of them (a source bin's child).
bool isCaptureElement(GstObject* origin, const std::vector<GstElement*>& capture);

// A capture's end of stream never leaves its source: a source that stops
// on an error sends one, and past the track it would reach the transport
// that every track of the connection shares (bundled) and end them all.
// Tests: once `failure` is set, the source's data flow errors on its next
// buffer, so the source itself stops and posts the error a device that went
// away makes; nothing fails without a switch.
void guardCapture(GstElement* source, const std::shared_ptr<std::atomic<bool>>& failure);

}  // namespace kivora
