// The real program starts offscreen, keeps running with its window, and
// leaves cleanly through the event loop when asked to stop.
#include <gtest/gtest.h>

#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include "support/await.h"

namespace {

TEST(ProgramStartTest, StartsOffscreenAndQuitsCleanlyOnTerminate) {
  QTemporaryDir home;
  QProcess program;
  auto env = QProcessEnvironment::systemEnvironment();
  env.insert("QT_QPA_PLATFORM", "offscreen");
  env.insert("HOME", home.path());
  env.insert("XDG_DATA_HOME", home.filePath("data"));
  env.insert("XDG_CONFIG_HOME", home.filePath("config"));
  env.insert("XDG_RUNTIME_DIR", home.path());
  env.remove("CI");
  program.setProcessEnvironment(env);
  program.start(KIVORA_PROGRAM_BIN, {});
  ASSERT_TRUE(program.waitForStarted(5000));
  // Still up after a moment: it did not exit on its own or crash.
  EXPECT_FALSE(program.waitForFinished(700));
  EXPECT_EQ(program.state(), QProcess::Running);
  program.terminate();
  ASSERT_TRUE(program.waitForFinished(5000));
  EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(program.exitCode(), 0) << program.readAllStandardError().toStdString();
}

}  // namespace
