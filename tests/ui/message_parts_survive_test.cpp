// One message with one part in the real conversation, the part in use (a
// voice note or a video playing, a sensitive picture uncovered, a library
// item removed), then the message changes as the service reports it: a
// reaction, an edit, its link preview arriving, a poll vote. The part keeps
// what it was doing and its player lives on; an edit that takes the
// attachment away disposes the player.
#include <gtest/gtest.h>

#include <QTest>

#include "model/async/detach.h"
#include "platform/fake/fake_message_players.h"
#include "state/messages/messages_area.h"
#include "support/fakes/fake_rest.h"
#include "ui/chat/attachment_view.h"
#include "ui/chat/chat_audio.h"
#include "ui/chat/chat_inline_video.h"
#include "ui/chat/history_items.h"
#include "ui/chat/library_message.h"
#include "ui/chat/sensitive_picture.h"
#include "ui/chat/tile_context.h"
#include "ui/design/k_motion.h"
#include "ui/kit/k_button.h"
#include "ui/kit/kivora_dialog.h"
#include "chat_screen.h"

namespace kivora::test {
namespace {

// Shows a message with one part in a ChatScreen, brings the part into use, changes the message and
// checks that the part still does what it did. The parameter list crosses the four uses with the
// four updates. partOf() gives the record's extra fields, use() drives the widget that part()
// finds, and update() sends the event or releases the held answer. The message must be delivered
// and pumped before use(). Widgets and players are followed through QPointer, which turns null on
// deletion, so a survivor can be told from a replacement.
enum class PartUse { voiceNotePlaying, videoPlaying, pictureRevealed, libraryItemRemoved };
enum class PartUpdate { reactionAdded, edit, linkPreviewArrives, pollVote };

struct PartSurviveCase {
  const char* name;
  PartUse use;
  PartUpdate update;
};

// The whole text of the message in the link preview cases; the answer prepared in SetUp carries
// the same address.
const char* kSurviveLink = "https://example.com/page";

class MessagePartsSurvive : public ::testing::TestWithParam<PartSurviveCase> {
 protected:
  void SetUp() override {
    // This setting is shared by the whole process, so TearDown turns it off again.
    KMotion::setUserReduceMotion(true);
    players = std::make_shared<FakeMessagePlayers>();
    players->readyVideos = true;
    // The fake players go in before the screen is made, so the parts it builds get players the
    // test can look into.
    setMessagePlayers(players);
    screen = std::make_unique<ChatScreen>(QSize(1280, 800), rest.apiBase());
    // Sending and the server settings a library item's removal asks for.
    screen->grantEveryone("32771");
    // The voice note and the video both point at this file.
    rest.on("GET", QStringLiteral("/files/3"), Json("RIFF-fake-sound"));
    rest.on("DELETE", QStringLiteral("/guilds/%1/stickers/s1").arg(guildId()), Json::object());
    // Keeps the preview's answer back until update() releases it. Otherwise it could arrive before
    // the part is in use, and nothing would change afterwards.
    rest.hold("GET", QStringLiteral("/link-preview"));
    rest.on("GET", QStringLiteral("/link-preview"),
            Json{{"url", kSurviveLink}, {"title", "A page"}, {"description", "What the page says"}});
  }
  void TearDown() override {
    // The order matters: open dialogs are closed and the held request is let go while the screen
    // still exists, the pump lets both finish, and only then is the screen destroyed. The players
    // are taken out last, when no part can ask for one any more.
    for (KDialogHost* d : KDialogHost::openIn(screen->window.get())) d->close(std::nullopt);
    rest.release("GET", QStringLiteral("/link-preview"));
    screen->pump();
    screen.reset();
    setMessagePlayers(nullptr);
    KMotion::setUserReduceMotion(false);
  }
  QString guildId() const { return screen->root.state->community().guilds().front().id(); }

  // Gives only the fields that make up the part. An edit that should leave the part alone sends
  // these same fields again.
  Json partOf(PartUse use) const {
    switch (use) {
      case PartUse::voiceNotePlaying:
        return Json{{"attachments", Json::array({Json{{"id", "v1"},
                                                      {"filename", "voice.wav"},
                                                      {"url", "/api/v1/files/3"},
                                                      {"content_type", "audio/wav"},
                                                      {"duration", 2}}})}};
      case PartUse::videoPlaying:
        return Json{{"attachments", Json::array({Json{{"id", "m1"},
                                                      {"filename", "clip.mp4"},
                                                      {"url", "/api/v1/files/3"},
                                                      {"content_type", "video/mp4"},
                                                      {"width", 320},
                                                      {"height", 180}}})}};
      case PartUse::pictureRevealed:
        return Json{{"attachments", Json::array({Json{{"id", "p1"},
                                                      {"filename", "p.png"},
                                                      {"url", "/api/v1/files/4"},
                                                      {"content_type", "image/png"},
                                                      {"sensitive", true},
                                                      {"width", 200},
                                                      {"height", 100}}})}};
      case PartUse::libraryItemRemoved:
        // The id and the guild must match the DELETE answer prepared in SetUp, or the removal
        // would not find it.
        return Json{{"library", Json{{"id", "s1"},
                                     {"name", "Wave"},
                                     {"kind", "sticker"},
                                     {"url", "https://cdn.example/s1.png"},
                                     {"guild_id", guildId().toStdString()}}}};
    }
    return Json::object();
  }

