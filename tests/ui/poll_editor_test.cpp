// The poll form as a person fills it in, offscreen: two empty options to
// start, rows added up to the variant's limit and removed down to two, the
// publish button following the input, emoji sent trimmed or not at all, the
// live variant's plain body, a failure that keeps the form open with the
// same nonce on the next attempt, and a form that no longer belongs to the
// open channel.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QLineEdit>
#include <QTest>
#include <coroutine>
#include <stdexcept>

#include "data/api_error.h"
#include "state/community/community_area.h"
#include "state/navigation/navigation_area.h"
#include "model/async/detach.h"
#include "support/await.h"
#include "support/fakes/fake_rest.h"
#include "ui/design/k_motion.h"
#include "ui/kit/k_button.h"
#include "ui/kit/k_field.h"
#include "ui/kit/k_icon.h"
#include "ui/kit/k_live_text.h"
#include "ui/kit/k_menu_host.h"
#include "ui/layout/layout_controls.h"
#include "ui/polls/poll_editor.h"
#include "chat_screen.h"

namespace kivora::test {
namespace {

// Holds an action until the test lets it go.
struct Gate {
  // Checked before suspending, so a gate opened early lets the action run straight through. It
  // stays open once release() has set it.
  bool open = false;
  // Room for one handle: a second coroutine suspending on the same gate would overwrite the first,
  // which would then never be resumed. Empty while nothing waits.
  std::coroutine_handle<> waiter;
};
// Borrows the gate by pointer, so the gate must outlive the suspended action. Here it is a member
// of the fixture.
struct GateAwaiter {
  Gate* gate;
  bool await_ready() const noexcept { return gate->open; }
  // Returns void, so the coroutine stays suspended and control goes back to whoever started it,
  // until release() resumes the stored handle.
  void await_suspend(std::coroutine_handle<> h) { gate->waiter = h; }
  void await_resume() const noexcept {}
};

// A test calls make() first, since the helpers use the screen and form it creates. It then fills
// in the form through its widgets, publishes, and reads what the action was given from `bodies`.
class PollEditorForm : public ::testing::Test {
 protected:
  // Set through a static call and so not tied to this fixture: TearDown has to switch it off
  // again, or later tests in the same process would run with it on.
  void SetUp() override { KMotion::setUserReduceMotion(true); }
  void TearDown() override {
    // The form goes before the screen because its callbacks reach into screen->root. If the form
    // is already destroyed the QPointer is null, and deleting null does nothing.
    delete editor.data();
    screen.reset();
    KMotion::setUserReduceMotion(false);
  }
  // A form on its own in the window, whose action records the bodies and
  // answers with `answer` (none: success).
  PollEditor* make(bool live, bool decision, bool attention) {
    screen = std::make_unique<ChatScreen>(QSize(1280, 800), QString(), true);
    PollEditor::Deps deps;
    // Captures the fixture and not the screen, so `screen` is looked up at each call and must
    // still be set whenever the form asks for a text.
    deps.t = [this](const QString& key) { return screen->root.state->t(key); };
    deps.failureText = [this](std::exception_ptr e) { return screen->root.state->failureMessage(e); };
    // Every reading differs from the one before: the first is 1714557600000001, the next ends in
    // 2. Two attempts can therefore only carry equal nonces if the form kept the first one.
    deps.micros = [this] { return ++micros; };
    // This outer lambda is no coroutine: it records the body as soon as it is called, so an
    // attempt that is held or fails counts in `bodies` too.
    PollEditor::SubmitAction submit = [this](Json body) -> QCoro::Task<void> {
      bodies.push_back(body);
      // The failure and the gate are passed as parameters because those are copied into the
      // coroutine's frame. Captures would live in the temporary lambda object, which is gone by
      // the time a held action resumes. It also fixes the outcome at the start: changing `answer`
      // later does not alter a running attempt.
      return [](std::optional<QString> failure, Gate* gate) -> QCoro::Task<void> {
        if (gate) co_await GateAwaiter{gate};
        // Thrown after the gate, so a held action can fail as well, once it is released.
        if (failure) throw ApiError(*failure, QStringLiteral("no"), 500);
      }(answer, hold ? &gate : nullptr);
    };
    editor = new PollEditor(deps, submit, live, decision, attention);
    QObject::connect(editor, &PollEditor::published, [this] { ++published; });
    editor->resize(380, 700);
    screen->show(editor);
    return editor;
  }
  // The ASSERT leaves only this helper, not the calling test. Keys go to the inner input as from a
  // keyboard and add to the text already there; nothing is cleared first.
  void type(KField* field, const QString& text) {
    ASSERT_NE(field, nullptr);
    QTest::keyClicks(field->input(), text);
    screen->pump(1);
  }
  bool publishEnabled() const { return editor->publishButton()->isEnabled(); }
  // removeButton(i) gives null for a row without a button, so this counts the rows that can be
  // removed.
  int removeButtons() const {
    int n = 0;
    for (int i = 0; i < editor->options().size(); ++i) n += editor->removeButton(i) ? 1 : 0;
    return n;
  }
  // Publishes with the mouse and waits for the action's end: the form
  // published, or back to editing with a failure.
  void publish() {
    // Taken before the click, so that a publication from an earlier call does not end the wait.
    const int before = published;
    QTest::mouseClick(editor->publishButton(), Qt::LeftButton);
    // The order matters: the form may be gone after a success, so the null check has to come
    // before busy() and failure() are asked. The wait runs the event loop, which lets the action
    // go on, and gives up after 5 seconds.
    const bool settled =
        QTest::qWaitFor([&] { return !editor || published > before || (!editor->busy() && editor->failure()); }, 5000);
    EXPECT_TRUE(settled);
    screen->pump(2);
  }

