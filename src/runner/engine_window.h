#pragma once
// The runner's main window. It starts the application inside itself (over the
// in-process engine), makes the application's view its content, opens the
// desktop channel and answers it, and owns what the channel's services share:
// the tray icon, the badge, the call overlay's people, the links handed over
// by later starts, and the shutdown flags. It also takes what the desktop and
// other processes ask of the running instance: the close button, links and
// activation from a later start, close for update, the end of the session.
#include <QIcon>
#include <QList>
#include <QPoint>
#include <QPointer>
#include <QSize>
#include <QStringList>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

#include "app/application.h"
#include "engine/messenger_link.h"
#include "engine/method_channel.h"
#include "model/async/clock.h"
#include "platform/instance_message.h"
#include "platform/linux/autostart_entry.h"
#include "platform/shutdown_watchdog.h"
#include "platform/tray_icon.h"
#include "platform/window_activation.h"
#include "runner/call_overlay_window.h"
#include "runner/runner_capabilities.h"

namespace kivora {

class EngineWindowManager;

struct EngineProject {
  // Handed to the application's entry.
  QStringList entryArguments;
};

struct EngineServices {
  TrayIcon* tray = nullptr;
  ShutdownWatchdog* watchdog = nullptr;
  // Brings the window to the front; none: Qt's raise and activation.
  WindowActivation* activation = nullptr;
  // Times how long a later start's activation ids are kept; none: the
  // system clock.
  Clock* clock = nullptr;
  // Starts the application; startApplication in the program.
  std::function<QWidget*(ApplicationEmbedding)> startApplication;
  // Whether an update installer left its marker file next to the program.
  std::function<bool()> closeForUpdateMarkerExists;
  // Where the autostart entry lives and what it starts; none: this user's
  // XDG folder and the running program.
  std::function<AutostartPlace()> autostartPlace;
  // Whether this run is the QA profile; none: qaRuntime().
  std::function<bool()> qaProfile;
  // Makes the system-wide hot keys; none: this desktop's own.
  std::function<std::unique_ptr<HotKeyRegistrar>()> hotKeys;
};

struct OverlayPerson {
  QString name;
  bool speaking = false;
  bool muted = false;
  bool operator==(const OverlayPerson&) const = default;
};

class EngineWindow : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kMaxPendingLinks = 32;
  static constexpr int kMaxOverlayPeople = 6;
  static constexpr int kShutdownWatchdogMs = 1000;
  static constexpr int kExitWatchdogMs = 5000;
  static constexpr int kMaxTipLength = 127;
  // A later start's startup id or token is used by the activation that
  // follows it; one that nothing used within this time is dropped, so it
  // never lends its launch's authority to a much later activation.
  static constexpr qint64 kActivationIdKeptMs = 10000;

  EngineWindow(EngineProject project, EngineServices services);
  ~EngineWindow() override;

  // Places the window (logical pixels), starts the application in it and
  // opens the desktop channel; the window shows itself unless the arguments
  // ask for a hidden start (the application then decides). False when the
  // application could not start.
  bool create(const QString& title, QPoint origin, QSize size);
  // Ends the window: removes the tray icon, closes the channel, hides the
  // window and, with quit-on-close, ends the event loop. Running it again
  // does nothing more.
  void destroyWindow();
  void setQuitOnClose(bool quit) { quitOnClose_ = quit; }
  // Shows the window in its normal state and activates it; answers whether
  // it was visible before.
  bool showWindow();
  // Raises the window and asks for the focus, with the activation ids a
  // later start handed over (once; see kActivationIdKeptMs).
  void bringToFront();
  const QList<ActivationId>& pendingActivationIds() const { return pendingActivationIds_; }

  // What a later start of the program asks; each answers whether it was
  // taken (the answer goes back to that process). The startup id or token
  // comes first; the next activation of the window uses it.
  bool receiveActivationId(const ActivationId& id);
  bool receiveLink(const QString& link);
  bool receiveActivate();
  bool receiveCloseForUpdate();
  // The desktop session ends (or the process is asked to terminate): the
  // application is told to leave, and the process ends 5 s later at most.
  void endSession();

  WindowManager& windowManager();
  // What was registered for the application, in order.
  const RunnerCapabilities& capabilities() const { return capabilities_; }
  QWidget* view() const { return view_; }
  BinaryMessenger* applicationMessenger() { return engine_ ? &engine_->application() : nullptr; }

  bool shuttingDown() const { return shuttingDown_; }
  bool exitRequested() const { return exitRequested_; }
  bool deliverLinksDirectly() const { return deliverLinksDirectly_; }
  const QStringList& pendingLinks() const { return pendingLinks_; }
  bool trayIconShown() const { return trayIconShown_; }
  bool inCall() const { return inCall_; }
  const QString& trayDescription() const { return trayDescription_; }
  const QStringList& trayLabels() const { return trayLabels_; }
  qint32 badgeCount() const { return badgeCount_; }
  const QString& badgeDescription() const { return badgeDescription_; }
  const QList<OverlayPerson>& overlayPeople() const { return overlayPeople_; }
  // The call overlay's window while it shows, else none.
  QWidget* overlayWindow() const;
  bool overlayVisible() const;
  // The tray menu as it shows now: "Open", "Status" (never enabled), "Mute",
  // "Deafen", "Leave call" (enabled in a call), "Exit", or the application's
  // labels in their places.
  QList<TrayMenuItem> trayMenu() const;

 signals:
  // "beginShutdown" ran: later starts must stop handing links to this one.
  void shutdownBegan();

 protected:
  void closeEvent(QCloseEvent* event) override;
  // Focus and minimise changes reach the application as window events.
  void changeEvent(QEvent* event) override;

 private:
  void handleDesktopMethodCall(MethodCall call, MethodResult result);
  void invokeApplication(const QString& method, const EncodableValue& argument = {});
  void beginShutdown();
  void runExitPath();
  void updateTrayIcon(qint32 count);
  void removeTrayIcon();
  void chooseTrayItem(int index);
  bool showOverlay();
  void hideOverlay();

  EngineProject project_;
  EngineServices services_;
  bool startMinimized_ = false;
  bool quitOnClose_ = false;
  bool destroyed_ = false;

  QList<OverlayPerson> overlayPeople_;
  std::unique_ptr<CallOverlayWindow> overlay_;
  std::optional<MethodChannel> desktopChannel_;
  QStringList pendingLinks_;
  bool deliverLinksDirectly_ = false;
  QList<ActivationId> pendingActivationIds_;
  qint64 activationIdsUntilMs_ = 0;
  bool trayIconShown_ = false;
  bool inCall_ = false;
  QString trayDescription_ = QStringLiteral("Kivora");
  qint32 badgeCount_ = 0;
  QString badgeDescription_ = QStringLiteral("Kivora");
  bool shuttingDown_ = false;
  bool exitRequested_ = false;
  QStringList trayLabels_;

  // The engine (both ends of the messenger), the application's view and its
  // window operations; the view goes first, the engine last.
  std::unique_ptr<MessengerLink> engine_;
  std::unique_ptr<EngineWindowManager> windowManager_;
  // Registered before the application starts; outlives its view.
  RunnerCapabilities capabilities_;
  QPointer<QWidget> view_;
};

}  // namespace kivora