  Json message(const QString& content, Json extra) const {
    // The id is the same each time, so a record built later counts as a change to the first
    // message and not as a new one. row() and the events in update() rely on the same 700.
    return chatMessage(QStringLiteral("700"), screen->channelId(), QStringLiteral("2"), screen->at(1), content,
                       std::move(extra));
  }

  ChatConversation* conversation() { return screen->conversation(); }
  // Looks the row up afresh on each call, because an update may move or rebuild it. Gives null
  // when the message has no row.
  MessageRow* row() {
    const int r = conversation()->rowOfMessage(QStringLiteral("700"));
    return r < 0 ? nullptr : conversation()->messageRow(r);
  }
  // Finds the first widget of type T, either a part itself or one inside it, going through the
  // parts in order. Null means no row or no such widget. A part may already be deleted, so its
  // pointer is checked before its children are searched.
  template <typename T>
  T* part() {
    MessageRow* r = row();
    if (!r) return nullptr;
    for (const QPointer<QWidget>& w : r->parts()) {
      if (auto* hit = qobject_cast<T*>(w.data())) return hit;
      if (w)
        if (auto* inside = w->findChild<T*>()) return inside;
    }
    return nullptr;
  }
  bool waitFor(const std::function<bool()>& done) {
    // Up to 400 rounds of 5 ms, so it gives up after about two seconds plus the time spent
    // pumping. It ends as soon as the condition holds, and the last call also sees what the final
    // round changed.
    for (int i = 0; i < 400 && !done(); ++i) {
      QTest::qWait(5);
      screen->pump(1);
    }
    return done();
  }
  // Brings the part into the state under test and waits until it is there. A failed ASSERT leaves
  // only this helper, so each caller must check HasFatalFailure() before going on.
  void use(PartUse u) {
    switch (u) {
      case PartUse::voiceNotePlaying: {
        ChatAudio* audio = part<ChatAudio>();
        ASSERT_TRUE(audio);
        audio->toggle();
        ASSERT_TRUE(waitFor([audio] { return audio->playing(); }));
        break;
      }
      case PartUse::videoPlaying: {
        ChatInlineVideo* video = part<ChatInlineVideo>();
        ASSERT_TRUE(video);
        detach(video->play(), "test video");
        // The player may not exist yet when play() has just been started, so the list is checked
        // before its first entry is read.
        ASSERT_TRUE(waitFor([this] { return !players->videos.empty() && players->videos[0]->playing(); }));
        break;
      }
      case PartUse::pictureRevealed: {
        SensitivePicture* picture = part<SensitivePicture>();
        ASSERT_TRUE(picture);
        ASSERT_TRUE(picture->covered()) << "a stranger's sensitive picture starts blurred";
        QTest::mouseClick(picture, Qt::LeftButton, {}, picture->rect().center());
        ASSERT_TRUE(picture->revealed());
        break;
      }
      case PartUse::libraryItemRemoved: {
        LibraryMessage* item = part<LibraryMessage>();
        ASSERT_TRUE(item);
        // The removal waits for a confirmation, so it cannot finish on this line. It is started on
        // its own, the pump lets the dialog open, and the click on confirm below lets it run on
        // until the item reports itself removed.
        detach(item->remove(), "test removal");
        screen->pump();
        const QList<KDialogHost*> open = KDialogHost::openIn(screen->window.get());
        ASSERT_FALSE(open.isEmpty());
        buttonWithKey(open.last(), QStringLiteral("confirm"))->click();
        ASSERT_TRUE(waitFor([item] { return item->removed(); }));
        break;
      }
    }
  }
  // Changes the message in one of four ways. Only the edit uses extra and content; the other
  // events name the message by its id and carry just what changed.
  void update(PartUpdate u, const Json& extra, const QString& content) {
    switch (u) {
      case PartUpdate::reactionAdded:
        screen->root.send("REACTION_ADD", Json{{"channel_id", screen->channelId().toStdString()},
                                               {"message_id", "700"},
                                               {"emoji", "👍"},
                                               {"user_id", "3"}});
        break;
      case PartUpdate::edit: {
        // extra decides what becomes of the part: the same fields keep it, an empty attachment
        // list takes it away. The text changes as well, so the record differs even when the part
        // does not.
        Json edited = message(content + QStringLiteral(" (edited)"), extra);
        edited["edited_at"] = "2024-05-01T09:30:00Z";
        screen->root.send("MESSAGE_UPDATE", edited);
        break;
      }
      case PartUpdate::linkPreviewArrives:
        rest.release("GET", QStringLiteral("/link-preview"));
        break;
      // None of the messages here is sent with a poll, so this event also brings one to a message
      // that had none.
      case PartUpdate::pollVote:
        screen->root.send("MESSAGE_POLL_UPDATE",
                          Json{{"channel_id", screen->channelId().toStdString()},
                               {"message_id", "700"},
                               {"poll", {{"options", Json::array({Json{{"text", "yes"}, {"votes", 2}}})}}}});
        break;
    }
    // The wait between the two pumps gives work that the first one puts off a chance to run before
    // the test looks.
    screen->pump();
    QTest::qWait(20);
    screen->pump();
  }

