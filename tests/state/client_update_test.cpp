// Running the client update and restarting into the installer, and a 426
// that arrives while a version check is on its way, without a service.
#include <gtest/gtest.h>
#include <qcoro/qcorosignal.h>

#include "data/api_error.h"
#include "data/loopback_server.h"
#include "model/async/value_signal.h"
#include "platform/fake/fake_window_manager.h"
#include "state/desktop/desktop_area.h"
#include "state/session/session_area.h"
#include "state/voice/voice_area.h"
#include "support/await.h"
#include "support/fixtures/state_fixture.h"

namespace kivora::test {
namespace {

// A state whose updater holds a verified installer, shown in a window.
struct UpdateScene {
  // The services callback hands the state a pointer to this scene's window, so the scene must stay
  // where it was built. Passing false leaves out the exit handler and so selects the path that
  // closes the window.
  explicit UpdateScene(bool withExitHandler = true)
      : unit({.signedIn = false, .services = [this](KivoraServices& s) { s.window = &window; }}) {
    // Tests that need another starting point override these three values after construction.
    unit.updater->setStage(UpdateStage::ready);
    unit.updater->installAnswer = true;
    unit.updater->stageAfterInstall = UpdateStage::installing;
    if (withExitHandler) unit.state->setExitHandler([this] { return shutDown(this); });
  }

  // The orderly shutdown as the program entry runs it, held until the gate
  // steps when a test asks.
  static QCoro::Task<void> shutDown(UpdateScene* scene) {
    // Counted before the gate and matched by exitsFinished after it, so a run waiting in the
    // shutdown shows as 1 and 0.
    ++scene->exits;
    // Sampled here because the flag is cleared again by the time runClientUpdate() returns.
    scene->updatingDuringExit = scene->session().runningClientUpdate();
    if (scene->holdExit) co_await qCoro(&scene->exitGate, &ValueSignalBase::changed);
    ++scene->exitsFinished;
  }

  SessionArea& session() { return unit.state->session(); }
  // A missing or non-boolean setting counts as on; only an explicit false turns hiding to the tray
  // off.
  bool closesToTray() const {
    const Json& value = field(unit.state->desktop().settings(), "close_to_tray");
    return !(value.is_boolean() && !value.get<bool>());
  }

