// The composer as a person uses it, on the real conversation offscreen over
// a service that answers as the test says: Return sends and Shift+Return
// breaks the line, a failed send stays as a banner whose retry carries the
// first nonce, a refused direct message comes back ahead of newer text, and
// a draft the state did not send is put back instead of lost.
#include <gtest/gtest.h>

#include <QLabel>
#include <QTest>

#include "data/api_error.h"
#include "state/community/community_area.h"
#include "state/messages/messages_area.h"
#include "state/navigation/navigation_area.h"
#include "state/session/session_area.h"
#include "support/await.h"
#include "support/fakes/fake_rest.h"
#include "ui/chat/dm_privacy_notice.h"
#include "ui/composer/composer.h"
#include "ui/composer/composer_field.h"
#include "ui/design/k_motion.h"
#include "ui/kit/k_button.h"
#include "ui/kit/k_icon.h"
#include "chat_screen.h"

namespace kivora::test {
namespace {

// Types into the real field and follows each message to a FakeRest, then compares the recorded
// request with what the composer shows afterwards. A test first sets the answer for the POST, then
// presses Return or calls the composer, and turns the event loop until the send is over. Three
// places hold a text in turn: the field, the session draft in the state and the failed draft
// behind the banner, and the tests check which of them has it after each outcome. The answers are
// messages built here from the sent body.
Json sentMessage(const Json& body, const QString& channelId, int n) {
  Json m = chatMessage(QString::number(500000 + n), channelId, QStringLiteral("1"),
                       QDateTime::fromString(QStringLiteral("2024-05-01T10:00:00Z"), Qt::ISODate),
                       string(field(body, "content")));
  return m;
}

class ComposerView : public ::testing::Test {
 protected:
  void SetUp() override {
    KMotion::setUserReduceMotion(true);
    screen = std::make_unique<ChatScreen>(QSize(1280, 800), rest.apiBase());
    screen->grantEveryone("11");
    path = QStringLiteral("/channels/%1/messages").arg(screen->channelId());
    // The usual answer is a success whose content is "ok" whatever was sent; tests that need a
    // failure set another one on the same path.
    rest.on("POST", path, sentMessage(Json{{"content", "ok"}}, screen->channelId(), 1));
    screen->pump();
  }
  // The screen is dropped before the motion setting changes back, and while the service it talks
  // to still exists.
  void TearDown() override {
    screen.reset();
    KMotion::setUserReduceMotion(false);
  }
  // Asked for anew each time, as is field(): a test may delete the conversation, and a kept
  // pointer would then dangle.
  Composer* composer() { return screen->conversation()->composerColumn(); }
  ComposerField* field() { return screen->conversation()->composer(); }
  bool waitFor(const std::function<bool()>& done) { return QTest::qWaitFor(done, 5000); }
  int posts() const { return rest.count("POST", path); }
  // Reads the draft kept in the state, not the field's text. It is filed under account and
  // channel, and the channel is looked up on each call, so this follows the screen into a direct
  // message.
  QString draft() {
    return screen->root.state->messages().drafts().read(screen->root.state->session().user()->id(),
                                                        screen->channelId());
  }

