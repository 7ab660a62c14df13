// The conversation on a phone-sized window (390 px, offscreen): a message's
// actions and a group's settings open as bottom sheets titled "message" and
// "chatGroupSettings", a long press on a message without text opens its
// actions after 500 ms of the clock, and one on text selects the word under
// it, with a toolbar that copies, selects everything or, in a channel with
// threads, opens the message's actions.
#include <gtest/gtest.h>

#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>
#include <QTest>

#include "chat_screen.h"
#include "support/await.h"
#include "ui/chat/chat_group_settings.h"
#include "ui/chat/selection_toolbar.h"
#include "ui/kit/k_button.h"
#include "ui/design/k_motion.h"
#include "ui/kit/kivora_dialog.h"
#include "ui/kit/k_icon.h"
#include "ui/kit/k_menu_host.h"
#include "ui/kit/mobile_sheet.h"
#include "ui/layout/layout_controls.h"

namespace kivora::test {
namespace {

// 390 px is well below the 900 px under which menus become sheets.
constexpr QSize kPhoneWindow{390, 800};

// Finds the sheet by type anywhere below the window; null means that none is there.
KMobileSheet* openSheet(QWidget* window) {
  return window->findChild<KMobileSheet*>();
}

class PhoneConversation : public ::testing::Test {
 protected:
  // The setting is static and so outlasts this test, which is why TearDown has to switch it off
  // again.
  void SetUp() override { KMotion::setUserReduceMotion(true); }
  void TearDown() override {
    // Dialogs left open are closed without an answer, and pumped, while motion is still reduced;
    // the setting goes back only after that.
    for (KDialogHost* d : KDialogHost::openIn(s.window.get())) d->close(std::nullopt);
    s.pump();
    KMotion::setUserReduceMotion(false);
  }
  // One text message and one of a picture alone, newest last.
  void deliver() {
    // The empty last argument leaves the message without text, so the attachment is all it has.
    // That is what makes a long press on it open the actions instead of selecting a word.
    Json picture = chatMessage(QStringLiteral("m-pic"), s.channelId(), QStringLiteral("2"), s.at(2), QString());
    picture["attachments"] = Json::array({Json{{"id", "a1"},
                                               {"url", "http://127.0.0.1:9/api/v1/files/a1.png"},
                                               {"filename", "a1.png"},
                                               {"content_type", "image/png"}}});
    s.deliver({Message(chatMessage(QStringLiteral("m-text"), s.channelId(), QStringLiteral("2"), s.at(1),
                                   QStringLiteral("words to select"))),
               Message(picture)});
    s.conversation();
    s.pump();
  }
  QPoint centreOf(const char* id) {
    ChatConversation* c = s.conversation();
    const int row = c->rowOfMessage(QString::fromLatin1(id));
    // ASSERT cannot be used in a function that returns a value, so failures are noted with EXPECT
    // and the code below has to cope with a missing row.
    EXPECT_GE(row, 0) << id;
    MessageRow* r = c->messageRow(row);
    EXPECT_TRUE(r) << id;
    const QRectF rect = c->history()->itemRect(row);
    // The layout's box is relative to its row, so it is moved by the row's corner to get a point
    // in the history. Without a row widget the whole item rectangle is used.
    const QRectF box = r ? r->layout()->box().translated(rect.topLeft()) : rect;
    return box.center().toPoint();
  }

  // A point on the first letters of a message's text.
  QPoint firstWordOf(const char* id) {
    ChatConversation* c = s.conversation();
    const int row = c->rowOfMessage(QString::fromLatin1(id));
    MessageRow* r = c->messageRow(row);
    EXPECT_TRUE(r) << id;
    if (!r) return QPoint();
    const QRectF body = r->layout()->bodyRect().translated(c->history()->itemRect(row).topLeft());
    // Three pixels in from the left edge and half way down: a body at (10, 20) that is 18 high
    // gives (13, 29), which lies on the first word of a one-line text.
    return (body.topLeft() + QPointF(3, body.height() / 2)).toPoint();
  }
  // Holds a press on the text message for 500 ms and lets go: the toolbar
  // shown then, if any.
  SelectionToolbar* longPressText(ChatConversation* c) {
    QWidget* viewport = c->history()->viewport();
    const QPoint at = firstWordOf("m-text");
    QTest::mousePress(viewport, Qt::LeftButton, Qt::NoModifier, at);
    // 499 ms and then 1 ms more put the limit at exactly 500 ms: an earlier toolbar fails the
    // check between the two steps, a later one is missing after them.
    s.root.clock.advance(499);
    s.settle();
    // A toolbar may exist and be hidden, so both its absence and its being hidden count as not
    // shown.
    auto* early = viewport->findChild<SelectionToolbar*>();
    EXPECT_FALSE(early && early->isVisible()) << "not before 500 ms";
    s.root.clock.advance(1);
    s.pump();
    QTest::mouseRelease(viewport, Qt::LeftButton, Qt::NoModifier, at);
    s.pump();
    // Looked up only after the release, so the toolbar must also survive letting go of the button.
    auto* bar = viewport->findChild<SelectionToolbar*>();
    return bar && bar->isVisible() ? bar : nullptr;
  }

