// The start-with-the-system switch as the settings row drives it: one call
// at a time, a strict reading of the runner's answer, and silence once the
// row is gone.
#include <gtest/gtest.h>

#include "engine/messenger_link.h"
#include "services/desktop/desktop_startup.h"
#include "support/await.h"
#include "support/fakes/fake_runner.h"

namespace kivora {
namespace {

using test::await;
using test::FakeRunner;
using test::waitUntil;
using Scripted = FakeRunner::Scripted;

// The switch on a scripted runner, with a counter for its notifications. The link and the runner
// come first, so they are there before the switch is built and after it is gone.
struct StartupScene {
  MessengerLink link;
  FakeRunner runner{link.runner()};
  DesktopStartup startup{MethodChannel(&link.application(), QString::fromLatin1(kDesktopChannelName))};
  int notifications = 0;
  StartupScene() {
    // Counts each signal, so a test can tell how often the settings row was told to redraw, and
    // not just what it would read.
    QObject::connect(&startup, &DesktopStartup::notified, [this] { ++notifications; });
  }
  // The whole visible state in one value. The order of the fields matters: the rows below fill
  // them by position.
  struct Flags {
    bool supported, enabled, requiresApproval, loaded, busy, failed;
    bool operator==(const Flags&) const = default;
  };
  // Takes a snapshot through the public getters, in the order in which the fields are declared.
  Flags flags() const {
    return {startup.supported(), startup.enabled(), startup.requiresApproval(),
            startup.loaded(),    startup.busy(),    startup.failed()};
  }
};

struct StatusRow {
  // Becomes the last part of the test's name, so it has to be unique and made of letters and
  // digits.
  const char* name;
  Scripted answer;
  StartupScene::Flags expected;
};

class DesktopStartupStatus : public testing::TestWithParam<StatusRow> {};

// One refresh for each kind of answer. The runner's error is among the rows, and the await does
// not throw for it: a failure shows in the `failed` flag alone.
TEST_P(DesktopStartupStatus, ReadsTheAnswerStrictly) {
  StartupScene scene;
  scene.runner.script.insert(QStringLiteral("startupStatus"), {GetParam().answer});
  await(scene.startup.refresh());
  EXPECT_EQ(scene.flags(), GetParam().expected);
  // Busy on, then off.
  EXPECT_EQ(scene.notifications, 2);
  EXPECT_EQ(scene.runner.calls, QStringList{QStringLiteral("startupStatus")});
}

using StartupFlags = StartupScene::Flags;
// `supported` decides whether the answer counts: missing, or not a boolean, it fails the whole
// reading and `loaded` stays false. When it is false the answer is good, but the other two read as
// off even if sent as true. A wrong type in `enabled`, such as "yes", merely reads as false, and
// so does a missing `requiresApproval`.
INSTANTIATE_TEST_SUITE_P(
    Answers, DesktopStartupStatus,
    testing::Values(
        StatusRow{"SupportedAndOn",
                  Scripted::answer(EncodableMap{{"supported", true}, {"enabled", true}, {"requiresApproval", false}}),
                  StartupFlags{true, true, false, true, false, false}},
        StatusRow{"NeedsApproval",
                  Scripted::answer(EncodableMap{{"supported", true}, {"enabled", false}, {"requiresApproval", true}}),
                  StartupFlags{true, false, true, true, false, false}},
        StatusRow{"UnsupportedReadsOff",
                  Scripted::answer(EncodableMap{{"supported", false}, {"enabled", true}, {"requiresApproval", true}}),
                  StartupFlags{false, false, false, true, false, false}},
        StatusRow{"EnabledNotABoolean", Scripted::answer(EncodableMap{{"supported", true}, {"enabled", "yes"}}),
                  StartupFlags{true, false, false, true, false, false}},
        StatusRow{"AList", Scripted::answer(EncodableList{true}),
                  StartupFlags{false, false, false, false, false, true}},
        StatusRow{"SupportedNotABoolean", Scripted::answer(EncodableMap{{"supported", "true"}}),
                  StartupFlags{false, false, false, false, false, true}},
        StatusRow{"Nothing", Scripted::answer(EncodableValue()), StartupFlags{false, false, false, false, false, true}},
        StatusRow{"RunnerError", Scripted::failure(QStringLiteral("startup_unavailable")),
                  StartupFlags{false, false, false, false, false, true}}),
    [](const auto& info) { return std::string(info.param.name); });

// Starts from an answer with all three values true, then sends an empty list, which cannot be
// read. The values and `loaded` survive, and just `failed` changes.
TEST(DesktopStartup, AFailureKeepsWhatWasLoadedBefore) {
  StartupScene scene;
  scene.runner.script.insert(
      QStringLiteral("startupStatus"),
      {Scripted::answer(EncodableMap{{"supported", true}, {"enabled", true}, {"requiresApproval", true}}),
       Scripted::answer(EncodableList{})});
  await(scene.startup.refresh());
  await(scene.startup.refresh());
  EXPECT_EQ(scene.flags(), (StartupFlags{true, true, true, true, false, true}));
  // The next good answer clears the failure.
  scene.runner.script.insert(QStringLiteral("startupStatus"),
                             {Scripted::answer(EncodableMap{{"supported", true}, {"enabled", false}})});
  await(scene.startup.refresh());
  // `requiresApproval` is absent from this answer and drops from true to false: a good answer
  // replaces the values as a set and does not merge with the old ones.
  EXPECT_EQ(scene.flags(), (StartupFlags{true, false, false, true, false, false}));
}

// The answer to the toggle has the same form as a status and is read the same way, so `enabled`
// follows what the runner reports.
TEST(DesktopStartup, TheToggleSendsItsValue) {
  StartupScene scene;
  scene.runner.script.insert(QStringLiteral("setStartup"),
                             {Scripted::answer(EncodableMap{{"supported", true}, {"enabled", true}})});
  await(scene.startup._run(true));
  ASSERT_EQ(scene.runner.argumentsOf(QStringLiteral("setStartup")).size(), 1);
  EXPECT_EQ(scene.runner.argumentsOf(QStringLiteral("setStartup"))[0], EncodableValue(EncodableMap{{"enabled", true}}));
  EXPECT_TRUE(scene.startup.enabled());
}

TEST(DesktopStartup, APressWhileACallRunsIsDropped) {
  StartupScene scene;
  // Holding the answer keeps the switch busy for as long as the test needs.
  scene.runner.script.insert(QStringLiteral("startupStatus"), {Scripted::held()});
  QCoro::Task<void> status = scene.startup.refresh();
  ASSERT_TRUE(waitUntil([&] { return scene.runner.heldCount() == 1; }, 2000));
  EXPECT_TRUE(scene.startup.busy());
  // Both calls return while the first is still held. Had they been queued behind it, these awaits
  // could not finish before the release below.
  await(scene.startup._run(true));
  await(scene.startup.refresh());
  scene.runner.releaseOldest(EncodableMap{{"supported", true}, {"enabled", false}});
  await(std::move(status));
  // Neither the press nor the second refresh reached the runner, and neither is made up for later.
  EXPECT_EQ(scene.runner.calls, QStringList{QStringLiteral("startupStatus")});
  EXPECT_FALSE(scene.startup.busy());
  EXPECT_TRUE(scene.startup.loaded());
}

TEST(DesktopStartup, DisposalDuringACallChangesNothingAndTellsNobody) {
  StartupScene scene;
  scene.runner.script.insert(QStringLiteral("startupStatus"), {Scripted::held()});
  QCoro::Task<void> status = scene.startup.refresh();
  ASSERT_TRUE(waitUntil([&] { return scene.runner.heldCount() == 1; }, 2000));
  // Taken while the call is in flight, so the notification for going busy is already included, and
  // any later one would show.
  const int before = scene.notifications;
  scene.startup.dispose();
  // The answer arrives after the disposal and is good in itself. It must still change no flag and
  // send no signal, while the awaiting coroutine has to end normally.
  scene.runner.releaseOldest(EncodableMap{{"supported", true}, {"enabled", true}});
  await(std::move(status));
  EXPECT_EQ(scene.notifications, before);
  EXPECT_FALSE(scene.startup.loaded());
  EXPECT_FALSE(scene.startup.supported());
  // Nothing runs any more.
  await(scene.startup.refresh());
  await(scene.startup.openSettings());
  EXPECT_EQ(scene.runner.calls, QStringList{QStringLiteral("startupStatus")});
}

// Opening the settings does not go through the busy state: success sends no notification at all,
// and a failure sets `failed` and notifies once. The exception does not reach the caller.
TEST(DesktopStartup, OpeningTheSystemSettingsFailsVisibly) {
  StartupScene scene;
  scene.runner.script.insert(
      QStringLiteral("openStartupSettings"),
      {Scripted::answer(EncodableValue()), Scripted::failure(QStringLiteral("startup_settings"))});
  await(scene.startup.openSettings());
  EXPECT_FALSE(scene.startup.failed());
  EXPECT_EQ(scene.notifications, 0);
  await(scene.startup.openSettings());
  EXPECT_TRUE(scene.startup.failed());
  EXPECT_EQ(scene.notifications, 1);
}

}  // namespace
}  // namespace kivora
