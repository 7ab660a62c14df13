// The profile screens and the actions on a person, offscreen with the real
// widgets over a signed-in state whose REST client a loopback service
// answers: opening a conversation, the friend and follow buttons, the status
// editor and picker, the report dialog, the identity row, the person region
// on the phone layout, the profile page and its editor, and the replies that
// arrive after the account changed (nothing stored, nothing sent).
#include <QApplication>
#include <QBuffer>
#include <QImage>
#include <QLabel>
#include <QClipboard>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTest>
#include <gtest/gtest.h>

#include "data/api_error.h"
#include "model/async/detach.h"
#include "platform/file_picker.h"
#include "state/community/community_area.h"
#include "state/desktop/desktop_area.h"
#include "state/navigation/navigation_area.h"
#include "state/session/session_area.h"
#include "support/await.h"
#include "support/fakes/fake_rest.h"
#include "support/fixtures/widget_fixture.h"
#include "ui/chat/report_dialog.h"
#include "ui/design/k_motion.h"
#include "ui/kit/context_region.h"
#include "ui/kit/k_field.h"
#include "ui/kit/k_icon.h"
#include "ui/kit/k_menu_host.h"
#include "ui/kit/k_menu_item.h"
#include "ui/kit/k_toast.h"
#include "ui/kit/kivora_dialog.h"
#include "ui/layout/layout_controls.h"
#include "ui/people/follow_button.h"
#include "ui/people/open_dm.h"
#include "ui/people/person_region.h"
#include "ui/people/profile_identity.h"
#include "ui/people/profile_page.h"
#include "ui/people/status_editor.h"
#include "ui/shell/page_router.h"
#include "ui/shell/profile_deps.h"
#include "ui/shell/screen_deps.h"

namespace kivora::test {
namespace {

// Hands the picker's answer back as it was set.
class FakeFilePicker final : public FilePicker {
 public:
  // The answer is a copy, so `files` stays set for a further pick and a test can replace it
  // between two calls.
  QCoro::Task<QList<PickedFile>> pickFiles() override {
    ++asked;
    QList<PickedFile> answer = files;
    co_return answer;
  }
  QList<PickedFile> files;
  int asked = 0;
};

// Encodes a real PNG in memory, for tests whose upload has to pass as a picture; a few arbitrary
// bytes are refused, as the rejection test further down shows.
QByteArray pngBytes(int w = 40, int h = 40) {
  QImage image(w, h, QImage::Format_ARGB32);
  image.fill(Qt::red);
  QByteArray out;
  QBuffer b(&out);
  b.open(QIODevice::WriteOnly);
  image.save(&b, "PNG");
  return out;
}

// Runs `task` to its end, then marks it done.
QCoro::Task<void> markWhenDone(QCoro::Task<void> task, std::shared_ptr<bool> done) {
  // A task that throws counts as ended too, so a test waiting for `done` does not hang on a
  // failure. The flag is shared because this coroutine may outlive the scope that started it.
  try {
    co_await std::move(task);
  } catch (...) {
  }
  *done = true;
}

// Holds the loopback service, the widget fixture and a bare page that serves as parent for the
// widgets under test. Nothing exists until a test calls make(), because the window size and the
// own user differ from test to test; s(), t(), toastTexts() and flush() all reach through `h` and
// must not be used before that.
class PeopleScreens : public testing::Test {
 protected:
  void make(QSize size = QSize(1280, 800), Json own = Json{{"username", "me"}, {"display_name", "Me"}}) {
    // The state's REST client is pointed at the loopback service here, so each answer a test
    // registers on `rest` is what the widgets receive.
    h = std::make_unique<WidgetFixture>(WidgetFixtureOptions{.state = {.texts = true, .apiBase = rest.apiBase()},
                                                             .size = size});
    // The base sign-in is user "1" in session family "family-a". Tests that switch accounts sign
    // in again with another id, another family or both.
    h->root.signInLocally(QStringLiteral("1"), std::move(own), QStringLiteral("family-a"));
    page = new QWidget(h->window.get());
    h->show(page);
  }
  // Widgets and state go while the service still exists. `page` belongs to the window and is gone
  // after this as well.
  void TearDown() override { h.reset(); }
  KivoraState& s() { return *h->root.state; }
  QString t(const char* key) { return h->t(key); }
  int count(const char* method, const QString& path) const { return rest.count(method, path); }
  template <typename T>
  T* find(const QString& name) {
    return h->window->findChild<T*>(name);
  }
  QStringList toastTexts() {
    QStringList out;
    for (const auto& toast : KToasts::of(h->window.get())->toasts()) out << toast->text;
    return out;
  }
  // Runs what is waiting on the test clock first, then lets the window work off the events that
  // follow from it.
  void flush() {
    h->root.clock.flush();
    h->settle();
  }