  // Built with the fixture, so before SetUp runs, and destroyed after TearDown.
  ChatScreen s{kPhoneWindow, QString(), true};
};

TEST_F(PhoneConversation, MobileSheetsTheMessagesActionsAreASheetTitledMessage) {
  deliver();
  ChatConversation* c = s.conversation();
  // The actions are opened by a direct call, so this test does not depend on the long press.
  c->openActions(c->rowOfMessage(QStringLiteral("m-text")));
  s.pump();
  KMobileSheet* sheet = openSheet(s.window.get());
  ASSERT_TRUE(sheet) << "a bottom sheet, not a dialog";
  EXPECT_EQ(sheet->titleLabel()->text(), s.t("message"));
  auto* copy = sheet->findChild<KivoraTile*>(QStringLiteral("message-action-copy"));
  ASSERT_TRUE(copy);
  EXPECT_TRUE(sheet->findChild<KivoraTile*>(QStringLiteral("message-action-reply")));
  // Cleared first, so that text left by another test cannot satisfy the check below.
  QGuiApplication::clipboard()->clear();
  QTest::mouseClick(copy, Qt::LeftButton, Qt::NoModifier, copy->rect().center());
  s.pump();
  EXPECT_FALSE(openSheet(s.window.get())) << "choosing closes the sheet";
  EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("words to select")) << "then the action runs";
}

TEST_F(PhoneConversation, MobileSheetsAGroupsSettingsAreASheetTitledChatGroupSettings) {
  CommunityArea& community = s.root.state->community();
  community.setDms({Json{{"id", "950"},
                         {"type", "group_dm"},
                         {"name", "Weekend"},
                         {"group_admin", true},
                         {"recipients", Json::array({Json{{"id", "5"}, {"username", "zoe"}}})}}});
  // Makes the group the current location. It has to be in the list of direct messages first,
  // because the location is taken from there.
  s.root.state->navigation()._restoreHistory(Location{community.dms().first(), std::nullopt, QStringLiteral("chat")});
  auto* settings = new ChatGroupSettings(*s.deps, community.dms().first(), s.window.get());
  s.show(settings);
  settings->button()->click();
  s.pump();
  // The same button could open a menu host, so its absence is checked as well as the presence of
  // the sheet.
  EXPECT_FALSE(KMenuHost::active()) << "no desktop menu below 900 px";
  KMobileSheet* sheet = openSheet(s.window.get());
  ASSERT_TRUE(sheet);
  EXPECT_EQ(sheet->titleLabel()->text(), s.t("chatGroupSettings"));
  EXPECT_TRUE(sheet->findChild<KivoraTile*>(QStringLiteral("group-menu-chatGroupLeave")));
}

TEST_F(PhoneConversation, TouchSelectionALongPressOnAPictureAloneOpensItsActions) {
  // Touch mode needs both the phone layout and threads in the channel, so the channel is marked
  // before the conversation is used.
  s.root.state->community().addThreadChannel(s.channelId());
  deliver();
  ChatConversation* c = s.conversation();
  ASSERT_TRUE(c->touchMode()) << "a phone layout in a channel with threads";
  QWidget* viewport = c->history()->viewport();
  const QPoint at = centreOf("m-pic");
  QTest::mousePress(viewport, Qt::LeftButton, Qt::NoModifier, at);
  // The clock is stopped just short of the limit and then moved by 1 ms, so the sheet must open at
  // 500 ms, while the button is still down.
  s.root.clock.advance(499);
  s.settle();
  EXPECT_FALSE(openSheet(s.window.get())) << "not before 500 ms";
  s.root.clock.advance(1);
  s.pump();
  KMobileSheet* sheet = openSheet(s.window.get());
  ASSERT_TRUE(sheet) << "the long press opened the picture's actions";
  EXPECT_EQ(sheet->titleLabel()->text(), s.t("message"));
  // The button is released only after the checks, so that no press is left hanging at the end of
  // the test.
  QTest::mouseRelease(viewport, Qt::LeftButton, Qt::NoModifier, at);
  s.pump();
}

TEST_F(PhoneConversation, TouchSelectionAPressOnThePictureItselfCountsAndItsReleaseIsNoTap) {
  s.root.state->community().addThreadChannel(s.channelId());
  deliver();
  ChatConversation* c = s.conversation();
  QWidget* viewport = c->history()->viewport();
  const QPoint at = centreOf("m-pic");
  // QTest sends events straight to the widget it is given, so the picture's own widget has to be
  // found and pressed to show that a press there counts for the row as well.
  QWidget* part = viewport->childAt(at);
  ASSERT_TRUE(part) << "the picture is a widget of its own over the row";
  // The point is in the viewport's coordinates and the event needs the widget's own.
  const QPoint local = part->mapFrom(viewport, at);
  QTest::mousePress(part, Qt::LeftButton, Qt::NoModifier, local);
  s.root.clock.advance(500);
  s.pump();
  ASSERT_TRUE(openSheet(s.window.get())) << "the press on the part opened the actions";
  QTest::mouseRelease(part, Qt::LeftButton, Qt::NoModifier, local);
  s.pump();
  // The sheet itself is the one entry. If the release were taken for a tap on the picture and
  // opened something, there would be two.
  EXPECT_EQ(KDialogHost::openIn(s.window.get()).size(), 1) << "the release opened nothing of the picture's own";
}

TEST_F(PhoneConversation, TouchSelectionALongPressOnTextOpensNoActionsAndAReleaseBeforeItIsATap) {
  s.root.state->community().addThreadChannel(s.channelId());
  deliver();
  ChatConversation* c = s.conversation();
  QWidget* viewport = c->history()->viewport();
  const QPoint text = firstWordOf("m-text");
  QTest::mousePress(viewport, Qt::LeftButton, Qt::NoModifier, text);
  // Well past the 500 ms limit, so the missing sheet is due to the text and not to a press that
  // was too short.
  s.root.clock.advance(800);
  s.pump();
  EXPECT_FALSE(openSheet(s.window.get())) << "a text message keeps the press for its text";
  QTest::mouseRelease(viewport, Qt::LeftButton, Qt::NoModifier, text);
  s.pump();
  const QPoint picture = centreOf("m-pic");
  QTest::mousePress(viewport, Qt::LeftButton, Qt::NoModifier, picture);
  // Released at 200 ms, and then the clock runs on to 800 ms in all. A timer not stopped by the
  // release would fire at 500 ms and open the sheet.
  s.root.clock.advance(200);
  QTest::mouseRelease(viewport, Qt::LeftButton, Qt::NoModifier, picture);
  s.root.clock.advance(600);
  s.pump();
  EXPECT_FALSE(openSheet(s.window.get())) << "let go before 500 ms";
}

// A long press on text selects the word under it and shows the toolbar;
// in a channel with threads it begins with the way to the message's actions.
TEST_F(PhoneConversation, TouchSelectionALongPressOnTextSelectsItsWordAndTheToolbarLeadsToTheMessage) {
  s.root.state->community().addThreadChannel(s.channelId());
  deliver();
  ChatConversation* c = s.conversation();
  SelectionToolbar* bar = longPressText(c);
  ASSERT_TRUE(bar);
  // The order matters: the way to the message's actions comes before the text items.
  EXPECT_EQ(bar->keys(), (QStringList{"message", "copy", "selectAll"}));
  EXPECT_TRUE(bar->geometry().intersects(c->history()->viewport()->rect())) << "shown over the history";
  // The press lands three pixels into "words to select", so only its first word is selected.
  EXPECT_EQ(c->selectionText(), QStringLiteral("words"));
  KButton* message = bar->button(QStringLiteral("message"));
  QTest::mouseClick(message, Qt::LeftButton, Qt::NoModifier, message->rect().center());
  s.pump();
  // The toolbar has to be gone before the sheet is looked at, as choosing an item ends its use.
  EXPECT_FALSE(bar->isVisible()) << "the toolbar hides";
  KMobileSheet* sheet = openSheet(s.window.get());
  ASSERT_TRUE(sheet) << "and the message's actions open";
  EXPECT_EQ(sheet->titleLabel()->text(), s.t("message"));
}

TEST_F(PhoneConversation, TouchSelectionTheToolbarCopiesTheWordAndSelectsEverything) {
  s.root.state->community().addThreadChannel(s.channelId());
  deliver();
  ChatConversation* c = s.conversation();
  SelectionToolbar* bar = longPressText(c);
  ASSERT_TRUE(bar);
  KButton* all = bar->button(QStringLiteral("selectAll"));
  QTest::mouseClick(all, Qt::LeftButton, Qt::NoModifier, all->rect().center());
  s.pump();
  // Only the start is compared: the text message is the older of the two and so comes first, and
  // whatever the selection holds after it is left open.
  EXPECT_TRUE(c->selectionText().startsWith(QStringLiteral("words to select"))) << c->selectionText().toStdString();
  ASSERT_TRUE(bar->isVisible()) << "the toolbar stays for the wider selection";
  QGuiApplication::clipboard()->clear();
  KButton* copy = bar->button(QStringLiteral("copy"));
  QTest::mouseClick(copy, Qt::LeftButton, Qt::NoModifier, copy->rect().center());
  s.pump();
  // Compared with the selection as it is after copying, so copying must leave the selection in
  // place as well as fill the clipboard.
  EXPECT_EQ(QGuiApplication::clipboard()->text(), c->selectionText());
  EXPECT_FALSE(bar->isVisible());
  EXPECT_FALSE(openSheet(s.window.get())) << "copying opens nothing";
}

TEST_F(PhoneConversation, TouchSelectionADirectMessageOffersOnlyTheTextItems) {
  deliver();
  ChatConversation* c = s.conversation();
  // No thread channel is added here, so touch mode is off although the window is phone-sized. The
  // long press on text has to work without it.
  ASSERT_FALSE(c->touchMode());
  SelectionToolbar* bar = longPressText(c);
  ASSERT_TRUE(bar) << "text is still selected by a long press";
  EXPECT_EQ(bar->keys(), (QStringList{"copy", "selectAll"}));
  QWidget* viewport = c->history()->viewport();
  const QPoint picture = centreOf("m-pic");
  QTest::mousePress(viewport, Qt::LeftButton, Qt::NoModifier, picture);
  // Longer than the 500 ms that open the actions in a channel with threads, so the missing sheet
  // shows that the gesture is off and not merely late.
  s.root.clock.advance(600);
  s.pump();
  EXPECT_FALSE(openSheet(s.window.get())) << "a long press on a picture does nothing special";
  QTest::mouseRelease(viewport, Qt::LeftButton, Qt::NoModifier, picture);
}

TEST_F(PhoneConversation, TouchSelectionATapHidesTheToolbarAndClearsTheSelection) {
  deliver();
  ChatConversation* c = s.conversation();
  SelectionToolbar* bar = longPressText(c);
  ASSERT_TRUE(bar);
  QWidget* viewport = c->history()->viewport();
  QTest::mouseClick(viewport, Qt::LeftButton, Qt::NoModifier, QPoint(4, 4));
  s.pump();
  EXPECT_FALSE(bar->isVisible());
  // Hiding the toolbar is not enough: a selection left behind would stay marked with no toolbar to
  // act on it.
  EXPECT_TRUE(c->selectionText().isEmpty());
}

TEST_F(PhoneConversation, TouchSelectionIsOffInADirectMessageAndOnTheDesktop) {
  deliver();
  EXPECT_FALSE(s.conversation()->touchMode()) << "no threads in this channel";
  // A second screen with the default arguments gives the desktop layout. Its channel does get
  // threads, so the layout is the only thing left that can keep touch mode off.
  ChatScreen wide;
  wide.root.state->community().addThreadChannel(wide.channelId());
  wide.conversation();
  wide.pump();
  EXPECT_FALSE(wide.conversation()->touchMode()) << "the desktop layout selects with the pointer";
  wide.deliver({Message(chatMessage(QStringLiteral("w-1"), wide.channelId(), QStringLiteral("2"), wide.at(1),
                                    QStringLiteral("words to select")))});
  wide.pump();
  ChatConversation* c = wide.conversation();
  QWidget* viewport = c->history()->viewport();
  const int row = c->rowOfMessage(QStringLiteral("w-1"));
  MessageRow* r = c->messageRow(row);
  ASSERT_TRUE(r);
  // The same point as in firstWordOf, worked out again because that helper reads the fixture's
  // phone screen and not this one.
  const QRectF body = r->layout()->bodyRect().translated(c->history()->itemRect(row).topLeft());
  const QPoint at = (body.topLeft() + QPointF(3, body.height() / 2)).toPoint();
  QTest::mousePress(viewport, Qt::LeftButton, Qt::NoModifier, at);
  // The button is held for 800 ms before it moves, long enough for a long press on the phone. Here
  // it must bring up no toolbar, and the drag of 60 px that follows must still select.
  wide.root.clock.advance(800);
  wide.pump();
  QTest::mouseMove(viewport, at + QPoint(60, 0));
  QTest::mouseRelease(viewport, Qt::LeftButton, Qt::NoModifier, at + QPoint(60, 0));
  wide.pump();
  EXPECT_FALSE(c->selectionText().isEmpty()) << "text is selected by dragging";
  EXPECT_FALSE(viewport->findChild<SelectionToolbar*>() && viewport->findChild<SelectionToolbar*>()->isVisible())
      << "and no toolbar shows on the desktop";
}

}  // namespace
}  // namespace kivora::test
