#pragma once
// One clip from memory into the playback mix, on GStreamer:
//   appsrc (the bytes) -> decodebin -> convert, resample -> volume
//     -> the mix's format -> 20 ms buffers -> identity (paced to the clock)
//     -> the mix
// The mix takes a voice's audio the moment it comes (received voices arrive
// in real time); a clip decodes faster than it plays, so the identity holds
// each buffer to its time. The clip's voice waits for the mix rather than
// drop audio, and the clip ends once the sound server has played it. Part of the media module only; events are queued
// to the thread that made the playback.
#include <memory>

#include "platform/media/media_engines.h"

namespace kivora {

class GstClipPlayback final : public ClipPlayback {
 public:
  explicit GstClipPlayback(ClipPlaybackSpec spec);
  ~GstClipPlayback() override;

  void setEvents(ClipPlaybackEvents events) override;
  void start() override;
  void setVolume(double volume) override;

  struct Impl;

 private:
  std::unique_ptr<Impl> d;
};

}  // namespace kivora
