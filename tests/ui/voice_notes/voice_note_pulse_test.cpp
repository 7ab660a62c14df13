// Voice notes on a real sound server: a PulseAudio daemon of the test's own
// whose default input is a null source (tests/support/with-pulseaudio with
// KIVORA_PULSE_MICROPHONE=1), recorded through the microphone module the
// program opens. 1.2 s of recording is a valid 48 kHz mono 16-bit WAV; the
// composer uploads it as "kivora-voice.wav" and sends it, leaving no file;
// a channel switch in the middle sends nothing.
#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>

#include "platform/linux/module_microphone_recorder.h"
#include "platform/voice_note_recorder.h"
#include "support/await.h"
#include "support/fakes/fake_rest.h"
#include "ui/composer/composer.h"
#include "ui/composer/voice_note_recorders.h"
#include "ui/design/k_motion.h"
#include "ui/kit/k_icon.h"
#include "../chat_screen.h"

namespace kivora::test {
namespace {

// What a starting stream of the null source may deliver beyond the time
// that passed.
constexpr int kSourceAheadMs = 1500;

quint32 le32(const QByteArray& b, int at) { return qFromLittleEndian<quint32>(b.constData() + at); }
quint16 le16(const QByteArray& b, int at) { return qFromLittleEndian<quint16>(b.constData() + at); }

std::unique_ptr<VoiceNoteRecorder> realRecorder() {
  return std::make_unique<WavVoiceNoteRecorder>(
      std::make_unique<ModuleMicrophoneRecorder>(QStringLiteral(KIVORA_MICROPHONE_MODULE)));
}

// Lets real time pass with the event loop running (the samples arrive in
// real time from the sound server).
void record(int ms) {
  QElapsedTimer t;
  t.start();
  while (t.elapsed() < ms) QTest::qWait(20);
}

void expectVoiceWav(const QByteArray& wav, int minMs, int maxMs) {
  ASSERT_GE(wav.size(), 44);
  EXPECT_EQ(wav.left(4), QByteArray("RIFF"));
  EXPECT_EQ(wav.mid(8, 4), QByteArray("WAVE"));
  EXPECT_EQ(le16(wav, 20), 1) << "PCM";
  EXPECT_EQ(le16(wav, 22), 1) << "mono";
  EXPECT_EQ(le32(wav, 24), 48000u);
  EXPECT_EQ(le16(wav, 34), 16);
  const quint32 data = le32(wav, 40);
  EXPECT_EQ(qint64(data), wav.size() - 44) << "sizes patched at the stop";
  EXPECT_EQ(le32(wav, 4), data + 36);
  EXPECT_GE(data, quint32(minMs) * 96) << "at least " << minMs << " ms of samples";
  EXPECT_LE(data, quint32(maxMs) * 96);
}

TEST(VoiceNoteRecorderOnPulse, OnePointTwoSecondsIsAValid48kHzMono16BitWav) {
  auto recorder = realRecorder();
  ASSERT_TRUE(await(recorder->hasPermission())) << "the null source is an input device";
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("note.wav"));
  QElapsedTimer elapsed;
  elapsed.start();
  await(recorder->start(VoiceNoteFormat{}, path));
  record(1200);
  const std::optional<QString> written = await(recorder->stop());
  // Most of the 1.2 s even on a busy machine, and no more than the time that
  // passed plus what the null source hands over ahead of time when a stream
  // starts (its buffer: about a second here).
  const int spent = int(elapsed.elapsed());
  ASSERT_EQ(written, std::optional<QString>(path));
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  expectVoiceWav(f.readAll(), 600, spent + kSourceAheadMs);
}

TEST(VoiceNoteRecorderOnPulse, AMissingModuleRefusesThePermission) {
  WavVoiceNoteRecorder recorder(
      std::make_unique<ModuleMicrophoneRecorder>(QStringLiteral("/nonexistent/kivora-microphone.so")));
  EXPECT_FALSE(await(recorder.hasPermission()));
}

class VoiceNoteOnPulse : public ::testing::Test {
 protected:
  void SetUp() override {
    KMotion::setUserReduceMotion(true);
    previous = setVoiceNoteRecorders(&realRecorder);
    screen = std::make_unique<ChatScreen>(QSize(1280, 800), rest.apiBase());
    screen->grantEveryone("11");
    answerIn(screen->channelId());
    screen->conversation();
    screen->pump();
  }
  void answerIn(const QString& id) {
    channel = id;
    uploads = QStringLiteral("/channels/%1/attachments").arg(channel);
    messages = QStringLiteral("/channels/%1/messages").arg(channel);
    rest.on("POST", uploads, Json{{"id", "980"}, {"filename", "kivora-voice.wav"}});
    rest.on("POST", messages,
            chatMessage(QStringLiteral("981"), channel, QStringLiteral("1"), screen->at(1), QString()));
  }
  // The conversation of a direct message instead, made anew as the page
  // makes it when another conversation opens.
  void openDirectMessage() {
    screen->root.setDms({QStringLiteral("dana")});
    screen->root.openDm(0);
    screen->root.state->notifyListeners();
    delete screen->conversation_.data();
    answerIn(screen->channelId());
    screen->conversation();
    screen->pump();
  }
  void TearDown() override {
    screen.reset();
    setVoiceNoteRecorders(previous);
    KMotion::setUserReduceMotion(false);
  }
  Composer* composer() { return screen->conversation()->composerColumn(); }
  void tap() {
    QTest::mouseClick(composer()->recordControl(), Qt::LeftButton);
    screen->pump(2);
  }
  bool idle() { return !composer()->recording() && !composer()->recordStarting() && !composer()->uploading(); }
  void startRecording() {
    tap();
    ASSERT_TRUE(QTest::qWaitFor([&] { return composer()->recording(); }, 5000));
    file = composer()->recordingPath();
    ASSERT_FALSE(file.isEmpty());
  }

