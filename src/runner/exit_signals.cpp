/*
 * Carries SIGTERM and SIGINT out of the signal handler through a socket pair: the handler writes a
 * byte to one end, and a notifier on the other end wakes the event loop, which reads it and runs
 * the callback.
 */
#include "runner/exit_signals.h"

#include <QSocketNotifier>
#include <csignal>
#include <sys/socket.h>
#include <unistd.h>

namespace kivora {

namespace {

int signalPipe[2] = {-1, -1};

// Limited to write(), which is async-signal-safe; Qt calls and allocation are not.
void onTerminate(int) {
  const char b = 1;
  [[maybe_unused]] auto n = ::write(signalPipe[1], &b, 1);
}

}  // namespace

void routeTerminationSignals(QObject* context, std::function<void()> onSignal) {
  // On failure the signals keep the disposition they had.
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, signalPipe) != 0) return;
  auto* notifier = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, context);
  QObject::connect(notifier, &QSocketNotifier::activated, context, [onSignal = std::move(onSignal)] {
    char b;
    [[maybe_unused]] auto n = ::read(signalPipe[0], &b, 1);
    onSignal();
  });
  // Installed last, so that the pair and its notifier exist before a handler can write.
  struct sigaction sa {};
  sa.sa_handler = onTerminate;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  sigaction(SIGTERM, &sa, nullptr);
  sigaction(SIGINT, &sa, nullptr);
}

}  // namespace kivora