  FakeRest rest;
  std::unique_ptr<WidgetFixture> h;
  QWidget* page = nullptr;
};

// ---- opening a conversation -----------------------------------------------------------

class OpenDmFlows : public PeopleScreens {};

TEST_F(OpenDmFlows, ATeenWritesOnlyToFriends) {
  make(QSize(1280, 800), Json{{"username", "kid"}, {"age_group", "teen"}});
  s().community().setRelationships({Json{{"type", "friend"}, {"user", {{"id", "2"}}}}});
  // The answer is registered before the refused attempt too, so a request that slipped through
  // would succeed and run into ADD_FAILURE instead of failing for some other reason.
  rest.on("POST", QStringLiteral("/dms"), Json{{"id", "900"}, {"type", "dm"}, {"recipients", {{{"id", "2"}}}}});
  try {
    await(openDm(openDmDeps(s()), User(Json{{"id", "3"}, {"username", "adult"}})));
    ADD_FAILURE() << "the teen rule let the request through";
  } catch (const ApiErrorDisplay& e) {
    EXPECT_EQ(e.message(), t("teenPrivacy"));
  }
  EXPECT_EQ(count("POST", QStringLiteral("/dms")), 0) << "nothing is sent";
  // Person "2" is in the relationships as a friend, so the same call now passes; the count of 1
  // belongs to this attempt alone.
  await(openDm(openDmDeps(s()), User(Json{{"id", "2"}, {"username", "pal"}})));
  EXPECT_EQ(count("POST", QStringLiteral("/dms")), 1);
  EXPECT_EQ(rest.lastBody("POST", QStringLiteral("/dms")).dump(), R"({"recipients":["2"]})");
  EXPECT_EQ(s().navigation().channelId(), QStringLiteral("900"));
}

TEST_F(OpenDmFlows, AHeldConversationIsNotAddedTwiceAndTheGuildIsLeft) {
  make();
  rest.on("POST", QStringLiteral("/dms"), Json{{"id", "900"}, {"type", "dm"}, {"recipients", {{{"id", "2"}}}}});
  // Both calls get the same conversation "900" back. The second must find it in the list rather
  // than append it again.
  await(openDm(openDmDeps(s()), User(Json{{"id", "2"}})));
  await(openDm(openDmDeps(s()), User(Json{{"id", "2"}})));
  int held = 0;
  for (const Channel& dm : s().community().dms())
    if (dm.id() == QLatin1String("900")) ++held;
  EXPECT_EQ(held, 1);
  EXPECT_TRUE(s().navigation().guildId().isEmpty());
}

TEST_F(OpenDmFlows, AnAnswerAfterAnAccountSwitchOpensNothing) {
  make();
  rest.on("POST", QStringLiteral("/dms"), Json{{"id", "900"}, {"type", "dm"}, {"recipients", {{{"id", "2"}}}}});
  // A held request reaches the service but gets no answer until release(), which opens a gap in
  // which the account can change.
  rest.hold("POST", QStringLiteral("/dms"));
  auto opening = std::make_shared<bool>(false);
  detach(markWhenDone(openDm(openDmDeps(s()), User(Json{{"id", "2"}})), opening), "test open dm");
  // The switch has to wait until the request has arrived. Signing in earlier could stop the call
  // before it is sent, and the late answer would never be tested.
  ASSERT_TRUE(waitUntil([&] { return rest.waiting("POST", QStringLiteral("/dms")) == 1; }));
  h->root.signInLocally(QStringLiteral("5"), Json{{"username", "other"}}, QStringLiteral("family-b"));
  rest.release("POST", QStringLiteral("/dms"));
  // The flag is set whether openDm returns or throws, so the test does not prescribe how the call
  // ends, only that it leaves no trace in the list or the navigation.
  ASSERT_TRUE(waitUntil([&] { return *opening; }));
  for (const Channel& dm : s().community().dms()) EXPECT_NE(dm.id(), QStringLiteral("900"));
  EXPECT_NE(s().navigation().channelId(), QStringLiteral("900"));
}

// ---- friend and follow buttons --------------------------------------------------------------

class FriendAction : public PeopleScreens {};

// Walks one button through its states: outgoing request, none, outgoing again, friend, and a type
// it does not know. The presses go through the service; the last two states are set directly in
// the community area.
TEST_F(FriendAction, LabelsFollowTheRelationshipAndAPressReloadsTheList) {
  make();
  const User person(Json{{"id", "2"}, {"username", "pal"}});
  s().community().setRelationships({Json{{"type", "outgoing"}, {"user", {{"id", "2"}}}}});
  const PeopleButtonDeps deps{s().session(), s().community(), s().api(), screenTexts(s())};
  auto* action = new ProfileFriendAction(deps, person, QStringLiteral("addFriend"), page);
  action->show();
  EXPECT_EQ(action->shownLabel(), QStringLiteral("cancelFriendRequest"));
  // The other side withdrew already: not found counts as done.
  rest.fail("DELETE", QStringLiteral("/relationships/2"), 404, "not_found");
  // The label turns to "addFriend" because the reloaded list is empty. The reload therefore has to
  // follow the DELETE even though that was answered with 404.
  rest.on("GET", QStringLiteral("/relationships"), Json::array());
  QTest::mouseClick(action->button(), Qt::LeftButton);
  ASSERT_TRUE(waitUntil([&] { return action->shownLabel() == QLatin1String("addFriend"); }));
  EXPECT_EQ(count("GET", QStringLiteral("/relationships")), 1);
  EXPECT_TRUE(toastTexts().isEmpty());
  rest.on("POST", QStringLiteral("/relationships"), Json::object());
  // Replaces the empty list registered above, so the reload after the second press finds the new
  // outgoing request.
  rest.on("GET", QStringLiteral("/relationships"), Json::array({Json{{"type", "outgoing"}, {"user", {{"id", "2"}}}}}));
  QTest::mouseClick(action->button(), Qt::LeftButton);
  ASSERT_TRUE(waitUntil([&] { return action->shownLabel() == QLatin1String("cancelFriendRequest"); }));
  // A request names the person by handle with the at sign, not by id, whereas the DELETE above
  // addresses id "2".
  EXPECT_EQ(rest.lastBody("POST", QStringLiteral("/relationships")).dump(), R"({"identifier":"@pal"})");
  s().community().setRelationships({Json{{"type", "friend"}, {"user", {{"id", "2"}}}}});
  // The list was set from outside the button, so changed() announces it; the label is then
  // expected at once, without a wait.
  s().changed();
  EXPECT_EQ(action->shownLabel(), QStringLiteral("friends"));
  EXPECT_EQ(action->button(), nullptr) << "friends get a tag, not a button";
  // An unknown relationship type falls back to the label of a stranger instead of leaving the
  // button blank.
  s().community().setRelationships({Json{{"type", "something_new"}, {"user", {{"id", "2"}}}}});
  s().changed();
  EXPECT_EQ(action->shownLabel(), QStringLiteral("addFriend"));
}

TEST_F(FriendAction, AReloadAnsweredUnderAnotherAccountIsNotStored) {
  make();
  rest.on("GET", QStringLiteral("/relationships"), Json::array({Json{{"type", "friend"}, {"user", {{"id", "2"}}}}}));
  rest.hold("GET", QStringLiteral("/relationships"));
  auto done = std::make_shared<bool>(false);
  detach(markWhenDone(s().community().refreshRelationships(), done), "test reload");
  // The reload must be on its way under "family-a" before the second sign-in, otherwise it would
  // simply run for the new session.
  ASSERT_TRUE(waitUntil([&] { return rest.waiting("GET", QStringLiteral("/relationships")) == 1; }));
  // The same account, signed in again: another session family.
  h->root.signInLocally(QStringLiteral("1"), Json{{"username", "me"}}, QStringLiteral("family-b"));
  rest.release("GET", QStringLiteral("/relationships"));
  ASSERT_TRUE(waitUntil([&] { return *done; }));
  // The user id is "1" before and after, so comparing ids alone would accept this answer. It is
  // the session family that makes it stale.
  EXPECT_TRUE(s().community().relationships().empty());
}

class FollowButtonView : public PeopleScreens {};

TEST_F(FollowButtonView, AMemberIsFollowedAndARefusalHidesTheButtonSilently) {
  make();
  // An empty following list makes the button offer "follow"; the button asks for this list itself,
  // so the answer must be registered before it is created.
  rest.on("GET", QStringLiteral("/users/@me/following"), Json::array());
  const PeopleButtonDeps deps{s().session(), s().community(), s().api(), screenTexts(s())};
  auto* button = new FollowButton(deps, User(Json{{"id", "2"}, {"follow_allowed", true}}), page);
  button->show();
  ASSERT_TRUE(waitUntil([&] { return button->loaded(); }));
  EXPECT_EQ(button->shown(), FollowShown::follow);
  EXPECT_TRUE(button->isVisibleTo(page));
  // The answer carries no state of its own: an empty object is enough to move the button to
  // "unfollow".
  rest.on("PUT", QStringLiteral("/users/2/follow"), Json::object());
  QTest::mouseClick(button->button(), Qt::LeftButton);
  ASSERT_TRUE(waitUntil([&] { return button->shown() == FollowShown::unfollow; }));
  // The 403 comes while unfollowing, when the button has long been visible, so it has to be taken
  // away again and not merely kept from appearing.
  rest.fail("DELETE", QStringLiteral("/users/2/follow"), 403, "forbidden");
  QTest::mouseClick(button->button(), Qt::LeftButton);
  ASSERT_TRUE(waitUntil([&] { return button->hidden(); }));
  EXPECT_FALSE(button->isVisibleTo(page));
  // Toasts are read only after pending events have run, so one raised by the refusal would be
  // seen.
  h->settle();
  EXPECT_TRUE(toastTexts().isEmpty()) << "a refusal hides the button without a toast";
}

TEST_F(FollowButtonView, AnyFailureOfTheListLeavesItHidden) {
  make();
  rest.fail("GET", QStringLiteral("/users/@me/following"), 500, "boom");
  const PeopleButtonDeps deps{s().session(), s().community(), s().api(), screenTexts(s())};
  auto* button = new FollowButton(deps, User(Json{{"id", "2"}, {"follow_allowed", true}}), page);
  button->show();
  ASSERT_TRUE(waitUntil([&] { return count("GET", QStringLiteral("/users/@me/following")) == 1; }));
  // The refusal is answered after the request is counted: wait for it.
  EXPECT_TRUE(waitUntil([&] { return !button->isVisibleTo(page); }));
  h->settle();
  EXPECT_FALSE(button->loaded());
  // hidden() stays false although the button cannot be seen. It marks a refused action, as in the
  // test before; here the button is invisible because its list never loaded.
  EXPECT_FALSE(button->hidden());
  EXPECT_FALSE(button->isVisibleTo(page));
}

// ---- status editor and picker -------------------------------------------------------------------

class StatusEditorFlows : public PeopleScreens {};

// Saving takes three requests in order: the text, the presence, then a fresh read of the own user.
// The first is held so that the duration can change in between, which shows that the presence body
// is built only once the text has been answered.
TEST_F(StatusEditorFlows, SaveSendsTheTrimmedTextThenTheStatusAsChosenAfterThatAnswer) {
  make();
  rest.on("PATCH", QStringLiteral("/users/@me"), Json{{"status_text", "brb"}});
  rest.on("PATCH", QStringLiteral("/users/@me/presence"), Json{{"presence_expires_at", nullptr}});
  rest.on("GET", QStringLiteral("/users/@me"), Json{{"id", "1"}, {"username", "me"}, {"status_text", "brb"}});
  auto* editor = new StatusEditor(statusDeps(s()), true, page);
  editor->show();
  // The blanks around the text must be gone from the body checked below.
  editor->note()->setText(QStringLiteral("  brb  "));
  editor->chooseStatus(QStringLiteral("dnd"));
  rest.hold("PATCH", QStringLiteral("/users/@me"));
  detach(perform(editor, [editor] { return editor->save(); }), "test save");
  ASSERT_TRUE(waitUntil([&] { return rest.waiting("PATCH", QStringLiteral("/users/@me")) == 1; }));
  // Changed while the text was being saved: the status step reads it now.
  editor->chooseDuration(28800);
  rest.release("PATCH", QStringLiteral("/users/@me"));
  // The read of the own user is the last of the three steps, so once it is counted both PATCH
  // bodies are there to check.
  ASSERT_TRUE(waitUntil([&] { return count("GET", QStringLiteral("/users/@me")) == 1; }));
  EXPECT_EQ(rest.lastBody("PATCH", QStringLiteral("/users/@me")).dump(), R"({"status_text":"brb"})");
  EXPECT_EQ(rest.lastBody("PATCH", QStringLiteral("/users/@me/presence")).dump(),
            R"({"status":"dnd","duration_seconds":28800})");
  // requests() lists calls in order of arrival and indexOf gives the first match, so a smaller
  // index means the text went out before the status.
  EXPECT_EQ(rest.requests().indexOf(QStringLiteral("PATCH /users/@me")) <
                rest.requests().indexOf(QStringLiteral("PATCH /users/@me/presence")),
            true);
}

// The two steps are not one transaction: when the second fails the first stays done, the error
// reaches the caller, and the last step is skipped.
TEST_F(StatusEditorFlows, NeverSendsNullAndAFailingStatusKeepsTheSavedText) {
  make();
  rest.on("PATCH", QStringLiteral("/users/@me"), Json{{"status_text", "away"}});
  rest.fail("PATCH", QStringLiteral("/users/@me/presence"), 500, "boom");
  auto* editor = new StatusEditor(statusDeps(s()), false, page);
  editor->show();
  editor->note()->setText(QStringLiteral("away"));
  editor->chooseStatus(QStringLiteral("idle"));
  EXPECT_THROW(await(editor->save()), ApiError);
  // With no duration chosen the key is still sent, with null as its value.
  EXPECT_EQ(rest.lastBody("PATCH", QStringLiteral("/users/@me/presence")).dump(),
            R"({"status":"idle","duration_seconds":null})");
  EXPECT_EQ(stringAt(s().session().user()->json(), "status_text"), QStringLiteral("away"))
      << "the text saved before the failing step stays";
  EXPECT_EQ(count("GET", QStringLiteral("/users/@me")), 0) << "the profile is not refreshed after a failure";
  // The chosen "idle" is not taken over locally, because the service refused it.
  EXPECT_EQ(ownStatus(s().desktop()), QStringLiteral("online"));
}

TEST_F(StatusEditorFlows, AMenuChoiceKeepsTheMenuOpenAndTheNoteStopsAt128) {
  make();
  // Detached, since the test has to go on and work with the menu while it is open.
  detach(showStatusEditor(statusDeps(s()), page, QRectF(600, 700, 40, 40)), "test editor");
  h->settle();
  KMenuHost* host = KMenuHost::active();
  ASSERT_NE(host, nullptr);
  auto* dnd = host->findChild<KMenuItem*>(QStringLiteral("status-editor-dnd"));
  ASSERT_NE(dnd, nullptr);
  QTest::mouseClick(dnd, Qt::LeftButton);
  h->settle();
  // The same host must still be active. Comparing with the earlier pointer also rules out a menu
  // that closed and opened anew.
  ASSERT_EQ(KMenuHost::active(), host) << "choosing a status leaves the menu open";
  auto* editor = host->findChild<StatusEditor*>();
  ASSERT_NE(editor, nullptr);
  EXPECT_EQ(editor->status(), QStringLiteral("dnd"));
  // This goes through the controller, not the keyboard. It leaves the field filled, so the typed
  // text below has something to replace.
  editor->note()->setText(QString(130, QLatin1Char('x')));
  auto* field = host->findChild<KField*>(QStringLiteral("status-note"));
  ASSERT_NE(field, nullptr);
  auto* input = qobject_cast<QLineEdit*>(field->input());
  ASSERT_NE(input, nullptr);
  input->setFocus();
  input->selectAll();
  // The first key replaces the selected text and the next 127 fill the field up to 128; the 129th
  // is dropped.
  QTest::keyClicks(input, QString(129, QLatin1Char('y')));
  EXPECT_EQ(editor->note()->text().size(), 128);
  QTest::mouseClick(host->findChild<KButton*>(QStringLiteral("status-editor-cancel")), Qt::LeftButton);
  h->settle();
  // The total covers every path, so it also shows that choosing "dnd" in the menu sent nothing by
  // itself.
  EXPECT_EQ(rest.total(), 0) << "cancel sends nothing";
}

// The sheet stands in place at once, so a tap lands on the row it aims at.
class StatusPickerFlows : public PeopleScreens {
 protected:
  // This setting is static, not part of the fixture, so it would carry over into later tests if
  // TearDown did not put it back.
  void SetUp() override { KMotion::setUserReduceMotion(true); }
  void TearDown() override {
    // The widgets are taken down first, while motion is still reduced; only then is the setting
    // restored.
    PeopleScreens::TearDown();
    KMotion::setUserReduceMotion(false);
  }
};

TEST_F(StatusPickerFlows, RadiosShowTheStatusAndAChoiceClosesTheSheet) {
  make(QSize(420, 800));
  // Set before the sheet opens, so the radio for "dnd", at index 2, is the one checked from the
  // start.
  putSetting(s(), "status", "dnd");
  rest.on("PATCH", QStringLiteral("/users/@me/presence"), Json::object());
  detach(showStatusPicker(statusDeps(s()), page), "test picker");
  h->settle();
  auto* picker = h->window->findChild<StatusPicker*>();
  ASSERT_NE(picker, nullptr);
  // The size is asserted because the lines below index into the list.
  ASSERT_EQ(picker->radios().size(), 4);
  EXPECT_TRUE(picker->radios()[2]->isChecked());
  EXPECT_FALSE(picker->radios()[0]->isChecked());
  EXPECT_EQ(picker->radios()[2]->accessibleName(), t("dnd"));
  auto* idle = picker->findChild<KivoraTile*>(QStringLiteral("status-picker-idle"));
  ASSERT_NE(idle, nullptr);
  QTest::mouseClick(idle, Qt::LeftButton);
  ASSERT_TRUE(waitUntil([&] { return count("PATCH", QStringLiteral("/users/@me/presence")) == 1; }));
  // One tap on the tile is enough: the status goes out without a save button, and with null for
  // the duration, as the sheet was given none.
  EXPECT_EQ(rest.lastBody("PATCH", QStringLiteral("/users/@me/presence")).dump(),
            R"({"status":"idle","duration_seconds":null})");
  // Settling inside the condition lets the closing sheet work off its events on each round;
  // without it the lookup could go on finding a sheet that is about to be deleted.
  ASSERT_TRUE(waitUntil([&] {
    h->settle();
    return h->window->findChild<StatusPicker*>() == nullptr;
  }));
}

TEST_F(StatusPickerFlows, CustomStatusOpensTheEditorAfterThePickerClosed) {
  make(QSize(420, 800));
  detach(showStatusPicker(statusDeps(s()), page), "test picker");
  h->settle();
  auto* custom = h->window->findChild<KivoraTile*>(QStringLiteral("status-picker-custom"));
  ASSERT_NE(custom, nullptr);
  QTest::mouseClick(custom, Qt::LeftButton);
  // The editor appears only after further rounds of events, because the picker has to close first.
  // The check after the wait then finds no picker left.
  ASSERT_TRUE(waitUntil([&] {
    h->settle();
    return h->window->findChild<StatusEditor*>() != nullptr;
  }));
  EXPECT_EQ(h->window->findChild<StatusPicker*>(), nullptr) << "never on top of the picker";
}

// ---- report dialog ----------------------------------------------------------------------------

class ReportDialogFlows : public PeopleScreens {};

// No reason is chosen, so the body shows the preselected "spam". The details keep their outer
// blanks, unlike the status text, which is trimmed.
TEST_F(ReportDialogFlows, AReportByKeyboardSendsTheDetailsAsTyped) {
  make();
  rest.on("POST", QStringLiteral("/reports"), Json::object());
  detach(reportDialog(page, &s().api(), QStringLiteral("user"), QStringLiteral("2"),
                      ReportOptions{std::nullopt, &s().session()}),
         "test report");
  h->settle();
  auto* dialog = h->window->findChild<KDialogHost*>();
  ASSERT_NE(dialog, nullptr);
  auto* details = dialog->findChild<QPlainTextEdit*>();
  ASSERT_NE(details, nullptr);
  details->setFocus();
  QTest::keyClicks(details, QStringLiteral("  spam links "));
  KButton* send = buttonWithKey(dialog, QStringLiteral("sendReport"));
  ASSERT_NE(send, nullptr);
  // Focus is moved to the button so that Return presses it; in the details field the same key
  // would start a new line.
  send->setFocus(Qt::TabFocusReason);
  QTest::keyClick(send, Qt::Key_Return);
  ASSERT_TRUE(waitUntil([&] { return count("POST", QStringLiteral("/reports")) == 1; }));
  EXPECT_EQ(rest.lastBody("POST", QStringLiteral("/reports")).dump(),
            R"({"target_type":"user","target_id":"2","reason":"spam","details":"  spam links "})");
  ASSERT_TRUE(waitUntil([&] { return toastTexts().contains(t("reportSent")); }));
}

// reportBody() needs no window or state, so its two checks can run before make(). The channel id
// appears only when one is given for a stream; a message without one has no such key.
TEST_F(ReportDialogFlows, OnlyAStreamCarriesItsChannelAndAnAccountSwitchRefuses) {
  EXPECT_EQ(reportBody("stream", "s1", "spam", "", QStringLiteral("v1")).dump(),
            R"({"target_type":"stream","target_id":"s1","channel_id":"v1","reason":"spam","details":""})");
  EXPECT_FALSE(reportBody("message", "m1", "spam", "").contains("channel_id"));
  make();
  rest.on("POST", QStringLiteral("/reports"), Json::object());
  detach(reportDialog(page, &s().api(), QStringLiteral("user"), QStringLiteral("2"),
                      ReportOptions{std::nullopt, &s().session()}),
         "test report");
  h->settle();
  // The dialog was opened under account "1" and holds the session through its options, so it can
  // notice on sending that somebody else is signed in.
  h->root.signInLocally(QStringLiteral("5"), Json{{"username", "other"}}, QStringLiteral("family-b"));
  auto* dialog = h->window->findChild<KDialogHost*>();
  ASSERT_NE(dialog, nullptr);
  QTest::mouseClick(buttonWithKey(dialog, QStringLiteral("sendReport")), Qt::LeftButton);
  ASSERT_TRUE(waitUntil([&] { return toastTexts().contains(t("sessionRevoked")); }));
  EXPECT_EQ(count("POST", QStringLiteral("/reports")), 0) << "never sent as somebody else";
  // Kept open after the refusal, so what was entered is not lost with it.
  EXPECT_NE(h->window->findChild<KDialogHost*>(), nullptr) << "the dialog stays open";
}

// ---- identity -----------------------------------------------------------------------------------

class ProfileIdentityView : public PeopleScreens {};

TEST_F(ProfileIdentityView, CopyPutsTheHandleOnTheClipboardAndTheCardShareCopiesTheLink) {
  make();
  // The blank in the username is there for the two copies: the handle must keep it as it is, while
  // the link must carry it as %20.
  auto* identity = new ProfileIdentity(screenTexts(s()), User(Json{{"id", "2"}, {"username", "ana b"}}), page);
  identity->show();
  h->settle();
  auto* copy = identity->findChild<KIcon*>(QStringLiteral("copy-profile-2"));
  ASSERT_NE(copy, nullptr);
  QTest::mouseClick(copy, Qt::LeftButton);
  // Copying is awaited through the clipboard itself; the toast is checked separately, as it may
  // come a little later.
  ASSERT_TRUE(waitUntil([&] { return QGuiApplication::clipboard()->text() == QLatin1String("@ana b"); }));
  EXPECT_TRUE(waitUntil([&] { return toastTexts().contains(t("identityCopied")); }));
  // The icon does not copy the link yet. It brings up the card, and the card's own share button
  // does the copying.
  QTest::mouseClick(identity->findChild<KIcon*>(QStringLiteral("share-profile-2")), Qt::LeftButton);
  h->settle();
  auto* share = h->window->findChild<KButton*>(QStringLiteral("identity-share"));
  ASSERT_NE(share, nullptr);
  QTest::mouseClick(share, Qt::LeftButton);
  ASSERT_TRUE(waitUntil([&] { return QGuiApplication::clipboard()->text().endsWith(QLatin1String("/u/ana%20b")); }));
}

// ---- the person region --------------------------------------------------------------------------

class PersonRegionView : public PeopleScreens {};

TEST_F(PersonRegionView, ALongPressOnThePhoneLayoutOpensTheSheet) {
  make(QSize(420, 800));
  auto* name = new QLabel(QStringLiteral("Pal"));
  auto* region = new PersonRegion(userContextDeps(s()), User(Json{{"id", "2"}, {"username", "pal"}}), name, std::nullopt,
                                  page);
  region->setGeometry(20, 20, 120, 40);
  region->show();
  h->settle();
  // On the phone layout the inner region's own long press is off, so the hold below can only be
  // answered by PersonRegion itself.
  EXPECT_FALSE(region->region()->longPressEnabled());
  // The press lands on the label inside the region, not on the region, so this also covers that
  // the wrapped widget does not swallow the gesture.
  QTest::mousePress(name, Qt::LeftButton, {}, QPoint(5, 5));
  // The hold is made by the test clock, which moves 600 ms in one go. The button is released only
  // afterwards, since an earlier release would make it a plain click.
  h->root.clock.advance(600);
  h->settle();
  QTest::mouseRelease(name, Qt::LeftButton, {}, QPoint(5, 5));
  ASSERT_TRUE(waitUntil([&] {
    h->settle();
    return h->window->findChild<QWidget*>(QStringLiteral("person-sheet")) != nullptr;
  }));
  QWidget* sheet = h->window->findChild<QWidget*>(QStringLiteral("person-sheet"));
  EXPECT_NE(sheet->findChild<KivoraTile*>(QStringLiteral("person-sheet-message")), nullptr);
  EXPECT_NE(sheet->findChild<KivoraTile*>(QStringLiteral("person-sheet-copyId")), nullptr);
  // The region is not rebuilt: the one already on screen has to follow the change of width.
  h->resize(QSize(1280, 800));
  EXPECT_TRUE(region->region()->longPressEnabled()) << "from 900 the region itself opens the menu";
}

// ---- the profile page ----------------------------------------------------------------------------

class ProfilePageView : public PeopleScreens {
 protected:
  // Mind the order of the flags: here openEditor comes before closable, while the ProfilePage
  // constructor takes closable first. open(user, true) therefore opens the editor.
  ProfilePage* open(User user, bool openEditor = false, bool closable = false) {
    auto* p = new ProfilePage(profilePageDeps(s()), std::move(user), closable, openEditor, QStringLiteral("profileMain"));
    h->show(p);
    return p;
  }
};

TEST_F(ProfilePageView, TheSettingsProfileSectionIsTheEditorWideAndThePhoneProfileNarrow) {
  make();
  s().navigation().openSettings(QStringLiteral("profile"));
  h->settle();
  // The page comes from the same registry of factories that is looked up by name, so the test also
  // fails if "SettingsPage" is not registered there.
  const PageFactory factory = pageFactory(QStringLiteral("SettingsPage"));
  ASSERT_NE(factory, nullptr);
  QWidget* settings = factory(s(), PageRoute{}, h->window.get());
  ASSERT_NE(settings, nullptr);
  h->show(settings);
  auto* profile = settings->findChild<ProfilePage*>();
  ASSERT_NE(profile, nullptr) << "the section holds one's own profile";
  EXPECT_EQ(profile->user().id(), QStringLiteral("1"));
  EXPECT_EQ(profile->form(), QStringLiteral("editor"));
  // The wide page is removed before the window shrinks, so the narrow one is a fresh build at 420
  // and not the old page laid out again.
  delete settings;
  h->resize(QSize(420, 800));
  QWidget* narrow = factory(s(), PageRoute{}, h->window.get());
  ASSERT_NE(narrow, nullptr);
  h->show(narrow);
  auto* phone = narrow->findChild<ProfilePage*>();
  ASSERT_NE(phone, nullptr);
  EXPECT_EQ(phone->form(), QStringLiteral("phone"));
}

TEST_F(ProfilePageView, AnotherUserShowsTheActionsAndAnUnreadableJoinDateIsHidden) {
  make();
  // Must be in place before the page opens, because the page asks for the full profile by itself.
  rest.on("GET", QStringLiteral("/users/2"), Json{{"id", "2"}, {"mutual_friends", {{{"id", "7"}}}}});
  // The date "soon" cannot be parsed, so its row must be left out rather than show an empty or
  // wrong date. Of the two connections only the one marked visible may appear.
  ProfilePage* p = open(User(Json{{"id", "2"}, {"username", "pal"}, {"created_at", "soon"},
                                 {"connections", {{{"provider", "twitch"}, {"account_name", "pal"}, {"visible", true}},
                                                  {{"provider", "github"}, {"visible", false}}}}}));
  EXPECT_EQ(p->form(), QStringLiteral("page"));
  EXPECT_NE(p->findChild<ProfileFriendAction*>(), nullptr);
  EXPECT_NE(p->findChild<KButton*>(QStringLiteral("profile-message")), nullptr);
  EXPECT_NE(p->findChild<KButton*>(QStringLiteral("profile-report")), nullptr);
  EXPECT_NE(p->findChild<KButton*>(QStringLiteral("profile-block")), nullptr);
  EXPECT_EQ(p->findChild<QWidget*>(QStringLiteral("profile-member-since")), nullptr);
  EXPECT_NE(p->findChild<QWidget*>(QStringLiteral("profile-connection-twitch")), nullptr);
  EXPECT_EQ(p->findChild<QWidget*>(QStringLiteral("profile-connection-github")), nullptr);
  EXPECT_EQ(p->findChild<KButton*>(QStringLiteral("profile-edit")), nullptr);
  // The given user has no mutual friends, so a label ending in 1 can only come from the reply laid
  // over it. That reply arrives after the page is built, hence the wait.
  ASSERT_TRUE(waitUntil([&] {
    for (QLabel* l : p->findChildren<QLabel*>())
      if (l->text() == t("mutualFriends") + QStringLiteral(" · 1")) return true;
    return false;
  }));
}

TEST_F(ProfilePageView, PresenceRedrawsOnlyTheNamesAndOwnStatusRebuilds) {
  make();
  ProfilePage* p = open(User(Json{{"id", "2"}, {"username", "pal"}, {"created_at", "2024-01-02T00:00:00Z"}}));
  EXPECT_NE(p->findChild<QWidget*>(QStringLiteral("profile-member-since")), nullptr);
  // Taken after the first build, so the checks below measure only what the two changes cause.
  const int builds = p->builds();
  h->root.send("PRESENCE_UPDATE", Json{{"user_id", "2"}, {"status", "idle"}});
  // Presence reaches the page only once the clock's pending work has run, so settling the window
  // alone would not be enough.
  flush();
  EXPECT_GT(p->presenceRedraws(), 0);
  EXPECT_EQ(p->builds(), builds) << "presence does not rebuild the page";
  putSetting(s(), "status", "dnd");
  h->settle();
  // Exactly one more build: a change of the own status redraws the page once, even though the page
  // shows somebody else.
  EXPECT_EQ(p->builds(), builds + 1);
}

class PhoneProfileView : public ProfilePageView {};

// Editing on the phone does not open a page of its own. The same ProfilePage changes its form from
// "phone" to "page" and holds the editor inline.
TEST_F(PhoneProfileView, OwnProfileShowsTheAccountSheetThenItsInlineEditor) {
  make(QSize(420, 800), Json{{"username", "me"}, {"display_name", "Me"}});
  ProfilePage* p = open(*s().session().user());
  EXPECT_EQ(p->form(), QStringLiteral("phone"));
  EXPECT_NE(p->findChild<QWidget*>(QStringLiteral("profile-account-sheet")), nullptr);
  EXPECT_NE(p->findChild<QWidget*>(QStringLiteral("profile-connect")), nullptr) << "no visible connection";
  QTest::mouseClick(p->findChild<KButton*>(QStringLiteral("profile-edit")), Qt::LeftButton);
  h->settle();
  EXPECT_TRUE(p->editing());
  EXPECT_EQ(p->form(), QStringLiteral("page"));
  EXPECT_NE(p->findChild<QWidget*>(QStringLiteral("profile-inline-editor")), nullptr);
}

TEST_F(ProfilePageView, EditorSaveBarFollowsTheFieldsAndAnInvalidColourDisablesSave) {
  make(QSize(1280, 800), Json{{"username", "me"}, {"display_name", "Me"}, {"accent_color", "#112233"}});
  ProfilePage* p = open(*s().session().user(), true);
  ASSERT_EQ(p->form(), QStringLiteral("editor"));
  auto* bar = p->findChild<QWidget*>(QStringLiteral("profile-save-bar"));
  ASSERT_NE(bar, nullptr);
  EXPECT_FALSE(bar->isVisibleTo(p));
  // The colour field belongs to a section of its own, which is opened first so that the field is
  // there to be found.
  QTest::mouseClick(p->findChild<KButton*>(QStringLiteral("profile-section-color")), Qt::LeftButton);
  auto* field = p->findChild<KField*>(QStringLiteral("profile-field-bannerColor"));
  ASSERT_NE(field, nullptr);
  auto* input = qobject_cast<QLineEdit*>(field->input());
  ASSERT_NE(input, nullptr);
  input->setFocus();
  input->selectAll();
  // Five digits are a change, so the bar appears, but not a valid colour, so saving stays blocked.
  // Visible and enabled are two separate conditions.
  QTest::keyClicks(input, QStringLiteral("#12345"));
  h->settle();
  EXPECT_TRUE(bar->isVisibleTo(p));
  auto* save = p->findChild<KButton*>(QStringLiteral("profile-save"));
  ASSERT_NE(save, nullptr);
  EXPECT_FALSE(save->isEnabled()) << "\"#12345\" is not a colour";
  // The text is no longer selected, so the key is appended and completes "#123456".
  QTest::keyClicks(input, QStringLiteral("6"));
  h->settle();
  EXPECT_TRUE(save->isEnabled());
  rest.on("PATCH", QStringLiteral("/users/@me"), Json{{"accent_color", "#123456"}});
  QTest::mouseClick(save, Qt::LeftButton);
  ASSERT_TRUE(waitUntil([&] { return stringAt(s().session().user()->json(), "accent_color") == "#123456"; }));
  // All four fields are sent, not just the changed one; the bio and the pronouns, which the user
  // never had, go out as empty strings.
  EXPECT_EQ(rest.lastBody("PATCH", QStringLiteral("/users/@me")).dump(),
            R"({"display_name":"Me","bio":"","pronouns":"","accent_color":"#123456"})");
  h->settle();
  // Looked up again instead of reusing `bar`, which would be a dangling pointer if the page was
  // rebuilt after the save.
  auto* barAfter = p->findChild<QWidget*>(QStringLiteral("profile-save-bar"));
  ASSERT_NE(barAfter, nullptr);
  EXPECT_FALSE(barAfter->isVisibleTo(p));
}

TEST_F(ProfilePageView, ASaveAnsweredUnderAnotherAccountLandsNowhere) {
  make(QSize(1280, 800), Json{{"username", "me"}, {"display_name", "Me"}});
  ProfilePage* p = open(*s().session().user(), true);
  rest.on("PATCH", QStringLiteral("/users/@me"), Json{{"display_name", "Changed"}});
  rest.hold("PATCH", QStringLiteral("/users/@me"));
  // Typed into the controller as the field would.
  for (KField* f : p->findChildren<KField*>())
    if (f->objectName() == QLatin1String("profile-field-displayName"))
      if (auto* input = qobject_cast<QLineEdit*>(f->input())) input->setText(QStringLiteral("Changed"));
  // Calls save() directly instead of pressing the button; the request is held, so it has to run
  // detached.
  detach(perform(p, [p] { return p->save(); }), "test save");
  ASSERT_TRUE(waitUntil([&] { return rest.waiting("PATCH", QStringLiteral("/users/@me")) == 1; }));
  h->root.signInLocally(QStringLiteral("5"), Json{{"username", "other"}, {"display_name", "Other"}},
                        QStringLiteral("family-b"));
  rest.release("PATCH", QStringLiteral("/users/@me"));
  // Waits for the page to leave its saving state, which must happen even though the answer is
  // thrown away. Only then is it certain that the answer has been handled.
  ASSERT_TRUE(waitUntil([&] { return !p->saving(); }));
  h->settle();
  EXPECT_EQ(s().session().user()->id(), QStringLiteral("5"));
  // The held answer says "Changed"; finding it here would mean that account "5" had taken over the
  // name typed by account "1".
  EXPECT_EQ(s().session().user()->name(), QStringLiteral("Other")) << "the reply is not merged into another account";
}

TEST_F(ProfilePageView, AnUploadShowsReviewAfterThreeSecondsThenTheModeration) {
  make(QSize(1280, 800), Json{{"username", "me"}, {"display_name", "Me"}, {"avatar_url", "old.png"}});
  FakeFilePicker picker;
  const QByteArray png = pngBytes();
  // The bytes travel in the picked file itself and the path stays empty, so nothing is read from
  // disk.
  picker.files = {PickedFile{QStringLiteral("me.png"), QString(), QStringLiteral("image/png"), png.size(), png}};
  ProfilePageDeps deps = profilePageDeps(s());
  // The picker is replaced in this copy of the dependencies only, before the page is built from
  // it.
  deps.filePicker = &picker;
  auto* p = new ProfilePage(deps, *s().session().user(), false, true, QStringLiteral("profileMain"));
  h->show(p);
  rest.on("POST", QStringLiteral("/users/@me/avatar"), Json{{"moderation", "approved"}, {"avatar_url", "new.png"}});
  rest.hold("POST", QStringLiteral("/users/@me/avatar"));
  detach(perform(p, [p] { return p->changePicture(false); }), "test upload");
  ASSERT_TRUE(waitUntil([&] { return rest.waiting("POST", QStringLiteral("/users/@me/avatar")) == 1; }));
  EXPECT_EQ(p->uploadNotice(), t("uploadingProfileImage"));
  // At 2999 ms the notice is still the first one, and the next millisecond changes it. The test
  // clock makes this exact edge repeatable, and the held request keeps the upload running
  // meanwhile.
  h->root.clock.advance(2999);
  EXPECT_EQ(p->uploadNotice(), t("uploadingProfileImage"));
  h->root.clock.advance(1);
  EXPECT_EQ(p->uploadNotice(), t("profileImageReview"));
  rest.release("POST", QStringLiteral("/users/@me/avatar"));
  // "approved" in the answer ends the review notice, and the new address is taken into the
  // signed-in user.
  ASSERT_TRUE(waitUntil([&] { return p->uploadNotice() == t("saved"); }));
  EXPECT_EQ(s().session().user()->avatar(), QStringLiteral("new.png"));
}

TEST_F(ProfilePageView, ARejectedPictureKeepsTheOldOneAndATooLargeFileIsRefusedUnread) {
  make(QSize(1280, 800), Json{{"username", "me"}, {"display_name", "Me"}, {"avatar_url", "old.png"}});
  FakeFilePicker picker;
  const QByteArray png = pngBytes();
  picker.files = {PickedFile{QStringLiteral("me.png"), QString(), QStringLiteral("image/png"), png.size(), png}};
  ProfilePageDeps deps = profilePageDeps(s());
  deps.filePicker = &picker;
  auto* p = new ProfilePage(deps, *s().session().user(), false, true, QStringLiteral("profileMain"));
  h->show(p);
  // The answer carries a new address although the picture is rejected, so the check on "old.png"
  // proves that the page goes by the moderation and does not merge the address regardless.
  rest.on("POST", QStringLiteral("/users/@me/avatar"),
          Json{{"moderation", "rejected"}, {"reason", {{"en", "Not allowed"}}}, {"avatar_url", "bad.png"}});
  await(p->changePicture(false));
  // The reason comes keyed by language. The "en" text is appended to the page's own message after
  // a blank.
  EXPECT_EQ(p->uploadNotice(), t("profileImageRejected") + QStringLiteral(" Not allowed"));
  EXPECT_EQ(s().session().user()->avatar(), QStringLiteral("old.png"));
  // One byte over 10 MiB: refused before a byte is read.
  picker.files = {PickedFile{QStringLiteral("big.png"), QStringLiteral("/nonexistent/big.png"),
                             QStringLiteral("image/png"), 10'485'761, std::nullopt}};
  // There are no bytes and the path leads nowhere, so an attempt to read the file would end in
  // another error. The expected code shows that the stated size alone decides.
  try {
    await(p->changePicture(false));
    ADD_FAILURE() << "a file over 10 MiB was taken";
  } catch (const ApiError& e) {
    EXPECT_EQ(e.code(), QStringLiteral("profileImageSize"));
  }
  // The type claims to be a PNG and the size is fine, so only looking at the three bytes can turn
  // this file down.
  picker.files = {PickedFile{QStringLiteral("x.png"), QString(), QStringLiteral("image/png"), 3, QByteArray("abc")}};
  try {
    await(p->changePicture(false));
    ADD_FAILURE() << "bytes that are no picture were taken";
  } catch (const ApiError& e) {
    EXPECT_EQ(e.code(), QStringLiteral("profileImageInvalid"));
    EXPECT_EQ(s().errorMessage(e), t("profileImageInvalid")) << "its own text, not the generic one";
    EXPECT_NE(t("profileImageInvalid"), t("error"));
  }
  // The one request is from the rejected picture; neither of the two refused files got as far as
  // the service.
  EXPECT_EQ(count("POST", QStringLiteral("/users/@me/avatar")), 1);
}

TEST_F(ProfilePageView, BelowTheDesktopWidthShowProfileCoversTheWindowUntilEscape) {
  make(QSize(420, 800));
  // A QPointer turns null when its widget is deleted, so the check below really tells whether the
  // covered page is still alive.
  QPointer<QWidget> covered(page);
  auto done = std::make_shared<bool>(false);
  // The call lasts as long as the profile is open, so it runs detached and `done` tells when it
  // has ended.
  detach(markWhenDone(showProfile(profilePageDeps(s()), page, User(Json{{"id", "2"}, {"username", "pal"}})), done),
         "test show profile");
  h->settle();
  auto* layer = h->window->findChild<QWidget*>(QStringLiteral("profile-layer"));
  ASSERT_NE(layer, nullptr);
  EXPECT_EQ(layer->geometry(), h->window->rect());
  EXPECT_TRUE(covered) << "the covered page stays";
  // The key goes to the page inside the layer, the widget that has to react to it, not to the
  // window.
  QTest::keyClick(layer->findChild<ProfilePage*>(), Qt::Key_Escape);
  // Waits for the call itself to end; the layer must be gone by then, so a caller can rely on the
  // page below being uncovered again.
  ASSERT_TRUE(waitUntil([&] {
    h->settle();
    return *done;
  }));
  EXPECT_EQ(h->window->findChild<QWidget*>(QStringLiteral("profile-layer")), nullptr);
}

TEST_F(ProfilePageView, ThePageRouteBuildsTheProfilePage) {
  make();
  s().navigation().open(QStringLiteral("profile"));
  QWidget* routed = routePage(s(), QString(), page);
  ASSERT_NE(routed, nullptr);
  auto* p = routed->findChild<ProfilePage*>();
  // findChild looks only at descendants, so the routed widget is tried itself in case the route
  // returns the ProfilePage without a wrapper.
  if (!p) p = qobject_cast<ProfilePage*>(routed);
  ASSERT_NE(p, nullptr);
  // The route names no user, so the page falls back to the one signed in.
  EXPECT_EQ(p->user().id(), QStringLiteral("1"));
}

}  // namespace
}  // namespace kivora::test
