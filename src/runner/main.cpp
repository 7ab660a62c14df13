// The program a user starts: decides the profile, keeps one running instance
// per profile (a later start hands its links over and ends), and runs the main
// window with the application inside it.
#include <QApplication>
#include <QDir>
#include <QScreen>
#include <chrono>
#include <malloc.h>
#include <thread>

#include "app/application.h"
#include "platform/linux/desktop_window_activation.h"
#include "platform/linux/instance_client.h"
#include "platform/linux/instance_lock.h"
#include "platform/linux/instance_server.h"
#include "platform/linux/runtime_folder.h"
#include "platform/linux/system_tray_icon.h"
#include "platform/linux/thread_shutdown_watchdog.h"
#include "runner/close_for_update_marker.h"
#include "runner/command_line.h"
#include "runner/desktop_channel_trace.h"
#include "runner/engine_window.h"
#include "runner/exit_signals.h"
#include "runner/instance_guard.h"
#include "runner/packed_relocations.h"
#include "runner/program_icon.h"
#include "runner/runner_profile.h"
#include "runner/window_origin.h"

using namespace kivora;

int main(int argc, char** argv) {
  // glibc gives every thread that allocates a heap arena of its own, up to
  // eight per core. Nearly all of the program's work runs on the interface
  // thread; Qt's helpers (the painter's parallel fills, the network and bus
  // threads) allocate little, yet each of their arenas kept 20 to 70 KiB
  // resident. Two arenas: the interface thread's and one the others share.
  mallopt(M_ARENA_MAX, 2);
  const QStringList arguments = commandLineArguments(argc, argv);

  // Refused starts leave before anything else exists.
  const std::optional<RunnerProfile> profile = runQaGate(processEnvironment(), SystemIdentity::system());
  if (!profile) return kQaRefusedExitCode;

  const QString folder = instanceFolder();
  if (folder.isEmpty()) return 1;
  const QString lockPath = QDir(folder).filePath(profile->instanceName + QStringLiteral(".lock"));
  const QString socketPath = QDir(folder).filePath(profile->mainWindowMarker + QStringLiteral(".socket"));
  InstanceLock lock;
  // Read before Qt starts: it takes the startup id out of the environment.
  const QList<ActivationId> activationIds = activationIdsFromEnvironment();
  const InstanceGuardSteps steps{
      [&] { return lock.tryAcquire(lockPath); },
      [&] { return handOverToRunningInstance(socketPath, arguments, activationIds); },
      [](int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); },
  };
  switch (runInstanceGuard(steps, Clock::system())) {
    case GuardOutcome::HandedOver:
      return 0;
    case GuardOutcome::GaveUp:
      return 1;
    case GuardOutcome::FirstInstance:
      break;
  }

  QApplication app(argc, argv);
  QCoreApplication::setOrganizationName(QStringLiteral("Kivora"));
  QCoreApplication::setApplicationName(QStringLiteral("Kivora"));
  // The normal profile groups with the installed desktop entry; the QA
  // profile keeps an identity of its own.
  QGuiApplication::setDesktopFileName(profile->qa ? profile->appUserModelId : QStringLiteral("kivora"));
  // The window's end is the runner's decision (close to the tray or leave),
  // never Qt's.
  QApplication::setQuitOnLastWindowClosed(false);
  enableDesktopTraceFromEnvironment();
  const QIcon icon = programIcon();
  QApplication::setWindowIcon(icon);

  SystemTrayIcon tray(icon);
  ThreadShutdownWatchdog watchdog;
  DesktopWindowActivation activation;
  EngineServices services;
  services.tray = &tray;
  services.watchdog = &watchdog;
  services.activation = &activation;
  services.startApplication = &startApplication;
  services.closeForUpdateMarkerExists = [] {
    return closeForUpdateMarkerExists(QCoreApplication::applicationDirPath());
  };
  EngineWindow window(EngineProject{arguments}, std::move(services));

  QRect screenArea(QPoint(0, 0), kMainWindowSize);
  QRect workArea = screenArea;
  if (QScreen* screen = QGuiApplication::primaryScreen()) {
    screenArea = screen->geometry();
    workArea = screen->availableGeometry();
  }
  if (!window.create(QStringLiteral("Kivora"), mainWindowOrigin(screenArea, workArea), kMainWindowSize)) {
    qCDebug(lcDesktop) << "the application could not start";
    return 1;
  }

  // Listening marks the running main window: from now on later starts hand
  // their links to this one.
  InstanceServer server(Clock::system(), {
                                             [&](const QString& link) { return window.receiveLink(link); },
                                             [&] { return window.receiveActivate(); },
                                             [&] { return window.receiveCloseForUpdate(); },
                                             [&](const ActivationId& id) { return window.receiveActivationId(id); },
                                         });
  if (!server.listen(socketPath)) qCDebug(lcDesktop) << "the instance socket could not be opened";
  QObject::connect(&window, &EngineWindow::shutdownBegan, &server, &InstanceServer::close);
  window.setQuitOnClose(true);
  routeTerminationSignals(&window, [&window] { window.endSession(); });

  app.exec();
  server.close();
  window.destroyWindow();
  lock.release();
  return 0;
}
