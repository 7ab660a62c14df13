/*
 * Runs actions through perform and checks what the user then sees: a toast, a question about
 * moving media, or nothing. Small coroutines stand in for actions that succeed, throw at once,
 * throw late or demand a transfer, and a table pairs kinds of failure with their toasts. When an
 * action must stay suspended while the test clicks, types or moves the clock, the test keeps it in
 * a Running or RunningVoid object and polls done(). The same pattern then covers confirmAction and
 * prompt, whose answers are read from the shared result once the dialog has been answered.
 */
#include <QPushButton>
#include <QTest>
#include <stdexcept>
#include "data/media_transfer_required.h"
#include "support/await.h"
#include "support/fixtures/widget_fixture.h"
#include "ui/design/clock_animation.h"
#include "ui/kit/k_field.h"
#include "ui/kit/k_text_controller.h"
#include "ui/kit/k_toast.h"
#include "ui/kit/kivora_dialog.h"
#include "ui/kit/perform.h"

namespace kivora {
namespace {

using test::KitTest;

QCoro::Task<void> succeed() { co_return; }

// The actions' coroutines take what they touch as parameters: a coroutine
// lambda's captures live in the lambda, not in its frame.
QCoro::Task<void> raising(std::function<void()> raise) {
  // Whatever this throws is kept in the task and rethrown where the task is awaited, because the
  // co_return below makes the function a coroutine.
  raise();
  co_return;
}

QCoro::Task<void> failLate(FakeClock* clock, std::shared_ptr<bool> gate) {
  // The wait is on the fake clock, so the task stays suspended until a test advances it by 100 ms.
  co_await clock->sleep(100);
  throw std::runtime_error("late");
}

// The co_return after the throw is never reached but is needed: it makes this a coroutine, so the
// exception travels through the task instead of leaving the call itself.
QCoro::Task<void> requireTransfer(std::function<QCoro::Task<void>()> transfer) {
  throw MediaTransferRequired(std::move(transfer));
  co_return;
}

QCoro::Task<void> countTransfer(int* transfers) {
  ++*transfers;
  co_return;
}

// Asks for the transfer again on its first attempt, then moves.
QCoro::Task<void> transferOnSecondAttempt(int* attempts, std::function<QCoro::Task<void>()> again) {
  // The count lives with the caller, so it survives from one attempt to the next. Attempt 1 throws
  // a new demand carrying "again"; attempt 2 passes the check and ends normally.
  ++*attempts;
  if (*attempts == 1) throw MediaTransferRequired(std::move(again));
  co_return;
}

// Runs a task in the background and notes when it ends.
template <typename T>
struct Running {
  // Declared before driver on purpose: members are initialised in this order, and the driver's
  // initialiser already passes result on. The coroutine holds its own share of the pointer.
  std::shared_ptr<std::optional<T>> result = std::make_shared<std::optional<T>>();
  QCoro::Task<void> driver;
  explicit Running(QCoro::Task<T> task) : driver(drive(std::move(task), result)) {}
  static QCoro::Task<void> drive(QCoro::Task<T> task, std::shared_ptr<std::optional<T>> out) {
    // The result is filled only on a normal end. If the task throws, done() stays false and the
    // waiting test runs into its time limit.
    out->emplace(co_await std::move(task));
  }
  bool done() const { return result->has_value(); }
};

// The same for a task without a value: std::optional<void> does not exist, so a flag records the
// end.
struct RunningVoid {
  std::shared_ptr<bool> finished = std::make_shared<bool>(false);
  QCoro::Task<void> driver;
  explicit RunningVoid(QCoro::Task<void> task) : driver(drive(std::move(task), finished)) {}
  static QCoro::Task<void> drive(QCoro::Task<void> task, std::shared_ptr<bool> out) {
    co_await std::move(task);
    *out = true;
  }
  bool done() const { return *finished; }
};

class PerformTest : public KitTest {
 protected:
  void SetUp() override {
    KitTest::SetUp();
    state.texts = {{"saved", "Saved"},
                   {"error", "Something went wrong"},
                   {"ageVerifyNow", "Verify now"},
                   {"transferCall", "Move here?"},
                   {"confirm", "Confirm"},
                   {"cancel", "Cancel"}};
  }
  // Reads the toasts of the test window, in their own order, so an empty list means that none was
  // shown there.
  QStringList toastTexts() {
    QStringList out;
    for (const auto& t : KToasts::of(window.get())->toasts()) out << t->text;
    return out;
  }
  // Settling first lets a dialog requested by a running task appear before the lookup. The result
  // is null when none is open, so callers can poll this or assert on it.
  KDialogHost* openDialog() {
    settle();
    const auto open = KDialogHost::openIn(window.get());
    return open.isEmpty() ? nullptr : open.last();
  }
};

// Both runs share one window. The first must leave no toast, so the single "Saved" at the end can
// only come from the second.
TEST_F(PerformTest, SuccessShowsSavedOnlyWhenAsked) {
  test::await(perform(window.get(), succeed, false));
  EXPECT_TRUE(toastTexts().isEmpty());
  test::await(perform(window.get(), succeed, true));
  EXPECT_EQ(toastTexts(), QStringList{"Saved"});
}

// One failure and the toast it must become: raise throws it, signedIn and teen describe the user,
// text is the expected wording, and ageOffer says whether the toast must carry an action.
struct FailureCase {
  const char* name;
  std::function<void()> raise;
  bool signedIn;
  bool teen;
  const char* text;
  bool ageOffer;
};

class PerformFailureTest : public PerformTest, public testing::WithParamInterface<FailureCase> {};

TEST_P(PerformFailureTest, EachFailureKindBecomesItsToast) {
  const FailureCase& c = GetParam();
  // The user's flags are set before the action runs, since the failure is turned into a toast
  // during that run.
  state.signedInFlag = c.signedIn;
  state.teenFlag = c.teen;
  auto raise = c.raise;
  // The saved toast is asked for here too, so finding exactly one toast also proves that a failure
  // does not add "Saved".
  test::await(perform(
      window.get(), [raise] { return raising(raise); }, true));
  const auto& toasts = KToasts::of(window.get())->toasts();
  ASSERT_EQ(toasts.size(), 1);
  EXPECT_EQ(toasts.first()->text, QString::fromUtf8(c.text));
  EXPECT_TRUE(toasts.first()->error);
  EXPECT_EQ(static_cast<bool>(toasts.first()->action), c.ageOffer);
  if (c.ageOffer) {
    EXPECT_EQ(toasts.first()->actionLabel, QStringLiteral("Verify now"));
    // The action is called directly, without a click on the toast, and must start the age
    // verification once.
    toasts.first()->action();
    EXPECT_EQ(state.verifyAgeCalls, 1);
  }
}

// The three age rows throw the same error and differ only in the user: the offer is expected for a
// signed-in adult, not for a teen or someone signed out. A display error keeps its own words, a
// server error is worded from its code, and a thrown int, which no handler for std::exception
// catches, still gets the general text.
INSTANTIATE_TEST_SUITE_P(
    Kinds, PerformFailureTest,
    testing::Values(
        FailureCase{"plain", [] { throw std::runtime_error("boom"); }, true, false, "Something went wrong", false},
        FailureCase{"display", [] { throw ApiErrorDisplay(QStringLiteral("Já enviado")); }, true, false, "Já enviado",
                    false},
        FailureCase{"server", [] { throw ApiError(QStringLiteral("missing_access"), QStringLiteral("x"), 403); }, true,
                    false, "server:missing_access", false},
        FailureCase{"ageAdult",
                    [] { throw ApiError(QStringLiteral("adult_verification_required"), QStringLiteral("x"), 403); },
                    true, false, "server:adult_verification_required", true},
        FailureCase{"ageTeen",
                    [] { throw ApiError(QStringLiteral("adult_verification_required"), QStringLiteral("x"), 403); },
                    true, true, "server:adult_verification_required", false},
        FailureCase{"ageSignedOut",
                    [] { throw ApiError(QStringLiteral("adult_verification_required"), QStringLiteral("x"), 403); },
                    false, false, "server:adult_verification_required", false},
        FailureCase{"notAnException", [] { throw 42; }, true, false, "Something went wrong", false}),
    [](const testing::TestParamInfo<FailureCase>& info) { return std::string(info.param.name); });

TEST_F(PerformTest, FailureAfterTheViewIsGoneShowsNothing) {
  auto* view = new QWidget(window.get());
  auto gate = std::make_shared<bool>(false);
  // The action runs as far as its 100 ms sleep and stays there, which leaves room to delete the
  // view before the failure happens.
  RunningVoid run(perform(view, [this, gate] { return failLate(&state.fakeClock, gate); }));
  delete view;
  state.fakeClock.advance(100);
  ASSERT_TRUE(test::waitUntil([&] { return run.done(); }, 2000));
  // The toasts are looked up in the window, which outlives the deleted view, so a toast shown
  // there instead would be noticed.
  EXPECT_TRUE(toastTexts().isEmpty());
}

TEST_F(PerformTest, MediaTransferAsksAndRunsTheTransfer) {
  int transfers = 0;
  // perform is still waiting for the answer when this returns, so the test must hold the task and
  // go on to click in the dialog.
  RunningVoid run(perform(
      window.get(), [&transfers] { return requireTransfer([&transfers] { return countTransfer(&transfers); }); },
      true));
  KDialogHost* dialog = openDialog();
  ASSERT_NE(dialog, nullptr);
  KButton* yes = button(dialog, QStringLiteral("transferCall"));
  ASSERT_NE(yes, nullptr);
  EXPECT_NE(button(dialog, QStringLiteral("cancel")), nullptr);
  yes->click();
  ASSERT_TRUE(test::waitUntil([&] { return run.done(); }, 2000));
  EXPECT_EQ(transfers, 1);
  // The action itself threw, so this "Saved" is earned by the transfer that followed the answer.
  EXPECT_EQ(toastTexts(), QStringList{"Saved"});
}

TEST_F(PerformTest, ATransferThatNeedsTransferAgainAsksAgain) {
  int attempts = 0;
  // Declared before it is assigned so that the lambda can refer to the variable and hand itself on
  // as the next transfer. It is captured by reference and must therefore outlive the run below.
  std::function<QCoro::Task<void>()> transfer;
  transfer = [&] { return transferOnSecondAttempt(&attempts, transfer); };
  RunningVoid run(perform(window.get(), [&] { return requireTransfer(transfer); }));
  // The first round answers the action's own demand and starts attempt 1, which demands again; the
  // second answers that and starts attempt 2, which ends. So two questions give two attempts.
  for (int round = 0; round < 2; ++round) {
    ASSERT_TRUE(test::waitUntil([&] { return openDialog() != nullptr; }, 2000)) << round;
    button(openDialog(), QStringLiteral("transferCall"))->click();
    settle();
  }
  ASSERT_TRUE(test::waitUntil([&] { return run.done(); }, 2000));
  EXPECT_EQ(attempts, 2);
  EXPECT_TRUE(toastTexts().isEmpty());
}

TEST_F(PerformTest, DismissingTheTransferQuestionRetriesNothing) {
  int transfers = 0;
  RunningVoid run(perform(
      window.get(), [&transfers] { return requireTransfer([&transfers] { return countTransfer(&transfers); }); },
      true));
  KDialogHost* dialog = openDialog();
  ASSERT_NE(dialog, nullptr);
  // A tap on the barrier, outside the card.
  QTest::mouseClick(dialog, Qt::LeftButton, {}, QPoint(3, 3));
  ASSERT_TRUE(test::waitUntil([&] { return run.done(); }, 2000));
  EXPECT_EQ(transfers, 0);
  // The saved toast was asked for, yet a dismissed question counts neither as success nor as
  // failure, so nothing is shown.
  EXPECT_TRUE(toastTexts().isEmpty());
}

// Each block asks anew and answers in a different way: confirm, cancel, Escape. Only the first may
// give true; closing the dialog without a choice counts as a no.
TEST_F(PerformTest, ConfirmIsTrueOnlyForConfirm) {
  {
    Running<bool> run(confirmAction(window.get(), QStringLiteral("deleteChannel")));
    KDialogHost* d = openDialog();
    ASSERT_NE(d, nullptr);
    button(d, QStringLiteral("confirm"))->click();
    ASSERT_TRUE(test::waitUntil([&] { return run.done(); }, 2000));
    // The first star follows the shared pointer, the second opens the optional, which done() has
    // just shown to be filled.
    EXPECT_TRUE(**run.result);
  }
  {
    Running<bool> run(confirmAction(window.get(), QStringLiteral("deleteChannel")));
    KDialogHost* d = openDialog();
    ASSERT_NE(d, nullptr);
    button(d, QStringLiteral("cancel"))->click();
    ASSERT_TRUE(test::waitUntil([&] { return run.done(); }, 2000));
    EXPECT_FALSE(**run.result);
  }
  {
    Running<bool> run(confirmAction(window.get(), QStringLiteral("deleteChannel")));
    KDialogHost* d = openDialog();
    ASSERT_NE(d, nullptr);
    QTest::keyClick(d, Qt::Key_Escape);
    ASSERT_TRUE(test::waitUntil([&] { return run.done(); }, 2000));
    EXPECT_FALSE(**run.result);
  }
}

// The results are nested: the outer optional says that the prompt has ended, the inner one whether
// it was confirmed. An untouched field that is confirmed gives an engaged but empty text, while
// cancel gives no text at all, and callers can tell these apart.
TEST_F(PerformTest, PromptGivesTheTextAsTypedEvenWhenEmpty) {
  {
    Running<std::optional<QString>> run(prompt(window.get(), QStringLiteral("rename")));
    KDialogHost* d = openDialog();
    ASSERT_NE(d, nullptr);
    button(d, QStringLiteral("confirm"))->click();
    ASSERT_TRUE(test::waitUntil([&] { return run.done(); }, 2000));
    ASSERT_TRUE(run.result->value().has_value());
    EXPECT_EQ(*run.result->value(), QString());
  }
  {
    // The spaces on both sides would be lost if the field or the result were trimmed.
    Running<std::optional<QString>> run(prompt(window.get(), QStringLiteral("rename"), PromptOptions{"  old  "}));
    KDialogHost* d = openDialog();
    ASSERT_NE(d, nullptr);
    auto* field = d->findChild<KField*>();
    ASSERT_NE(field, nullptr);
    EXPECT_EQ(field->text(), QStringLiteral("  old  "));
    button(d, QStringLiteral("confirm"))->click();
    ASSERT_TRUE(test::waitUntil([&] { return run.done(); }, 2000));
    EXPECT_EQ(*run.result->value(), QStringLiteral("  old  "));
  }
  {
    Running<std::optional<QString>> run(prompt(window.get(), QStringLiteral("rename")));
    KDialogHost* d = openDialog();
    ASSERT_NE(d, nullptr);
    button(d, QStringLiteral("cancel"))->click();
    ASSERT_TRUE(test::waitUntil([&] { return run.done(); }, 2000));
    EXPECT_FALSE(run.result->value().has_value());
  }
}

TEST_F(PerformTest, PasswordPromptMasksOneLine) {
  PromptOptions o;
  o.password = true;
  // Three lines are asked for together with a password, and the password must win: the field stays
  // on a single line.
  o.lines = 3;
  Running<std::optional<QString>> run(prompt(window.get(), QStringLiteral("deleteAccount"), o));
  KDialogHost* d = openDialog();
  ASSERT_NE(d, nullptr);
  auto* field = d->findChild<KField*>();
  ASSERT_NE(field, nullptr);
  EXPECT_TRUE(field->obscured());
  EXPECT_FALSE(field->multiLine());
  // SetUp gives no text for "password", so the label shows the key in brackets.
  EXPECT_EQ(field->labelText(), QStringLiteral("[password]"));
  QTest::keyClick(d, Qt::Key_Escape);
  ASSERT_TRUE(test::waitUntil([&] { return run.done(); }, 2000));
}

TEST_F(PerformTest, PromptTextLivesAndGoesWithItsDialog) {
  Running<std::optional<QString>> run(prompt(window.get(), QStringLiteral("rename"), PromptOptions{"kept"}));
  // A QPointer becomes null when its object is deleted, which lets the end of the test ask whether
  // the dialog and its text are gone.
  QPointer<KDialogHost> d = openDialog();
  ASSERT_NE(d, nullptr);
  QPointer<KTextController> text = d->findChild<KTextController*>();
  ASSERT_NE(text, nullptr);
  button(d, QStringLiteral("confirm"))->click();
  // The answer arrives before the closing transition has run, as the fake clock has not moved yet.
  ASSERT_TRUE(test::waitUntil([&] { return run.done(); }, 2000));
  EXPECT_EQ(*run.result->value(), QStringLiteral("kept"));
  // The closing card still shows the field and its text.
  ASSERT_TRUE(d);
  EXPECT_TRUE(text);
  // The advance covers the whole transition and one frame more. Only then may the dialog be
  // deleted, and the text controller with it.
  state.fakeClock.advance(KDialogHost::transitionMs + ClockAnimation::frameMs);
  settle();
  EXPECT_FALSE(d);
  EXPECT_FALSE(text);
}

}  // namespace
}  // namespace kivora
