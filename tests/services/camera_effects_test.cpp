// Camera effects: which options are accepted, and how they travel from the
// facade to the engine of the session, are kept for later cameras, follow
// the call to the media server and are forgotten when the session ends.
#include <gtest/gtest.h>

#include <QCoreApplication>

#include <stdexcept>

#include "data/http_api.h"
#include "services/capture/camera_effect_options.h"
#include "services/voice/voice_facade.h"
#include "support/fakes/fake_rest.h"
#include "call_engine_fakes.h"
#include "fake_media_room.h"

namespace kivora::test {
namespace {

// Checks camera effect options in two ways: a table runs validate() at its limits, and whole voice
// sessions follow the options through VoiceFacade to the engine in use. A session joins either the
// media server or a peer-to-peer room, with fakes recording what the engines ask for. Options set
// in a room stay with its engine, go along when the call moves to the media server, and return to
// the defaults when the session ends. A refused set must leave the earlier options in place.
struct EffectsCase {
  const char* name;
  const char* effect;
  int frames;
  int frameBytes;
  QList<int> durations;
  bool valid;
};

CameraEffectOptions optionsOf(const EffectsCase& c) {
  CameraEffectOptions o;
  o.effect = QString::fromLatin1(c.effect);
  // The frames are plain filler bytes and no image, yet rows built from them pass: the check looks
  // at counts, sizes and durations.
  for (int i = 0; i < c.frames; ++i) o.backgroundFrames << QByteArray(c.frameBytes, 'p');
  o.durationsMs = c.durations;
  return o;
}

// Parentheses pick the QList constructor that repeats a value; braces would make a list of the two
// numbers.
QList<int> each(int count, int ms) { return QList<int>(count, ms); }

class CameraEffects : public ::testing::TestWithParam<EffectsCase> {};

TEST_P(CameraEffects, AreCheckedBeforeAnythingUsesThem) {
  const CameraEffectOptions o = optionsOf(GetParam());
  if (GetParam().valid) {
    EXPECT_NO_THROW(o.validate());
  } else {
    try {
      o.validate();
      ADD_FAILURE() << "accepted";
    } catch (const std::invalid_argument& e) {
      // The refused rows share this one message, whichever rule they break.
      EXPECT_STREQ(e.what(), "Invalid camera background");
    }
  }
}

constexpr int kMiB = 1024 * 1024;

// The rows sit on both sides of each limit: 24 frames pass and 25 do not, a duration may run from
// 80 to 5000 ms, and each background frame needs its own. The size limit is on the sum: 4 frames
// of 4 MiB make exactly 16 MiB and pass, one more byte in each does not.
INSTANTIATE_TEST_SUITE_P(
    Table, CameraEffects,
    ::testing::Values(EffectsCase{"None", "none", 0, 0, {}, true}, EffectsCase{"Blur", "blur", 0, 0, {}, true},
                      EffectsCase{"OneFrame", "background", 1, 10, {80}, true},
                      EffectsCase{"BackgroundWithoutFrames", "background", 0, 0, {}, false},
                      EffectsCase{"TwentyFourFrames", "background", 24, 10, each(24, 100), true},
                      EffectsCase{"TwentyFiveFrames", "background", 25, 10, each(25, 100), false},
                      EffectsCase{"MissingDuration", "background", 2, 10, {100}, false},
                      EffectsCase{"TooShort", "background", 1, 10, {79}, false},
                      EffectsCase{"Longest", "background", 1, 10, {5000}, true},
                      EffectsCase{"TooLong", "background", 1, 10, {5001}, false},
                      EffectsCase{"SixteenMiB", "background", 4, 4 * kMiB, each(4, 100), true},
                      EffectsCase{"OverSixteenMiB", "background", 4, 4 * kMiB + 1, each(4, 100), false},
                      EffectsCase{"FramesWithBlur", "blur", 1, 10, {100}, true},
                      EffectsCase{"UnknownEffect", "sepia", 0, 0, {}, false}),
    [](const ::testing::TestParamInfo<EffectsCase>& info) { return std::string(info.param.name); });

CameraEffectOptions blur() {
  CameraEffectOptions o;
  o.effect = QStringLiteral("blur");
  o.strongBlur = true;
  return o;
}

// A background without frames, the simplest set that validate() refuses.
CameraEffectOptions broken() {
  CameraEffectOptions o;
  o.effect = QStringLiteral("background");
  return o;
}

// A voice facade wired to fakes, with both kinds of engine available. The facade is declared last
// because its engines use the clock, media and server above it.
struct Session {
  FakeRest rest;
  HttpApi api{rest.apiBase()};
  FakeClock clock;
  FakeRooms rooms;
  EngineMedia media;
  EngineMediaServer server;
  std::vector<Sent> sent;
  // Does not own the engine. A QPointer turns null when the engine is deleted, so a test can check
  // that it exists.
  QPointer<MeshCallEngine> call;
  std::unique_ptr<VoiceFacade> voice;
  Session() {
    LiveKitVoiceSetup setup;
    setup.clock = &clock;
    setup.roomFactory = rooms.factory();
    voice = std::make_unique<VoiceFacade>(
        &api, std::make_unique<LiveKitVoice>(setup), [this](HttpApi*, LiveKitVoice*, QString prefix) {
          auto engine = std::make_unique<MeshCallEngine>(
              [this](QString method, QString path, std::optional<Json> body) {
                // Stands in for the call service: requests are recorded in sent and answered
                // directly.
                return serviceAnswer(&sent, method, path, std::move(body));
              },
              clock, &media, [this] { return static_cast<CallMediaServer*>(&server); }, std::move(prefix));
          // Taken before the move below, after which the local pointer is empty.
          call = engine.get();
          return std::unique_ptr<P2PCall>(std::move(engine));
        });
  }
  // The engines go with deleteLater(): they run on this clock and media.
  ~Session() {
    voice.reset();
    // Runs the pending deletions now. Otherwise the engines would outlive the members they point
    // to.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
  // The mode "sfu" takes the session straight to the media server, without a mesh engine in
  // between.
  void joinMediaServer() {
    await(voice->join(Json{{"mode", "sfu"}, {"channel_id", "7"}, {"url", "ws://127.0.0.1:7880"}, {"token", "t"}},
                      true));
  }
  // The mode "p2p" makes the facade call the engine factory, which fills in call.
  void joinPeerToPeer() {
    await(voice->join(Json{{"mode", "p2p"}, {"channel_id", "7"}, {"id", "7"}, {"self_id", "10"}}, true));
  }
};

TEST(CameraEffectsSession, OnTheMediaServerTheyAreKeptUntilTheLeave) {
  Session s;
  s.joinMediaServer();
  await(s.voice->setCameraEffects(blur()));
  EXPECT_EQ(s.voice->liveKit()->cameraEffects(), blur());
  EXPECT_THROW(await(s.voice->setCameraEffects(broken())), std::invalid_argument);
  // Validation comes before storing, so the earlier blur is still there after the exception.
  EXPECT_EQ(s.voice->liveKit()->cameraEffects(), blur()) << "a refused set changes nothing";
  LiveKitVoice* engine = s.voice->liveKit();
  await(engine->leave());
  EXPECT_EQ(engine->cameraEffects(), CameraEffectOptions{});
}

TEST(CameraEffectsSession, APeerToPeerRoomKeepsThemAndTheMoveHandsThemOn) {
  Session s;
  s.joinPeerToPeer();
  // Shows that the join really built a mesh engine; the lines below dereference it.
  ASSERT_TRUE(s.call);
  await(s.voice->setCameraEffects(blur()));
  EXPECT_EQ(s.call->cameraEffects(), blur());
  EXPECT_THROW(await(s.voice->setCameraEffects(broken())), std::invalid_argument);
  EXPECT_EQ(s.call->cameraEffects(), blur());
  // Moving the call must hand the stored effects to the media server without another call from the
  // user.
  await(s.call->switchToSfu());
  EXPECT_TRUE(s.server.calls.contains(QStringLiteral("effects:blur"))) << s.server.calls.join(',').toStdString();

  // On the media server they go there at once.
  CameraEffectOptions none;
  // Empties the log so that the comparison below covers only what the next call causes.
  s.server.calls.clear();
  await(s.voice->setCameraEffects(none));
  EXPECT_EQ(s.server.calls, QStringList{QStringLiteral("effects:none")});
  // Sets something other than the defaults again, or the check after close() would pass without
  // anything being forgotten.
  await(s.voice->setCameraEffects(blur()));
  await(s.call->close());
  EXPECT_EQ(s.call->cameraEffects(), CameraEffectOptions{}) << "the session's end forgets them";
}

}  // namespace
}  // namespace kivora::test
