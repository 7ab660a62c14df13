// The program a user starts: one window over the application.
#include <QApplication>
#include <QSocketNotifier>
#include <csignal>
#include <sys/socket.h>
#include <unistd.h>

#include "app/main_window.h"

namespace {

int signalPipe[2] = {-1, -1};

void onTerminate(int) {
  const char b = 1;
  [[maybe_unused]] auto n = ::write(signalPipe[1], &b, 1);
}

// SIGTERM and SIGINT close the window the same way the user would, so the
// process always leaves through the event loop.
void closeOnSignals(QWidget* window) {
  if (::socketpair(AF_UNIX, SOCK_STREAM, 0, signalPipe) != 0) return;
  auto* notifier = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, window);
  QObject::connect(notifier, &QSocketNotifier::activated, window, [window] {
    char b;
    [[maybe_unused]] auto n = ::read(signalPipe[0], &b, 1);
    window->close();
  });
  struct sigaction sa {};
  sa.sa_handler = onTerminate;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  sigaction(SIGTERM, &sa, nullptr);
  sigaction(SIGINT, &sa, nullptr);
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QCoreApplication::setOrganizationName(QStringLiteral("Kivora"));
  QCoreApplication::setApplicationName(QStringLiteral("Kivora"));
  QApplication::setQuitOnLastWindowClosed(true);

  kivora::MainWindow window;
  window.placeDefault();
  closeOnSignals(&window);
  window.show();
  return app.exec();
}
