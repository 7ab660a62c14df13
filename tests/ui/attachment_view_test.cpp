// The attachment view as a person meets it: a sensitive picture from a
// stranger is blurred until the first tap, which only reveals it, and the
// second opens it large; a document with a preview has a preview and a
// download button, any other file one button that saves; a file under
// review is the uploader's note and nobody else's; the saved copy is
// offered under its cleaned name and lands where the user chose, fetched
// only from the service.
#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include "data/http_api.h"
#include "data/loopback_server.h"
#include "support/await.h"
#include "support/fakes/fake_app_context.h"
#include "support/fixtures/widget_fixture.h"
#include "support/test_images.h"
#include "model/async/detach.h"
#include "platform/fake/fake_message_players.h"
#include "ui/chat/attachment_view.h"
#include "ui/chat/chat_inline_video.h"
#include "ui/chat/save_attachment.h"
#include "ui/chat/sensitive_picture.h"
#include "ui/kit/k_icon.h"
#include "ui/kit/kivora_dialog.h"

namespace kivora::test {
namespace {

// Pictures are looked up by their full address in state.imageFiles, so no server has to listen
// here.
const QString kBase = QStringLiteral("http://127.0.0.1:9/api/v1");

// Shows attachment views in the test window with a fixed time, readable translation keys and
// pictures from memory. Tests that do need the network put an HttpApi for a LoopbackServer in
// place of api.
class AttachmentViewScreen : public KitTest {
 protected:
  void SetUp() override {
    KitTest::SetUp();
    // The same base is set in env(); the two must agree, or the addresses the view builds would
    // not match the pictures registered below.
    state.sources.apiBase = QUrl(kBase);
    // The view asks for the file's address on the API's host.
    state.imageFiles.insert(QStringLiteral("http://127.0.0.1:9/api/v1/files/7?thumbnail=true"),
                            pictureBytes(QSize(64, 48)));
    state.imageFiles.insert(QStringLiteral("http://127.0.0.1:9/api/v1/files/7"), pictureBytes(QSize(64, 48)));
  }
  void TearDown() override {
    // The chooser is set for the whole process, and some tests install one that refers to their
    // own local variables, so it must not outlive the test.
    setSaveLocationChooser({});
    // Dialogs are closed while their window still exists, and settle() lets the closing finish
    // before the base class tears down.
    for (KDialogHost* d : KDialogHost::openIn(window.get())) d->close(std::nullopt);
    settle();
    KitTest::TearDown();
  }
  // What a view needs from its surroundings. It holds the bare pointer of the current api, so a
  // test that replaces api must do so first or set e.api again.
  AttachmentEnvironment env(QString filter = QStringLiteral("blur_strangers")) {
    AttachmentEnvironment e;
    // Returns the key in brackets, so a test can tell a translated text from a bare key and does
    // not depend on a language.
    e.t = [](const QString& key) { return QStringLiteral("[%1]").arg(key); };
    e.filter = std::move(filter);
    e.now = QDateTime::fromString(QStringLiteral("2024-05-01T09:00:00Z"), Qt::ISODate);
    e.sources.apiBase = QUrl(kBase);
    e.api = api.get();
    return e;
  }
  // The window owns the view, and each one is placed at the same corner, so a later view lies over
  // an earlier one. The height comes from the view's own answer for a width of 500.
  AttachmentView* show(Json attachment, bool own = false, QString filter = QStringLiteral("blur_strangers")) {
    auto* v =
        new AttachmentView(std::move(attachment), own, QStringLiteral("a1"), env(std::move(filter)), window.get());
    v->setGeometry(0, 0, 500, int(v->heightAt(500)));
    v->show();
    settle();
    return v;
  }
  // Polls for about a second (200 times 5 ms) while the picture loads. It does not fail when the
  // time is up, so the caller has to check shown() afterwards.
  void waitForPicture(SensitivePicture* p) {
    for (int i = 0; i < 200 && p->shown() == SensitivePicture::Shown::loading; ++i) {
      QTest::qWait(5);
    }
  }

