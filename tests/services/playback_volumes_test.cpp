// Volume passes that coalesce, and volumes that reach the media engine only
// when they changed, per track object.
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>

#include "model/async/clock.h"
#include "model/async/coalescing_runner.h"
#include "model/voice_volume.h"
#include "services/voice/applied_volumes.h"
#include "support/await.h"

namespace kivora {
namespace {

using test::await;

// Each pass stays open until the fake clock moves on by 10 ms, so a test decides which requests
// arrive while one is running. The count goes up when a pass starts, not when it ends.
struct VolumesEngine {
  FakeClock clock;
  int passes = 0;
  bool failNext = false;
  CoalescingRunner runner{[this] { return pass(); }};
  QCoro::Task<void> pass() {
    ++passes;
    co_await clock.sleep(10);
    // Clears the flag as it reads it, so one pass fails and the following ones succeed.
    if (std::exchange(failNext, false)) throw std::runtime_error("volume refused");
  }
};

TEST(PlaybackVolumes, RequestsDuringARunShareItAndCauseOneMorePass) {
  VolumesEngine e;
  auto first = e.runner.request();
  // Arrives after the first pass has begun, which may have missed the newest volumes, so it needs
  // a further pass. The third request shares that one.
  auto second = e.runner.request();
  auto third = e.runner.request();
  EXPECT_TRUE(e.runner.running());
  e.clock.advance(10);
  // The second pass starts its own sleep only once the first has ended, so a single advance of 20
  // would not replace these two steps.
  e.clock.advance(10);
  await(std::move(first));
  await(std::move(second));
  await(std::move(third));
  EXPECT_EQ(e.passes, 2) << "three requests, one run of two passes";
  EXPECT_FALSE(e.runner.running());
  auto later = e.runner.request();
  e.clock.advance(10);
  await(std::move(later));
  EXPECT_EQ(e.passes, 3);
}

TEST(PlaybackVolumes, AFailingPassFailsEveryWaitingRequestAndEndsTheRun) {
  VolumesEngine e;
  e.failNext = true;
  auto first = e.runner.request();
  auto second = e.runner.request();
  // One advance is enough: the failure ends the run, and the extra pass the second request was
  // waiting for never starts.
  e.clock.advance(10);
  EXPECT_THROW(await(std::move(first)), std::runtime_error);
  EXPECT_THROW(await(std::move(second)), std::runtime_error);
  EXPECT_EQ(e.passes, 1);
  // A failed run leaves the runner usable; a new request starts a fresh pass.
  auto again = e.runner.request();
  e.clock.advance(10);
  await(std::move(again));
  EXPECT_EQ(e.passes, 2);
}

TEST(PlaybackVolumes, TheSameVolumeTwiceReachesTheTrackOnce) {
  AppliedVolumes applied;
  const auto track = std::make_shared<int>(1);
  int sent = 0;
  // The first 0.5 counts as changed because nothing is stored yet. Each repeat is skipped, so 0.5
  // and 1.0 are sent once each.
  for (double v : {0.5, 0.5, 1.0, 1.0}) {
    if (!applied.changed(track.get(), v)) continue;
    ++sent;
    applied.store(track.get(), v);
  }
  EXPECT_EQ(sent, 2);
}

TEST(PlaybackVolumes, ATrackThatCameBackAsANewObjectGetsItsVolumeAgain) {
  AppliedVolumes applied;
  auto old = std::make_shared<int>(1);
  applied.store(old.get(), 0.7);
  // The old object is still alive here, so the new one is certain to have a different address.
  auto fresh = std::make_shared<int>(1);
  EXPECT_TRUE(applied.changed(fresh.get(), 0.7)) << "keyed by identity, not by equal content";
  // The list names the tracks to keep. Only the old track was ever stored and it isn't listed, so
  // nothing remains.
  applied.prune({fresh.get()});
  EXPECT_EQ(applied.size(), 0);
}

struct VolumeCase {
  const char* name;
  bool deafened;
  bool screenAudio;
  bool watched;
  double app;
  double voice;
  double stream;
  double expected;
};

class PlaybackVolumesTrack : public testing::TestWithParam<VolumeCase> {};

TEST_P(PlaybackVolumesTrack, ComesFromThePersonTheAppAndTheWatch) {
  const VolumeCase& c = GetParam();
  // Being deafened silences both kinds of track, while not watching silences only screen audio.
  const bool muted = c.deafened || (c.screenAudio && !c.watched);
  EXPECT_DOUBLE_EQ(voiceTrackVolume(muted, c.screenAudio, c.app, c.voice, c.stream), c.expected);
}

// A voice multiplies the app volume by the person's, so 0.5 times 2 gives 1.0. The app volume is
// capped at 1 first: 3 with a voice of 1.5 gives 1.5, not 4.5. The watched screen takes 0.6 from
// the stream volume.
INSTANTIATE_TEST_SUITE_P(Tracks, PlaybackVolumesTrack,
                         testing::Values(VolumeCase{"DeafenedVoice", true, false, true, 1, 1, 1, 0},
                                         VolumeCase{"DeafenedScreen", true, true, true, 1, 1, 1, 0},
                                         VolumeCase{"UnwatchedScreenSilent", false, true, false, 1, 1, 1, 0},
                                         VolumeCase{"WatchedScreenAtStreamVolume", false, true, true, 1, 1, 0.6, 0.6},
                                         VolumeCase{"HalfAppVolumeDoubleVoice", false, false, true, 0.5, 2, 1, 1.0},
                                         VolumeCase{"AppAboveOneCountsAsOne", false, false, true, 3, 1.5, 1, 1.5}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace kivora
