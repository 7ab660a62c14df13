// Voice notes from the composer, offscreen on the fake clock, with a
// recorder that writes real WAV files and awaits where the test says: a tap
// records and a second tap sends the note as one "kivora-voice.wav"
// attachment without a reply; a hold records until it is let go; the note
// stops by itself after 60 s; and a change of channel, a cancel or a hidden
// window at any await sends nothing after it and leaves no file behind.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTest>
#include <coroutine>

#include "model/async/detach.h"
#include "platform/fake/fake_microphone_recorder.h"
#include "platform/voice_note_recorder.h"
#include "platform/wav_writer.h"
#include "state/desktop/desktop_area.h"
#include "state/navigation/navigation_area.h"
#include "support/cases/case_table.h"
#include "support/fakes/fake_rest.h"
#include "ui/composer/composer.h"
#include "ui/composer/composer_field.h"
#include "ui/composer/voice_note_recorders.h"
#include "ui/design/k_motion.h"
#include "ui/kit/k_icon.h"
#include "chat_screen.h"

namespace kivora::test {
namespace voice_notes {

// Runs the composer's voice notes from tap to sent message on a fake clock, a fake service and a
// recorder whose steps can be stopped midway. GatedRecorder waits on a Gate in each of permission,
// start and stop; a closed gate parks the composer's coroutine there until the test opens it. The
// fixture installs the recorder through the factory and keeps a pointer to it, which is null until
// the first tap makes one. Tests that hold a step therefore record one note first, then close a
// gate, tap, make their change and open the gate.
struct Gate {
  bool closed = false;
  // Holds one coroutine only; a second wait on the same gate would replace the first, which would
  // then never resume.
  std::coroutine_handle<> waiter;
  void open() {
    closed = false;
    // The handle is taken out before it is resumed, because resume() runs the coroutine on at once
    // and it may come back to wait here again; clearing afterwards would lose that new handle.
    // With nobody waiting, open() only unlocks the gate.
    if (auto h = std::exchange(waiter, {})) h.resume();
  }
};
struct GateWait {
  Gate* gate;
  // An open gate does not suspend at all, so by default the recorder's steps finish within the
  // call.
  bool await_ready() const noexcept { return !gate->closed; }
  void await_suspend(std::coroutine_handle<> h) { gate->waiter = h; }
  void await_resume() const noexcept {}
};

// A recorder whose every step can be held; it writes a short real WAV file.
class GatedRecorder final : public VoiceNoteRecorder {
 public:
  // The answer is read after the gate, so a test can still change granted while the question is
  // held.
  QCoro::Task<bool> hasPermission() override {
    calls << QStringLiteral("permission");
    co_await GateWait{&permission};
    co_return granted;
  }
  // The file is written and finished before the gate, so a start held here has already left a file
  // on disk that the composer must remove.
  QCoro::Task<void> start(VoiceNoteFormat format, QString path) override {
    calls << QStringLiteral("start");
    started = format;
    file = path;
    WavWriter w;
    if (w.open(path, format.sampleRate, format.channels)) {
      w.append(QByteArray(9600, '\x01'));
      w.finish();
    }
    co_await GateWait{&starting};
  }
  // Gives back the path from start(), or nothing if no start came before.
  QCoro::Task<std::optional<QString>> stop() override {
    calls << QStringLiteral("stop");
    co_await GateWait{&stopping};
    co_return file.isEmpty() ? std::nullopt : std::optional<QString>(file);
  }
  // Leaves the file where it is, so when a test finds it gone, the composer's side has removed it.
  QCoro::Task<void> cancel() override { co_return; }
  void release() override { calls << QStringLiteral("release"); }

