// The real program on a desktop of its own (a private X server), as a person
// uses it: with a system tray there, closing the window leaves the program
// running with its icon in the tray and the window hidden, a click on the
// icon brings the window back, and a hidden start stays hidden; without a
// tray, closing the window ends the program, and a hidden start shows it.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <memory>

#include "runner/program_process.h"
#include "support/desktop/x_desktop.h"

namespace kivora::test {
namespace {

bool traceHas(const Program& program, const QByteArray& start) {
  for (const QByteArray& line : program.channelLines())
    if (line.startsWith(start)) return true;
  return false;
}

// The start is over: the links were asked for after the hidden-start
// decision (or the tray state went out, which follows the start-up).
bool startedUp(Program& program) {
  return waitUntil([&] { return traceHas(program, "call initialLink("); }, 20000);
}

class TrayProgramTest : public testing::Test {
 protected:
  void SetUp() override {
    if (!x.ready()) GTEST_SKIP() << "Xvfb is not installed (scripts/install-deps)";
  }

  // Starts the program on the test's desktop and waits for the end of its
  // start-up.
  void start(QStringList arguments = {}) {
    program = std::make_unique<Program>(home, std::move(arguments), onDesktop(x, home.path()));
    ASSERT_TRUE(program->process().waitForStarted(5000));
    pid = program->process().processId();
    ASSERT_TRUE(startedUp(*program)) << program->log().toStdString();
  }

  // Starts the program beside a system tray and waits for its icon there.
  void startBesideATray(QStringList arguments = {}) {
    tray = std::make_unique<SystemTrayHost>(x);
    ASSERT_TRUE(tray->ready()) << "trayer did not take the tray (scripts/install-deps)";
    ASSERT_NO_FATAL_FAILURE(start(std::move(arguments)));
    ASSERT_TRUE(waitUntil([&] { return x.trayIconOf(pid).has_value(); }, 10000)) << "no icon in the tray\n"
                                                                                 << program->log().toStdString();
  }

  // The panel with the tray goes away (its host ended).
  void endTheTray() {
    tray.reset();
    ASSERT_TRUE(waitUntil([&] { return !x.hasSystemTray(); }, 5000));
  }

  bool windowShown() const { return x.mainWindowOf(pid) && x.mainWindowOf(pid)->viewable; }

