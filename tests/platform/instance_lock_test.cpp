// The instance lock and its private folder: one holder at a time, nothing
// left behind by a dead holder blocks the next, and nobody else can read or
// plant the files.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/linux/instance_lock.h"
#include "platform/linux/runtime_folder.h"
#include "support/await.h"

using kivora::InstanceLock;

namespace {

// Tests the lock file and the folder that holds it, on real files and with a second process.
// InstanceLock answers Acquired, Held or Failed, and the tests keep the last two apart, since only
// Held means another instance is running. modeOf() reads permissions with lstat, so a link isn't
// followed, and returns 07777 on an error, which matches none of the expected modes. The folder
// tests cover makePrivateFolder and then instanceFolder, which depends on the environment.
mode_t modeOf(const QString& path) {
  struct stat st {};
  if (::lstat(QFile::encodeName(path).constData(), &st) != 0) return 07777;
  return st.st_mode & 07777;
}

TEST(InstanceLockTest, OneHolderAtATime) {
  QTemporaryDir dir;
  const QString path = dir.filePath("Kivora.App.MainInstance.lock");
  InstanceLock first;
  ASSERT_EQ(first.tryAcquire(path), InstanceLock::Result::Acquired);
  // Both locks live in one process and must still exclude each other, so the lock has to belong to
  // the open file. Locks owned by the process, such as fcntl's classic ones, would let the second
  // through.
  InstanceLock second;
  EXPECT_EQ(second.tryAcquire(path), InstanceLock::Result::Held);
  EXPECT_FALSE(second.held());
  first.release();
  EXPECT_EQ(second.tryAcquire(path), InstanceLock::Result::Acquired);
  EXPECT_EQ(modeOf(path), 0600);
}

TEST(InstanceLockTest, TheFileOfADeadHolderDoesNotBlock) {
  QTemporaryDir dir;
  const QString path = dir.filePath("lock");
  // A process takes the lock and is killed while holding it.
  QProcess holder;
  // With --no-fork the command replaces flock in the same process, so killing that process ends
  // the one that holds the lock. Otherwise a child could live on with the lock still open.
  holder.start("flock", {"--no-fork", "--exclusive", path, "sleep", "30"});
  ASSERT_TRUE(holder.waitForStarted());
  // A started process hasn't necessarily taken the lock yet, so the test polls until a probe finds
  // it held.
  ASSERT_TRUE(kivora::test::waitUntil(
      [&] {
        InstanceLock probe;
        return probe.tryAcquire(path) == InstanceLock::Result::Held;
      },
      5000));
  holder.kill();
  holder.waitForFinished();
  // The killed holder couldn't clean up and its file is still there, which shows that the lock
  // counts and not the file's existence.
  ASSERT_TRUE(QFile::exists(path));
  InstanceLock next;
  EXPECT_EQ(next.tryAcquire(path), InstanceLock::Result::Acquired);
}

TEST(InstanceLockTest, NeverFollowsALinkPlantedInItsPlace) {
  QTemporaryDir dir;
  const QString target = dir.filePath("elsewhere");
  // The link's target exists and can be opened, so following the link would succeed. Failed
  // therefore shows that the link itself is refused.
  QFile(target).open(QIODevice::WriteOnly);
  const QString path = dir.filePath("lock");
  ASSERT_TRUE(QFile::link(target, path));
  InstanceLock lock;
  EXPECT_EQ(lock.tryAcquire(path), InstanceLock::Result::Failed);
}

TEST(InstanceLockTest, AMissingFolderFailsInsteadOfWaiting) {
  InstanceLock lock;
  EXPECT_EQ(lock.tryAcquire("/nonexistent-kivora-folder/lock"), InstanceLock::Result::Failed);
}

TEST(RuntimeFolderTest, CreatesAFolderOnlyThisUserCanEnter) {
  QTemporaryDir dir;
  const QString path = dir.filePath("kivora");
  ASSERT_TRUE(kivora::makePrivateFolder(path));
  EXPECT_EQ(modeOf(path), 0700);
  // A folder of ours that others may enter is narrowed.
  ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), 0755), 0);
  EXPECT_TRUE(kivora::makePrivateFolder(path));
  EXPECT_EQ(modeOf(path), 0700);
}

TEST(RuntimeFolderTest, RefusesALinkOrAFileInThePlaceOfTheFolder) {
  QTemporaryDir dir;
  const QString real = dir.filePath("real");
  ASSERT_TRUE(QDir().mkdir(real));
  // The link leads to a real folder of this user, so only its being a link can cause the refusal.
  const QString link = dir.filePath("link");
  ASSERT_TRUE(QFile::link(real, link));
  EXPECT_FALSE(kivora::makePrivateFolder(link));
  const QString file = dir.filePath("file");
  QFile(file).open(QIODevice::WriteOnly);
  EXPECT_FALSE(kivora::makePrivateFolder(file));
}

TEST(RuntimeFolderTest, UsesTheRuntimeDirectoryWhenItIsPrivate) {
  QTemporaryDir dir;
  const QByteArray saved = qgetenv("XDG_RUNTIME_DIR");
  // qgetenv gives an empty array both for an unset variable and for an empty one, so whether it
  // was set is remembered separately for restoring it.
  const bool wasSet = qEnvironmentVariableIsSet("XDG_RUNTIME_DIR");
  qputenv("XDG_RUNTIME_DIR", QFile::encodeName(dir.path()));
  ::chmod(QFile::encodeName(dir.path()).constData(), 0700);
  EXPECT_EQ(kivora::instanceFolder(), dir.filePath("kivora"));
  // A runtime directory that others may enter is not used.
  ::chmod(QFile::encodeName(dir.path()).constData(), 0777);
  const QString fallback = kivora::instanceFolder();
  EXPECT_NE(fallback, dir.filePath("kivora"));
  // The fallback carries the effective user id, for example kivora-1000 in the temporary folder
  // for user 1000, so different users get different folders.
  EXPECT_EQ(fallback, QDir(QDir::tempPath()).filePath(QStringLiteral("kivora-%1").arg(::geteuid())));
  EXPECT_EQ(modeOf(fallback), 0700);
  ::chmod(QFile::encodeName(dir.path()).constData(), 0700);
  // The environment belongs to the whole process, so later tests would see the change. The checks
  // above are all EXPECT, which lets the test reach this point even when one fails.
  if (wasSet) {
    qputenv("XDG_RUNTIME_DIR", saved);
  } else {
    qunsetenv("XDG_RUNTIME_DIR");
  }
}

}  // namespace