  std::unique_ptr<ChatScreen> screen;
  // Does not own the form. It turns null when the form is destroyed, which publish() and TearDown
  // rely on.
  QPointer<PollEditor> editor;
  void release() {
    // Opened before resuming, so an action that reaches the gate later does not wait.
    gate.open = true;
    // The handle is taken out before it is resumed, so it cannot be resumed twice and a new waiter
    // stored meanwhile is not wiped. The action continues inside this call. Without a waiter only
    // the flag changes.
    if (auto h = std::exchange(gate.waiter, {})) h.resume();
  }

  // One entry per call of the action, in call order, whatever the outcome.
  std::vector<Json> bodies;
  int published = 0;
  // Read when the action starts, so it has to be set before publishing. It holds the error code to
  // throw, and an empty optional means success.
  std::optional<QString> answer;
  bool hold = false;
  Gate gate;
  qint64 micros = 1714557600000000;
};

TEST_F(PollEditorForm, ANewFormHasTwoEmptyOptionsNoRemoveButtonsAndCannotBePublished) {
  make(false, false, true);
  EXPECT_EQ(editor->options().size(), 2);
  EXPECT_TRUE(editor->options()[0]->text().isEmpty());
  // Two is the least a poll may have, so neither row can be removed yet.
  EXPECT_EQ(removeButtons(), 0);
  EXPECT_TRUE(editor->addButton()->isVisibleTo(editor));
  EXPECT_FALSE(publishEnabled());
  EXPECT_EQ(editor->optionField(0)->labelText(), QStringLiteral("Option 1"));
  EXPECT_EQ(editor->optionField(1)->labelText(), QStringLiteral("Option 2"));
  EXPECT_EQ(editor->durationChooser()->currentText(), QStringLiteral("24 hours"));
  EXPECT_EQ(editor->durationChooser()->count(), 6);
  EXPECT_EQ(editor->durationChooser()->itemText(0), QStringLiteral("1 hour"));
}

TEST_F(PollEditorForm, ThreeOptionsEachHaveARemoveButtonAndRemovingOneKeepsTheOthersText) {
  make(false, false, true);
  type(editor->optionField(0), QStringLiteral("red"));
  type(editor->optionField(1), QStringLiteral("green"));
  QTest::mouseClick(editor->addButton(), Qt::LeftButton);
  screen->pump(1);
  type(editor->optionField(2), QStringLiteral("blue"));
  EXPECT_EQ(editor->options().size(), 3);
  EXPECT_EQ(removeButtons(), 3);
  EXPECT_EQ(editor->optionField(2)->labelText(), QStringLiteral("Option 3"));

  // Removing the first of three drops "red" and moves the others up. The count is back at two, so
  // the remove buttons go as well.
  QTest::mouseClick(editor->removeButton(0), Qt::LeftButton);
  screen->pump(2);
  // Stops the test here if the count is wrong, as the lines below index into the list.
  ASSERT_EQ(editor->options().size(), 2);
  EXPECT_EQ(removeButtons(), 0);
  EXPECT_EQ(editor->options()[0]->text(), QStringLiteral("green"));
  EXPECT_EQ(editor->options()[1]->text(), QStringLiteral("blue"));
  EXPECT_EQ(editor->optionField(0)->labelText(), QStringLiteral("Option 1")) << "the rows are numbered again";
}

TEST_F(PollEditorForm, ChatStopsAddingAtTenOptions) {
  make(false, false, true);
  // Two rows to start plus eight clicks make ten. The button is checked before each click, so a
  // limit that came too early would be reported with its round.
  for (int i = 0; i < 8; ++i) {
    ASSERT_TRUE(editor->addButton()->isVisibleTo(editor)) << i;
    QTest::mouseClick(editor->addButton(), Qt::LeftButton);
    screen->pump(1);
  }
  EXPECT_EQ(editor->options().size(), 10);
  EXPECT_FALSE(editor->addButton()->isVisibleTo(editor));
  // Calls the method directly, past the hidden button: the limit has to hold in addOption()
  // itself.
  editor->addOption();
  EXPECT_EQ(editor->options().size(), 10);
}

TEST_F(PollEditorForm, LiveStopsAddingAtFiveAndSendsOnlyQuestionTextsAndSeconds) {
  make(true, false, true);
  // Two rows plus three clicks reach the live limit of five.
  for (int i = 0; i < 3; ++i) {
    QTest::mouseClick(editor->addButton(), Qt::LeftButton);
    screen->pump(1);
  }
  EXPECT_EQ(editor->options().size(), 5);
  EXPECT_FALSE(editor->addButton()->isVisibleTo(editor));
  EXPECT_EQ(editor->emojiButton(0), nullptr) << "no emoji live";
  EXPECT_EQ(editor->multipleSwitch(), nullptr);
  EXPECT_EQ(editor->anonymousSwitch(), nullptr);
  EXPECT_EQ(editor->durationChooser()->currentText(), QStringLiteral("1 min"));
  EXPECT_EQ(editor->durationChooser()->itemText(0), QStringLiteral("30 s"));
  EXPECT_EQ(editor->durationChooser()->itemText(4), QStringLiteral("5 min"));
  // From the last row down, so each index is still valid when its turn comes: 4, 3 and 2 go, and
  // rows 0 and 1 remain.
  for (int i = 4; i >= 2; --i) editor->removeOption(i);
  type(editor->questionField(), QStringLiteral(" Map? "));
  type(editor->optionField(0), QStringLiteral("Desert"));
  type(editor->optionField(1), QStringLiteral("Snow"));
  editor->durationChooser()->setCurrentIndex(4);
  // QComboBox emits activated() only for a person's choice, not for setCurrentIndex(), so the test
  // emits it to complete the selection. Index 4 is "5 min", sent as 300 seconds.
  emit editor->durationChooser()->activated(4);
  publish();
  ASSERT_EQ(bodies.size(), 1u);
  // The whole body is compared, so any further key fails the test. There is no nonce here although
  // the form was made with `attention` on. The spaces around " Map? " are gone.
  EXPECT_EQ(dumpJson(bodies[0]),
            dumpJson(Json{{"question", "Map?"}, {"options", {"Desert", "Snow"}}, {"duration_seconds", 300}}));
}

TEST_F(PollEditorForm, AnOptionOfSpacesKeepsPublishDisabled) {
  make(false, false, true);
  type(editor->questionField(), QStringLiteral("Q"));
  type(editor->optionField(0), QStringLiteral("a"));
  type(editor->optionField(1), QStringLiteral("   "));
  EXPECT_FALSE(publishEnabled());
  // Typing adds to the three spaces, so the field now holds them and the "b". Spaces around a text
  // do not block publishing, only a text made of nothing else.
  type(editor->optionField(1), QStringLiteral("b"));
  EXPECT_TRUE(publishEnabled());
}

TEST_F(PollEditorForm, EmojiIsSentTrimmedAndARevealedEmptyOneIsNotSent) {
  make(false, false, false);
  type(editor->questionField(), QStringLiteral("Lunch?"));
  type(editor->optionField(0), QStringLiteral("Pizza"));
  type(editor->optionField(1), QStringLiteral("Soup"));
  ASSERT_NE(editor->emojiButton(0), nullptr);
  // The first field is revealed by a click and the second by revealEmoji(), so both ways are
  // covered.
  QTest::mouseClick(editor->emojiButton(0), Qt::LeftButton);
  screen->pump(2);
  ASSERT_NE(editor->emojiField(0), nullptr);
  EXPECT_EQ(editor->emojiButton(0), nullptr) << "a revealed field stays revealed";
  EXPECT_EQ(editor->emojiField(0)->width(), 68);
  type(editor->emojiField(0), QStringLiteral(" :) "));
  editor->revealEmoji(1);
  screen->pump(1);
  ASSERT_NE(editor->emojiField(1), nullptr);
  // At most 8 characters.
  type(editor->emojiField(1), QStringLiteral("123456789"));
  EXPECT_EQ(editor->emojiField(1)->text(), QStringLiteral("12345678"));
  editor->emojiField(1)->input()->setFocus();
  qobject_cast<QLineEdit*>(editor->emojiField(1)->input())->clear();
  // clear() changes the text without emitting textEdited(), which QLineEdit keeps for a person's
  // edits. Emitting it by hand lets the form learn that the field is empty again.
  emit qobject_cast<QLineEdit*>(editor->emojiField(1)->input())->textEdited(QString());
  publish();
  ASSERT_EQ(bodies.size(), 1u);
  // The second option must have no "emoji" key at all, although its field was revealed and once
  // held text.
  EXPECT_EQ(dumpJson(bodies[0]["options"]), dumpJson(Json{{{"text", "Pizza"}, {"emoji", ":)"}}, {{"text", "Soup"}}}));
  EXPECT_FALSE(bodies[0].contains("nonce")) << "no attention record";
  EXPECT_FALSE(bodies[0].contains("is_decision"));
  // An untouched anonymous switch leaves the key out. The next test shows that switching it off
  // writes false.
  EXPECT_FALSE(bodies[0].contains("anonymous"));
}

TEST_F(PollEditorForm, TheAnonymousSwitchChangesItsHintAndTheBody) {
  make(false, true, true);
  ASSERT_NE(editor->anonymousSwitch(), nullptr);
  EXPECT_EQ(editor->anonymousHint()->text(), screen->t("chatAnonymousHint"));
  // The switch starts on, so this one click makes the votes public.
  QTest::mouseClick(editor->anonymousSwitch(), Qt::LeftButton);
  screen->pump(1);
  EXPECT_EQ(editor->anonymousHint()->text(), screen->t("chatPublicVotesHint"));
  QTest::mouseClick(editor->multipleSwitch(), Qt::LeftButton);
  type(editor->questionField(), QStringLiteral("Q"));
  type(editor->optionField(0), QStringLiteral("a"));
  type(editor->optionField(1), QStringLiteral("b"));
  publish();
  ASSERT_EQ(bodies.size(), 1u);
  EXPECT_EQ(bodies[0]["anonymous"], false);
  EXPECT_EQ(bodies[0]["allow_multiple"], true);
  EXPECT_EQ(bodies[0]["is_decision"], true);
  // Chat sends its default under "duration_hours", while the live variant uses "duration_seconds".
  EXPECT_EQ(bodies[0]["duration_hours"], 24);
}

TEST_F(PollEditorForm, AFailureStaysInTheFormAndTheNextAttemptSendsTheSameNonce) {
  make(false, false, true);
  // Set before publish(), because the action copies it when it is called.
  answer = QStringLiteral("server_error");
  type(editor->questionField(), QStringLiteral("Q"));
  type(editor->optionField(0), QStringLiteral("a"));
  type(editor->optionField(1), QStringLiteral("b"));
  publish();
  ASSERT_TRUE(editor);
  EXPECT_FALSE(editor->busy());
  ASSERT_TRUE(editor->failure().has_value());
  EXPECT_TRUE(editor->failureLabel()->isVisibleTo(editor));
  EXPECT_EQ(editor->failureLabel()->text(), *editor->failure());
  EXPECT_EQ(editor->question()->text(), QStringLiteral("Q")) << "the input stays";
  EXPECT_TRUE(publishEnabled());

  // From here the action succeeds, so the second attempt goes through with the same input.
  answer.reset();
  publish();
  ASSERT_EQ(bodies.size(), 2u);
  EXPECT_TRUE(string(bodies[0]["nonce"]).startsWith(QStringLiteral("poll-")));
  // The clock never gives the same value twice here, so equal nonces prove that the form kept the
  // first one after the failure.
  EXPECT_EQ(bodies[0]["nonce"], bodies[1]["nonce"]);
  // A success may have destroyed the form, so the pointer is checked before it is used.
  EXPECT_FALSE(editor && editor->failure().has_value());
}

TEST_F(PollEditorForm, WhileBusyEveryControlIsDisabledAndASecondPublishSendsNothing) {
  make(false, false, true);
  type(editor->questionField(), QStringLiteral("Q"));
  type(editor->optionField(0), QStringLiteral("a"));
  type(editor->optionField(1), QStringLiteral("b"));
  // The third row is needed for the checks below: with only two, removeButton(0) would be null and
  // asking it for its state would crash.
  editor->addOption();
  type(editor->optionField(2), QStringLiteral("c"));
  // Set before submit(), since the action decides when it is called whether to wait at the gate.
  hold = true;
  const int before = published;
  // submit() is called directly with 8 hours, not with the chooser's value, and detached so that
  // the test can go on while the action is held.
  detach(editor->submit(8), "first");
  screen->pump(1);
  ASSERT_TRUE(editor->busy());
  EXPECT_FALSE(editor->questionField()->isEnabled());
  EXPECT_FALSE(editor->optionField(0)->isEnabled());
  EXPECT_FALSE(editor->removeButton(0)->isEnabled());
  EXPECT_FALSE(editor->emojiButton(0)->isEnabled());
  EXPECT_FALSE(editor->addButton()->isEnabled());
  EXPECT_FALSE(editor->multipleSwitch()->isEnabled());
  EXPECT_FALSE(editor->anonymousSwitch()->isEnabled());
  EXPECT_FALSE(editor->durationChooser()->isEnabled());
  EXPECT_FALSE(publishEnabled());
  // If this second call got through, `bodies` would hold two entries, as the action records a body
  // before it waits.
  detach(editor->submit(8), "second");
  screen->pump(1);
  EXPECT_EQ(bodies.size(), 1u);
  EXPECT_EQ(bodies[0]["duration_hours"], 8);
  // Resumes the first action, which ends without a failure because `answer` is empty.
  release();
  ASSERT_TRUE(QTest::qWaitFor([&] { return published > before; }, 5000));
  // Checked again after the end: the refused second call was not put off until the first one
  // finished.
  EXPECT_EQ(bodies.size(), 1u);
}

}  // namespace
}  // namespace kivora::test