  // Declared before the state so that it is built first and destroyed last, since the state works
  // with a pointer to it.
  FakeWindowManager window;
  StateFixture unit;
  int exits = 0;
  int exitsFinished = 0;
  bool holdExit = false;
  bool updatingDuringExit = false;
  ValueSignal<int> exitGate{0};
};

// The participants come in two shapes, one with a nested user record and one with a bare user_id.
Json aCall() {
  return {{"id", "k1"},
          {"participants",
           Json::array({{{"user", {{"id", "1"}}}, {"state", "joined"}}, {{"user_id", "2"}, {"state", "joined"}}})}};
}

TEST(ClientUpdate, RunningTheUpdateWithAReadyInstallerRestartsThroughTheOrderlyShutdown) {
  UpdateScene scene;
  int notes = 0;
  QObject::connect(&scene.session().revision(), &ValueSignalBase::changed, [&] { ++notes; });
  await(scene.session().runClientUpdate(), 2000);
  EXPECT_EQ(scene.unit.updater->installs, 1);
  EXPECT_EQ(scene.exits, 1);
  EXPECT_TRUE(scene.updatingDuringExit) << "the flag is set while the run goes on";
  EXPECT_TRUE(scene.unit.updater->checks.isEmpty()) << "a ready installer needs no new check";
  EXPECT_FALSE(scene.session().runningClientUpdate());
  EXPECT_GE(notes, 2) << "the start and the end of the run are published";
  EXPECT_TRUE(scene.window.calls().isEmpty()) << "the orderly shutdown closes the window itself";
}

TEST(ClientUpdate, RunningTheUpdateWithoutAReadyInstallerChecksAgainRetryingAFailedInstall) {
  UpdateScene scene;
  // Replaces the ready stage set by the constructor, so the run has nothing to install and must
  // ask for a check instead.
  scene.unit.updater->setStage(UpdateStage::error);
  await(scene.session().runClientUpdate(), 2000);
  EXPECT_EQ(scene.unit.updater->checks, QList<bool>{true});
  EXPECT_EQ(scene.unit.updater->installs, 0);
  EXPECT_EQ(scene.exits, 0);
  EXPECT_FALSE(scene.session().runningClientUpdate());
}

TEST(ClientUpdate, RunningTheUpdateTwiceQuicklyRunsOnce) {
  UpdateScene scene;
  scene.holdExit = true;
  // Kept in a variable instead of awaited: a QCoro task runs at once up to its first suspension,
  // here the gate, so the exit is already counted on the next line.
  QCoro::Task<void> first = scene.session().runClientUpdate();
  ASSERT_EQ(scene.exits, 1) << "the first run waits in the shutdown";
  // This call has to return while the first is still held; if it waited for the first run, the
  // await could not finish, as the gate opens only later.
  await(scene.session().runClientUpdate(), 2000);
  EXPECT_EQ(scene.unit.updater->installs, 1);
  EXPECT_EQ(scene.exits, 1);
  EXPECT_TRUE(scene.session().runningClientUpdate()) << "the second call did not end the first run";
  // Changing the gate's value emits the signal shutDown() waits for, so it must come before the
  // first run is awaited.
  scene.exitGate.step();
  await(std::move(first), 2000);
  EXPECT_EQ(scene.exitsFinished, 1);
  EXPECT_FALSE(scene.session().runningClientUpdate());
}

TEST(ClientUpdate, ARestartDuringACallDoesNothing) {
  UpdateScene scene;
  scene.unit.signIn();
  // Asserted because without a current call the zero counts below would say nothing about the call
  // blocking the restart.
  ASSERT_TRUE(scene.unit.state->voice().makeCallCurrent(aCall()));
  await(scene.session().restartForUpdate(), 2000);
  EXPECT_EQ(scene.unit.updater->installs, 0);
  EXPECT_EQ(scene.exits, 0);
  EXPECT_TRUE(scene.window.calls().isEmpty());
  // The tray setting is untouched too, so the restart gave up before preparing the window for
  // closing.
  EXPECT_TRUE(scene.closesToTray());
}

TEST(ClientUpdate, ARestartInAVoiceChannelDoesNothing) {
  UpdateScene scene;
  scene.unit.signIn();
  // No call is made current here; being in the voice channel is enough by itself to block the
  // restart.
  scene.unit.state->voice().enterVoiceChannel(Channel(Json{{"id", "v1"}, {"guild_id", "g1"}, {"type", "voice"}}));
  await(scene.session().restartForUpdate(), 2000);
  EXPECT_EQ(scene.unit.updater->installs, 0);
  EXPECT_EQ(scene.exits, 0);
  EXPECT_TRUE(scene.window.calls().isEmpty());
}

TEST(ClientUpdate, ARestartWithoutAnExitHandlerClosesTheWindowAndCannotHideToTheTray) {
  UpdateScene scene(false);
  scene.window.setPreventClose(true);
  int closeRequests = 0;
  bool trayOffWhenAsked = false;
  QObject::connect(&scene.window, &WindowManager::closeRequested, [&] {
    ++closeRequests;
    // Read inside the signal, since a look after the restart could not show that the setting was
    // already off when the close was requested.
    trayOffWhenAsked = !scene.closesToTray();
  });
  ASSERT_TRUE(scene.closesToTray());
  await(scene.session().restartForUpdate(), 2000);
  EXPECT_EQ(scene.unit.updater->installs, 1);
  EXPECT_EQ(scene.window.calls(), QStringList{QStringLiteral("close")});
  EXPECT_EQ(closeRequests, 1);
  EXPECT_TRUE(trayOffWhenAsked) << "the close must not hide the window to the tray";
}

TEST(ClientUpdate, AnInstallerThatDidNotStartLeavesTheWindowOpen) {
  // Covers two failures: first the install call answers false with no later stage, then it answers
  // true but the stage turns to error. A true answer alone is therefore not enough to close the
  // window.
  for (bool started : {false, true}) {
    UpdateScene scene(false);
    scene.unit.updater->installAnswer = started;
    scene.unit.updater->stageAfterInstall = started ? std::optional(UpdateStage::error) : std::nullopt;
    await(scene.session().restartForUpdate(), 2000);
    EXPECT_EQ(scene.unit.updater->installs, 1);
    EXPECT_TRUE(scene.window.calls().isEmpty()) << "started: " << started;
    // Hiding to the tray must still work afterwards, because the client goes on running.
    EXPECT_TRUE(scene.closesToTray()) << "started: " << started;
  }
}

// A REST call answered 426 "client_outdated" while the version check waits
// for its own answer: the 426 is newer news than the check's "current".
TEST(ClientUpdate, A426ThatArrivesWhileAVersionCheckRunsWins) {
  LoopbackServer service;
  StateFixture u({.signedIn = false, .apiBase = service.apiBase()});
  SessionArea& session = u.state->session();
  // Holds the unanswered version request beyond the handler, so the test can choose when its reply
  // goes out.
  std::shared_ptr<LoopbackExchange> check;
  service.onRequest([&check](const LoopbackRequest& request, std::shared_ptr<LoopbackExchange> exchange) {
    // Only the version check is parked; every other path is answered at once with the 426.
    if (request.path() == "/api/v1/client/version") {
      check = exchange;
      return;
    }
    exchange->respond(426, R"({"error": {"code": "client_outdated", "message": "Update Kivora", "minimum": "0.4.0"}})");
  });
  QCoro::Task<void> checking = session.checkClientVersion();
  // The check must have reached the service before the 426 does, or it would count as a later
  // check and its answer would be taken.
  ASSERT_TRUE(waitUntil([&] { return check != nullptr; }, 5000));
  try {
    await(u.state->api().request(QStringLiteral("GET"), QStringLiteral("/users/@me")), 5000);
    ADD_FAILURE() << "the 426 did not reach the caller";
  } catch (const ApiError& e) {
    EXPECT_EQ(e.status(), 426);
  }
  ASSERT_EQ(session.clientVersion().status, ClientVersionStatus::unsupported);
  // Taken after the 426 was applied and before the old check is answered, so a change made by that
  // answer would show as a different number.
  const qint64 revision = session.clientVersionRevision();
  // Taken by itself this answer means "current", as the last step of the test shows with the same
  // body.
  check->respond(200, R"({"minimum": "0.3.0", "latest": "0.3.88+101"})");
  await(std::move(checking), 5000);
  EXPECT_EQ(session.clientVersion().status, ClientVersionStatus::unsupported);
  ASSERT_TRUE(session.clientVersion().minimum);
  // The service sent "0.4.0" without a build part, and the label shows it as +0. A minimum of
  // 0.3.0 here would mean that the late answer had won.
  EXPECT_EQ(session.clientVersion().minimum->label(), QStringLiteral("0.4.0+0"));
  EXPECT_EQ(session.clientVersion().reason, QStringLiteral("Update Kivora"));
  EXPECT_EQ(session.clientVersionRevision(), revision) << "the dropped answer changed nothing";
  // The next check that the 426 did not overtake is taken again.
  service.onRequest([](const LoopbackRequest&, std::shared_ptr<LoopbackExchange> exchange) {
    exchange->respond(200, R"({"minimum": "0.3.0", "latest": "0.3.88+101"})");
  });
  await(session.checkClientVersion(), 5000);
  EXPECT_EQ(session.clientVersion().status, ClientVersionStatus::current);
}

}  // namespace
}  // namespace kivora::test