  FakeRest rest;
  std::shared_ptr<FakeMessagePlayers> players;
  std::unique_ptr<ChatScreen> screen;
};

TEST_P(MessagePartsSurvive, ThePartKeepsWhatItWasDoing) {
  const PartSurviveCase& c = GetParam();
  const Json extra = partOf(c.use);
  const QString content =
      c.update == PartUpdate::linkPreviewArrives ? QString::fromLatin1(kSurviveLink) : QStringLiteral("hi");
  screen->deliver({Message(message(content, extra))});
  conversation();
  screen->pump();
  ASSERT_TRUE(row());
  use(c.use);
  if (HasFatalFailure()) return;
  const std::vector<QPointer<QWidget>> partsBefore = row()->parts();
  // Holding the old layout keeps its memory in use, so the new one cannot land on the same address
  // and the comparison below can be trusted to tell them apart.
  const std::shared_ptr<MessageTileLayout> layoutBefore = row()->layout();
  // At most one of these two is set, the one that belongs to the use. For a picture or a library
  // item both stay null.
  QPointer<FakeAudioPlayer> audio = players->audio.empty() ? nullptr : players->audio[0];
  QPointer<FakeVideoPlayer> video = players->videos.empty() ? nullptr : players->videos[0];

  update(c.update, extra, content);
  ASSERT_TRUE(row());
  // Without a rebuild the part would survive trivially, and the checks below would prove nothing.
  EXPECT_NE(row()->layout(), layoutBefore) << "the row was built again for the changed record";

  switch (c.use) {
    case PartUse::voiceNotePlaying:
      ASSERT_TRUE(part<ChatAudio>());
      EXPECT_TRUE(part<ChatAudio>()->playing()) << "the voice note plays on";
      ASSERT_TRUE(audio) << "its player lives";
      EXPECT_FALSE(audio->disposed);
      EXPECT_TRUE(audio->playing);
      break;
    case PartUse::videoPlaying:
      ASSERT_TRUE(video) << "its player lives";
      EXPECT_FALSE(video->disposed);
      EXPECT_TRUE(video->playing());
      ASSERT_TRUE(part<ChatInlineVideo>());
      // The view must hold the very player that was running before the update, not a second one
      // made for the rebuilt row.
      EXPECT_EQ(part<ChatInlineVideo>()->player(), video.data());
      break;
    case PartUse::pictureRevealed:
      ASSERT_TRUE(part<SensitivePicture>());
      EXPECT_TRUE(part<SensitivePicture>()->revealed());
      EXPECT_FALSE(part<SensitivePicture>()->covered()) << "it does not blur again";
      break;
    case PartUse::libraryItemRemoved:
      ASSERT_TRUE(part<LibraryMessage>());
      EXPECT_TRUE(part<LibraryMessage>()->removed()) << "the removed item does not come back";
      break;
  }
}

// The pairs are written out by hand, so a new use or update is tested only once its rows are added
// here.
INSTANTIATE_TEST_SUITE_P(
    Updates, MessagePartsSurvive,
    ::testing::Values(PartSurviveCase{"VoiceNoteReaction", PartUse::voiceNotePlaying, PartUpdate::reactionAdded},
                      PartSurviveCase{"VoiceNoteEdit", PartUse::voiceNotePlaying, PartUpdate::edit},
                      PartSurviveCase{"VoiceNotePreview", PartUse::voiceNotePlaying, PartUpdate::linkPreviewArrives},
                      PartSurviveCase{"VoiceNotePollVote", PartUse::voiceNotePlaying, PartUpdate::pollVote},
                      PartSurviveCase{"VideoReaction", PartUse::videoPlaying, PartUpdate::reactionAdded},
                      PartSurviveCase{"VideoEdit", PartUse::videoPlaying, PartUpdate::edit},
                      PartSurviveCase{"VideoPreview", PartUse::videoPlaying, PartUpdate::linkPreviewArrives},
                      PartSurviveCase{"VideoPollVote", PartUse::videoPlaying, PartUpdate::pollVote},
                      PartSurviveCase{"PictureReaction", PartUse::pictureRevealed, PartUpdate::reactionAdded},
                      PartSurviveCase{"PictureEdit", PartUse::pictureRevealed, PartUpdate::edit},
                      PartSurviveCase{"PicturePreview", PartUse::pictureRevealed, PartUpdate::linkPreviewArrives},
                      PartSurviveCase{"PicturePollVote", PartUse::pictureRevealed, PartUpdate::pollVote},
                      PartSurviveCase{"LibraryReaction", PartUse::libraryItemRemoved, PartUpdate::reactionAdded},
                      PartSurviveCase{"LibraryEdit", PartUse::libraryItemRemoved, PartUpdate::edit},
                      PartSurviveCase{"LibraryPreview", PartUse::libraryItemRemoved, PartUpdate::linkPreviewArrives},
                      PartSurviveCase{"LibraryPollVote", PartUse::libraryItemRemoved, PartUpdate::pollVote}),
    [](const ::testing::TestParamInfo<PartSurviveCase>& info) { return std::string(info.param.name); });

// Takes over the fixture for tests without a parameter. GetParam() has nothing to give in them,
// which is why use() and update() receive what they need as arguments.
class MessagePartsDisposal : public MessagePartsSurvive {};

TEST_F(MessagePartsDisposal, AnEditThatTakesTheAttachmentAwayDisposesItsPlayer) {
  const Json extra = partOf(PartUse::voiceNotePlaying);
  screen->deliver({Message(message(QStringLiteral("hi"), extra))});
  conversation();
  screen->pump();
  use(PartUse::voiceNotePlaying);
  if (HasFatalFailure()) return;
  QPointer<ChatAudio> view = part<ChatAudio>();
  ASSERT_FALSE(players->audio.empty());
  QPointer<FakeAudioPlayer> player = players->audio[0];
  // The list is sent empty rather than left out, which says outright that no attachment remains.
  update(PartUpdate::edit, Json{{"attachments", Json::array()}}, QStringLiteral("hi"));
  EXPECT_FALSE(part<ChatAudio>()) << "the row shows no attachment";
  EXPECT_FALSE(view) << "the view of the attachment that went is deleted";
  // Both endings are right: the player is already deleted, so the pointer is null, or it still
  // exists but has been disposed.
  EXPECT_TRUE(!player || player->disposed) << "and its player disposed";
  // Nothing may be left on the keeper's shelf for a part that will not come back.
  EXPECT_EQ(conversation()->partKeeper()->shelved(), 0);
}

TEST_F(MessagePartsDisposal, APictureUncoveredOnceStaysUncoveredWhenItsViewIsMadeAgain) {
  const Json extra = partOf(PartUse::pictureRevealed);
  screen->deliver({Message(message(QStringLiteral("hi"), extra))});
  conversation();
  screen->pump();
  use(PartUse::pictureRevealed);
  if (HasFatalFailure()) return;
  // Another attachment beside it: the list is made afresh, the choice holds.
  Json more = extra;
  // The sensitive picture stays first and the new one carries no such mark, so part() should still
  // find the picture that was uncovered.
  more["attachments"].push_back(Json{{"id", "p2"},
                                     {"filename", "q.png"},
                                     {"url", "/api/v1/files/5"},
                                     {"content_type", "image/png"},
                                     {"width", 200},
                                     {"height", 100}});
  QPointer<SensitivePicture> before = part<SensitivePicture>();
  update(PartUpdate::edit, more, QStringLiteral("hi"));
  ASSERT_TRUE(part<SensitivePicture>());
  // The old view is gone, so the new one cannot owe its uncovered state to the widget and must get
  // it from somewhere that outlives it.
  EXPECT_FALSE(before) << "the list was made again";
  EXPECT_TRUE(part<SensitivePicture>()->revealed());
}

}  // namespace
}  // namespace kivora::test