  bool granted = true;
  Gate permission, starting, stopping;
  QString file;
  std::optional<VoiceNoteFormat> started;
  QStringList calls;
};

class VoiceNoteComposer : public ::testing::Test {
 protected:
  void SetUp() override {
    KMotion::setUserReduceMotion(true);
    // Installed before the screen is made, and the earlier factory is kept for TearDown. The
    // composer's side owns the recorder; the raw pointer is only for the test to steer it.
    previous = setVoiceNoteRecorders([this]() -> std::unique_ptr<VoiceNoteRecorder> {
      auto made = std::make_unique<GatedRecorder>();
      recorder = made.get();
      return made;
    });
    screen = std::make_unique<ChatScreen>(QSize(1280, 800), rest.apiBase());
    screen->grantEveryone("11");
    channel = screen->channelId();
    uploads = QStringLiteral("/channels/%1/attachments").arg(channel);
    messages = QStringLiteral("/channels/%1/messages").arg(channel);
    rest.on("POST", uploads, Json{{"id", "970"}, {"filename", "kivora-voice.wav"}, {"content_type", "audio/wav"}});
    rest.on("POST", messages,
            chatMessage(QStringLiteral("971"), channel, QStringLiteral("1"), screen->at(1), QString()));
    screen->conversation();
    screen->pump();
  }
  void TearDown() override {
    // The screen goes first, while the factory, which captures this fixture, and the fake service
    // are still there for anything it does on the way out.
    screen.reset();
    setVoiceNoteRecorders(previous);
    KMotion::setUserReduceMotion(false);
  }
  Composer* composer() { return screen->conversation()->composerColumn(); }
  void tap() {
    QTest::mouseClick(composer()->recordControl(), Qt::LeftButton);
    screen->pump(2);
  }
  // The limit is 5 s of real time and runs the event loop; it does not move the fake clock, which
  // the tests advance themselves.
  bool waitFor(const std::function<bool()>& done) { return QTest::qWaitFor(done, 5000); }
  // True before a note as well as after it, so tests that expect a message also wait for the
  // request count.
  bool idle() { return !composer()->recording() && !composer()->recordStarting() && !composer()->uploading(); }

  FakeRest rest;
  std::unique_ptr<ChatScreen> screen;
  VoiceNoteRecorderFactory previous;
  GatedRecorder* recorder = nullptr;
  QString channel, uploads, messages;
};

TEST_F(VoiceNoteComposer, ATapRecordsAndASecondTapSendsTheNoteWithoutAReply) {
  const Message target(
      chatMessage(QStringLiteral("777"), channel, QStringLiteral("3"), screen->at(1), QStringLiteral("hi")));
  composer()->setReplyTo(target);
  tap();
  ASSERT_TRUE(composer()->recording());
  ASSERT_NE(recorder, nullptr);
  EXPECT_EQ(recorder->started->sampleRate, 48000);
  EXPECT_EQ(recorder->started->channels, 1);
  EXPECT_FALSE(recorder->started->echoCancel);
  EXPECT_FALSE(recorder->started->noiseSuppress);
  EXPECT_FALSE(recorder->started->autoGain);
  // Path and folder are noted while recording, since both must be gone once the note is sent.
  const QString file = composer()->recordingPath();
  ASSERT_FALSE(file.isEmpty());
  EXPECT_TRUE(QFileInfo(file).fileName().startsWith(QStringLiteral("kivora-voice-")));
  EXPECT_TRUE(file.endsWith(QStringLiteral(".wav")));
  const QString folderPath = QFileInfo(file).absolutePath();
  const QFileInfo folder(folderPath);
  EXPECT_EQ(folder.permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther | QFileDevice::ExeOther),
            QFileDevice::Permissions())
      << "a folder only the user may read";
  EXPECT_EQ(screen->conversation()->composer()->placeholderText(), screen->t("recording"));