  PrivateXServer x;
  ProgramHome home;
  std::unique_ptr<SystemTrayHost> tray;
  std::unique_ptr<Program> program;
  qint64 pid = 0;
};

TEST_F(TrayProgramTest, WithATrayClosingTheWindowKeepsTheProgramInTheTray) {
  ASSERT_NO_FATAL_FAILURE(startBesideATray());
  ASSERT_TRUE(waitUntil([&] { return windowShown(); }, 10000));
  EXPECT_TRUE(traceHas(*program, "call configureTray({inCall: false, description: text[")) << "the state's tray state";

  // The close button, as the window manager delivers it.
  ASSERT_TRUE(x.askToClose(x.mainWindowOf(pid)->id));
  ASSERT_TRUE(program->waitForLine("kivora.desktop: call trayStatus(null) -> true")) << program->log().toStdString();
  ASSERT_TRUE(waitUntil([&] { return !x.mainWindowOf(pid)->viewable; }, 5000));
  // Well past the shutdown's own limits (650 ms and the runner's 1 s
  // watchdog): still running, still in the tray, still hidden.
  QElapsedTimer past;
  past.start();
  waitUntil([&] { return program->process().state() != QProcess::Running || past.elapsed() > 2000; }, 3000);
  EXPECT_EQ(program->process().state(), QProcess::Running) << program->log().toStdString();
  EXPECT_FALSE(traceHas(*program, "call beginShutdown("));
  const std::optional<XWindowFacts> icon = x.trayIconOf(pid);
  ASSERT_TRUE(icon.has_value());
  EXPECT_FALSE(x.mainWindowOf(pid)->viewable);

  // A click on the icon opens the window again.
  ASSERT_TRUE(x.click(icon->geometry.center()));
  ASSERT_TRUE(program->waitForLine("kivora.desktop: send trayAction(" + traced("open") + ")"))
      << program->log().toStdString();
  EXPECT_TRUE(waitUntil([&] { return x.mainWindowOf(pid)->viewable; }, 5000));
}

TEST_F(TrayProgramTest, AHiddenStartWithATrayNeverShowsTheWindow) {
  ASSERT_NO_FATAL_FAILURE(startBesideATray({"--start-minimized"}));
  EXPECT_TRUE(traceHas(*program, "call trayStatus(null) -> true")) << program->log().toStdString();
  const std::optional<XWindowFacts> window = x.mainWindowOf(pid);
  // Qt may not have made the window on the server at all; if it did, it is
  // not on the screen.
  if (window) {
    EXPECT_FALSE(window->viewable);
  }
  EXPECT_EQ(program->process().state(), QProcess::Running);
}

TEST_F(TrayProgramTest, AHiddenStartWithoutATrayShowsTheWindow) {
  ASSERT_NO_FATAL_FAILURE(start({"--start-minimized"}));
  EXPECT_TRUE(traceHas(*program, "call trayStatus(null) -> false")) << program->log().toStdString();
  EXPECT_TRUE(waitUntil([&] { return windowShown(); }, 10000));
  EXPECT_FALSE(x.trayIconOf(pid).has_value());
}

TEST_F(TrayProgramTest, WithoutATrayClosingTheWindowEndsTheProgram) {
  ASSERT_FALSE(x.hasSystemTray());
  ASSERT_NO_FATAL_FAILURE(start());
  ASSERT_TRUE(waitUntil([&] { return windowShown(); }, 10000));
  EXPECT_TRUE(traceHas(*program, "call configureTray({inCall: false, description: text[")) << "the state still asks";
  ASSERT_TRUE(x.askToClose(x.mainWindowOf(pid)->id));
  ASSERT_TRUE(program->waitForExit(5000)) << program->log().toStdString();
  EXPECT_EQ(program->process().exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(program->process().exitCode(), 0);
  EXPECT_TRUE(traceHas(*program, "call trayStatus(null) -> false"));
  EXPECT_TRUE(traceHas(*program, "call beginShutdown(null) -> null"));
}

TEST_F(TrayProgramTest, ATrayThatEndedMakesTheNextCloseEndTheProgram) {
  ASSERT_NO_FATAL_FAILURE(startBesideATray());
  ASSERT_NO_FATAL_FAILURE(endTheTray());
  ASSERT_TRUE(waitUntil([&] { return windowShown(); }, 10000));
  ASSERT_TRUE(x.askToClose(x.mainWindowOf(pid)->id));
  // Hiding now would leave a window nothing can bring back.
  ASSERT_TRUE(program->waitForExit(5000)) << program->log().toStdString();
  EXPECT_TRUE(traceHas(*program, "call trayStatus(null) -> false"));
}

TEST_F(TrayProgramTest, ATrayThatComesBackTakesTheIconAgain) {
  ASSERT_NO_FATAL_FAILURE(startBesideATray());
  // The panel restarts, as after a crash or a change of desktop settings.
  ASSERT_NO_FATAL_FAILURE(endTheTray());
  tray = std::make_unique<SystemTrayHost>(x);
  ASSERT_TRUE(tray->ready());
  ASSERT_TRUE(waitUntil([&] { return x.trayIconOf(pid).has_value(); }, 10000)) << "the icon did not come back";
  // And closing hides to it again.
  ASSERT_TRUE(waitUntil([&] { return windowShown(); }, 10000));
  ASSERT_TRUE(x.askToClose(x.mainWindowOf(pid)->id));
  ASSERT_TRUE(program->waitForLine("kivora.desktop: call trayStatus(null) -> true")) << program->log().toStdString();
  EXPECT_TRUE(waitUntil([&] { return !x.mainWindowOf(pid)->viewable; }, 5000));
  EXPECT_EQ(program->process().state(), QProcess::Running);
}

}  // namespace
}  // namespace kivora::test
