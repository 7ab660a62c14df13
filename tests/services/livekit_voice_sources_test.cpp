// The media-server engine's cameras and screens over a room the test drives:
// what each start publishes, the session's limits, one start at a time, a
// stop that overtakes a start, the clean-up of a failed share, and removal.
#include <gtest/gtest.h>

#include <QSignalSpy>

#include "model/async/clock.h"
#include "services/voice/audio_quality.h"
#include "services/voice/livekit_voice.h"
#include "support/await.h"
#include "fake_media_room.h"

namespace kivora {
namespace {

using test::await;
using test::FakeMediaRoom;
using test::FakeRooms;

// The members are destroyed in reverse order, so voice goes first, while the clock it points to
// and the rooms behind its factory still exist. Keep voice declared last.
struct SourcesEngine {
  FakeClock clock;
  FakeRooms rooms;
  std::unique_ptr<LiveKitVoice> voice;

  // No gateFactory is set here, so these engines run without the voice-activity capture, and the
  // room's calls come from the sources alone.
  SourcesEngine() {
    LiveKitVoiceSetup setup;
    setup.clock = &clock;
    setup.roomFactory = rooms.factory();
    voice = std::make_unique<LiveKitVoice>(std::move(setup));
  }
  // Configures push-to-talk before it joins, and joins muted, so no microphone publication mixes
  // with the cameras and screens. Without an argument the limits are an empty object, which leaves
  // the engine on its defaults. The returned pointer is the newest room and isn't owned by the
  // caller.
  FakeMediaRoom* join(Json limits = Json::object()) {
    await(voice->configure(Json{{"mode", "push_to_talk"}}));
    await(voice->join(Json{{"url", "ws://127.0.0.1:7880"}, {"token", "t"}, {"limits", std::move(limits)}}, true));
    return rooms.last();
  }
  // Reads the publication list of the newest room, not the engine's own view of it, so a room must
  // exist first. After a second join it reports on the second room.
  std::vector<PublicationRef> local(TrackSource source) const {
    std::vector<PublicationRef> out;
    for (const PublicationRef& p : rooms.last()->local->publications)
      if (p->source == source) out.push_back(p);
    return out;
  }
};

// Turns the outcome of a task into text, so a refusal can be compared in one line. A task that
// ends normally gives "completed", which then shows up in the failed comparison instead of an
// empty string. The task is taken by value and moved, because a QCoro task can't be copied.
std::string failureOf(QCoro::Task<void> task) {
  try {
    await(std::move(task));
  } catch (const std::exception& e) {
    return e.what();
  }
  return "completed";
}

TEST(LiveKitVoiceSources, TheCameraPublishesAt720p30InThePrimaryStreamAndGoesWhenTurnedOff) {
  SourcesEngine e;
  FakeMediaRoom* room = e.join();
  await(e.voice->camera(true));
  ASSERT_EQ(room->videoOptions.size(), 1u);
  EXPECT_EQ(room->videoOptions[0].source, TrackSource::Camera);
  EXPECT_EQ(room->videoOptions[0].width, 1280);
  EXPECT_EQ(room->videoOptions[0].height, 720);
  EXPECT_EQ(room->videoOptions[0].maxFramerate, 30);
  EXPECT_EQ(room->videoOptions[0].streamName, kPrimaryStreamName);
  // No video_device was configured, so the capture names no device and leaves the choice open.
  EXPECT_FALSE(room->videoOptions[0].device.has_value());
  ASSERT_EQ(e.local(TrackSource::Camera).size(), 1u);
  ASSERT_EQ(e.voice->localPublications().size(), 1u);
  EXPECT_FALSE(e.voice->localPublications()[0].screen);

  await(e.voice->camera(false));
  EXPECT_TRUE(e.local(TrackSource::Camera).empty());
  EXPECT_TRUE(room->calls.contains(QStringLiteral("unpublish:TR_camera1")));
}

TEST(LiveKitVoiceSources, TheVideoDeviceOptionChoosesTheCameraUnlessAFacingIsAsked) {
  SourcesEngine e;
  // The session limit is one camera when nothing is said, as the limit test further down shows.
  // Three keeps that limit from deciding the outcome here.
  FakeMediaRoom* room = e.join(Json{{"max_cameras", 3}});
  await(e.voice->configure(Json{{"mode", "push_to_talk"}, {"video_device", "/dev/video4"}}));
  await(e.voice->camera(true));
  // The second argument asks for a facing, and that request wins over the configured /dev/video4:
  // the capture goes out without a device.
  await(e.voice->camera(true, true));
  ASSERT_EQ(room->videoOptions.size(), 2u);
  EXPECT_EQ(room->videoOptions[0].device, std::optional<QString>(QStringLiteral("/dev/video4")));
  EXPECT_FALSE(room->videoOptions[1].device.has_value());
}

TEST(LiveKitVoiceSources, AnotherVideoDeviceCapturesTheRunningCameraAnewAndNothingWhileItIsOff) {
  SourcesEngine e;
  FakeMediaRoom* room = e.join();
  await(e.voice->configure(Json{{"mode", "push_to_talk"}, {"video_device", "/dev/video0"}}));
  EXPECT_TRUE(room->videoOptions.empty()) << "no camera runs yet";
  await(e.voice->camera(true));
  ASSERT_EQ(room->videoOptions.size(), 1u);
  // The sid is copied now, because the check after the switch has to name the old publication once
  // it has left the list.
  const QString first = e.local(TrackSource::Camera).at(0)->sid;

  await(e.voice->configure(Json{{"mode", "push_to_talk"}, {"video_device", "/dev/video1"}}));
  ASSERT_EQ(room->videoOptions.size(), 2u);
  EXPECT_EQ(room->videoOptions[1].device, std::optional<QString>(QStringLiteral("/dev/video1")));
  EXPECT_TRUE(room->calls.contains(QStringLiteral("unpublish:") + first));
  // The old camera is replaced, not joined by a second one. This session has no max_cameras, so
  // two cameras side by side would break its limit of one.
  ASSERT_EQ(e.local(TrackSource::Camera).size(), 1u);

  // The same device again changes nothing; "default" is the first camera.
  await(e.voice->configure(Json{{"mode", "push_to_talk"}, {"video_device", "/dev/video1"}}));
  EXPECT_EQ(room->videoOptions.size(), 2u);
  await(e.voice->configure(Json{{"mode", "push_to_talk"}, {"video_device", "default"}}));
  ASSERT_EQ(room->videoOptions.size(), 3u);
  EXPECT_FALSE(room->videoOptions[2].device.has_value());

  await(e.voice->camera(false));
  await(e.voice->configure(Json{{"mode", "push_to_talk"}, {"video_device", "/dev/video2"}}));
  // The count stays at the three captures made so far: the start, the switch to /dev/video1 and
  // the return to the default. With the camera off, a new device is only remembered.
  EXPECT_EQ(room->videoOptions.size(), 3u);
  EXPECT_TRUE(e.local(TrackSource::Camera).empty());
}

TEST(LiveKitVoiceSources, ASecondCameraNeedsALimitOfTwo) {
  // Limits arrive with the join, so the two cases need an engine each. This one gets no
  // max_cameras and therefore behaves as a limit of one.
  SourcesEngine one;
  one.join();
  await(one.voice->camera(true));
  // The refusal must leave the running camera alone, which the next line checks by counting it.
  EXPECT_EQ(failureOf(one.voice->addCameraSource(QStringLiteral("/dev/video1"))), "Publication limit reached");
  EXPECT_EQ(one.local(TrackSource::Camera).size(), 1u);

  SourcesEngine two;
  FakeMediaRoom* room = two.join(Json{{"max_cameras", 2}});
  await(two.voice->camera(true));
  await(two.voice->addCameraSource(QStringLiteral("/dev/video1")));
  EXPECT_EQ(two.local(TrackSource::Camera).size(), 2u);
  EXPECT_EQ(room->videoOptions.back().device, std::optional<QString>(QStringLiteral("/dev/video1")));
  // Turning the camera off removes the extra camera too.
  await(two.voice->camera(false));
  EXPECT_TRUE(two.local(TrackSource::Camera).empty());
}

TEST(LiveKitVoiceSources, OneStartRunsAtATime) {
  SourcesEngine e;
  FakeMediaRoom* room = e.join();
  // Holding the gate parks the share in the middle of its video publish. A QCoro task starts
  // running when it is called, so the share already occupies the engine when the camera asks.
  room->videoGate.hold();
  auto sharing = e.voice->share(true, ShareOptions{QStringLiteral("screen:0"), false, QStringLiteral("720p30")});
  // A start that meets another one is refused at once and isn't queued. If it waited, this line
  // would hang, since the gate is released only afterwards.
  EXPECT_EQ(failureOf(e.voice->camera(true)), "Publication already in progress");
  room->videoGate.release();
  await(std::move(sharing));
  EXPECT_EQ(e.local(TrackSource::ScreenShare).size(), 1u);
  // The gate is free again once the share stands.
  await(e.voice->camera(true));
  EXPECT_EQ(e.local(TrackSource::Camera).size(), 1u);
}

TEST(LiveKitVoiceSources, ACameraTurnedOffWhileStartingLeavesNoCamera) {
  SourcesEngine e;
  FakeMediaRoom* room = e.join();
  room->videoGate.hold();
  auto starting = e.voice->camera(true);
  // The stop is awaited while the start is still held, so it must finish without waiting for that
  // start.
  await(e.voice->camera(false));
  room->videoGate.release();
  await(std::move(starting));
  EXPECT_TRUE(e.local(TrackSource::Camera).empty());
  // After the release the publish still goes through as TR_camera1. The start then has to notice
  // the stop and take its own publication back, or a camera would stay on after the user turned it
  // off.
  EXPECT_TRUE(room->calls.contains(QStringLiteral("unpublish:TR_camera1")));
  // Nothing stays open: the next start is admitted.
  await(e.voice->camera(true));
  EXPECT_EQ(e.local(TrackSource::Camera).size(), 1u);
}

TEST(LiveKitVoiceSources, NothingStartsWithoutAConnectedRoomOrTheRightToSendVideo) {
  // This engine never joined, so it has no room to publish to.
  SourcesEngine none;
  EXPECT_EQ(failureOf(none.voice->camera(true)), "Voice source unavailable");
  EXPECT_EQ(failureOf(none.voice->share(true, ShareOptions{})), "Voice source unavailable");

  SourcesEngine e;
  FakeMediaRoom* room = e.join();
  // The first value allows publishing, but a list that isn't empty narrows it to the named
  // sources, and the camera isn't among them.
  room->local->permissions = RoomPermissions{true, {TrackSource::Microphone}};
  EXPECT_EQ(failureOf(e.voice->camera(true)), "Voice source unavailable");
  // The refusal comes before the room is asked for video, so no capture is opened and closed
  // again.
  EXPECT_TRUE(room->videoOptions.empty());
}

TEST(ScreenShareOnTheMediaServer, TheShareFollowsItsQualityAndIsReadAsTheOwnScreen) {
  SourcesEngine e;
  FakeMediaRoom* room = e.join(Json{{"max_bitrate", 1200000}});
  // The source id carries the window number in hexadecimal: 0x2a is 2 * 16 + 10 = 42, the value
  // expected in the window option below.
  await(e.voice->share(true, ShareOptions{QStringLiteral("window:0x2a"), false, QStringLiteral("1080p60")}));
  ASSERT_EQ(room->videoOptions.size(), 1u);
  // A reference into the recorded list, usable as long as no further start adds an entry to it.
  const VideoPublishOptions& o = room->videoOptions[0];
  EXPECT_EQ(o.source, TrackSource::ScreenShare);
  EXPECT_EQ(o.width, 1920);
  EXPECT_EQ(o.height, 1080);
  EXPECT_EQ(o.maxFramerate, 60);
  // The share's bitrate is the session's max_bitrate of 1200000, handed over with the join.
  EXPECT_EQ(o.maxBitrate, 1200000);
  EXPECT_EQ(o.window, std::optional<quint64>(42));
  ASSERT_EQ(e.voice->localPublications().size(), 1u);
  EXPECT_TRUE(e.voice->localPublications()[0].screen);
  // The own screen is always the one shown for the own row.
  ASSERT_FALSE(e.voice->participants().empty());
  EXPECT_FALSE(e.voice->participants()[0].screenTrack.isEmpty());
}

TEST(ScreenShareOnTheMediaServer, ASecondShareIsRefusedAndSystemAudioNeedsAListedSource) {
  SourcesEngine e;
  FakeMediaRoom* room = e.join();
  // The second option asks for system audio. The check runs before the capture, so the room hasn't
  // seen a video publish when the error arrives.
  EXPECT_EQ(failureOf(e.voice->share(true, ShareOptions{QStringLiteral("screen:0"), true, QStringLiteral("720p30")})),
            "Shared audio requires an explicitly selected source");
  EXPECT_TRUE(room->videoOptions.empty());
  await(e.voice->share(true, ShareOptions{QStringLiteral("screen:0"), false, QStringLiteral("720p30")}));
  // share starts the first screen only. A further one is refused with the name of the method meant
  // for it, and the running screen:0 stays published.
  EXPECT_EQ(failureOf(e.voice->share(true, ShareOptions{QStringLiteral("screen:1"), false, QStringLiteral("720p30")})),
            "Use addScreenSource for additional screens");
  EXPECT_EQ(e.local(TrackSource::ScreenShare).size(), 1u);
}

TEST(ScreenShareOnTheMediaServer, AFailedShareLeavesNothingAndFreesTheGate) {
  SourcesEngine e;
  FakeMediaRoom* room = e.join();
  // The room's own error text, "no video", must reach the caller unchanged, so the reason of a
  // failed share isn't lost in the clean-up.
  room->failVideo = true;
  EXPECT_EQ(failureOf(e.voice->share(true, ShareOptions{QStringLiteral("screen:0"), false, QStringLiteral("720p30")})),
            "no video");
  EXPECT_TRUE(e.local(TrackSource::ScreenShare).empty());
  room->failVideo = false;
  // This start would be refused with "Publication already in progress" if the failed one had kept
  // its place.
  await(e.voice->share(true, ShareOptions{QStringLiteral("screen:0"), false, QStringLiteral("720p30")}));
  EXPECT_EQ(e.local(TrackSource::ScreenShare).size(), 1u);
}

TEST(ScreenShareOnTheMediaServer, AStopWhileStartingEndsTheStartQuietly) {
  SourcesEngine e;
  FakeMediaRoom* room = e.join();
  room->videoGate.hold();
  auto starting = e.voice->share(true, ShareOptions{QStringLiteral("screen:0"), false, QStringLiteral("720p30")});
  // The stop completes while the publish is held. The overtaken start later ends without an
  // exception, because being stopped is no error to report.
  await(e.voice->share(false, ShareOptions{}));
  room->videoGate.release();
  EXPECT_NO_THROW(await(std::move(starting)));
  EXPECT_TRUE(e.local(TrackSource::ScreenShare).empty());
  EXPECT_TRUE(e.voice->localPublications().empty());
}

TEST(ScreenShareOnTheMediaServer, StoppingTheShareRemovesEveryScreenAndRemovingASourceRemovesOne) {
  SourcesEngine e;
  FakeMediaRoom* room = e.join(Json{{"max_cameras", 2}});
  await(e.voice->share(true, ShareOptions{QStringLiteral("screen:0"), false, QStringLiteral("720p30")}));
  await(e.voice->camera(true));
  // localPublications counts screens and cameras together, so one share and one camera make two.
  ASSERT_EQ(e.voice->localPublications().size(), 2u);
  await(e.voice->share(false, ShareOptions{}));
  EXPECT_TRUE(e.local(TrackSource::ScreenShare).empty());
  EXPECT_EQ(e.local(TrackSource::Camera).size(), 1u) << "a stopped share keeps the camera";

  const QString camera = e.local(TrackSource::Camera)[0]->sid;
  // Removing an unknown sid is no error and changes nothing.
  await(e.voice->removeSource(QStringLiteral("TR_nobody")));
  EXPECT_EQ(e.local(TrackSource::Camera).size(), 1u);
  await(e.voice->removeSource(camera));
  EXPECT_TRUE(e.local(TrackSource::Camera).empty());
  EXPECT_TRUE(room->calls.contains(QStringLiteral("unpublish:") + camera));
}

TEST(ScreenShareOnTheMediaServer, ALeaveMakesAStartUnderWayStale) {
  SourcesEngine e;
  FakeMediaRoom* room = e.join();
  room->videoGate.hold();
  auto starting = e.voice->share(true, ShareOptions{QStringLiteral("screen:0"), false, QStringLiteral("720p30")});
  await(e.voice->leave());
  room->videoGate.release();
  // The start belongs to a session that has ended, so it finishes quietly, but it still
  // unpublishes the screen that arrived late on the old room.
  EXPECT_NO_THROW(await(std::move(starting)));
  EXPECT_TRUE(room->calls.contains(QStringLiteral("unpublish:TR_screen1")));
  // A new session's start is not held by the old one's ticket.
  FakeMediaRoom* next = e.join();
  await(e.voice->camera(true));
  EXPECT_EQ(next->videoOptions.size(), 1u);
}

// A local capture that fails after it opened (a camera unplugged, a screen
// whose display went) ends its publication as a stop would, and the
// revision the state follows moves once nothing of that kind is left.
TEST(LiveKitVoiceSources, AFailedCaptureEndsItsPublicationAndTellsTheStateOnceNoneIsLeft) {
  SourcesEngine e;
  FakeMediaRoom* room = e.join(Json{{"max_cameras", 2}});
  await(e.voice->camera(true));
  await(e.voice->addCameraSource(QStringLiteral("/dev/video2")));
  // These refs are kept because local() stops listing a camera once it failed, while the signals
  // and sid checks below still need the objects.
  const std::vector<PublicationRef> cameras = e.local(TrackSource::Camera);
  ASSERT_EQ(cameras.size(), 2u);
  // The spy has to be connected before the first failure, or the notification would be missed.
  QSignalSpy notified(e.voice.get(), &LiveKitVoice::notified);

  // Nothing is awaited between the signal and the checks, so the engine has to unpublish within
  // the signal itself.
  emit room->captureEnded(cameras[1]);
  EXPECT_TRUE(room->calls.contains(QStringLiteral("unpublish:") + cameras[1]->sid));
  EXPECT_EQ(e.local(TrackSource::Camera).size(), 1u);
  // Two cameras ran and one is left. The revision moves from 0 to 1 when the second one fails too.
  EXPECT_EQ(e.voice->cameraStopRevision(), 0) << "the main camera still runs";
  EXPECT_GE(notified.count(), 1);

  emit room->captureEnded(cameras[0]);
  EXPECT_TRUE(e.local(TrackSource::Camera).empty());
  EXPECT_EQ(e.voice->cameraStopRevision(), 1);
  // A publication already gone counts once.
  emit room->captureEnded(cameras[0]);
  EXPECT_EQ(e.voice->cameraStopRevision(), 1);

  await(e.voice->share(true, ShareOptions{QStringLiteral("screen:0"), false, QStringLiteral("720p30")}));
  const std::vector<PublicationRef> screens = e.local(TrackSource::ScreenShare);
  ASSERT_EQ(screens.size(), 1u);
  emit room->captureEnded(screens[0]);
  EXPECT_TRUE(e.local(TrackSource::ScreenShare).empty());
  // Screens and cameras count apart: the screen's failure moves its own revision to 1 and leaves
  // the camera's at 1.
  EXPECT_EQ(e.voice->screenStopRevision(), 1);
  EXPECT_EQ(e.voice->cameraStopRevision(), 1);
}

TEST(LiveKitVoiceSources, AFailedMicrophoneIsUnpublishedAndTheNextUnmuteCapturesAnew) {
  SourcesEngine e;
  FakeMediaRoom* room = e.join();
  await(e.voice->microphone(true));
  const std::vector<PublicationRef> microphones = e.local(TrackSource::Microphone);
  ASSERT_EQ(microphones.size(), 1u);
  emit room->captureEnded(microphones[0]);
  EXPECT_TRUE(room->calls.contains(QStringLiteral("unpublish:") + microphones[0]->sid));
  EXPECT_TRUE(e.local(TrackSource::Microphone).empty());
  EXPECT_EQ(e.voice->microphoneError(), std::optional<QString>(QStringLiteral("Microphone capture failed")));
  // The microphone's failure is told through microphoneError, so the camera revision must not
  // move.
  EXPECT_EQ(e.voice->cameraStopRevision(), 0);
  await(e.voice->microphone(false));
  await(e.voice->microphone(true));
  const std::vector<PublicationRef> again = e.local(TrackSource::Microphone);
  ASSERT_EQ(again.size(), 1u);
  // An unmute of the old publication would show the same sid. A different one proves that the dead
  // capture wasn't reused.
  EXPECT_NE(again[0]->sid, microphones[0]->sid) << "a new capture, published anew";
}

}  // namespace
}  // namespace kivora
