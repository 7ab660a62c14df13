#pragma once
// One playback mix per output of the process: every remote voice that plays
// on that output (of every room and call, each in its own pipeline) is
// carried into one pipeline of the mix, summed there and played as one
// sound-server stream:
//
//   voice pad (one per voice) -> audiomixer -> echo probes -> pulsesink
//
// A voice's pad is pushed from the thread that brings its audio, straight
// into the mixer: no thread of its own between them.
//
// The echo canceller of a microphone (webrtcdsp) hears what the speakers
// play through a probe (webrtcechoprobe), which it finds by name anywhere in
// the process; each probe serves one processor at a time, so a mix holds a
// few of them in a row and leases them out by name.
//
// A mix lives while a voice or a lease holds it; its stream is open only
// while a voice plays. Everything here may be called on any thread
// (received voices come and go on streaming threads). Part of the media
// module only.
#include <QString>
#include <atomic>
#include <deque>
#include <memory>
#include <optional>
#include <vector>

typedef struct _GstBuffer GstBuffer;
typedef struct _GstElement GstElement;
typedef struct _GstPad GstPad;

namespace kivora {

class PlaybackMix;

// The format every voice pushes: what the received chains convert to.
inline constexpr const char* kMixVoiceCaps = "audio/x-raw,format=S16LE,rate=48000,channels=1,layout=interleaved";

// How a voice's audio comes. A live voice (received) is never waited for:
// a mix that lags drops its oldest audio. A clip is decoded ahead of time and
// plays whole: its thread waits for room in the mix, and at its end it
// waits until the sound server has played it (the stream closes with the
// last voice, and what the server still held would go with it).
enum class MixFeed { Live, Clip };

// One voice's place in its output's mix; dropping it takes the voice out.
class MixVoice {
 public:
  explicit MixVoice(std::shared_ptr<PlaybackMix> mix, MixFeed feed = MixFeed::Live);
  ~MixVoice();
  MixVoice(const MixVoice&) = delete;
  MixVoice& operator=(const MixVoice&) = delete;
  // Plays a buffer of kMixVoiceCaps audio (the call takes its own
  // reference); a mix that lags drops the oldest audio rather than wait.
  // Called from one thread at a time (the voice's streaming thread).
  void push(GstBuffer* buffer);
  // A clip's end: returns once the mix has taken all of the voice's audio
  // and the sound server has played it, or once the voice is abandoned.
  void drain();
  // Makes a clip's waits return at once (its pipeline is stopping).
  void abandon() { abandoned_.store(true, std::memory_order_relaxed); }

 private:
  // Pushes what waits while the mixer has room; false when the mix refused.
  bool pushWaiting();

  std::shared_ptr<PlaybackMix> mix_;
  MixFeed feed_ = MixFeed::Live;
  std::atomic<bool> abandoned_{false};
  // Where a clip's next buffer goes on the mix's running time.
  quint64 clipNext_ = ~quint64(0);
  // Its pad, linked to `in_`, the mixer's pad for it; both referenced.
  GstPad* out_ = nullptr;
  GstPad* in_ = nullptr;
  // What the mixer holds of it and has not consumed yet: the mixer takes a
  // buffer without waiting only while it holds fewer than two.
  std::shared_ptr<std::atomic<int>> held_;
  // What waits for room in the mixer, oldest first (owned).
  std::deque<GstBuffer*> waiting_;
};

// A probe of an output's mix that one echo canceller names.
class EchoProbeLease {
 public:
  EchoProbeLease(std::shared_ptr<PlaybackMix> mix, int slot, QString name);
  ~EchoProbeLease();
  EchoProbeLease(const EchoProbeLease&) = delete;
  EchoProbeLease& operator=(const EchoProbeLease&) = delete;
  const QString& name() const { return name_; }

 private:
  std::shared_ptr<PlaybackMix> mix_;
  int slot_ = 0;
  QString name_;
};

// The mix of `output` (none: the sound server's default), made on first use.
std::shared_ptr<PlaybackMix> playbackMix(const std::optional<QString>& output);

// A voice in the mix of `output`; its stream opens with the first voice.
std::unique_ptr<MixVoice> joinPlaybackMix(const std::optional<QString>& output);

// A free probe of the mix of `output`; null when every probe is leased (the
// capture then runs without echo cancellation).
std::unique_ptr<EchoProbeLease> leaseEchoProbe(const std::optional<QString>& output);

// A sink for one received voice (or one clip, by `feed`): an appsink whose
// audio plays in the mix of `output`. The voice leaves the mix when the
// element goes. Null when the mix cannot be made (an element missing). A
// clip's feeder holds its end-of-stream until the clip has been heard.
GstElement* playbackMixFeeder(const std::optional<QString>& output, MixFeed feed = MixFeed::Live);

// Ends the waits of a clip's feeder; called before its pipeline stops.
void abandonPlaybackMixFeeder(GstElement* feeder);

// Turns the echo canceller of `dsp` (a webrtcdsp) on against a free probe of
// the mix of `output` and answers the lease, which the capture keeps while
// the processor lives; null, with the canceller left off, when no probe is
// free.
std::shared_ptr<EchoProbeLease> cancelEchoOf(GstElement* dsp, const std::optional<QString>& output);

// What a mix holds now, for tests.
struct PlaybackMixState {
  bool exists = false;
  int voices = 0;
  // Whether its stream is open (its pipeline plays).
  bool playing = false;
  // Its probes' element names, in the order the audio passes them.
  std::vector<QString> probes;
  int leased = 0;
};
PlaybackMixState playbackMixState(const std::optional<QString>& output);

}  // namespace kivora
