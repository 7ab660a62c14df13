// What reaches the runner while its answers are held back: one tray state in
// flight and only the newest after it, a refused one sent again, and badges
// one after the other in call order past a refusal.
#include <gtest/gtest.h>

#include "engine/encodable_json.h"
#include "engine/messenger_link.h"
#include "services/desktop/desktop_channel_alerts.h"
#include "services/desktop/desktop_tray_sync.h"
#include "support/await.h"
#include "support/fakes/fake_runner.h"

namespace kivora {
namespace {

using test::await;
using test::FakeRunner;
using test::waitUntil;
using Scripted = FakeRunner::Scripted;

// Channel and state are taken by value, so the coroutine's frame owns them while it waits for the
// answer.
QCoro::Task<void> sendTray(MethodChannel channel, Json state) {
  QCoro::Task<EncodableValue> sent = channel.invokeMethod(QStringLiteral("configureTray"), toEncodable(state));
  // A refusal is rethrown here and ends this task with it, which is how the sync learns that the
  // state did not go out.
  co_await std::move(sent);
}

// The real sync and alerts against a scripted runner. Member order matters: the sync keeps a
// lambda that reads `application` and is built on `clock`, so both come before it and outlive it.
struct RunnerScene {
  MessengerLink link;
  FakeRunner runner{link.runner()};
  MethodChannel application{&link.application(), QString::fromLatin1(kDesktopChannelName)};
  FakeClock clock;
  DesktopTraySync sync{[this](Json state) { return sendTray(application, std::move(state)); }, clock};
  DesktopChannelAlerts alerts{application};

  // The sync starts a send on the clock's next turn, so the flush brings that turn about before
  // the task is returned. Without it the update would still be waiting for its turn when a test
  // awaits it.
  QCoro::Task<void> update(const char* description) {
    QCoro::Task<void> run = sync.update(Json{{"inCall", false}, {"description", description}});
    clock.flush();
    return run;
  }
  // The descriptions of the tray calls in the order they arrived. A call without one adds an empty
  // string, so the length of the list still equals the number of calls.
  QStringList descriptions() const {
    QStringList out;
    for (const EncodableValue& v : runner.argumentsOf(QStringLiteral("configureTray")))
      out << v.field(u"description").toString().value_or(QString());
    return out;
  }
};

TEST(DesktopTraySyncRunner, ThreeStatesDuringOneSendLeaveOnlyTheNewestOnce) {
  RunnerScene scene;
  // The first call stays open until the test releases it; the second is answered at once, so the
  // follow-up needs no release of its own.
  scene.runner.script.insert(QStringLiteral("configureTray"), {Scripted::held(), Scripted::answer(true)});
  QCoro::Task<void> first = scene.update("a");
  ASSERT_TRUE(waitUntil([&] { return scene.runner.heldCount() == 1; }, 2000));
  QCoro::Task<void> second = scene.update("b");
  QCoro::Task<void> third = scene.update("c");
  QCoro::Task<void> fourth = scene.update("d");
  // b, c and d were asked for while a is unanswered, and none has reached the runner.
  EXPECT_EQ(scene.descriptions(), QStringList{QStringLiteral("a")});
  // Ends the send of a. The sync then compares with the newest state, d, and sends that; b and c
  // are never seen by the runner, yet their updates complete with d.
  scene.runner.releaseOldest(true);
  await(std::move(first));
  await(std::move(second));
  await(std::move(third));
  await(std::move(fourth));
  EXPECT_EQ(scene.descriptions(), (QStringList{QStringLiteral("a"), QStringLiteral("d")}));
}

TEST(DesktopTraySyncRunner, ARefusedStateIsSentAgainWithTheNextUpdate) {
  RunnerScene scene;
  scene.runner.script.insert(QStringLiteral("configureTray"),
                             {Scripted::failure(QStringLiteral("tray_unavailable")), Scripted::answer(true)});
  // The refusal reaches the caller, and a does not count as sent. The same state therefore goes
  // out again on the next line, where the runner accepts it.
  EXPECT_THROW(await(scene.update("a")), PlatformException);
  await(scene.update("a"));
  EXPECT_EQ(scene.descriptions(), (QStringList{QStringLiteral("a"), QStringLiteral("a")}));
  // Accepted by now, so a third update with the same state adds no call and the count stays at 2.
  await(scene.update("a"));
  EXPECT_EQ(scene.descriptions().size(), 2);
}

TEST(DesktopAlertsBadge, BadgesGoOutOneAfterTheOtherPastARunnerError) {
  RunnerScene scene;
  // All three answers are held, so a badge can only leave when the test has ended the one before
  // it.
  scene.runner.script.insert(QStringLiteral("setBadge"), {Scripted::held(), Scripted::held(), Scripted::held()});
  QCoro::Task<void> one = scene.alerts.badge(1, QStringLiteral("1 unread"), Json::array());
  QCoro::Task<void> two = scene.alerts.badge(2, QStringLiteral("2 unread"), Json::array());
  QCoro::Task<void> three = scene.alerts.badge(3, QStringLiteral("3 unread"), Json::array());
  ASSERT_TRUE(waitUntil([&] { return scene.runner.heldCount() == 1; }, 2000));
  // The next waits for the one in flight.
  EXPECT_EQ(scene.runner.argumentsOf(QStringLiteral("setBadge")).size(), 1);
  // The first badge ends in an error instead of an answer; the queue has to move on all the same.
  scene.runner.failOldest();
  // Both conditions are needed: two calls received shows that the second went out, and one held
  // shows that the first is no longer open.
  ASSERT_TRUE(waitUntil(
      [&] { return scene.runner.heldCount() == 1 && scene.runner.argumentsOf(QStringLiteral("setBadge")).size() == 2; },
      2000));
  scene.runner.releaseOldest();
  ASSERT_TRUE(waitUntil([&] { return scene.runner.argumentsOf(QStringLiteral("setBadge")).size() == 3; }, 2000));
  scene.runner.releaseOldest();
  // The first badge was the one that failed, yet its await does not throw: the error stays inside
  // badge().
  await(std::move(one));
  await(std::move(two));
  await(std::move(three));
  const QList<EncodableValue> sent = scene.runner.argumentsOf(QStringLiteral("setBadge"));
  ASSERT_EQ(sent.size(), 3);
  // Counts 1, 2, 3 at positions 0, 1, 2: the order of the calls to badge(), with none lost to the
  // error.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(sent[i].field(u"count"), EncodableValue(i + 1));
}

}  // namespace
}  // namespace kivora
