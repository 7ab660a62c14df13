// The composer against the development service, as a person writes: Return
// sends and Shift+Return breaks the line, a send the service fails stays as
// a banner whose retry carries the first nonce, and a direct message the
// other side takes from friends only comes back into the privacy notice.
// A voice note in a direct message is uploaded there and sent.
#include <gtest/gtest.h>

#include <QTest>

#include "state/community/community_area.h"
#include "state/messages/messages_area.h"
#include "state/navigation/navigation_area.h"
#include "state/session/session_area.h"
#include "data/http_api.h"
#include "platform/fake/fake_microphone_recorder.h"
#include "platform/voice_note_recorder.h"
#include "support/await.h"
#include "support/dev_service_process.h"
#include "support/fixtures/widget_fixture.h"
#include "demo_chat_scene.h"
#include "ui/chat/chat_conversation.h"
#include "ui/chat/chat_page.h"
#include "ui/chat/dm_privacy_notice.h"
#include "ui/composer/composer.h"
#include "ui/composer/composer_field.h"
#include "ui/composer/voice_note_recorders.h"
#include "ui/design/k_motion.h"
#include "ui/kit/k_icon.h"
#include "ui/kit/k_button.h"
#include "ui/shell/screen_deps.h"

namespace kivora::test {
namespace composer_flows {

// Drives a chat page with key and mouse events against a development service that belongs to the
// fixture. SetUp signs the demo account in, a test opens a channel through the navigation state,
// and showPage puts a ChatPage in the window; the checks then compare the composer with the
// messages the conversation lists. A channel has to be opened before anything else is used,
// because the accessors reach the composer through the page. Sends finish later than the key
// press, so tests wait for a visible result. VoiceNoteFlows adds a recorder factory with a fake
// microphone to the same setup.
constexpr int kWait = 15000;
constexpr const char* kLounge = "200000000000000001";
constexpr const char* kGeneral = "300000000000000102";
// The direct message with someone who takes messages from friends only.
constexpr const char* kFriendsOnly = "300000000000000904";
// The direct message with Marina, one of her messages unread.
constexpr const char* kMarinaDm = "300000000000000901";

// Members are destroyed in reverse order of declaration, so the window and state in `h` go before
// the service they talk to. Keep `service` declared first.
class ComposerFlows : public ::testing::Test {
 protected:
  void SetUp() override {
    KMotion::setUserReduceMotion(true);
    ASSERT_TRUE(service.started()) << service.error().toStdString();
    h = signedInDemo(service);
    ASSERT_TRUE(h);
    deps = std::make_unique<ChatDeps>(chatDeps(*h->root.state));
  }
  // gtest calls this even when SetUp stopped at a failed assertion, so it must not touch `h` or
  // `deps`, which may still be null. The motion setting is static and would otherwise carry over
  // into later tests.
  void TearDown() override { KMotion::setUserReduceMotion(false); }

