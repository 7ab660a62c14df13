// The real program: it starts offscreen, keeps running with its window,
// leaves cleanly when the session ends, and the QA gate decides which
// environments may start it.
#include <gtest/gtest.h>

#include "runner/program_process.h"

using kivora::test::Program;
using kivora::test::ProgramHome;

namespace {

TEST(ProgramStartTest, StartsOffscreenAndQuitsCleanlyOnTerminate) {
  ProgramHome home;
  Program program(home, {});
  ASSERT_TRUE(program.process().waitForStarted(5000));
  ASSERT_TRUE(program.waitUntilReady());
  EXPECT_EQ(program.process().state(), QProcess::Running);
  program.process().terminate();
  // The application is asked to leave, leaves in order, and the process ends
  // well before the exit watchdog's 5 s.
  ASSERT_TRUE(program.waitForExit(4000));
  EXPECT_EQ(program.process().exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(program.process().exitCode(), 0) << program.log().toStdString();
  const QList<QByteArray> lines = program.channelLines();
  const auto exitAt = lines.indexOf("send exitForUpdate(null)");
  const auto shutdownAt = lines.indexOf("call beginShutdown(null) -> null");
  EXPECT_GE(exitAt, 0);
  EXPECT_GT(shutdownAt, exitAt);
}

TEST(ProgramStartTest, TheProgramStartedByTestsDoesNotInheritCi) {
  // Even when the test job itself runs under CI.
  const bool wasSet = qEnvironmentVariableIsSet("CI");
  const QByteArray saved = qgetenv("CI");
  qputenv("CI", "true");
  ProgramHome home;
  Program program(home, {});
  const bool ready = program.waitUntilReady();
  if (wasSet) {
    qputenv("CI", saved);
  } else {
    qunsetenv("CI");
  }
  EXPECT_FALSE(home.environment().contains("CI"));
  EXPECT_TRUE(ready) << program.log().toStdString();
  EXPECT_EQ(program.process().state(), QProcess::Running);
}

struct GateRow {
  const char* name;
  QHash<QString, QString> environment;
  // 73, or -1 for "keeps running".
  int exitCode;
};

void PrintTo(const GateRow& c, std::ostream* os) { *os << c.name; }

class ProgramQaGateTest : public testing::TestWithParam<GateRow> {};

TEST_P(ProgramQaGateTest, ExitsWithTheGatesCode) {
  const GateRow& row = GetParam();
  ProgramHome home;
  Program program(home, {}, row.environment);
  if (row.exitCode >= 0) {
    ASSERT_TRUE(program.waitForExit(5000));
    EXPECT_EQ(program.process().exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.process().exitCode(), row.exitCode);
    // Refused before anything exists: no instance folder, no channel.
    EXPECT_FALSE(QFileInfo::exists(home.instanceFolder()));
    EXPECT_TRUE(program.channelLines().isEmpty());
  } else {
    EXPECT_TRUE(program.waitUntilReady()) << program.log().toStdString();
    EXPECT_EQ(program.process().state(), QProcess::Running);
  }
}

// The machine running the tests is neither the QA account nor the QA
// machine, so a QA request is refused here; the allowed QA starts are in the
// gate's own table.
INSTANTIATE_TEST_SUITE_P(
    Environments, ProgramQaGateTest,
    testing::Values(GateRow{"Plain", {}, -1}, GateRow{"CiSet", {{"CI", "true"}}, 73},
                    GateRow{"CiEmpty", {{"CI", ""}}, 73}, GateRow{"ScriptRepoEmpty", {{"WINSCRIPT_REPO", ""}}, 73},
                    GateRow{"QaRequestElsewhere", {{"KIVORA_QA_PROFILE", "1"}}, 73},
                    GateRow{"QaRequestElsewhereWithoutCi", {{"KIVORA_QA_PROFILE", "1"}, {"CI", "\x7f"}}, 73},
                    GateRow{"ElevenIsNoRequest", {{"KIVORA_QA_PROFILE", "11"}}, -1},
                    GateRow{"ElevenWithCi", {{"KIVORA_QA_PROFILE", "11"}, {"CI", "1"}}, 73}),
    [](const testing::TestParamInfo<GateRow>& info) { return std::string(info.param.name); });

}  // namespace
