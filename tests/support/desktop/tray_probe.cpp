// The runner's main window with the desktop's real tray icon, driven over
// the desktop channel by lines on standard input, for the tests that read
// the tray from outside as a panel does:
//   tray            "configureTray" with no call (the icon appears)
//   call            "configureTray" in a voice channel
//   badge <count>   "setBadge" with that count
// Each line is answered with "done <method>" once the runner answered.
#include <QApplication>
#include <QSocketNotifier>
#include <QTextStream>
#include <cstdio>
#include <unistd.h>

#include "engine/method_channel.h"
#include "platform/fake/fake_shutdown_watchdog.h"
#include "platform/fake/fake_window_activation.h"
#include "platform/linux/system_tray_icon.h"
#include "runner/engine_window.h"
#include "runner/program_icon.h"

using namespace kivora;

namespace {

EncodableList labels() {
  return {EncodableValue(QStringLiteral("Open Kivora")), EncodableValue(QStringLiteral("Status")),
          EncodableValue(QStringLiteral("Mute")),        EncodableValue(QStringLiteral("Deafen")),
          EncodableValue(QStringLiteral("Leave call")),  EncodableValue(QStringLiteral("Quit Kivora"))};
}

QCoro::Task<void> send(MethodChannel channel, QString method, EncodableValue arguments) {
  try {
    QCoro::Task<EncodableValue> call = channel.invokeMethod(method, std::move(arguments));
    co_await std::move(call);
  } catch (...) {
  }
  std::printf("done %s\n", qPrintable(method));
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  app.setQuitOnLastWindowClosed(false);
  SystemTrayIcon tray(programIcon());
  FakeShutdownWatchdog watchdog;
  FakeWindowActivation activation;
  BinaryMessenger* messenger = nullptr;
  EngineServices services;
  services.tray = &tray;
  services.watchdog = &watchdog;
  services.activation = &activation;
  services.startApplication = [&messenger](ApplicationEmbedding embedding) -> QWidget* {
    messenger = embedding.messenger;
    return new QWidget;
  };
  EngineWindow window(EngineProject{{}}, std::move(services));
  if (!window.create(QStringLiteral("Kivora"), QPoint(0, 0), QSize(800, 600)) || !messenger) return 1;
  const MethodChannel channel(messenger, QStringLiteral("com.kivora.app/desktop"));

  QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
  QObject::connect(&input, &QSocketNotifier::activated, &app, [&] {
    char line[256];
    if (!std::fgets(line, sizeof line, stdin)) {
      app.quit();
      return;
    }
    const QStringList words = QString::fromLatin1(line).trimmed().split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (words.isEmpty()) return;
    if (words[0] == QLatin1String("tray")) {
      send(channel, QStringLiteral("configureTray"),
           EncodableMap{{"inCall", false}, {"description", "Kivora"}, {"labels", labels()}});
    } else if (words[0] == QLatin1String("call")) {
      send(channel, QStringLiteral("configureTray"),
           EncodableMap{{"inCall", true},
                        {"description", EncodableValue(QStringLiteral("Voice connected \u00B7 Lounge"))},
                        {"labels", labels()}});
    } else if (words[0] == QLatin1String("badge") && words.size() == 2) {
      const int count = words[1].toInt();
      send(channel, QStringLiteral("setBadge"),
           EncodableMap{{"count", count},
                        {"description", EncodableValue(QString::number(count) + QStringLiteral(" unread"))},
                        {"read_channels", EncodableList{}}});
    }
  });
  return app.exec();
}