  // The guild is selected before its channel. An id that no guild lists selects nothing, and the
  // comparison with the open channel then reports it.
  void openGuildChannel(const char* id) {
    KivoraState& s = *h->root.state;
    await(s.navigation().selectGuild(QString::fromLatin1(kLounge)), kWait);
    for (const Guild& g : s.community().guilds())
      for (const Channel& c : g.channels())
        if (c.id() == QLatin1String(id)) await(s.navigation().selectChannel(c), kWait);
    ASSERT_EQ(s.navigation().channelId(), QString::fromLatin1(id));
    showPage();
  }
  // Direct messages are listed apart from the guilds, so no guild is selected first.
  void openDm(const char* id) {
    KivoraState& s = *h->root.state;
    for (const Channel& c : s.community().dms())
      if (c.id() == QLatin1String(id)) await(s.navigation().selectChannel(c), kWait);
    ASSERT_EQ(s.navigation().channelId(), QString::fromLatin1(id));
    showPage();
  }
  // The page is built on the first call and reused afterwards. `page` is a QPointer: it does not
  // own the widget and reads null once the widget is deleted.
  void showPage() {
    if (!page) {
      page = new ChatPage(*deps, false);
      h->show(page);
    }
    settle();
    ASSERT_TRUE(page->conversation());
  }
  // Runs several rounds because work done in one round can queue more for the next.
  void settle(int rounds = 4) {
    for (int i = 0; i < rounds; ++i) WidgetFixture::settle();
  }
  ChatConversation* conversation() { return page->conversation(); }
  Composer* composer() { return conversation()->composerColumn(); }
  ComposerField* field() { return conversation()->composer(); }
  // Events keep being processed while it polls. It gives false after 15000 ms without failing the
  // test, so callers wrap it in ASSERT or EXPECT.
  bool waitFor(const std::function<bool()>& done) { return QTest::qWaitFor(done, kWait); }
  // Searches from the end, so the latest of several equal texts wins, and the whole content must
  // match. The index is signed: an empty list starts at -1 and the loop never runs.
  std::optional<Message> newestWith(const QString& content) {
    const QList<Message>& all = conversation()->messages();
    for (qsizetype i = all.size() - 1; i >= 0; --i)
      if (all[i].content() == content) return all[i];
    return std::nullopt;
  }

