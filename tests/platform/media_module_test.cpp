// The media module is opened from one absolute path only; a path without a
// usable module of this build gives no engines instead of failing the call
// that asked for them.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include "platform/media_module.h"
#include "support/await.h"

namespace kivora {
namespace {

const QString kBuiltModule = QStringLiteral(KIVORA_MEDIA_MODULE);

TEST(MediaModule, TheProgramLooksForTheModuleBesideItselfUnderItsBuiltName) {
  const QFileInfo path(mediaModulePath());
  EXPECT_TRUE(path.isAbsolute());
  EXPECT_EQ(path.absolutePath(), QDir(QCoreApplication::applicationDirPath()).absolutePath());
  EXPECT_EQ(path.fileName(), QFileInfo(kBuiltModule).fileName());
}

TEST(MediaModule, ARelativePathIsNeverOpened) {
  // Even where the module sits in the working folder: a relative name would
  // be looked up by the loader, not taken from one place.
  const QString saved = QDir::currentPath();
  ASSERT_TRUE(QDir::setCurrent(QFileInfo(kBuiltModule).absolutePath()));
  EXPECT_EQ(openMediaEngines(QFileInfo(kBuiltModule).fileName()), nullptr);
  QDir::setCurrent(saved);
}

TEST(MediaModule, AMissingFileOrOneThatIsNoModuleGivesNoEngines) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  EXPECT_EQ(openMediaEngines(dir.filePath(QStringLiteral("kivora-media.so"))), nullptr);
  const QString fake = dir.filePath(QStringLiteral("fake/kivora-media.so"));
  ASSERT_TRUE(QDir(dir.path()).mkpath(QStringLiteral("fake")));
  QFile file(fake);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(
      "\x7f"
      "ELF but not really a shared object");
  file.close();
  EXPECT_EQ(openMediaEngines(fake), nullptr);
}

TEST(MediaModule, AnotherModuleWithoutTheEntryIsRefused) {
  // The sound module is a real shared object, but no media module.
  EXPECT_EQ(openMediaEngines(QStringLiteral(KIVORA_SOUND_MODULE)), nullptr);
}

TEST(MediaModule, TheBuiltModuleMakesPeerConnectionsOncePerRun) {
  MediaEngines* engines = openMediaEngines(kBuiltModule);
  ASSERT_NE(engines, nullptr);
  EXPECT_EQ(openMediaEngines(kBuiltModule), engines);
  std::unique_ptr<PeerConnection> peer = engines->createPeerConnection({});
  ASSERT_NE(peer, nullptr);
  // Nothing runs before the first description.
  EXPECT_FALSE(peer->running());
  EXPECT_EQ(peer->midOf(0), QString());
  EXPECT_TRUE(peer->takeReceivedAudio().isEmpty());
  // Out-of-range tracks and empty candidates are ignored, not a crash.
  peer->setAudioMuted(3, true);
  peer->addIceCandidate(-1, QStringLiteral("candidate:1 1 UDP 1 127.0.0.1 9 typ host"));
  peer->addIceCandidate(0, QString());
}

TEST(MediaModule, ADescriptionThatDoesNotParseIsRefused) {
  MediaEngines* engines = openMediaEngines(kBuiltModule);
  ASSERT_NE(engines, nullptr);
  std::unique_ptr<PeerConnection> peer = engines->createPeerConnection({});
  const QString session = QStringLiteral("v=0\r\no=- 1 1 IN IP4 127.0.0.1\r\ns=-\r\nt=0 0\r\n");
  struct Case {
    QString type;
    QString sdp;
  };
  const Case cases[] = {
      {QStringLiteral("offer"), QStringLiteral("not sdp")},
      {QStringLiteral("offer"), QString()},
      {QStringLiteral("answer"), QStringLiteral("o=- 1 1 IN IP4 127.0.0.1\r\nv=0\r\n")},
      {QStringLiteral("pranswer"), session},
      {QString(), session},
  };
  for (const Case& c : cases) {
    EXPECT_THROW(test::await(peer->setRemoteDescription(c.type, c.sdp)), std::invalid_argument)
        << c.type.toStdString() << ": " << c.sdp.toStdString();
    EXPECT_THROW(test::await(peer->setLocalDescription(c.type, c.sdp)), std::invalid_argument)
        << c.type.toStdString() << ": " << c.sdp.toStdString();
  }
  EXPECT_EQ(peer->midOf(0), QString());
}

}  // namespace
}  // namespace kivora
