// Files into the composer: the rules (program names, moving WebP pictures,
// channels public enough for the photo editor, the policy's answers, sizes)
// as tables, and the real conversation offscreen over a service that answers
// as the test says: a chosen file becomes a chip that the next send names, a
// batch holding a program uploads nothing, a photo outside a public channel
// is refused while the file beside it goes, a cancelled preparation leaves no
// chip, and a channel switch at any await sends nothing.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QProgressBar>
#include <QTemporaryDir>
#include <qcoro/qcorosignal.h>

#include "data/api_error.h"
#include "data/http_api.h"
#include "model/async/value_signal.h"
#include "model/records/channel.h"
#include "model/records/guild.h"
#include "platform/fake/fake_file_picker.h"
#include "state/kivora_state.h"
#include "state/messages/messages_area.h"
#include "state/session/session_area.h"
#include "support/await.h"
#include "support/cases/case_table.h"
#include "support/fakes/fake_rest.h"
#include "ui/composer/attachment_rules.h"
#include "ui/composer/composer.h"
#include "ui/composer/composer_field.h"
#include "ui/design/k_motion.h"
#include "ui/kit/k_button.h"
#include "chat_screen.h"

namespace kivora::test {
namespace {

// Checks the attachment rules as plain functions first, then the composer that applies them. The
// fixture writes real files into a temporary folder and hands them over through a fake picker or
// straight to upload(); the composer's requests go to a FakeRest, which records them. The tests
// judge the outcome mostly by counting those requests and looking at the chips left in the
// composer. SetUp registers the service's answers and builds the conversation before a test body
// runs. Where timing matters, a test holds one step (picker, policy, compressor or upload), acts
// while it is held, then lets it go.
class AttachmentNames : public ::testing::TestWithParam<CaseRow> {};

TEST_P(AttachmentNames, FollowTheTable) {
  const Json& row = GetParam().row;
  // A row that carries this key ends the test before its other keys are read, so a case file that
  // did not load shows up as a failure of its own.
  ASSERT_FALSE(row.contains("unreadable")) << "unreadable case file";
  EXPECT_EQ(executableAttachmentName(stringAt(row, "file")), isTrue(row, "executable"));
}

INSTANTIATE_TEST_SUITE_P(Tables, AttachmentNames, ::testing::ValuesIn(loadCases("ui", "attachment_names")), rowName);

class PhotoChannels : public ::testing::TestWithParam<CaseRow> {};

TEST_P(PhotoChannels, FollowTheTable) {
  const Json& row = GetParam().row;
  ASSERT_FALSE(row.contains("unreadable")) << "unreadable case file";
  // A null guild in the row becomes an empty optional, so the table can also cover a channel that
  // belongs to no guild.
  const std::optional<Guild> guild = row["guild"].is_null() ? std::nullopt : std::optional<Guild>(Guild(row["guild"]));
  EXPECT_EQ(isPublicPhotoChannel(Channel(row["channel"]), guild), isTrue(row, "public"));
}

INSTANTIATE_TEST_SUITE_P(Tables, PhotoChannels, ::testing::ValuesIn(loadCases("ui", "photo_channels")), rowName);

QByteArray webpHead(bool extended, quint8 flags) {
  // QByteArrayLiteral takes its length from the literal's size, so the zeros inside it are kept;
  // built from a plain char pointer, the array would end at the first of them.
  QByteArray head = QByteArrayLiteral("RIFF\x10\0\0\0WEBP");
  head += extended ? QByteArrayLiteral("VP8X") : QByteArrayLiteral("VP8 ");
  head += QByteArray(4, '\0');
  // The flags land at index 20: 12 bytes of RIFF header, 4 of chunk name and 4 of chunk size come
  // before them. The whole head is 30 bytes long.
  head += char(flags);
  head += QByteArray(9, '\0');
  return head;
}

TEST(ComposerWebpSniffing, OnlyTheAnimationBitOfAnExtendedHeaderMoves) {
  EXPECT_TRUE(webpAnimated(webpHead(true, 0x02)));
  // 0x12 is the animation bit 0x02 together with the alpha bit 0x10, so the rule has to test the
  // one bit and not compare the whole byte.
  EXPECT_TRUE(webpAnimated(webpHead(true, 0x12)));
  EXPECT_FALSE(webpAnimated(webpHead(true, 0x10))) << "alpha alone is a still picture";
  EXPECT_FALSE(webpAnimated(webpHead(false, 0x02))) << "a simple header has no animation";
  // left(20) keeps indexes 0 to 19, which cuts off exactly the flags byte. The rule must not read
  // past the end of such a short head.
  EXPECT_FALSE(webpAnimated(webpHead(true, 0x02).left(20))) << "fewer than 21 bytes: still";
  // An extension decides in any case and beats the media type: a.png.pdf is refused although its
  // type says image/png. The type counts when the name has no extension, as with "clipboard".
  EXPECT_TRUE(podeEditarFoto(QStringLiteral("a.WEBP"), QString()));
  EXPECT_TRUE(podeEditarFoto(QStringLiteral("clipboard"), QStringLiteral("image/png")));
  EXPECT_FALSE(podeEditarFoto(QStringLiteral("a.gif"), QStringLiteral("image/gif")));
  EXPECT_FALSE(podeEditarFoto(QStringLiteral("a.png.pdf"), QStringLiteral("image/png")));
  EXPECT_TRUE(isWebpFile(QStringLiteral("x"), QStringLiteral("image/webp")));
}

TEST(ComposerPolicyShapes, ThePhotoEditorAnswerAndTheSizeRules) {
  EXPECT_EQ(photoEditorAnswer(Json{{"photo_editor_public", true}}), PhotoEditorAnswer::allowed);
  EXPECT_EQ(photoEditorAnswer(Json{{"photo_editor_public", false}}), PhotoEditorAnswer::refused);
  // Only a real boolean is an answer. Text in its place, or a missing key, counts as unavailable,
  // which callers can tell apart from a refusal.
  EXPECT_EQ(photoEditorAnswer(Json{{"photo_editor_public", "yes"}}), PhotoEditorAnswer::unavailable);
  EXPECT_EQ(photoEditorAnswer(Json::object()), PhotoEditorAnswer::unavailable);
  // 26,214,400 is 25 × 1024 × 1024. One byte less shows 24 MB, because the division drops the
  // remainder instead of rounding.
  EXPECT_EQ(attachmentSizeMessage(QStringLiteral("Attachment"), 26'214'400), QStringLiteral("Attachment · 25 MB"));
  EXPECT_EQ(attachmentSizeMessage(QStringLiteral("Attachment"), 26'214'399), QStringLiteral("Attachment · 24 MB"));
  // Over the limit only a shrinking compressor's image of at most four
  // times the limit is read at all; never a GIF, never with the pass-through.
  EXPECT_TRUE(oversizedFileMayShrink(QStringLiteral("a.jpg"), 400, 100, true));
  // 401 is one more than 4 × 100, while 400 passes above, so the bound itself is still allowed.
  // The next two cases stay at 200, well inside it, so that only the compressor or the GIF name
  // can cause the refusal.
  EXPECT_FALSE(oversizedFileMayShrink(QStringLiteral("a.jpg"), 401, 100, true));
  EXPECT_FALSE(oversizedFileMayShrink(QStringLiteral("a.jpg"), 200, 100, false));
  EXPECT_FALSE(oversizedFileMayShrink(QStringLiteral("a.gif"), 200, 100, true));
  // The name the file was uploaded under only fills in when the service's answer has none; a
  // filename in the answer wins.
  EXPECT_EQ(stringAt(attachmentChip(Json{{"id", "1"}}, QStringLiteral("up.pdf")), "filename"),
            QStringLiteral("up.pdf"));
  EXPECT_EQ(stringAt(attachmentChip(Json{{"id", "1"}, {"filename", "own.pdf"}}, QStringLiteral("up.pdf")), "filename"),
            QStringLiteral("own.pdf"));
}

class ComposerAttachments : public ::testing::Test {
 protected:
  // A failed assertion in here skips the test body, but TearDown still runs, so it has to cope
  // with a screen that was never made.
  void SetUp() override {
    // This setting is static and outlives the fixture, which is why TearDown puts it back for the
    // tests that follow.
    KMotion::setUserReduceMotion(true);
    ASSERT_TRUE(dir.isValid());
    screen = std::make_unique<ChatScreen>(QSize(1280, 800), rest.apiBase());
    // Channel 0 is "general" and channel 1 is "art"; the switching tests rely on this order when
    // they call openGuildChannel(0, 1).
    screen->root.setGuilds({{"Lounge", {{"general", "text"}, {"art", "text"}}}});
    screen->grantEveryone("11");
    // The screen gets a plain pointer. The picker stays owned by the fixture and has to outlive
    // the screen.
    screen->deps->filePicker = &picker;
    channel = screen->channelId();
    // Both paths keep naming the channel that is open now, even after a test has opened another
    // one.
    uploads = QStringLiteral("/channels/%1/attachments").arg(channel);
    messages = QStringLiteral("/channels/%1/messages").arg(channel);
    // The limit of 1000 bytes lets the tests go over it with a file of 1001.
    rest.on(
        "GET", "/attachments/policy",
        Json{{"version", 1}, {"max_file_bytes", 1000}, {"file_retention_days", 30}, {"photo_editor_public", false}});
    rest.on("POST", uploads, Json{{"id", "900"}, {"filename", "report.pdf"}});
    rest.on("POST", messages,
            chatMessage(QStringLiteral("501"), channel, QStringLiteral("1"), screen->at(1), QStringLiteral("ok")));
    screen->conversation();
    screen->pump();
  }
  // The screen goes first, while the service and the picker it points to are still alive.
  void TearDown() override {
    screen.reset();
    KMotion::setUserReduceMotion(false);
  }
  // Puts a real file on disk, because describeLocalFile() works from a path. The file is closed
  // before it is described, so its bytes are written out by then and the size is right. It stays
  // there as long as the temporary folder does.
  PickedFile file(const QString& name, const QByteArray& bytes) {
    const QString path = QDir(dir.path()).filePath(name);
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    f.write(bytes);
    f.close();
    return describeLocalFile(path);
  }
  Composer* composer() { return screen->conversation()->composerColumn(); }
  // Runs the task to its end and gives back the message it was refused with, or a null string when
  // it finished normally. Any other kind of exception passes through and fails the test.
  QString refusal(QCoro::Task<void> task) {
    try {
      await(std::move(task));
    } catch (const ApiErrorDisplay& e) {
      return e.message();
    }
    return QString();
  }
  // Keeps the event loop turning until the condition holds, for five seconds at most, and returns
  // whether it did. The awaited steps can only go on while events are processed.
  bool waitFor(const std::function<bool()>& done) { return QTest::qWaitFor(done, 5000); }