  FakeRest rest;
  std::unique_ptr<ChatScreen> screen;
  QString path;
};

TEST_F(ComposerView, ReturnSendsAndShiftReturnBreaksTheLine) {
  field()->setFocus();
  QTest::keyClicks(field(), QStringLiteral("first line"));
  QTest::keyClick(field(), Qt::Key_Return, Qt::ShiftModifier);
  QTest::keyClicks(field(), QStringLiteral("second"));
  screen->pump();
  EXPECT_EQ(field()->text(), QStringLiteral("first line\nsecond"));
  EXPECT_EQ(posts(), 0) << "Shift+Return sends nothing";
  // The draft is written while typing, before anything is sent.
  EXPECT_EQ(draft(), QStringLiteral("first line\nsecond"));

  QTest::keyClick(field(), Qt::Key_Return);
  // The count rises when the request arrives, but sending() ends only with the answer, so both are
  // needed before the results are read.
  ASSERT_TRUE(waitFor([&] { return posts() == 1 && !composer()->sending(); }));
  EXPECT_EQ(rest.lastBody("POST", path)["content"], "first line\nsecond");
  EXPECT_TRUE(field()->text().isEmpty()) << "the composer empties at once";
  EXPECT_TRUE(draft().isEmpty()) << "and its session draft with it";
  EXPECT_FALSE(composer()->failedBanner()->isVisibleTo(screen->conversation()));
}

TEST_F(ComposerView, BlanksAloneSendNothing) {
  QTest::keyClicks(field(), QStringLiteral("   "));
  QTest::keyClick(field(), Qt::Key_Return);
  screen->pump();
  EXPECT_EQ(posts(), 0);
  // The refused blanks stay in the field; only a real send empties it.
  EXPECT_EQ(field()->text(), QStringLiteral("   "));
}

TEST_F(ComposerView, TwoQuickSendsCarryTheirOwnNonces) {
  for (const char* text : {"one", "two"}) {
    QTest::keyClicks(field(), QString::fromLatin1(text));
    QTest::keyClick(field(), Qt::Key_Return);
    // The second text is typed only when the first send is no longer running, so the two requests
    // arrive in order.
    ASSERT_TRUE(waitFor([&] { return !composer()->sending(); }));
  }
  ASSERT_TRUE(waitFor([&] { return posts() == 2; }));
  const std::vector<Json> bodies = rest.bodies("POST", path);
  const QString first = string(bodies[0]["nonce"]);
  const QString second = string(bodies[1]["nonce"]);
  EXPECT_TRUE(first.startsWith(QStringLiteral("1-"))) << first.toStdString();
  // The nonces have to differ even when both sends fall in the same millisecond of the clock.
  EXPECT_NE(first, second);
  // Microseconds of the state's clock, later each time.
  EXPECT_GT(second.mid(2).toLongLong(), first.mid(2).toLongLong());
  // Milliseconds × 1000 give microseconds. The clock is read after both sends, so this relies on
  // the test's clock not running ahead in the meantime.
  EXPECT_GE(first.mid(2).toLongLong(), screen->root.clock.nowMs() * 1000);
}

TEST_F(ComposerView, AFailedSendStaysAndItsRetrySendsTheSameNonce) {
  rest.fail("POST", path, 500, "server_error");
  const Message target(chatMessage(QStringLiteral("777"), screen->channelId(), QStringLiteral("3"), screen->at(1),
                                   QStringLiteral("the question")));
  // The reply has to be set before the send, because the draft takes it along and a later retry
  // reads it from there.
  composer()->setReplyTo(target);
  QTest::keyClicks(field(), QStringLiteral("will fail"));
  QTest::keyClick(field(), Qt::Key_Return);
  ASSERT_TRUE(waitFor([&] { return composer()->failedDraft().has_value(); }));
  EXPECT_TRUE(field()->text().isEmpty());
  EXPECT_TRUE(composer()->failedBanner()->isVisibleTo(screen->conversation()));
  EXPECT_EQ(composer()->bannerText()->text(), screen->root.state->t(QStringLiteral("messageNotSent")));
  EXPECT_TRUE(composer()->retryButton()->isVisibleTo(composer()->failedBanner()));
  EXPECT_TRUE(composer()->deleteIcon()->isVisibleTo(composer()->failedBanner()));
  EXPECT_FALSE(composer()->sendControl()->isEnabled()) << "a failed draft holds the send control";
  // Copied now, because lastBody() will give the retry's body once that has been sent.
  const Json first = rest.lastBody("POST", path);
  EXPECT_EQ(first["reply_to"], "777");

  // Replaces the failure with a success before the click, so the retry can go through.
  rest.on("POST", path, sentMessage(first, screen->channelId(), 2));
  QTest::mouseClick(composer()->retryButton(), Qt::LeftButton);
  ASSERT_TRUE(waitFor([&] { return posts() == 2 && !composer()->sending(); }));
  const Json second = rest.lastBody("POST", path);
  // With the same nonce the service can recognise the message if the first try did get stored
  // after all; a new one could post it twice.
  EXPECT_EQ(second["nonce"], first["nonce"]);
  EXPECT_EQ(second["content"], "will fail");
  EXPECT_EQ(second["reply_to"], "777");
  EXPECT_FALSE(composer()->failedDraft().has_value());
  EXPECT_FALSE(composer()->failedBanner()->isVisibleTo(screen->conversation()));
  EXPECT_TRUE(composer()->sendControl()->isEnabled());
}

TEST_F(ComposerView, AForbiddenLinkOffersCopyAndEditOnly) {
  rest.fail("POST", path, 400, "link_forbidden");
  QTest::keyClicks(field(), QStringLiteral("see http://bad.example"));
  QTest::keyClick(field(), Qt::Key_Return);
  ASSERT_TRUE(waitFor([&] { return composer()->failedDraft().has_value(); }));
  EXPECT_EQ(composer()->bannerText()->text(), screen->root.state->t(QStringLiteral("messageLinkForbidden")));
  QWidget* banner = composer()->failedBanner();
  // The same text would be refused again, so a retry has no use here. What is left is to copy the
  // words or change them.
  EXPECT_FALSE(composer()->retryButton()->isVisibleTo(banner));
  EXPECT_FALSE(composer()->deleteIcon()->isVisibleTo(banner));
  EXPECT_TRUE(composer()->copyIcon()->isVisibleTo(banner));
  ASSERT_TRUE(composer()->editIcon()->isVisibleTo(banner));

  QTest::mouseClick(composer()->editIcon(), Qt::LeftButton);
  EXPECT_EQ(field()->text(), QStringLiteral("see http://bad.example"));
  // Editing hands the text over: it is back in the field and no longer a failed draft, so it
  // exists only once.
  EXPECT_FALSE(composer()->failedDraft().has_value());
  EXPECT_EQ(posts(), 1) << "editing sends nothing";
}

TEST_F(ComposerView, AFailedLibrarySendHasNoEdit) {
  rest.fail("POST", path, 500, "server_error");
  // A library item is sent by its id and has no text, so there would be nothing for an edit to put
  // back into the field.
  Json library = {{"content", ""},
                  {"reply_to", nullptr},
                  {"attachment_ids", Json::array()},
                  {"_attachments", Json::array()},
                  {"library_id", "L1"},
                  {"type", "gif"},
                  {"nonce", "1-42"}};
  // submitDraft() keeps the failed draft and also throws, so its caller has to handle the error
  // although the banner already shows it.
  EXPECT_THROW(await(composer()->submitDraft(library)), ApiError);
  ASSERT_TRUE(composer()->failedDraft().has_value());
  EXPECT_EQ(rest.lastBody("POST", path)["library_id"], "L1");
  // A draft that brings its own nonce keeps it instead of getting a new one.
  EXPECT_EQ(rest.lastBody("POST", path)["nonce"], "1-42");
  EXPECT_FALSE(composer()->editIcon()->isVisibleTo(composer()->failedBanner()));
  EXPECT_TRUE(composer()->retryButton()->isVisibleTo(composer()->failedBanner()));
}

TEST_F(ComposerView, ADraftTheStateDidNotSendComesBack) {
  QTest::keyClicks(field(), QStringLiteral("keep these words"));
  const Message target(chatMessage(QStringLiteral("778"), screen->channelId(), QStringLiteral("3"), screen->at(1),
                                   QStringLiteral("earlier")));
  composer()->setReplyTo(target);
  // The right to write goes while the words are in the field.
  screen->grantEveryone("1");
  screen->pump();
  // send() is called directly, since a disabled field takes no Return key. It has to end without
  // throwing even though nothing was sent.
  await(composer()->send());
  EXPECT_EQ(posts(), 0);
  EXPECT_EQ(field()->text(), QStringLiteral("keep these words"));
  EXPECT_EQ(draft(), QStringLiteral("keep these words")) << "the session draft stays";
  // The reply comes back together with the text, so the next try would still answer the same
  // message.
  ASSERT_TRUE(composer()->replyTo().has_value());
  EXPECT_EQ(composer()->replyTo()->id(), QStringLiteral("778"));
  EXPECT_FALSE(composer()->failedDraft().has_value());
  // The reason is reported through the session's failure and not through the banner, as no request
  // was made that could be retried.
  EXPECT_EQ(screen->root.state->session().failure(), screen->root.state->t(QStringLiteral("noPermission")));
  EXPECT_FALSE(field()->isEnabled()) << "without the right to write the field is off";
}

TEST_F(ComposerView, ARefusedDirectMessageComesBackAheadOfNewerText) {
  screen->root.setDms({QStringLiteral("dana")});
  screen->root.openDm(0);
  screen->root.state->notifyListeners();
  // Deletes the view of the server channel, so that the next call to conversation() builds one for
  // the direct message.
  delete screen->conversation_.data();
  const QString dmPath = QStringLiteral("/channels/%1/messages").arg(screen->channelId());
  rest.fail("POST", dmPath, 403, "dm_friends_only");
  // The refusal is set first and then held back, which leaves time to type more before it arrives.
  rest.hold("POST", dmPath);
  QTest::keyClicks(field(), QStringLiteral("hello dana"));
  QTest::keyClick(field(), Qt::Key_Return);
  ASSERT_TRUE(waitFor([&] { return rest.waiting("POST", dmPath) == 1; }));
  // The field is emptied when the message leaves and not when it is answered, so the newer text
  // starts in an empty field.
  EXPECT_TRUE(field()->text().isEmpty());
  QTest::keyClicks(field(), QStringLiteral("are you there"));
  rest.release("POST", dmPath);
  ASSERT_TRUE(waitFor([&] { return !composer()->sending(); }));
  screen->pump();

  EXPECT_EQ(field()->text(), QStringLiteral("hello dana\nare you there"));
  // The joined text has to reach the session draft too; otherwise leaving the channel now would
  // lose the refused words.
  EXPECT_EQ(draft(), QStringLiteral("hello dana\nare you there"));
  EXPECT_FALSE(composer()->failedDraft().has_value()) << "a refusal is no failed draft";
  EXPECT_FALSE(field()->isVisibleTo(screen->conversation())) << "the privacy notice takes the row's place";
  EXPECT_TRUE(screen->conversation()->privacyNotice()->isVisibleTo(screen->conversation()));
}

}  // namespace
}  // namespace kivora::test
