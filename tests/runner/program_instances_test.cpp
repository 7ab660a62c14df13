// One running instance per profile, with real processes: a later start hands
// its links to the running one and ends with 0; what a dead instance leaves
// behind never blocks the next start; the instance files are this user's only.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QFileInfo>
#include <sys/stat.h>

#include "runner/program_process.h"

using kivora::test::Program;
using kivora::test::ProgramHome;
using kivora::test::traced;

namespace {

mode_t modeOf(const QString& path) {
  struct stat st {};
  if (::lstat(QFile::encodeName(path).constData(), &st) != 0) return 07777;
  return st.st_mode & 07777;
}

TEST(ProgramInstancesTest, ASecondStartHandsItsLinkToTheFirstAsDeepLink) {
  ProgramHome home;
  Program first(home, {});
  ASSERT_TRUE(first.waitUntilReady()) << first.log().toStdString();

  const QString link = QStringLiteral("kivora://invite/abc123");
  Program second(home, {link});
  ASSERT_TRUE(second.waitForExit());
  EXPECT_EQ(second.process().exitCode(), 0) << second.log().toStdString();
  // The second start never became an instance of its own.
  EXPECT_TRUE(second.channelLines().isEmpty());

  const QByteArray deepLink = "send deepLink(" + traced(link) + ")";
  ASSERT_TRUE(first.waitForLine("kivora.desktop: " + deepLink)) << first.log().toStdString();
  const QList<QByteArray> lines = first.channelLines();
  EXPECT_GE(lines.indexOf("call initialLink(null) -> null"), 0);
  EXPECT_LT(lines.indexOf("call initialLink(null) -> null"), lines.indexOf(deepLink));
  EXPECT_EQ(first.process().state(), QProcess::Running);
}

TEST(ProgramInstancesTest, TwoLinksArriveInArgumentOrderAndALinklessStartActivates) {
  ProgramHome home;
  Program first(home, {});
  ASSERT_TRUE(first.waitUntilReady());

  const QString invite = QStringLiteral("kivora://invite/one");
  const QString profile = QStringLiteral("https://kivora.app/u/ana");
  Program second(home, {"--start-minimized", invite, "KIVORA://not-a-link", profile});
  ASSERT_TRUE(second.waitForExit());
  EXPECT_EQ(second.process().exitCode(), 0);
  ASSERT_TRUE(first.waitForLine("kivora.desktop: send deepLink(" + traced(profile) + ")"));

  Program third(home, {"--start-minimized"});
  ASSERT_TRUE(third.waitForExit());
  EXPECT_EQ(third.process().exitCode(), 0);
  ASSERT_TRUE(first.waitForLine("kivora.desktop: send activate(null)"));

  QList<QByteArray> sent;
  for (const QByteArray& l : first.channelLines())
    if (l.startsWith("send ")) sent.push_back(l);
  EXPECT_EQ(sent, (QList<QByteArray>{"send deepLink(" + traced(invite) + ")", "send deepLink(" + traced(profile) + ")",
                                     "send activate(null)"}));
}

TEST(ProgramInstancesTest, TheLeftoversOfADeadFirstInstanceDoNotBlockANewStart) {
  ProgramHome home;
  {
    Program first(home, {});
    ASSERT_TRUE(first.waitUntilReady());
    first.process().kill();
    ASSERT_TRUE(first.waitForExit());
  }
  const QString folder = home.instanceFolder();
  ASSERT_TRUE(QFileInfo::exists(folder + "/Kivora.App.MainInstance.lock"));
  ASSERT_TRUE(QFileInfo::exists(folder + "/Kivora.App.MainWindow.socket"));

  // Not a hand-over that waits 20 s for an answer: the new start runs at once.
  // A start on a busy machine (a full test run on few cores) can itself take
  // several seconds, so the bound sits between that and the 20 s wait.
  QElapsedTimer started;
  started.start();
  Program next(home, {"kivora://invite/after"});
  ASSERT_TRUE(next.waitUntilReady(15000)) << next.log().toStdString();
  EXPECT_LT(started.elapsed(), 15000);
  EXPECT_EQ(next.process().state(), QProcess::Running);

  // And it is reachable as the running instance.
  const QString link = QStringLiteral("kivora://invite/later");
  Program later(home, {link});
  ASSERT_TRUE(later.waitForExit());
  EXPECT_EQ(later.process().exitCode(), 0);
  EXPECT_TRUE(next.waitForLine("kivora.desktop: send deepLink(" + traced(link) + ")"));
}

TEST(ProgramInstancesTest, TheInstanceFilesAreThisUsersOnly) {
  ProgramHome home;
  Program first(home, {});
  ASSERT_TRUE(first.waitUntilReady());
  const QString folder = home.instanceFolder();
  EXPECT_EQ(modeOf(folder), 0700);
  EXPECT_EQ(modeOf(folder + "/Kivora.App.MainInstance.lock"), 0600);
  EXPECT_EQ(modeOf(folder + "/Kivora.App.MainWindow.socket") & 077, 0);
}

TEST(ProgramInstancesTest, AnInstanceThatBeganShuttingDownTakesNoMoreLinks) {
  ProgramHome home;
  Program first(home, {});
  ASSERT_TRUE(first.waitUntilReady());
  // The session ends: the application leaves in order ("beginShutdown").
  first.process().terminate();
  ASSERT_TRUE(first.waitForLine("kivora.desktop: call beginShutdown(null) -> null"));
  // A start in that moment either finds the old instance gone or waits for it
  // to go, then runs as the new first instance with its own link.
  Program next(home, {"kivora://invite/new"});
  ASSERT_TRUE(next.waitUntilReady()) << next.log().toStdString();
  EXPECT_TRUE(first.waitForExit());
  EXPECT_EQ(first.process().exitCode(), 0);
  for (const QByteArray& l : first.channelLines()) EXPECT_FALSE(l.startsWith("send deepLink"));
}

}  // namespace
