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
const QList<C> kOrder = {C::audioPlayer, C::connectivity,    C::dropTarget,  C::fileSaver,    C::fileSelector,
                         C::webrtc,      C::videoPlayer,     C::hotKeys,     C::roomClient,   C::clipboardImages,
                         C::recorder,    C::screenRetriever, C::urlLauncher, C::windowManager};

QList<C> order(const RunnerCapabilities& c) {
  QList<C> out;
  for (const auto& e : c.registered) out << e.capability;
  return out;
}

TEST(RunnerCapabilities, AreRegisteredOnceEachInTheirOrder) {
  const RunnerCapabilities c = registerCapabilities(nullptr, [] { return std::make_unique<FakeHotKeyRegistrar>(); });
  EXPECT_EQ(order(c), kOrder);
  EXPECT_TRUE(c.supports(C::hotKeys));
  EXPECT_TRUE(c.supports(C::clipboardImages));
  EXPECT_TRUE(c.supports(C::urlLauncher));
  EXPECT_FALSE(c.supports(C::windowManager)) << "no window given";
  EXPECT_FALSE(c.supports(C::webrtc));
  ASSERT_TRUE(c.clipboardImage);
}

TEST(RunnerCapabilities, AMissingRegistrarIsTheUnsupportedOne) {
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
  EXPECT_GT(runner.hotKeysMadeAt, 0);
  EXPECT_LT(runner.hotKeysMadeAt, runner.startedAt);
  EXPECT_EQ(runner.hotKeys, runner.window->capabilities().hotKeys.get());
}

}  // namespace
}  // namespace kivora
