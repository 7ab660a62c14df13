// The alert sounds' module is opened from one absolute path only, and a path
// without a usable module leaves the alerts silent instead of failing them.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QUrl>
#include <QtEndian>

#include "platform/alert_audio.h"
#include "support/await.h"

namespace kivora {
namespace {

using test::await;

const QString kBuiltModule = QStringLiteral(KIVORA_SOUND_MODULE);

// A 16-bit mono WAV of `samples` silent frames.
QByteArray silentWav(int samples) {
  const quint32 dataBytes = quint32(samples) * 2;
  QByteArray wav;
  auto u32 = [&wav](quint32 v) {
    char b[4];
    qToLittleEndian(v, b);
    wav.append(b, 4);
  };
  auto u16 = [&wav](quint16 v) {
    char b[2];
    qToLittleEndian(v, b);
    wav.append(b, 2);
  };
  wav.append("RIFF");
  u32(36 + dataBytes);
  wav.append("WAVEfmt ");
  u32(16);
  u16(1);
  u16(1);
  u32(44100);
  u32(44100 * 2);
  u16(2);
  u16(16);
  wav.append("data");
  u32(dataBytes);
  wav.append(QByteArray(int(dataBytes), '\0'));
  return wav;
}

TEST(SoundEffectAudio, TheProgramLooksForTheModuleBesideItselfUnderItsBuiltName) {
  const QFileInfo path(soundModulePath());
  EXPECT_TRUE(path.isAbsolute());
  EXPECT_EQ(path.absolutePath(), QDir(QCoreApplication::applicationDirPath()).absolutePath());
  EXPECT_EQ(path.fileName(), QFileInfo(kBuiltModule).fileName());
}

TEST(SoundEffectAudio, ARelativePathIsNeverOpened) {
  // Even where a module of that name sits in the working folder: a relative
  // name would be looked up by the loader, not taken from one place.
  const QString saved = QDir::currentPath();
  ASSERT_TRUE(QDir::setCurrent(QFileInfo(kBuiltModule).absolutePath()));
  auto audio = systemAlertAudio(QFileInfo(kBuiltModule).fileName());
  EXPECT_EQ(audio->createPlayer(), nullptr);
  QDir::setCurrent(saved);
}

TEST(SoundEffectAudio, AMissingModuleMakesNoPlayer) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  auto audio = systemAlertAudio(dir.filePath(QStringLiteral("kivora-sound-effects.so")));
  EXPECT_EQ(audio->createPlayer(), nullptr);
  EXPECT_EQ(audio->createPlayer(), nullptr);
}

TEST(SoundEffectAudio, AFileThatIsNoModuleMakesNoPlayer) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString path = dir.filePath(QStringLiteral("kivora-sound-effects.so"));
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(
      "\x7f"
      "ELF but not really a shared object");
  file.close();
  auto audio = systemAlertAudio(path);
  EXPECT_EQ(audio->createPlayer(), nullptr);
}

TEST(SoundEffectAudio, TheBuiltModuleLoadsASoundAndRefusesAMissingOne) {
  auto audio = systemAlertAudio(kBuiltModule);
  std::unique_ptr<AlertPlayer> player = audio->createPlayer();
  ASSERT_NE(player, nullptr);
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  QFile wav(dir.filePath(QStringLiteral("tick.wav")));
  ASSERT_TRUE(wav.open(QIODevice::WriteOnly));
  wav.write(silentWav(4410));
  wav.close();
  EXPECT_NO_THROW(await(player->load(QUrl::fromLocalFile(wav.fileName()).toString())));

  std::unique_ptr<AlertPlayer> other = audio->createPlayer();
  ASSERT_NE(other, nullptr);
  const QString missing = QUrl::fromLocalFile(dir.filePath(QStringLiteral("none.wav"))).toString();
  EXPECT_THROW(await(other->load(missing)), AlertAudioError);
}

}  // namespace
}  // namespace kivora
