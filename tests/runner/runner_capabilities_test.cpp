// The runner's capabilities: every one registered in its fixed order before
// the application starts, the missing ones in their unsupported form, and
// the application given the runner's own hot-key registrar.
#include <gtest/gtest.h>

#include "platform/fake/fake_hot_key_registrar.h"
#include "runner/runner_capabilities.h"
#include "runner/runner_harness.h"

namespace kivora {
namespace {

using C = Capability;
// Comparing against the full list of 14 catches a missing, repeated or moved entry alike.
// Unsupported capabilities keep their place in it, so a new capability needs an entry here whether
// or not it is supported.
const QList<C> kOrder = {C::audioPlayer, C::connectivity,    C::dropTarget,  C::fileSaver,    C::fileSelector,
                         C::webrtc,      C::videoPlayer,     C::hotKeys,     C::roomClient,   C::clipboardImages,
                         C::recorder,    C::screenRetriever, C::urlLauncher, C::windowManager};

// Keeps the sequence of registration and drops the supported flag, which the tests check
// separately.
QList<C> order(const RunnerCapabilities& c) {
  QList<C> out;
  for (const auto& e : c.registered) out << e.capability;
  return out;
}

TEST(RunnerCapabilities, AreRegisteredOnceEachInTheirOrder) {
  // The null window leaves windowManager registered but unsupported, so the order check still
  // finds it in last place.
  const RunnerCapabilities c = registerCapabilities(nullptr, [] { return std::make_unique<FakeHotKeyRegistrar>(); });
  EXPECT_EQ(order(c), kOrder);
  EXPECT_TRUE(c.supports(C::hotKeys));
  EXPECT_TRUE(c.supports(C::clipboardImages));
  EXPECT_TRUE(c.supports(C::urlLauncher));
  EXPECT_FALSE(c.supports(C::windowManager)) << "no window given";
  ASSERT_TRUE(c.clipboardImage);
}

// Each part the composition wires makes its capability supported, and
// nothing else.
struct PartCase {
  const char* name;
  // A pointer to member lets one test body switch on and read back whichever flag the row names.
  bool ComposedParts::*part;
  // The part and its capability can have different names: callMedia drives webrtc, and
  // screenCapture drives screenRetriever.
  C capability;
};

class RunnerCapabilitiesParts : public testing::TestWithParam<PartCase> {};

TEST_P(RunnerCapabilitiesParts, FollowWhatTheCompositionWires) {
  const auto fake = [] { return std::make_unique<FakeHotKeyRegistrar>(); };
  // The starting point: with default parts the row's capability must be off, otherwise the check
  // with the flag set would prove nothing.
  ComposedParts none;
  EXPECT_FALSE(registerCapabilities(nullptr, fake, none).supports(GetParam().capability));
  ComposedParts one;
  one.*(GetParam().part) = true;
  const RunnerCapabilities c = registerCapabilities(nullptr, fake, one);
  EXPECT_EQ(order(c), kOrder);
  for (const RunnerCapabilities::Entry& e : c.registered) {
    // These three do not follow the row's flag, so the comparison below would fail for them. The
    // rest must be off unless the row names them: in the Recorder row, recorder is on while
    // audioPlayer, connectivity and windowManager are off.
    if (e.capability == C::hotKeys || e.capability == C::clipboardImages || e.capability == C::urlLauncher) continue;
    EXPECT_EQ(e.supported, e.capability == GetParam().capability) << static_cast<int>(e.capability);
  }
  // The program's own composition says what the program has.
  EXPECT_EQ(registerCapabilities(nullptr, fake).supports(GetParam().capability), productionParts().*(GetParam().part));
}

INSTANTIATE_TEST_SUITE_P(Table, RunnerCapabilitiesParts,
                         testing::Values(PartCase{"AudioPlayer", &ComposedParts::audioPlayer, C::audioPlayer},
                                         PartCase{"VideoPlayer", &ComposedParts::videoPlayer, C::videoPlayer},
                                         PartCase{"DropTarget", &ComposedParts::dropTarget, C::dropTarget},
                                         PartCase{"CallMedia", &ComposedParts::callMedia, C::webrtc},
                                         PartCase{"RoomClient", &ComposedParts::roomClient, C::roomClient},
                                         PartCase{"Recorder", &ComposedParts::recorder, C::recorder},
                                         PartCase{"FileSelector", &ComposedParts::fileSelector, C::fileSelector},
                                         PartCase{"FileSaver", &ComposedParts::fileSaver, C::fileSaver},
                                         PartCase{"ScreenCapture", &ComposedParts::screenCapture, C::screenRetriever}),
                         [](const testing::TestParamInfo<PartCase>& info) { return std::string(info.param.name); });

TEST(RunnerCapabilities, AMissingRegistrarIsTheUnsupportedOne) {
  // The factory yields null, yet hotKeys must still point to an object that reports itself
  // unsupported, so its users can call it without a null check.
  const RunnerCapabilities c = registerCapabilities(nullptr, [] { return std::unique_ptr<HotKeyRegistrar>(); });
  ASSERT_TRUE(c.hotKeys);
  EXPECT_FALSE(c.hotKeys->supported());
  EXPECT_FALSE(c.supports(C::hotKeys));
}

TEST(RunnerCapabilities, TheWindowRegistersThemBeforeTheApplicationStartsAndHandsOverItsHotKeys) {
  test::RunnerHarness runner;
  ASSERT_TRUE(runner.created);
  EXPECT_EQ(order(runner.window->capabilities()), kOrder);
  EXPECT_TRUE(runner.window->capabilities().supports(C::windowManager));
  // A second registration without a window serves as the reference. windowManager is skipped
  // because the harness does have a window, and hotKeys because it is checked by pointer at the
  // end.
  const RunnerCapabilities composed = registerCapabilities(nullptr, [] { return std::make_unique<FakeHotKeyRegistrar>(); });
  for (const RunnerCapabilities::Entry& e : composed.registered) {
    if (e.capability == C::hotKeys || e.capability == C::windowManager) continue;
    EXPECT_EQ(runner.window->capabilities().supports(e.capability), e.supported) << static_cast<int>(e.capability);
  }
  // The harness numbers its events from 1, so 0 would mean the registrar was never asked for.
  // Making it must come before the start of the application, for example 1 before 2.
  EXPECT_GT(runner.hotKeysMadeAt, 0);
  EXPECT_LT(runner.hotKeysMadeAt, runner.startedAt);
  // Same address, not just an equal kind: the application must receive the very registrar that the
  // window's capabilities own.
  EXPECT_EQ(runner.hotKeys, runner.window->capabilities().hotKeys.get());
}

}  // namespace
}  // namespace kivora