  DevServiceProcess service;
  std::unique_ptr<WidgetFixture> h;
  std::unique_ptr<ChatDeps> deps;
  QPointer<ChatPage> page;
};

TEST_F(ComposerFlows, ReturnSendsWhatShiftReturnBrokeIntoLines) {
  openGuildChannel(kGeneral);
  field()->setFocus();
  QTest::keyClicks(field(), QStringLiteral("two lines"));
  QTest::keyClick(field(), Qt::Key_Return, Qt::ShiftModifier);
  QTest::keyClicks(field(), QStringLiteral("in one message"));
  settle();
  // Shift+Return may only have edited the text; a message listed here would mean it had sent.
  EXPECT_FALSE(newestWith(QStringLiteral("two lines\nin one message")));
  QTest::keyClick(field(), Qt::Key_Return);
  ASSERT_TRUE(waitFor([&] { return newestWith(QStringLiteral("two lines\nin one message")).has_value(); }));
  EXPECT_TRUE(field()->text().isEmpty());
  const Json& nonce = kivora::field(newestWith(QStringLiteral("two lines\nin one message"))->json(), "nonce");
  EXPECT_TRUE(string(nonce).startsWith(QStringLiteral("100000000000000001-"))) << nonce.dump();
}

TEST_F(ComposerFlows, ASentMessageReadsAnUnreadConversationHereAndAtTheNextSignIn) {
  openDm(kMarinaDm);
  // Asks for the row whose number is the message count, not the count less one: with 5 messages
  // that is row 5. The count is read anew on each call, so after the send the same check looks at
  // the sent message. A row not there yet counts as unmarked.
  const auto marked = [&] {
    const int newest = int(conversation()->messages().size());
    MessageRow* row = conversation()->messageRow(newest);
    return row && row->layout()->options().newMarker;
  };
  ASSERT_TRUE(waitFor(marked)) << "the conversation opens unread, marked on the newest message";
  field()->setFocus();
  QTest::keyClicks(field(), QStringLiteral("on my way"));
  QTest::keyClick(field(), Qt::Key_Return);
  ASSERT_TRUE(waitFor([&] { return newestWith(QStringLiteral("on my way")).has_value(); }));
  settle();
  EXPECT_EQ(conversation()->messages().constLast().content(), QStringLiteral("on my way"));
  EXPECT_FALSE(marked()) << "no marker above one's own message";
  const std::optional<Channel> open = h->root.state->navigation().channel();
  ASSERT_TRUE(open);
  EXPECT_FALSE(open->unread());

  // A second sign-in over the same service builds its own state, so the read mark seen there has
  // to come from the service and not from the first window.
  std::unique_ptr<WidgetFixture> again = signedInDemo(service);
  ASSERT_TRUE(again);
  // Without this flag the test would pass if the conversation were missing from the list, since
  // the check inside the loop would never run.
  bool found = false;
  for (const Channel& c : again->root.state->community().dms())
    if (c.id() == QLatin1String(kMarinaDm)) {
      found = true;
      EXPECT_FALSE(c.unread()) << "the service keeps where its author read";
    }
  EXPECT_TRUE(found);
}

TEST_F(ComposerFlows, AFailedSendIsRetriedWithItsNonce) {
  openGuildChannel(kGeneral);
  // The fault covers a single POST to this channel's messages: the first send gets 503 and the
  // retry is answered normally.
  service.setFaults(
      Json{{"http", Json::array({Json{{"method", "POST"},
                                      {"path_prefix", std::string("/api/v1/channels/") + kGeneral + "/messages"},
                                      {"times", 1},
                                      {"status", 503}}})}});
  QTest::keyClicks(field(), QStringLiteral("try me twice"));
  QTest::keyClick(field(), Qt::Key_Return);
  // Waits for the end of the send as well as for the draft, so the retry click does not land while
  // the first attempt is still running.
  ASSERT_TRUE(waitFor([&] { return composer()->failedDraft().has_value() && !composer()->sending(); }));
  // Read before the retry, because the draft is dropped once the retry succeeds.
  const QString nonce = stringAt(*composer()->failedDraft(), "nonce");
  EXPECT_FALSE(nonce.isEmpty());
  EXPECT_TRUE(composer()->failedBanner()->isVisibleTo(conversation()));
  EXPECT_FALSE(newestWith(QStringLiteral("try me twice")));

  QTest::mouseClick(composer()->retryButton(), Qt::LeftButton);
  ASSERT_TRUE(waitFor([&] { return newestWith(QStringLiteral("try me twice")).has_value(); }));
  EXPECT_EQ(stringAt(newestWith(QStringLiteral("try me twice"))->json(), "nonce"), nonce);
  // The message can be listed before the draft is cleared, so this needs a wait of its own.
  EXPECT_TRUE(waitFor([&] { return !composer()->failedDraft().has_value(); }));
  EXPECT_FALSE(composer()->failedBanner()->isVisibleTo(conversation()));
}

TEST_F(ComposerFlows, ARefusedDirectMessageGoesBackIntoThePrivacyNotice) {
  openDm(kFriendsOnly);
  // The field is still offered at first: the channel carries no refusal until a send has been
  // turned down.
  ASSERT_TRUE(field()->isVisibleTo(conversation()));
  QTest::keyClicks(field(), QStringLiteral("hi sofia"));
  QTest::keyClick(field(), Qt::Key_Return);
  ASSERT_TRUE(waitFor([&] { return h->root.state->navigation().channel()->dmSendCode().has_value(); }));
  settle();
  EXPECT_EQ(h->root.state->navigation().channel()->dmSendCode(),
            std::optional<QString>(QStringLiteral("dm_friends_only")));
  ASSERT_TRUE(waitFor([&] { return !composer()->sending(); }));
  settle();
  // The text is put back into the field although the notice now hides it, so what was written is
  // not lost.
  EXPECT_EQ(conversation()->composer()->text(), QStringLiteral("hi sofia"));
  EXPECT_FALSE(conversation()->composer()->isVisibleTo(conversation()));
  EXPECT_TRUE(conversation()->privacyNotice()->isVisibleTo(conversation()));
  // A refusal is not a failed send: it leaves no draft to retry.
  EXPECT_FALSE(composer()->failedDraft().has_value());
  EXPECT_FALSE(newestWith(QStringLiteral("hi sofia")));
}

// Voice notes recorded from a microphone the test feeds by hand.
class VoiceNoteFlows : public ComposerFlows {
 protected:
  void SetUp() override {
    ComposerFlows::SetUp();
    // The factory captures `this`, so it must be taken out again before the fixture goes. The raw
    // pointer is read before the move hands the microphone to the recorder; as a QPointer it turns
    // null when the recorder destroys it.
    previous = setVoiceNoteRecorders([this] {
      auto made = std::make_unique<FakeMicrophoneRecorder>();
      microphone = made.get();
      return std::make_unique<WavVoiceNoteRecorder>(std::move(made));
    });
  }
  // Puts the earlier factory back first, while the rest of the fixture still stands.
  void TearDown() override {
    setVoiceNoteRecorders(previous);
    ComposerFlows::TearDown();
  }
  // The microphone exists only after the factory has run, so samples are fed once the composer
  // reports that it is recording.
  void startRecording() {
    QTest::mouseClick(composer()->recordControl(), Qt::LeftButton);
    ASSERT_TRUE(waitFor([&] { return composer()->recording(); }));
    ASSERT_TRUE(microphone);
    // A tenth of a second of 48 kHz mono 16-bit samples.
    microphone->feed(QByteArray(9600, '\x01'));
  }
  // The same control starts and stops. The upload has to end too, since the note is sent with the
  // uploaded file.
  void stopRecording() {
    QTest::mouseClick(composer()->recordControl(), Qt::LeftButton);
    ASSERT_TRUE(waitFor([&] { return !composer()->recording() && !composer()->uploading(); }));
  }
  void expectTheNoteIn(const char* channelId) {
    EXPECT_TRUE(waitFor([&] { return voiceNote().has_value(); }));
    // Looks again instead of dereferencing at once, so a note that never came fails the wait above
    // without reading an empty optional.
    if (const std::optional<Message> note = voiceNote()) {
      EXPECT_EQ(note->channelId(), QString::fromLatin1(channelId));
      EXPECT_TRUE(note->content().isEmpty());
    }
    EXPECT_FALSE(composer()->failedDraft().has_value());
  }
  // Knows a voice note by its sole attachment and that file's name; messages with no attachments
  // or several are passed over. The newest match wins.
  std::optional<Message> voiceNote() {
    const QList<Message>& all = conversation()->messages();
    for (qsizetype i = all.size() - 1; i >= 0; --i) {
      const Json& files = kivora::field(all[i].json(), "attachments");
      if (files.is_array() && files.size() == 1 && stringAt(files[0], "filename") == QLatin1String("kivora-voice.wav"))
        return all[i];
    }
    return std::nullopt;
  }