  std::unique_ptr<HttpApi> api = std::make_unique<HttpApi>(kBase);
};

TEST_F(AttachmentViewScreen, ABlurredPictureRevealsOnTheFirstTapAndOpensOnTheSecond) {
  AttachmentView* v = show(Json{
      {"url", "/api/v1/files/7"}, {"content_type", "image/png"}, {"sensitive", true}, {"width", 640}, {"height", 480}});
  ASSERT_EQ(v->form(), AttachmentForm::image);
  ASSERT_TRUE(v->blurred());
  SensitivePicture* p = v->picture();
  ASSERT_TRUE(p);
  // The picture is decoded on a worker, so its contents can be checked once loading is over.
  waitForPicture(p);
  ASSERT_EQ(p->shown(), SensitivePicture::Shown::picture);
  EXPECT_TRUE(p->covered());
  EXPECT_FALSE(p->blurredPicture().isNull()) << "blurred once, on the worker, with the decode";
  EXPECT_EQ(p->blurredPicture().size(), p->picture().size());
  // The height decides: 245/480 = 0.5104, and 640 times that is 326.7, rounded to 327.
  EXPECT_EQ(p->size(), QSize(327, 245)) << "the frame of 640 by 480 in at most 470 by 245";

  QTest::mouseClick(p, Qt::LeftButton);
  settle();
  EXPECT_FALSE(p->covered());
  EXPECT_TRUE(KDialogHost::openIn(window.get()).isEmpty()) << "the first tap only reveals";

  // The same click on the same widget; the uncovered state is what gives it another meaning.
  QTest::mouseClick(p, Qt::LeftButton);
  settle();
  EXPECT_EQ(KDialogHost::openIn(window.get()).size(), 1) << "the second opens the large view";
}

TEST_F(AttachmentViewScreen, AFriendsOrOwnSensitivePictureIsClearUnderBlurStrangers) {
  AttachmentView* own =
      show(Json{{"url", "/api/v1/files/7"}, {"content_type", "image/png"}, {"sensitive", true}}, true);
  EXPECT_FALSE(own->blurred());
  AttachmentView* all = show(Json{{"url", "/api/v1/files/7"}, {"content_type", "image/png"}, {"sensitive", true}}, true,
                             QStringLiteral("blur_all"));
  EXPECT_TRUE(all->blurred()) << "under blur_all the viewer's own upload is blurred too";
  // The click goes straight to this widget, so it does not matter that the second view lies on top
  // of it.
  QTest::mouseClick(own->picture(), Qt::LeftButton);
  settle();
  EXPECT_EQ(KDialogHost::openIn(window.get()).size(), 1) << "a clear picture opens at once";
}

TEST_F(AttachmentViewScreen, ADocumentWithAPreviewHasTwoButtonsAnyOtherFileOne) {
  AttachmentView* pdf =
      show(Json{{"url", "/api/v1/files/9"}, {"content_type", "application/pdf"}, {"filename", "a.pdf"}});
  ASSERT_TRUE(pdf->fileButton());
  EXPECT_EQ(pdf->fileButton()->toolTip(), QStringLiteral("[chatOpenPreview]"));
  ASSERT_TRUE(pdf->downloadButton());
  EXPECT_EQ(pdf->downloadButton()->toolTip(), QStringLiteral("[download]"));

  // Plain text has no preview, so its one button saves and a second one for downloading would do
  // the same.
  AttachmentView* text = show(Json{{"url", "/api/v1/files/10"}, {"content_type", "text/plain"}, {"filename", "n.txt"}});
  ASSERT_TRUE(text->fileButton());
  EXPECT_EQ(text->fileButton()->toolTip(), QStringLiteral("[attach]"));
  EXPECT_FALSE(text->downloadButton());

  // Without an address the button stays in its place but cannot be pressed.
  AttachmentView* gone = show(Json{{"content_type", "application/zip"}});
  ASSERT_TRUE(gone->fileButton());
  EXPECT_FALSE(gone->fileButton()->isEnabled()) << "no address, nothing to open";
  EXPECT_FALSE(gone->downloadButton());
}

TEST_F(AttachmentViewScreen, AFileUnderReviewIsItsUploadersNoteOnly) {
  const Json restricted = {{"url", "/f"}, {"content_type", "video/mp4"}, {"moderation", "restricted"}};
  // The flag beside the attachment says whether it is the viewer's own; here it is a stranger's.
  auto* list = new AttachmentList({{restricted, false}}, QStringLiteral("a1"), env(), window.get());
  EXPECT_TRUE(list->views().empty()) << "nothing for anyone else";
  // The height worked out in advance must match the empty list, or a message would keep a gap for
  // a file nobody is shown.
  EXPECT_EQ(attachmentListHeight({{restricted, false}}, 400, env().now), 0);
  // The same file seen by its uploader: the form changes from nothing to the review note.
  AttachmentView* own = show(restricted, true);
  EXPECT_EQ(own->form(), AttachmentForm::review);
  EXPECT_EQ(own->accessibleName(), QStringLiteral("[videoReview]"));
  EXPECT_FALSE(own->region()) << "the notes have no menu";
}

TEST_F(AttachmentViewScreen, TheMenuCopiesTheAddressAndSaves) {
  const Json a = {{"url", "/api/v1/files/10"}, {"content_type", "text/plain"}, {"filename", "n.txt"}};
  const std::vector<MenuAction> actions = attachmentActions(window.get(), a, env());
  ASSERT_EQ(actions.size(), 2u);
  // The labels are bare keys without the brackets env() would add, so the menu's actions carry
  // untranslated keys.
  EXPECT_EQ(actions[0].label, QStringLiteral("copy"));
  EXPECT_EQ(actions[1].label, QStringLiteral("attach"));
}

TEST_F(AttachmentViewScreen, SavingSuggestsTheCleanNameAndCancellingFetchesNothing) {
  LoopbackServer server;
  // Points the api at a server that counts requests, so an unwanted fetch would be noticed.
  api = std::make_unique<HttpApi>(server.apiBase());
  QStringList suggested;
  setSaveLocationChooser([&suggested](QWidget*, const QString& name) {
    suggested << name;
    // An empty path is the chooser's way of saying that the user cancelled.
    return QString();
  });
  AttachmentEnvironment e = env();
  e.sources.apiBase = QUrl(server.apiBase());
  e.api = api.get();
  // Two things have to go from this name: the folders before the last slash, and the mark that
  // turns the writing direction.
  auto* v = new AttachmentView(Json{{"url", server.apiBase().toStdString() + "/files/10"},
                                    {"content_type", "text/plain"},
                                    {"filename", "../../\u202Eevil.txt"}},
                               false, QStringLiteral("a1"), e, window.get());
  v->show();
  v->save();
  settle();
  EXPECT_EQ(suggested, QStringList{QStringLiteral("evil.txt")});
  EXPECT_EQ(server.count(), 0) << "a cancelled save fetches nothing";
}

TEST_F(AttachmentViewScreen, SavingStreamsTheFileWhereTheUserChose) {
  LoopbackServer server;
  // Answers whatever is asked with the same body; what the test looks at is the bytes on disk.
  server.onRequest([](const LoopbackRequest&, std::shared_ptr<LoopbackExchange> ex) {
    ex->respond(200, QByteArray("hello file"), "text/plain");
  });
  api = std::make_unique<HttpApi>(server.apiBase());
  QTemporaryDir dir;
  QString target = dir.filePath(QStringLiteral("chosen.txt"));
  setSaveLocationChooser([target](QWidget*, const QString&) { return target; });
  ImageSources sources;
  sources.apiBase = QUrl(server.apiBase());
  // await returns when the save has finished, so the file can be opened right after it.
  await(saveAttachment(window.get(), api.get(), sources, server.apiBase() + QStringLiteral("/files/10"),
                       QStringLiteral("n.txt")));
  QFile f(target);
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  EXPECT_EQ(f.readAll(), QByteArray("hello file"));
}

TEST_F(AttachmentViewScreen, AFileFromAnotherHostIsNeverFetched) {
  ImageSources sources;
  sources.apiBase = QUrl(kBase);
  bool asked = false;
  setSaveLocationChooser([&asked](QWidget*, const QString&) {
    asked = true;
    return QStringLiteral("/tmp/never");
  });
  // The refusal reaches the test as an exception through await. Since the chooser was not asked,
  // the address must have been checked before a place to save was chosen.
  EXPECT_THROW(await(saveAttachment(window.get(), api.get(), sources, QStringLiteral("https://evil.example/x.exe"),
                                    QStringLiteral("x.exe"))),
               std::exception);
  EXPECT_FALSE(asked) << "refused before any dialog";
  // A path that starts with a slash is resolved against the host, so /api/v1 does not appear
  // twice.
  EXPECT_EQ(attachmentDownloadAddress(QStringLiteral("/api/v1/files/3"), sources),
            QStringLiteral("http://127.0.0.1:9/api/v1/files/3"));
  // Host and port are the service's own, yet a user name in the address is enough to have it
  // refused, which shows as an empty result.
  EXPECT_TRUE(attachmentDownloadAddress(QStringLiteral("http://me@127.0.0.1:9/api/v1/files/3"), sources).isEmpty());
}

TEST_F(AttachmentViewScreen, PlayOnABlurredVideoRevealsFirstAndPlaysOnTheNextPress) {
  LoopbackServer server;
  server.onRequest([](const LoopbackRequest&, std::shared_ptr<LoopbackExchange> ex) {
    ex->respond(200, QByteArray("webm-bytes"), "video/webm");
  });
  api = std::make_unique<HttpApi>(server.apiBase());
  FakeMessagePlayers players;
  players.readyVideos = true;
  AttachmentEnvironment e = env();
  // The video's address must lie on the configured service, so the base moves to the test server
  // along with the api.
  e.sources.apiBase = QUrl(server.apiBase());
  e.api = api.get();
  e.players = &players;
  auto* v = new AttachmentView(
      Json{{"url", server.apiBase().toStdString() + "/files/5"}, {"content_type", "video/webm"}, {"sensitive", true}},
      false, QStringLiteral("a1"), e, window.get());
  v->setGeometry(0, 0, 500, int(v->heightAt(500)));
  v->show();
  settle();
  ASSERT_EQ(v->form(), AttachmentForm::video);
  ASSERT_TRUE(v->video());
  EXPECT_TRUE(v->findChild<QWidget*>(QStringLiteral("chat-video-sensitive"))) << "the poster says sensitive";
  // Started without being waited for; settle() then gives it the chance to send a request, which
  // it must not do while the video is covered.
  detach(v->video()->play(), "test");
  settle();
  EXPECT_EQ(server.count(), 0) << "the first press only reveals";
  EXPECT_FALSE(v->findChild<QWidget*>(QStringLiteral("chat-video-sensitive")));
  detach(v->video()->play(), "test");
  // The file has to be fetched before a player gets it, so the test polls for the player for up to
  // a second.
  for (int i = 0; i < 200 && players.videos.empty(); ++i) QTest::qWait(5);
  EXPECT_EQ(server.count(), 1);
  ASSERT_EQ(players.videos.size(), 1u);
  // The stored name is video.mp4 although the server sent video/webm: it does not follow the
  // content type.
  EXPECT_TRUE(players.videos[0]->file().endsWith(QStringLiteral("/video.mp4")));
  // Read before the view is deleted, while the player can still be asked.
  const QString file = players.videos[0]->file();
  delete v;
  // Lets the clean-up that follows the deletion run before the disk is checked.
  settle();
  EXPECT_FALSE(QFile::exists(file)) << "the file goes with the view";
}

}  // namespace
}  // namespace kivora::test