  tap();
  ASSERT_TRUE(waitFor([&] { return rest.count("POST", messages) == 1 && idle(); }));
  const QByteArray upload = rest.rawBodies("POST", uploads).value(0);
  EXPECT_TRUE(upload.contains("filename=\"kivora-voice.wav\""));
  EXPECT_TRUE(upload.contains("expected_user_id"));
  // "RIFF" opens a WAV file, so the recorded bytes themselves were uploaded and not just the name.
  EXPECT_TRUE(upload.contains("RIFF"));
  const Json sent = rest.lastBody("POST", messages);
  // The id is the one the upload stub returned, which shows that the message was sent after the
  // upload and refers to it.
  EXPECT_EQ(sent["attachment_ids"], Json::array({"970"}));
  EXPECT_EQ(sent["content"], "");
  EXPECT_TRUE(!sent.contains("reply_to") || sent.at("reply_to").is_null()) << "a voice note is never a reply";
  EXPECT_TRUE(composer()->replyTo().has_value()) << "and leaves the reply in place";
  EXPECT_FALSE(QFile::exists(file)) << "no file remains";
  EXPECT_FALSE(QDir(folderPath).exists()) << "nor its folder";
  EXPECT_NE(screen->conversation()->composer()->placeholderText(), screen->t("recording"));
}

TEST_F(VoiceNoteComposer, AHeldPressRecordsUntilItIsLetGo) {
  QTest::mousePress(composer()->recordControl(), Qt::LeftButton);
  screen->pump(1);
  // The press alone starts nothing: the fake clock has not moved, so it is not yet a hold.
  // Advancing it by 500 ms makes it one.
  EXPECT_FALSE(composer()->recording());
  screen->root.clock.advance(500);
  screen->pump(2);
  ASSERT_TRUE(composer()->recording());
  QTest::mouseRelease(composer()->recordControl(), Qt::LeftButton);
  ASSERT_TRUE(waitFor([&] { return rest.count("POST", messages) == 1 && idle(); }));
}

TEST_F(VoiceNoteComposer, AHeldPressLetGoOutsideThrowsTheNoteAway) {
  QTest::mousePress(composer()->recordControl(), Qt::LeftButton);
  screen->root.clock.advance(500);
  screen->pump(2);
  ASSERT_TRUE(composer()->recording());
  const QString file = composer()->recordingPath();
  // The control's own corner is (0, 0), so (-40, -40) lies outside it.
  QTest::mouseRelease(composer()->recordControl(), Qt::LeftButton, {}, QPoint(-40, -40));
  ASSERT_TRUE(waitFor([&] { return idle(); }));
  screen->pump(2);
  EXPECT_EQ(rest.count("POST", uploads), 0);
  EXPECT_EQ(rest.count("POST", messages), 0);
  EXPECT_FALSE(QFile::exists(file));
}

TEST_F(VoiceNoteComposer, ANoteLeftRunningIsSentAfterSixtySeconds) {
  tap();
  ASSERT_TRUE(composer()->recording());
  screen->root.clock.advance(59000);
  screen->pump(2);
  EXPECT_TRUE(composer()->recording());
  // 59000 + 1000 reaches 60000 ms exactly, and the note is sent without a second tap.
  screen->root.clock.advance(1000);
  ASSERT_TRUE(waitFor([&] { return rest.count("POST", messages) == 1 && idle(); }));
}

TEST_F(VoiceNoteComposer, AQuickPressBeforeThePermissionAnswerRecordsNothing) {
  // The first recorder is made at the first tap: hold its permission.
  tap();
  ASSERT_NE(recorder, nullptr);
  tap();
  ASSERT_TRUE(waitFor([&] { return idle(); }));
  // Now with the permission pending: a tap, then a tap that withdraws it.
  recorder->permission.closed = true;
  tap();
  EXPECT_TRUE(composer()->recordStarting());
  // The second tap cannot stop a start that is still waiting; it only withdraws the wish, which
  // the composer has to look at again once the permission answer arrives.
  tap();
  EXPECT_FALSE(composer()->recordWanted());
  recorder->permission.open();
  screen->pump(2);
  EXPECT_FALSE(composer()->recording());
  EXPECT_FALSE(composer()->recordStarting());
  EXPECT_TRUE(composer()->recordingPath().isEmpty()) << "no file";
  // A second tap starts again.
  tap();
  EXPECT_TRUE(composer()->recording());
}

TEST_F(VoiceNoteComposer, ARefusedMicrophoneRecordsNothingAndShowsNothing) {
  tap();
  ASSERT_NE(recorder, nullptr);
  tap();
  ASSERT_TRUE(waitFor([&] { return idle(); }));
  // The first note has already been posted, so the refused attempt is measured against this count
  // and not against 0.
  const int sent = rest.count("POST", messages);
  recorder->granted = false;
  tap();
  screen->pump(2);
  EXPECT_FALSE(composer()->recording());
  EXPECT_EQ(rest.count("POST", messages), sent);
}

// Where the owner changes or a cancel comes, and how.
class VoiceNoteScopeRaces : public VoiceNoteComposer, public ::testing::WithParamInterface<CaseRow> {};

TEST_P(VoiceNoteScopeRaces, NothingIsSentAfterTheChangeAndNoFileRemains) {
  const Json& row = GetParam().row;
  ASSERT_FALSE(row.contains("unreadable")) << "unreadable case file";
  // The step at which the change comes: permission, start, stop, upload, or none for a note that
  // is simply recording.
  const QString at = stringAt(row, "await");
  const QString change = stringAt(row, "change");
  // A first tap makes the recorder the test can hold.
  tap();
  ASSERT_NE(recorder, nullptr);
  tap();
  ASSERT_TRUE(waitFor([&] { return idle() && rest.count("POST", messages) == 1; }));
  const int uploadsBefore = rest.count("POST", uploads);

  // The gates are closed before the tap, because the composer runs into them during it.
  if (at == QLatin1String("permission")) recorder->permission.closed = true;
  if (at == QLatin1String("start")) recorder->starting.closed = true;
  if (at == QLatin1String("stop")) recorder->stopping.closed = true;
  if (at == QLatin1String("upload")) rest.hold("POST", uploads);
  tap();
  if (at == QLatin1String("none")) {
    ASSERT_TRUE(composer()->recording());
  }
  // Stop and upload come only after a recording, so these cases need a second tap to get there.
  if (at == QLatin1String("stop") || at == QLatin1String("upload")) {
    ASSERT_TRUE(composer()->recording());
    tap();
  }
  if (at == QLatin1String("upload")) {
    // The change must fall while the upload is under way, so the test waits until the service is
    // holding the request.
    ASSERT_TRUE(waitFor([&] { return rest.waiting("POST", uploads) == 1; }));
  }
  // Taken from the recorder, because a composer still starting may have no path to give. At
  // "permission" start() has not run again, so this is still the first note's path.
  const QString file = recorder->file;

  if (change == QLatin1String("channel")) {
    screen->root.openGuildChannel(0, 1);
    screen->root.state->notifyListeners();
  } else if (change == QLatin1String("hide")) {
    screen->root.state->desktop().setWindowVisible(false);
  } else {
    // Not awaited, since the cancel may itself depend on a step that is opened only below.
    detach(composer()->cancelRecording(), "cancel");
  }
  screen->pump(2);
  // Opened only after the change, so the parked step resumes into the new situation. Opening a
  // gate that was not closed does nothing.
  recorder->permission.open();
  recorder->starting.open();
  recorder->stopping.open();
  if (at == QLatin1String("upload")) rest.release("POST", uploads);
  ASSERT_TRUE(waitFor([&] { return idle(); }));
  screen->pump(4);
  EXPECT_EQ(rest.count("POST", messages), 1) << "nothing sent after the change";
  // After a change of channel this counts posts to the new channel, which must have none;
  // otherwise it is the old channel with its first note.
  EXPECT_EQ(rest.count("POST", QStringLiteral("/channels/%1/messages").arg(screen->channelId())),
            screen->channelId() == channel ? 1 : 0);
  // In the upload case the request was already out before the change, so only the message that
  // would follow it can be ruled out.
  if (at != QLatin1String("upload")) {
    EXPECT_EQ(rest.count("POST", uploads), uploadsBefore);
  }
  if (!file.isEmpty()) {
    EXPECT_FALSE(QFile::exists(file)) << "no file remains";
  }
  EXPECT_TRUE(composer()->recordingPath().isEmpty());
}

// The pairs of await and change come from a case file, so a new race is added there without
// touching the test.
INSTANTIATE_TEST_SUITE_P(Tables, VoiceNoteScopeRaces, ::testing::ValuesIn(loadCases("ui", "voice_note_races")),
                         rowName);

}  // namespace voice_notes
}  // namespace kivora::test
