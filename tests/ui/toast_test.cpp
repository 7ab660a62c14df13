/*
 * Drives the toasts of a window through showKToast and checks what the person would see: cards in
 * a stack on a wide window, one snack bar on a narrow one. Calls go in through showKToast, and the
 * results are read back from KToasts (the list and its stack entry) or KSnackBars (the bar and its
 * text). Time comes from the fixture's fake clock, so each lifetime is tested one millisecond
 * before its end and again at the end. The list can be read at once, while checks on card widgets
 * call settle() first where layout or deletion has to catch up.
 */
#include <QLabel>
#include <QPushButton>
#include "support/fixtures/widget_fixture.h"
#include "ui/kit/k_toast.h"

namespace kivora {
namespace {

using test::KitTest;

// Reads the list through KToasts::of on each call, so a test never works from a stale copy of it.
class ToastTest : public KitTest {
 protected:
  KToasts* toasts() { return KToasts::of(window.get()); }
  QStringList texts() {
    QStringList out;
    for (const auto& t : toasts()->toasts()) out << t->text;
    return out;
  }
};

// Spaces alone count as blank, as does a null string. A null window is accepted too and must not
// put its text anywhere else.
TEST_F(ToastTest, BlankTextShowsNothing) {
  showKToast(window.get(), QStringLiteral("   "));
  showKToast(window.get(), QString());
  showKToast(nullptr, QStringLiteral("gone"));
  EXPECT_TRUE(toasts()->toasts().isEmpty());
  EXPECT_EQ(toasts()->entry(), nullptr);
}

// The fourth toast pushes out "a", the oldest, at once. No time passes here, so the removal comes
// from the limit and not from a lifetime.
TEST_F(ToastTest, AtMostThreeAndTheOldestLeavesFirst) {
  for (const char* t : {"a", "b", "c", "d"}) showKToast(window.get(), QString::fromLatin1(t));
  EXPECT_EQ(texts(), (QStringList{"b", "c", "d"}));
  auto* stack = qobject_cast<KToastStack*>(toasts()->entry());
  ASSERT_NE(stack, nullptr);
  settle();
  EXPECT_EQ(stack->cards().size(), 3);
}

TEST_F(ToastTest, RepeatsCountUpMoveToTheEndAndRestartTheTimer) {
  showKToast(window.get(), QStringLiteral("copied"));
  // At 3000 "copied" is still inside its 4000 ms life, so the next call with the same text is a
  // repeat and not a new card.
  state.fakeClock.advance(3000);
  showKToast(window.get(), QStringLiteral("other"));
  showKToast(window.get(), QStringLiteral("copied"));
  state.fakeClock.advance(900);
  showKToast(window.get(), QStringLiteral("copied"));
  EXPECT_EQ(texts(), (QStringList{"other", "copied"}));
  // Three calls with one text leave one entry whose count is 3.
  EXPECT_EQ(toasts()->toasts().last()->count, 3);
  auto* card = qobject_cast<KToastStack*>(toasts()->entry())->cards().last();
  auto* counter = card->findChild<QLabel*>(QStringLiteral("kivora-toast-count"));
  ASSERT_NE(counter, nullptr);
  EXPECT_EQ(counter->text(), QStringLiteral("×3"));
  // "other" (shown at 3000) ends at 7000; the repeated card lives 4 s from
  // its last repeat at 3900.
  state.fakeClock.advance(3099);
  EXPECT_EQ(texts(), (QStringList{"other", "copied"}));
  // This reaches 7000, where "other" ends. The next two steps reach 7899 and 7900, and 7900 is
  // 3900 + 4000, the end of the repeated card.
  state.fakeClock.advance(1);
  EXPECT_EQ(texts(), (QStringList{"copied"}));
  state.fakeClock.advance(899);
  EXPECT_EQ(texts(), (QStringList{"copied"}));
  state.fakeClock.advance(1);
  EXPECT_TRUE(texts().isEmpty());
}

TEST_F(ToastTest, RepeatKeepsTheFirstActionAndLook) {
  int first = 0, second = 0;
  showKToast(window.get(), QStringLiteral("x"), QStringLiteral("Undo"), true, [&] { ++first; });
  showKToast(window.get(), QStringLiteral("x"), QStringLiteral("Other"), false, [&] { ++second; });
  ASSERT_EQ(toasts()->toasts().size(), 1);
  const auto& t = toasts()->toasts().first();
  EXPECT_EQ(t->actionLabel, QStringLiteral("Undo"));
  EXPECT_TRUE(t->error);
  // Runs the stored callback directly, without the button, so the counters tell which of the two
  // callbacks the entry kept.
  t->action();
  EXPECT_EQ(first, 1);
  EXPECT_EQ(second, 0);
}

struct LifetimeCase {
  bool withAction;
  int lifetime;
};

class ToastLifetimeTest : public ToastTest, public testing::WithParamInterface<LifetimeCase> {};

// One millisecond before the lifetime the toast is still listed. At the lifetime both the list and
// the stack entry are gone.
TEST_P(ToastLifetimeTest, LivesFourSecondsOrSevenWithAnAction) {
  const LifetimeCase c = GetParam();
  showKToast(window.get(), QStringLiteral("t"), c.withAction ? QStringLiteral("Go") : QString(), false,
             c.withAction ? std::function<void()>([] {}) : std::function<void()>());
  state.fakeClock.advance(c.lifetime - 1);
  EXPECT_EQ(toasts()->toasts().size(), 1);
  state.fakeClock.advance(1);
  EXPECT_TRUE(toasts()->toasts().isEmpty());
  EXPECT_EQ(toasts()->entry(), nullptr);
}

INSTANTIATE_TEST_SUITE_P(Kinds, ToastLifetimeTest,
                         testing::Values(LifetimeCase{false, 4000}, LifetimeCase{true, 7000}));

TEST_F(ToastTest, ActionDismissesTheCardBeforeItRuns) {
  // Starts at -1, a size no list can have, so a callback that never ran cannot pass for one that
  // saw an empty list.
  int seenWhileRunning = -1;
  showKToast(window.get(), QStringLiteral("t"), QStringLiteral("Go"), false,
             [&] { seenWhileRunning = static_cast<int>(toasts()->toasts().size()); });
  settle();
  auto* card = qobject_cast<KToastStack*>(toasts()->entry())->cards().first();
  QPushButton* action = nullptr;
  for (auto* b : card->findChildren<QPushButton*>())
    if (b->text() == QStringLiteral("Go")) action = b;
  ASSERT_NE(action, nullptr);
  action->click();
  EXPECT_EQ(seenWhileRunning, 0);
}

TEST_F(ToastTest, TheStackEntryComesBackAfterTheLastCardLeft) {
  showKToast(window.get(), QStringLiteral("one"));
  // The QPointer turns null when the widget is destroyed. This separates two moments: entry() is
  // null right after the dismissal, while the old widget is only gone after settle().
  QPointer<QWidget> first = toasts()->entry();
  ASSERT_TRUE(first);
  toasts()->dismiss(toasts()->toasts().first());
  EXPECT_EQ(toasts()->entry(), nullptr);
  settle();
  EXPECT_TRUE(first.isNull());
  showKToast(window.get(), QStringLiteral("two"));
  EXPECT_NE(toasts()->entry(), nullptr);
}

TEST_F(ToastTest, NarrowWindowShowsOneSnackBar) {
  narrow();
  showKToast(window.get(), QStringLiteral("saved"), {}, true);
  KSnackBars* snacks = KSnackBars::of(window.get());
  EXPECT_TRUE(toasts()->toasts().isEmpty());
  QPointer<QWidget> bar = snacks->bar();
  ASSERT_TRUE(bar);
  showKToast(window.get(), QStringLiteral("saved"));
  // The same text keeps the same bar widget, and a different text below replaces it.
  EXPECT_EQ(snacks->bar(), bar.data());
  showKToast(window.get(), QStringLiteral("other"));
  EXPECT_EQ(snacks->showing(), QStringLiteral("other"));
  EXPECT_NE(snacks->bar(), bar.data());
  state.fakeClock.advance(KSnackBars::lifetimeMs);
  EXPECT_TRUE(snacks->showing().isEmpty());
  // After it closed the same text shows again.
  showKToast(window.get(), QStringLiteral("other"));
  EXPECT_EQ(snacks->showing(), QStringLiteral("other"));
}

TEST_F(ToastTest, SnackBarWithAnActionStaysUntilActedOn) {
  narrow();
  int acted = 0;
  showKToast(window.get(), QStringLiteral("deleted"), QStringLiteral("Undo"), false, [&] { ++acted; });
  KSnackBars* snacks = KSnackBars::of(window.get());
  // A whole minute passes on the fake clock and the bar stays, so only the click below can be what
  // closes it.
  state.fakeClock.advance(60000);
  ASSERT_EQ(snacks->showing(), QStringLiteral("deleted"));
  auto* action = snacks->bar()->findChild<QPushButton*>();
  ASSERT_NE(action, nullptr);
  action->click();
  EXPECT_EQ(acted, 1);
  EXPECT_TRUE(snacks->showing().isEmpty());
}

}  // namespace
}  // namespace kivora