  FakeRest rest;
  std::unique_ptr<ChatScreen> screen;
  VoiceNoteRecorderFactory previous;
  QString channel, uploads, messages, file;
};

TEST_F(VoiceNoteOnPulse, ARecordedNoteIsUploadedAsKivoraVoiceWavAndSentAndNoFileRemains) {
  QElapsedTimer elapsed;
  elapsed.start();
  startRecording();
  record(1200);
  tap();
  ASSERT_TRUE(QTest::qWaitFor([&] { return rest.count("POST", messages) == 1 && idle(); }, 10000));
  const int spent = int(elapsed.elapsed());
  const QByteArray upload = rest.rawBodies("POST", uploads).value(0);
  EXPECT_TRUE(upload.contains("filename=\"kivora-voice.wav\""));
  const qsizetype riff = upload.indexOf("RIFF");
  ASSERT_GE(riff, 0);
  const quint32 data = le32(upload, int(riff) + 40);
  expectVoiceWav(upload.mid(riff, 44 + qsizetype(data)), 600, spent + kSourceAheadMs);
  EXPECT_EQ(rest.lastBody("POST", messages)["attachment_ids"], Json::array({"980"}));
  EXPECT_FALSE(QFile::exists(file));
  EXPECT_FALSE(QFileInfo::exists(QFileInfo(file).absolutePath()));
}

TEST_F(VoiceNoteOnPulse, ANoteInADirectMessageIsUploadedAndSentThere) {
  openDirectMessage();
  ASSERT_TRUE(screen->root.state->navigation().guildId().isEmpty());
  startRecording();
  record(600);
  tap();
  ASSERT_TRUE(QTest::qWaitFor([&] { return idle(); }, 10000));
  screen->pump(4);
  ASSERT_EQ(rest.count("POST", uploads), 1);
  ASSERT_EQ(rest.count("POST", messages), 1);
  const Json body = rest.lastBody("POST", messages);
  EXPECT_EQ(body["attachment_ids"], Json::array({"980"}));
  EXPECT_EQ(body["content"], "");
  EXPECT_FALSE(QFile::exists(file));
}

TEST_F(VoiceNoteOnPulse, AChannelSwitchMidRecordingSendsNothing) {
  startRecording();
  record(400);
  screen->root.openGuildChannel(0, 1);
  screen->root.state->notifyListeners();
  ASSERT_TRUE(QTest::qWaitFor([&] { return idle(); }, 10000));
  screen->pump(4);
  EXPECT_EQ(rest.count("POST", uploads), 0);
  EXPECT_EQ(rest.count("POST", messages), 0);
  EXPECT_FALSE(QFile::exists(file));
}

}  // namespace
}  // namespace kivora::test
