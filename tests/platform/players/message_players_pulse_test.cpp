// The system's message players on a real sound server (a private PulseAudio
// with a null sink): the module opens on first use, a WAV sound plays to its
// end from memory, an Ogg voice note is decoded from memory and plays, and
// the two-second WebM clip opens, shows frames and ends. Sounds never reach
// the disk; the video's file goes into a private folder that is gone once
// the player stopped.
#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTest>

#include "platform/linux/message_player_audio.h"
#include "platform/media_temp_folder.h"
#include "support/await.h"
#include "support/source_tree.h"

namespace kivora::test {
namespace {

QByteArray media(const char* name) {
  QFile f(kivora::test::sourcePath(QStringLiteral("tools/devservice/seed/media/") + QLatin1String(name)));
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QStringList audioFolders() {
  return QDir(QDir::tempPath()).entryList({QStringLiteral("kivora-chat-audio-*")}, QDir::Dirs | QDir::NoDotAndDotDot);
}

bool waitFor(const std::function<bool()>& done, int ms) {
  QElapsedTimer t;
  t.start();
  while (!done() && t.elapsed() < ms) QTest::qWait(20);
  return done();
}

class ChatAudioOnPulseAudio : public testing::Test {
 protected:
  std::unique_ptr<MessagePlayers> players = systemMessagePlayers(QStringLiteral(KIVORA_MESSAGE_PLAYER_MODULE));
};

TEST_F(ChatAudioOnPulseAudio, AWavPlaysToItsEnd) {
  std::unique_ptr<AudioPlayer> player = players->audioPlayer();
  ASSERT_TRUE(player) << "the module opens";
  const QStringList before = audioFolders();
  bool ended = false;
  qint64 duration = 0;
  QObject::connect(player.get(), &AudioPlayer::completed, [&ended] { ended = true; });
  QObject::connect(player.get(), &AudioPlayer::durationChanged, [&duration](qint64 ms) { duration = ms; });
  await(player->play(media("chime.wav"), QStringLiteral("audio/wav")), 10000);
  EXPECT_EQ(audioFolders(), before) << "the sound plays from memory";
  EXPECT_TRUE(waitFor([&ended] { return ended; }, 8000)) << "one second of sound ends";
  EXPECT_NEAR(double(duration), 1000, 150);
  await(player->stop());
}

TEST_F(ChatAudioOnPulseAudio, AnOggVoiceNotePlays) {
  std::unique_ptr<AudioPlayer> player = players->audioPlayer();
  ASSERT_TRUE(player);
  const QStringList before = audioFolders();
  qint64 position = 0;
  QObject::connect(player.get(), &AudioPlayer::positionChanged, [&position](qint64 ms) { position = ms; });
  await(player->play(media("voice-note.ogg"), QStringLiteral("audio/ogg")), 10000);
  EXPECT_EQ(audioFolders(), before) << "the voice note plays from memory";
  EXPECT_TRUE(waitFor([&position] { return position > 200; }, 8000)) << "time passes while it plays";
  await(player->dispose());
}

TEST_F(ChatAudioOnPulseAudio, BytesThatAreNoSoundFail) {
  std::unique_ptr<AudioPlayer> player = players->audioPlayer();
  ASSERT_TRUE(player);
  const QStringList before = audioFolders();
  EXPECT_THROW(await(player->play(QByteArray(4096, 'x'), QStringLiteral("audio/wav")), 10000), PlayerError);
  EXPECT_EQ(audioFolders(), before) << "no file stays behind a failure";
}

class ChatVideoOnPulseAudio : public ChatAudioOnPulseAudio {};

TEST_F(ChatVideoOnPulseAudio, TheWebmClipPlaysToItsEnd) {
  MediaTempFolder folder(QStringLiteral("kivora-chat-media-"));
  const QString file = folder.write(QStringLiteral("video.webm"), media("clip.webm"));
  ASSERT_FALSE(file.isEmpty());
  std::unique_ptr<VideoPlayer> video = players->videoPlayer(file);
  ASSERT_TRUE(video);
  await(video->initialise(), 15000);
  video->play();
  EXPECT_TRUE(waitFor([&video] { return !video->frame().isNull(); }, 8000)) << "frames arrive";
  EXPECT_EQ(video->frame().size(), QSize(160, 90));
  EXPECT_TRUE(waitFor([&video] { return video->ended(); }, 10000)) << "two seconds end";
  EXPECT_NEAR(double(video->duration()), 2000, 200);
  await(video->dispose());
  folder.release();
  EXPECT_FALSE(QFile::exists(file));
}

}  // namespace
}  // namespace kivora::test
