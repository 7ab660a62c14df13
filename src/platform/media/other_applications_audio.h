#pragma once
// The sound other applications play, for a screen share that carries the
// computer's sound. One record stream per playback stream of the sound
// server (a monitor of that one stream, not of the whole output), so the
// voices this process plays out are never captured and sent back. Streams
// that start during the share join the mix; streams that end leave it.
// Part of the media module only.
#include <QByteArray>
#include <functional>
#include <memory>

namespace kivora {

class OtherApplicationsMix {
 public:
  static constexpr int kSampleRate = 48000;
  static constexpr int kChunkFrames = 480;

  // Each chunk: 10 ms of 48 kHz mono PCM16 (little-endian), silence when
  // nothing plays, called on the sound server's own thread. Throws
  // std::runtime_error when the sound server cannot be reached.
  explicit OtherApplicationsMix(std::function<void(QByteArray pcm16)> chunk);
  ~OtherApplicationsMix();
  OtherApplicationsMix(const OtherApplicationsMix&) = delete;
  OtherApplicationsMix& operator=(const OtherApplicationsMix&) = delete;

  // Whether the caller runs on the sound server's thread (where the mix
  // cannot be deleted).
  bool onMixThread() const;

  struct Impl;

 private:
  std::unique_ptr<Impl> d;
};

}  // namespace kivora

typedef struct _GstElement GstElement;

namespace kivora {

// A live source element (not yet in a bin) that puts the mix out as 48 kHz
// mono; the mix lives as long as the element. Throws std::runtime_error
// when the sound server cannot be reached, so a share refuses its sound
// before any m-line exists.
GstElement* otherApplicationsAudioSource();

}  // namespace kivora