  QPointer<FakeMicrophoneRecorder> microphone;
  VoiceNoteRecorderFactory previous;
};

TEST_F(VoiceNoteFlows, ANoteInADirectMessageIsUploadedThereAndSent) {
  openDm(kMarinaDm);
  startRecording();
  stopRecording();
  expectTheNoteIn(kMarinaDm);
}

// The access token lapses while the note is recorded: the upload renews it
// and the note still goes, under the renewed token.
TEST_F(VoiceNoteFlows, ANoteWhoseTokenLapsedWhileRecordingIsStillSent) {
  service.setFaults(Json{{"access_lifetime_s", 1}});
  openDm(kMarinaDm);
  // The token from SetUp was issued before the short lifetime was set. This refresh replaces it
  // with one that lives a second, and that is the token kept in `recordedWith`.
  ASSERT_TRUE(await(h->root.state->session().refresh(), kWait));
  const std::optional<QString> recordedWith = h->root.state->api().accessToken();
  startRecording();
  // The service's tokens keep wall-clock time: one second and a little.
  QTest::qWait(2100);
  // Tokens renewed from here on live long, so only the lapse while recording
  // is tested, not how fast a loaded machine sends within a second.
  service.setFaults(Json{{"access_lifetime_s", 3600}});
  stopRecording();
  expectTheNoteIn(kMarinaDm);
  EXPECT_NE(h->root.state->api().accessToken(), recordedWith) << "renewed by the upload";
}

}  // namespace composer_flows
}  // namespace kivora::test