  QTemporaryDir dir;
  FakeRest rest;
  FakeFilePicker picker;
  std::unique_ptr<ChatScreen> screen;
  QString channel;
  QString uploads;
  QString messages;
};

TEST_F(ComposerAttachments, AChosenFileBecomesAChipThatTheNextSendNames) {
  picker.files = {file(QStringLiteral("report.pdf"), QByteArray(300, 'p'))};
  await(composer()->chooseFiles());
  EXPECT_EQ(picker.opened, 1);
  ASSERT_EQ(rest.count("POST", uploads), 1);
  const QByteArray form = rest.rawBodies("POST", uploads).first();
  EXPECT_TRUE(form.contains("filename=\"report.pdf\""));
  // In a multipart form a blank line parts a field's headers from its value, so this pins the
  // value right behind the name: the upload has to say which account it is for.
  EXPECT_TRUE(form.contains("name=\"expected_user_id\"\r\n\r\n" + screen->root.state->session().user()->id().toUtf8()));
  ASSERT_EQ(composer()->attachments().size(), 1);
  screen->pump();
  // isVisibleTo() asks whether the widget would show if the composer did, so the check does not
  // need a window on the screen.
  EXPECT_TRUE(composer()->chips()->isVisibleTo(composer()));
  EXPECT_FALSE(composer()->uploadProgress()->isVisibleTo(composer())) << "the upload is over";
  EXPECT_FALSE(composer()->uploading());

  await(composer()->send());
  ASSERT_EQ(rest.count("POST", messages), 1);
  // The id is the one the service gave in its answer to the upload, sent on as text inside an
  // array.
  EXPECT_EQ(rest.lastBody("POST", messages)["attachment_ids"], Json::array({"900"}));
  EXPECT_TRUE(composer()->attachments().isEmpty());
  screen->pump();
  EXPECT_FALSE(composer()->chips()->isVisibleTo(composer()));
}

TEST_F(ComposerAttachments, AProgramInTheBatchUploadsNothing) {
  // The name ends in a dot and a blank, which the rule has to look past to find the program's
  // extension. The harmless file stands first, so checking file by file while uploading would
  // already have sent it.
  picker.files = {file(QStringLiteral("photo.pdf"), QByteArray(10, 'p')), file(QStringLiteral("setup.msi. "), "MZ")};
  EXPECT_EQ(refusal(composer()->chooseFiles()), screen->t("executableBlocked"));
  EXPECT_EQ(rest.count("POST", uploads), 0);
  // The names are judged before the policy is asked for, so a blocked batch causes no request for
  // it either.
  EXPECT_EQ(rest.count("GET", "/attachments/policy"), 0);
  EXPECT_TRUE(composer()->attachments().isEmpty());
}

TEST_F(ComposerAttachments, APhotoOutsideAPublicChannelIsRefusedWhileTheFileBesideItGoes) {
  picker.files = {file(QStringLiteral("cat.jpg"), QByteArray(50, 'j')), file(QStringLiteral("report.pdf"), "pdf")};
  // The photo comes first and is refused, yet the refusal is only thrown once the rest of the
  // batch has gone: the upload counted below happened before the task ended in this error.
  EXPECT_EQ(refusal(composer()->chooseFiles()), screen->t("photoEditorPrivate"));
  ASSERT_EQ(rest.count("POST", uploads), 1);
  EXPECT_TRUE(rest.rawBodies("POST", uploads).first().contains("filename=\"report.pdf\""));
  EXPECT_EQ(composer()->attachments().size(), 1);
}

TEST_F(ComposerAttachments, AnEmptyOrOversizedFileIsRefusedBeforeItIsRead) {
  // The message names the limit, not the file's size: 1000 bytes divided by 1024 × 1024 gives 0
  // whole megabytes.
  const QString size = screen->t("attach") + QStringLiteral(" · 0 MB");
  EXPECT_EQ(refusal(composer()->upload(file(QStringLiteral("empty.txt"), QByteArray()))), size);
  // 1001 bytes would be within four times the limit, so it is being a GIF that rules out a try at
  // shrinking it.
  EXPECT_EQ(refusal(composer()->upload(file(QStringLiteral("big.gif"), QByteArray(1001, 'g')))), size);
  // The pass-through compressor cannot shrink a picture: refused all the same.
  EXPECT_EQ(refusal(composer()->upload(file(QStringLiteral("big.png"), QByteArray(1001, 'g')))), size);
  EXPECT_EQ(rest.count("POST", uploads), 0);
}

TEST_F(ComposerAttachments, CancellingThePreparationLeavesNoChipAndNoToast) {
  ValueSignal<int> gate;
  bool entered = false;
  screen->root.state->api().setMediaCompressor(
      [&](CompressMediaRequest r) -> QCoro::Task<CompressedMedia> {
        entered = true;
        // The inner lambda is the coroutine and captures nothing. It gets the gate and the request
        // as parameters, which are kept in the coroutine's frame; captures would live in the
        // lambda object, which is gone once this statement ends, long before the gate opens.
        return [](ValueSignal<int>* g, CompressMediaRequest req) -> QCoro::Task<CompressedMedia> {
          co_await qCoro(g, &ValueSignalBase::changed);
          co_return CompressedMedia{req.bytes, req.fileName};
        }(&gate, std::move(r));
      },
      true);
  // upload() takes the picture without the photo editor check that chooseFiles() makes, so it
  // reaches the compressor although the policy above says no to photos.
  QCoro::Task<void> uploading = composer()->upload(file(QStringLiteral("cat.png"), QByteArray(200, 'c')));
  // The click below only means something while the compressor is holding the picture.
  ASSERT_TRUE(waitFor([&] { return entered; }));
  screen->pump();
  EXPECT_TRUE(composer()->optimizingLine()->isVisibleTo(composer()));
  EXPECT_TRUE(composer()->uploadProgress()->isVisibleTo(composer()));
  QTest::mouseClick(composer()->optimizingCancel(), Qt::LeftButton);
  // The compressor finishes after the click and does return a picture, so the upload has to drop a
  // result that comes too late.
  gate.step();
  // Cancelling ends the task normally. An exception here would reach the person as an error
  // message.
  EXPECT_NO_THROW(await(std::move(uploading)));
  EXPECT_EQ(rest.count("POST", uploads), 0);
  EXPECT_TRUE(composer()->attachments().isEmpty());
  EXPECT_FALSE(composer()->uploading());
  screen->pump();
  EXPECT_FALSE(composer()->optimizingLine()->isVisibleTo(composer()));
}

// The composer's scope moves at one await after another: nothing of the
// batch may reach the service after it moved.
TEST_F(ComposerAttachments, AChannelSwitchWhileThePickerIsOpenUploadsNothing) {
  picker.holding = true;
  picker.files = {file(QStringLiteral("report.pdf"), "pdf")};
  QCoro::Task<void> choosing = composer()->chooseFiles();
  // Checked without turning the event loop: chooseFiles() has to get as far as the picker within
  // the call itself.
  ASSERT_EQ(picker.opened, 1);
  screen->root.openGuildChannel(0, 1);
  screen->pump();
  picker.release();
  EXPECT_NO_THROW(await(std::move(choosing)));
  EXPECT_EQ(rest.count("GET", "/attachments/policy"), 0);
  EXPECT_EQ(rest.count("POST", uploads), 0);
}

TEST_F(ComposerAttachments, AChannelSwitchDuringThePolicyOrTheUploadLeavesNothingToSend) {
  for (const char* held : {"policy", "upload"}) {
    SCOPED_TRACE(held);
    // The first round ends in the other channel, so each round goes back to the one that the
    // upload path names.
    screen->root.openGuildChannel(0, 0);
    screen->pump();
    Composer* c = composer();
    const bool policy = QByteArray(held) == "policy";
    if (policy)
      rest.hold("GET", "/attachments/policy");
    else
      rest.hold("POST", uploads);
    // The same service records both rounds, so the second one is measured against what was there
    // before it.
    const int uploadsBefore = rest.count("POST", uploads);
    QCoro::Task<void> uploading = c->upload(file(QStringLiteral("report.pdf"), "pdf"));
    // The request has to have arrived and be held before the channel changes; otherwise the switch
    // would come at an earlier step than the one meant.
    ASSERT_TRUE(waitFor(
        [&] { return policy ? rest.waiting("GET", "/attachments/policy") == 1 : rest.waiting("POST", uploads) == 1; }));
    screen->root.openGuildChannel(0, 1);
    screen->pump();
    if (policy)
      rest.release("GET", "/attachments/policy");
    else
      rest.release("POST", uploads);
    EXPECT_NO_THROW(await(std::move(uploading)));
    // With the policy held, the upload is never started and the count stays. With the upload held,
    // its request had already left before the switch, so it counts as one more.
    EXPECT_EQ(rest.count("POST", uploads), uploadsBefore + (policy ? 0 : 1));
    EXPECT_EQ(rest.count("POST", messages), 0);
  }
}

}  // namespace
}  // namespace kivora::test
