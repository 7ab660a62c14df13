// The watchdog ends the process whatever its event loop does, and takes the
// PowerShell children this process started with it, and no other process.
#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/linux/child_shells.h"
#include "platform/linux/thread_shutdown_watchdog.h"
#include "support/await.h"

using kivora::test::waitUntil;

namespace {

// A copy of `sleep` under another name: the name is what the kernel reports
// for the process.
QString sleeperNamed(const QTemporaryDir& dir, const QString& name) {
  QString path = dir.filePath(name);
  QFile::remove(path);
  EXPECT_TRUE(QFile::copy("/bin/sleep", path));
  QFile::setPermissions(path, QFile::ReadOwner | QFile::ExeOwner);
  return path;
}

TEST(ChildShellsTest, EndsOnlyThisProcesssShellChildren) {
  QTemporaryDir dir;
  struct Child {
    const char* name;
    bool shell;
  };
  const Child children[] = {
      {"pwsh", true}, {"PowerShell.EXE", true}, {"powershell", true}, {"pwsh-helper", false}, {"bash", false},
  };
  std::vector<std::unique_ptr<QProcess>> processes;
  for (const Child& c : children) {
    auto p = std::make_unique<QProcess>();
    p->start(sleeperNamed(dir, c.name), {"30"});
    ASSERT_TRUE(p->waitForStarted()) << c.name;
    processes.push_back(std::move(p));
  }
  QList<pid_t> expected;
  for (size_t i = 0; i < processes.size(); ++i)
    if (children[i].shell) expected.push_back(static_cast<pid_t>(processes[i]->processId()));
  QList<pid_t> found = kivora::childShells();
  std::sort(found.begin(), found.end());
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(found, expected);

  kivora::terminateChildShells();
  for (size_t i = 0; i < processes.size(); ++i) {
    if (children[i].shell) {
      EXPECT_TRUE(processes[i]->waitForFinished(5000)) << children[i].name;
    } else {
      EXPECT_EQ(processes[i]->state(), QProcess::Running) << children[i].name;
      processes[i]->kill();
      processes[i]->waitForFinished();
    }
  }
}

TEST(ChildShellsTest, AShellStartedByAnotherProcessIsLeftAlone) {
  QTemporaryDir dir;
  // sh starts the shell, so its parent is sh, not this process.
  QProcess parent;
  parent.start("/bin/sh", {"-c", sleeperNamed(dir, "pwsh") + " 30 & wait"});
  ASSERT_TRUE(parent.waitForStarted());
  EXPECT_TRUE(kivora::childShells().isEmpty());
  parent.kill();
  parent.waitForFinished();
}

TEST(ShutdownWatchdogTest, EndsAProcessWhoseMainThreadNeverReturns) {
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    kivora::ThreadShutdownWatchdog().start(50);
    for (;;) ::pause();
  }
  int status = -1;
  bool reaped = false;
  waitUntil([&] { return reaped = reaped || ::waitpid(child, &status, WNOHANG) == child; }, 5000);
  const bool ended = reaped;
  if (!ended) {
    ::kill(child, SIGKILL);
    ::waitpid(child, &status, 0);
  }
  ASSERT_TRUE(ended);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
