// A media-server engine let go of while one of its operations still waits:
// the facade deletes a left engine as soon as the leave completes, and the
// operation that resumes afterwards must end without touching it. Each row
// holds one wait (the microphone recorder's stop, a statistics read), leaves,
// lets the engine be deleted and then releases the wait.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QPointer>
#include <functional>

#include "data/http_api.h"
#include "model/async/clock.h"
#include "platform/microphone_recorder.h"
#include "services/voice/voice_facade.h"
#include "support/await.h"
#include "support/fakes/fake_gate.h"
#include "support/fakes/fake_rest.h"
#include "fake_media_room.h"

namespace kivora {
namespace {

using test::await;
using test::FakeGate;
using test::FakeMediaRoom;
using test::FakeRest;
using test::FakeRooms;

// A recorder whose stop waits at a gate the test holds.
class HeldRecorder final : public MicrophoneRecorder {
 public:
  explicit HeldRecorder(FakeGate* stopGate) : stopGate_(stopGate) {}
  QCoro::Task<bool> hasPermission() override { co_return true; }
  QCoro::Task<std::vector<RecorderDevice>> listInputDevices() override { co_return std::vector<RecorderDevice>{}; }
  QCoro::Task<void> startStream(RecorderStreamConfig) override { co_return; }
  QCoro::Task<void> stop() override { co_await stopGate_->pass(); }

 private:
  FakeGate* stopGate_;
};

struct HeldEngine {
  FakeRest rest;
  HttpApi api{rest.apiBase()};
  FakeClock clock;
  FakeRooms rooms;
  FakeGate recorderStop;
  std::unique_ptr<VoiceFacade> voice;

  HeldEngine() {
    LiveKitVoiceSetup setup;
    setup.clock = &clock;
    setup.roomFactory = rooms.factory();
    setup.gateFactory = [this] {
      return std::make_unique<VoiceActivityGate>(std::make_unique<HeldRecorder>(&recorderStop), clock);
    };
    voice = std::make_unique<VoiceFacade>(&api, std::make_unique<LiveKitVoice>(setup),
                                          [](HttpApi*, LiveKitVoice*, QString) { return nullptr; });
  }
  FakeMediaRoom* join() {
    await(voice->configure(Json{{"mode", "voice_activity"}}));
    await(voice->join(Json{{"mode", "sfu"}, {"channel_id", "7"}, {"url", "ws://127.0.0.1:7880"}, {"token", "t"}},
                      false));
    return rooms.last();
  }
  // The leave completes and the facade's deletion of the old engine runs.
  void leaveAndDelete(QPointer<LiveKitVoice> engine) {
    await(voice->leave());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(engine.isNull()) << "the left engine is gone";
  }
};

struct HeldCase {
  const char* name;
  // Holds a wait of the engine and starts the operation that meets it; the
  // task ends with true when its outcome is the quiet one.
  std::function<QCoro::Task<bool>(HeldEngine&, FakeMediaRoom*)> start;
  std::function<void(HeldEngine&, FakeMediaRoom*)> release;
};

void PrintTo(const HeldCase& c, std::ostream* os) { *os << c.name; }

QCoro::Task<bool> completes(QCoro::Task<void> task) {
  co_await std::move(task);
  co_return true;
}

QCoro::Task<bool> readsNothing(QCoro::Task<std::optional<ConnectionReading>> task) {
  const std::optional<ConnectionReading> reading = co_await std::move(task);
  co_return !reading.has_value();
}

class VoiceEngineLiveness : public ::testing::TestWithParam<HeldCase> {};

TEST_P(VoiceEngineLiveness, AnOperationThatResumesAfterTheEngineWentEndsQuietly) {
  HeldEngine e;
  FakeMediaRoom* room = e.join();
  ASSERT_NE(room, nullptr);
  ASSERT_NE(e.voice->liveKit()->gate(), nullptr) << "the microphone runs through the gate";
  QPointer<LiveKitVoice> engine(e.voice->liveKit());
  QCoro::Task<bool> running = GetParam().start(e, room);
  ASSERT_FALSE(running.isReady()) << "the operation waits";
  e.leaveAndDelete(engine);
  GetParam().release(e, room);
  EXPECT_TRUE(await(std::move(running)));
  EXPECT_FALSE(e.voice->connected());
}

void releaseRecorder(HeldEngine& e, FakeMediaRoom*) { e.recorderStop.release(); }

INSTANTIATE_TEST_SUITE_P(
    HeldWaits, VoiceEngineLiveness,
    ::testing::Values(
        // Mute, then leave at once: the gate's stop outlasts the leave.
        HeldCase{"MuteThenLeave",
                 [](HeldEngine& e, FakeMediaRoom*) {
                   e.recorderStop.hold();
                   return completes(e.voice->microphone(false));
                 },
                 releaseRecorder},
        // Another input device captures anew after the gate stopped.
        HeldCase{"ConfigureThenLeave",
                 [](HeldEngine& e, FakeMediaRoom*) {
                   e.recorderStop.hold();
                   return completes(e.voice->configure(Json{{"mode", "voice_activity"}, {"input_device", "usb-2"}}));
                 },
                 releaseRecorder},
        HeldCase{"ReadingThenLeave",
                 [](HeldEngine& e, FakeMediaRoom* room) {
                   room->statsGate.hold();
                   ParticipantRef other = room->addRemote(QStringLiteral("u2"));
                   FakeMediaRoom::publish(other, QStringLiteral("TR_voice"), TrackSource::Microphone, true);
                   return readsNothing(e.voice->connectionReading(QStringLiteral("u2")));
                 },
                 [](HeldEngine&, FakeMediaRoom* room) { room->statsGate.release(); }},
        // A screen of someone else arrives and the subscription waits.
        HeldCase{"SubscriptionThenLeave",
                 [](HeldEngine& e, FakeMediaRoom* room) {
                   room->subscribeGate.hold();
                   ParticipantRef other = room->addRemote(QStringLiteral("u2"));
                   FakeMediaRoom::publish(other, QStringLiteral("TR_voice"), TrackSource::Microphone, false);
                   room->announce();
                   return completes(e.voice->liveKit()->syncSubscriptions());
                 },
                 [](HeldEngine&, FakeMediaRoom* room) { room->subscribeGate.release(); }}),
    [](const ::testing::TestParamInfo<HeldCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace kivora
