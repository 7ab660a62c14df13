// A later start of the real program, on a desktop of its own, hands the
// desktop's proof of the user's action (the X11 startup id, or a Wayland
// activation token) to the running window, which comes to the front with
// it: the window carries the id, its user time is the launch's, the focus
// request carries that time, and the launch's busy feedback ends.
#include <gtest/gtest.h>

#include "runner/program_process.h"
#include "support/desktop/x_desktop.h"

namespace kivora::test {
namespace {

// The focus requests sent to the root window for `window`, by their time.
QList<long> focusRequestTimes(RootMessages& messages, unsigned long window) {
  QList<long> times;
  for (const RootMessages::Message& m : messages.read())
    if (m.type == QLatin1String("_NET_ACTIVE_WINDOW") && m.window == window && m.longs.size() >= 2 && m.longs[0] == 1)
      times.push_back(m.longs[1]);
  return times;
}

class ActivationProgramTest : public testing::Test {
 protected:
  void SetUp() override {
    if (!x.ready()) GTEST_SKIP() << "Xvfb is not installed (scripts/install-deps)";
    first = std::make_unique<Program>(home, QStringList{}, onDesktop(x, home.path()));
    ASSERT_TRUE(first->process().waitForStarted(5000));
    ASSERT_TRUE(first->waitUntilReady(20000)) << first->log().toStdString();
    pid = first->process().processId();
    ASSERT_TRUE(waitUntil([&] { return x.mainWindowOf(pid) && x.mainWindowOf(pid)->viewable; }, 10000));
    window = x.mainWindowOf(pid)->id;
  }

  PrivateXServer x;
  ProgramHome home;
  std::unique_ptr<Program> first;
  qint64 pid = 0;
  unsigned long window = 0;
};

TEST_F(ActivationProgramTest, ALinkFromALauncherBringsTheWindowForwardWithItsStartupId) {
  RootMessages messages(x);
  const QString id = QStringLiteral("launcher-4711-desk-kivora-0_TIME424242");
  Program second(home, {"kivora://invite/abc"}, onDesktop(x, home.path(), {{"DESKTOP_STARTUP_ID", id}}));
  ASSERT_TRUE(second.waitForExit(20000));
  EXPECT_EQ(second.process().exitCode(), 0) << second.log().toStdString();
  ASSERT_TRUE(first->waitForLine("kivora.desktop: send deepLink(" + traced("kivora://invite/abc") + ")"));

  ASSERT_TRUE(waitUntil([&] { return x.textProperty(window, "_NET_STARTUP_ID") == id.toUtf8(); }, 5000))
      << x.textProperty(window, "_NET_STARTUP_ID").value_or("(none)").toStdString();
  // The window manager weighs the focus request by the time it carries: the
  // launch's. (The window's own user time is set to it as well, but Qt
  // moves that on with its own events, so it is not looked at here.)
  ASSERT_TRUE(waitUntil([&] { return focusRequestTimes(messages, window).contains(424242); }, 5000));
  EXPECT_TRUE(waitUntil([&] { return messages.startupInfo().contains("remove: ID=" + id); }, 5000))
      << messages.startupInfo().join(" | ").toStdString();
}

TEST_F(ActivationProgramTest, AStartWithoutALinkBringsTheWindowBackFromTheTrayWithItsStartupId) {
  // A program that sits in the tray: its window was closed with a tray there.
  first.reset();
  SystemTrayHost tray(x);
  ASSERT_TRUE(tray.ready()) << "trayer did not take the tray (scripts/install-deps)";
  first = std::make_unique<Program>(home, QStringList{}, onDesktop(x, home.path()));
  ASSERT_TRUE(first->waitUntilReady(20000)) << first->log().toStdString();
  pid = first->process().processId();
  ASSERT_TRUE(waitUntil([&] { return x.trayIconOf(pid).has_value() && x.mainWindowOf(pid)->viewable; }, 10000));
  window = x.mainWindowOf(pid)->id;
  ASSERT_TRUE(x.askToClose(window));
  ASSERT_TRUE(waitUntil([&] { return !x.mainWindowOf(pid)->viewable; }, 5000)) << first->log().toStdString();

  RootMessages messages(x);
  const QString id = QStringLiteral("launcher-4712-desk-kivora-0_TIME500000");
  Program second(home, {}, onDesktop(x, home.path(), {{"DESKTOP_STARTUP_ID", id}}));
  ASSERT_TRUE(second.waitForExit(20000));
  EXPECT_EQ(second.process().exitCode(), 0) << second.log().toStdString();
  ASSERT_TRUE(first->waitForLine("kivora.desktop: send activate(null)"));
  EXPECT_TRUE(waitUntil([&] { return x.mainWindowOf(pid)->viewable; }, 5000));
  ASSERT_TRUE(waitUntil([&] { return focusRequestTimes(messages, window).contains(500000); }, 5000));
  EXPECT_EQ(x.textProperty(window, "_NET_STARTUP_ID"), id.toUtf8());
}

TEST_F(ActivationProgramTest, AWaylandTokenAloneIsTheStartupIdOfTheXWindow) {
  RootMessages messages(x);
  Program second(home, {"kivora://invite/t"}, onDesktop(x, home.path(), {{"XDG_ACTIVATION_TOKEN", "wl-token-99"}}));
  ASSERT_TRUE(second.waitForExit(20000));
  EXPECT_EQ(second.process().exitCode(), 0) << second.log().toStdString();
  ASSERT_TRUE(waitUntil([&] { return x.textProperty(window, "_NET_STARTUP_ID") == "wl-token-99"; }, 5000));
  // A token carries no X time: the request leaves it to the window manager.
  ASSERT_TRUE(waitUntil([&] { return focusRequestTimes(messages, window).contains(0); }, 5000));
  EXPECT_TRUE(messages.startupInfo().isEmpty());
}

}  // namespace
}  // namespace kivora::test
