// The tray icon as a desktop panel sees it: with a StatusNotifierWatcher on
// the bus, Qt exports the runner's icon as a StatusNotifierItem, and its
// picture is the red count badge after "setBadge" 7 and the in-call icon in
// a call, with the count and the call in the tip.
#include <gtest/gtest.h>

#include <QProcess>
#include <QTemporaryDir>

#include "platform/badge_icon.h"
#include "runner/program_icon.h"
#include "support/await.h"
#include "support/desktop/status_notifier_watcher.h"
#include "support/desktop/x_desktop.h"
#include "support/private_bus.h"

namespace kivora::test {
namespace {

// Pixel by pixel; the export carries straight alpha, so a half-transparent
// edge pixel may come back one step off in a channel.
bool sameIcon(const QImage& shown, const QImage& drawn) {
  const QImage a = shown.convertToFormat(QImage::Format_ARGB32);
  const QImage b = drawn.convertToFormat(QImage::Format_ARGB32);
  if (a.size() != b.size()) return false;
  for (int y = 0; y < a.height(); ++y)
    for (int x = 0; x < a.width(); ++x) {
      const QRgb p = a.pixel(x, y);
      const QRgb q = b.pixel(x, y);
      if (qAlpha(p) != qAlpha(q)) return false;
      const int tolerance = qAlpha(p) == 255 ? 0 : 1;
      if (std::abs(qRed(p) - qRed(q)) > tolerance || std::abs(qGreen(p) - qGreen(q)) > tolerance ||
          std::abs(qBlue(p) - qBlue(q)) > tolerance)
        return false;
    }
  return true;
}

class BadgeIconOnTheTray : public testing::Test {
 protected:
  void SetUp() override {
    if (!x.ready()) GTEST_SKIP() << "no Xvfb";
    if (bus.address().isEmpty()) GTEST_SKIP() << "no dbus-daemon";
    watcher = std::make_unique<StatusNotifierWatcher>(bus.address());
    ASSERT_TRUE(watcher->ready());
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), x.display());
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), bus.address());
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
    env.insert(QStringLiteral("HOME"), runtime.path());
    probe.setProcessEnvironment(env);
    probe.start(QStringLiteral(KIVORA_TRAY_PROBE_BIN), {});
    ASSERT_TRUE(probe.waitForStarted(5000));
  }
  void TearDown() override {
    if (probe.state() == QProcess::NotRunning) return;
    probe.closeWriteChannel();
    if (!probe.waitForFinished(3000)) probe.kill();
    probe.waitForFinished(3000);
  }
  // Sends one line and waits for the runner's answer.
  bool tell(const char* line, const char* method) {
    probe.write(QByteArray(line) + '\n');
    const QByteArray done = QByteArray("done ") + method;
    const bool answered = waitUntil(
        [&] {
          output += probe.readAllStandardOutput();
          return output.contains(done);
        },
        10000);
    if (answered) output = output.mid(output.indexOf(done) + done.size());
    return answered;
  }
  // Waits until the exported picture is `expected`.
  bool shows(const QImage& expected) {
    return waitUntil(
        [&] {
          const std::optional<QImage> icon = watcher->iconPixmap(32);
          return icon && sameIcon(*icon, expected);
        },
        10000);
  }

  PrivateXServer x;
  PrivateBus bus;
  QTemporaryDir runtime;
  std::unique_ptr<StatusNotifierWatcher> watcher;
  QProcess probe;
  QByteArray output;
};

TEST_F(BadgeIconOnTheTray, ShowsTheCountBadgeAndTheInCallIcon) {
  ASSERT_TRUE(tell("tray", "configureTray")) << probe.readAllStandardError().toStdString();
  ASSERT_TRUE(waitUntil([&] { return !watcher->items().isEmpty(); }, 10000)) << "no item was registered";
  const QImage program = programIcon().pixmap(QSize(32, 32)).toImage();
  EXPECT_TRUE(shows(program)) << "the icon is not the program's";

  ASSERT_TRUE(tell("badge 7", "setBadge"));
  EXPECT_TRUE(shows(drawBadgeIcon(7, true))) << "the icon is not the badge of 7";
  EXPECT_EQ(watcher->toolTipTitle(), std::optional<QString>(QStringLiteral("7 \u2022 Kivora")));

  ASSERT_TRUE(tell("call", "configureTray"));
  EXPECT_TRUE(shows(drawInCallTrayIcon(program))) << "the icon is not the in-call icon";
  EXPECT_EQ(watcher->toolTipTitle(), std::optional<QString>(QStringLiteral("7 \u2022 Voice connected \u00B7 Lounge")));
}

}  // namespace
}  // namespace kivora::test
