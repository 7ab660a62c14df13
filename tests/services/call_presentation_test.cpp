// The compact call window and its way back, and the runner's call overlay:
// at most six people, cleaned names, no repeats, and a failed overlay tried
// again.
#include <gtest/gtest.h>

#include "engine/messenger_link.h"
#include "platform/fake/fake_window_manager.h"
#include "services/voice/call_presentation.h"
#include "support/await.h"
#include "support/fakes/fake_runner.h"

namespace kivora {
namespace {

using test::await;
using test::FakeRunner;
using Scripted = FakeRunner::Scripted;

// Exercises DesktopCallPresentation against a fake window that logs the calls made on it as
// strings and a fake runner that records channel arguments and answers from a script. Most tests
// build a fresh scene, drive enter, restore or overlay to completion through await, and then
// compare the window log, the runner's arguments or the count of notified signals. The window
// starts at known bounds because restore has to bring exactly those back. The presentation is
// declared after the link, runner and window it works with, so it is destroyed before them.
struct PresentationScene {
  MessengerLink link;
  FakeRunner runner{link.runner()};
  FakeWindowManager window;
  DesktopCallPresentation presentation{&window,
                                       MethodChannel(&link.application(), QString::fromLatin1(kDesktopChannelName))};
  int notifications = 0;
  PresentationScene() {
    QObject::connect(&presentation, &CallPresentation::notified, [this] { ++notifications; });
    window.place(QRect(50, 60, 1400, 900));
  }
};

TEST(CallPresentation, EnterShrinksToTheCompactWindowAndRestorePutsItBack) {
  PresentationScene s;
  await(s.presentation.enter());
  EXPECT_TRUE(s.presentation.compact());
  EXPECT_EQ(s.notifications, 1);
  // The compact 400x300 lies below the 1100x680 minimum that restore sets, so the minimum has to
  // drop before the size changes.
  EXPECT_EQ(s.window.calls(), (QStringList{"minimum:320x240", "size:400x300", "on-top", "show"}));
  await(s.presentation.restore());
  EXPECT_FALSE(s.presentation.compact());
  // Skips the four calls enter logged. Here the minimum comes back before the saved bounds, and
  // those are the ones placed by the scene.
  EXPECT_EQ(s.window.calls().mid(4), (QStringList{"not-on-top", "minimum:1100x680", "bounds:50,60,1400x900"}));
  EXPECT_EQ(s.window.bounds(), QRect(50, 60, 1400, 900));
}

TEST(CallPresentation, AMaximizedWindowIsUnmaximizedAndMaximizedAgain) {
  PresentationScene s;
  // The second argument places the window maximized. The third is its on-top state, off here.
  s.window.place(QRect(0, 0, 1920, 1080), true, false);
  await(s.presentation.enter());
  // Unmaximizing comes before the resize, so 400x300 applies to a normal window.
  EXPECT_EQ(s.window.calls(), (QStringList{"minimum:320x240", "unmaximize", "size:400x300", "on-top", "show"}));
  await(s.presentation.restore());
  // Maximizing has to be the last step, after the normal bounds are back.
  EXPECT_EQ(s.window.calls().last(), QStringLiteral("maximize"));
  EXPECT_TRUE(s.window.isMaximized());
}

TEST(CallPresentation, EnterTwiceDoesNothingTheSecondTime) {
  PresentationScene s;
  await(s.presentation.enter());
  const int calls = static_cast<int>(s.window.calls().size());
  await(s.presentation.enter());
  // The whole log is compared by length, so even a repeated harmless call such as show would fail
  // here.
  EXPECT_EQ(s.window.calls().size(), calls);
  EXPECT_EQ(s.notifications, 1);
}

TEST(CallPresentation, RestoreWithoutEnterLeavesTheWindowAlone) {
  PresentationScene s;
  await(s.presentation.restore());
  EXPECT_TRUE(s.window.calls().isEmpty());
  EXPECT_FALSE(s.presentation.compact());
  // Restore notifies even when there was nothing to undo, unlike a second enter, which stays
  // quiet.
  EXPECT_EQ(s.notifications, 1);
}

TEST(CallPresentation, AFailingWindowDuringEnterPutsTheWindowBack) {
  PresentationScene s;
  // The window starts on top this time, so putting it back must end in on-top and not in the usual
  // not-on-top.
  s.window.place(QRect(5, 5, 1300, 700), false, true);
  // Matches the start of a logged call, so the resize fails whatever its dimensions, after the
  // minimum was already lowered.
  s.window.failNext(QStringLiteral("size:"));
  EXPECT_THROW(await(s.presentation.enter()), std::runtime_error);
  EXPECT_FALSE(s.presentation.compact());
  // The log keeps the failed call too: minimum and size are entries 0 and 1, and the rollback
  // starts at entry 2. The error still reaches the caller once the window is back.
  EXPECT_EQ(s.window.calls().mid(2), (QStringList{"on-top", "minimum:1100x680", "bounds:5,5,1300x700"}));
  // No longer busy: a new enter runs.
  await(s.presentation.enter());
  EXPECT_TRUE(s.presentation.compact());
}

Json person(const QString& name, bool speaking = false, bool muted = false) {
  return Json{{"name", name.toStdString()}, {"speaking", speaking}, {"muted", muted}};
}

// Returns a copy of the people in a sent overlay. A value that is not a list reads as empty, so
// callers check the size before indexing.
EncodableList sentPeople(const EncodableValue& argument) {
  const auto* people = argument.field(u"people").getIf<EncodableList>();
  return people ? *people : EncodableList();
}
QString text(const EncodableValue& v, QStringView key) { return v.field(key).toString().value_or(QString()); }
// A value that is no boolean reads as false.
bool flag(const EncodableValue& v, QStringView key) { return v.field(key).toBool().value_or(false); }

TEST(CallPresentation, OverlaySendsAtMostSixPeopleWithCleanedNames) {
  PresentationScene s;
  std::vector<Json> people;
  people.push_back(person(QStringLiteral("Ana\tBeatriz"), true));
  people.push_back(person(QString(60, QLatin1Char('x')), false, true));
  // Two named people plus these six make eight, two more than the overlay takes.
  for (int i = 0; i < 6; ++i) people.push_back(person(QStringLiteral("p%1").arg(i)));
  await(s.presentation.overlay(people, true));
  ASSERT_EQ(s.runner.argumentsOf(QStringLiteral("callOverlay")).size(), 1);
  const EncodableList list = sentPeople(s.runner.argumentsOf(QStringLiteral("callOverlay")).first());
  ASSERT_EQ(list.size(), 6u);
  // The tab became a plain space, which keeps the two words apart.
  EXPECT_EQ(text(list[0], u"name"), QStringLiteral("Ana Beatriz"));
  EXPECT_TRUE(flag(list[0], u"speaking"));
  // Of the 60 characters, 48 remain.
  EXPECT_EQ(text(list[1], u"name"), QString(48, QLatin1Char('x')));
  EXPECT_TRUE(flag(list[1], u"muted"));
}

TEST(CallPresentation, OverlayNamesAreCutByUserPerceivedCharacters) {
  const QString family = QString::fromUtf8("\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7");
  QString name;
  // Fifty copies of a sequence that counts as one character each, two over the limit of 48.
  for (int i = 0; i < 50; ++i) name += family;
  const QString cut = DesktopCallPresentation::overlayName(name);
  // left() counts UTF-16 units, so the expected length is the units of one copy times 48. A cut by
  // units would keep far fewer copies and could split one.
  EXPECT_EQ(cut, name.left(family.size() * 48));
}

TEST(CallPresentation, TheSameContentTwiceIsSentOnceAndHidingRepeatsNothing) {
  PresentationScene s;
  await(s.presentation.overlay({person(QStringLiteral("a"))}, true));
  await(s.presentation.overlay({person(QStringLiteral("a"))}, true));
  await(s.presentation.overlay({person(QStringLiteral("a"))}, false));
  // Once hidden, the people no longer matter: hidden with "a" and hidden with "b" are the same
  // content, so this call sends nothing. The two sends are the first show and the first hide.
  await(s.presentation.overlay({person(QStringLiteral("b"))}, false));
  const QList<EncodableValue> sent = s.runner.argumentsOf(QStringLiteral("callOverlay"));
  ASSERT_EQ(sent.size(), 2);
  EXPECT_FALSE(flag(sent[1], u"visible"));
  EXPECT_TRUE(sentPeople(sent[1]).empty());
}

TEST(CallPresentation, AnOverlayTheRunnerRefusesIsSentAgainNextTime) {
  PresentationScene s;
  // Answers are used in order: the first send is refused, the second accepted.
  s.runner.script[QStringLiteral("callOverlay")] = {Scripted::failure(QStringLiteral("overlay_unavailable")),
                                                    Scripted::answer({})};
  // The refusal does not surface as an exception, but the content must not be remembered as sent,
  // or the identical call below would be skipped as a repeat.
  await(s.presentation.overlay({person(QStringLiteral("a"))}, true));
  await(s.presentation.overlay({person(QStringLiteral("a"))}, true));
  EXPECT_EQ(s.runner.argumentsOf(QStringLiteral("callOverlay")).size(), 2);
}

TEST(CallPresentation, OnlyTheNewestQueuedContentIsSent) {
  PresentationScene s;
  s.runner.script[QStringLiteral("callOverlay")] = {Scripted::held(), Scripted::answer({})};
  // The three calls are started without awaiting, so "b" and "c" arrive while "a" is still
  // unanswered.
  auto first = s.presentation.overlay({person(QStringLiteral("a"))}, true);
  auto second = s.presentation.overlay({person(QStringLiteral("b"))}, true);
  auto third = s.presentation.overlay({person(QStringLiteral("c"))}, true);
  // Releasing before the runner holds "a" would leave nothing to release, so the test waits for it
  // first.
  test::waitUntil([&] { return s.runner.heldCount() == 1; });
  s.runner.releaseOldest();
  await(std::move(first));
  // The call for "b" completes as well, although its content was replaced by "c" and never goes
  // out.
  await(std::move(second));
  await(std::move(third));
  const QList<EncodableValue> sent = s.runner.argumentsOf(QStringLiteral("callOverlay"));
  ASSERT_EQ(sent.size(), 2);
  EXPECT_EQ(text(sentPeople(sent[1])[0], u"name"), QStringLiteral("c"));
}

TEST(CallPresentation, DisposeHidesTheOverlayAndSendsNothingMore) {
  PresentationScene s;
  s.presentation.dispose();
  await(s.presentation.overlay({person(QStringLiteral("a"))}, true));
  // dispose() returns nothing to await, so the test waits until its hide reaches the runner.
  test::waitUntil([&] { return !s.runner.calls.isEmpty(); });
  const QList<EncodableValue> sent = s.runner.argumentsOf(QStringLiteral("callOverlay"));
  // The one send is the hide from dispose(). The overlay call made after it finished without
  // adding another.
  ASSERT_EQ(sent.size(), 1);
  EXPECT_FALSE(flag(sent[0], u"visible"));
}

}  // namespace
}  // namespace kivora
