#include "runner/engine_window.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QVBoxLayout>

#include "platform/instance_message.h"
#include "runner/command_line.h"
#include "runner/desktop_channel_trace.h"
#include "runner/engine_window_manager.h"

namespace kivora {

namespace {

struct TrayEntry {
  const char* label;
  // The action sent with "trayAction"; null for the item that cannot be
  // chosen.
  const char* action;
};

constexpr TrayEntry kTrayEntries[] = {
    {"Open", "open"},       {"Status", nullptr},         {"Mute", "callMute"},
    {"Deafen", "callDeaf"}, {"Leave call", "callLeave"}, {"Exit", "exit"},
};

bool trayEntryEnabled(int index, bool inCall) {
  switch (index) {
    case 0:
    case 5:
      return true;
    case 1:
      return false;
    default:
      return inCall;
  }
}

// A tip keeps its first 127 UTF-16 units, without splitting a surrogate pair.
QString cutTip(QString tip, int limit) {
  if (tip.size() <= limit) return tip;
  int end = limit;
  if (tip.at(end - 1).isHighSurrogate()) --end;
  tip.truncate(end);
  return tip;
}

}  // namespace

EngineWindow::EngineWindow(EngineProject project, EngineServices services)
    : project_(std::move(project)),
      services_(std::move(services)),
      windowManager_(std::make_unique<EngineWindowManager>(*this)) {
  setAttribute(Qt::WA_QuitOnClose, false);
  if (services_.tray) {
    connect(services_.tray, &TrayIcon::opened, this, [this] {
      if (desktopChannel_) invokeApplication(QStringLiteral("trayAction"), EncodableValue("open"));
    });
    connect(services_.tray, &TrayIcon::menuChosen, this, &EngineWindow::chooseTrayItem);
  }
}

EngineWindow::~EngineWindow() {
  destroyWindow();
  delete view_.data();
}

bool EngineWindow::create(const QString& title, QPoint origin, QSize size) {
  setWindowTitle(title);
  resize(size);
  move(origin);

  engine_ = std::make_unique<MessengerLink>();
  // The start arguments are read before they go to the application.
  startMinimized_ = startsMinimized(project_.entryArguments);
  // Every capability is in place before the application starts and before
  // the desktop channel opens.
  capabilities_ = registerCapabilities(windowManager_.get(), services_.hotKeys);
  QWidget* view = services_.startApplication
                      ? services_.startApplication({&engine_->application(), windowManager_.get(),
                                                    project_.entryArguments, capabilities_.hotKeys.get()})
                      : nullptr;
  if (!view) return false;

  // The application's first calls arrive on a later turn of the event loop,
  // so the channel is answered before any of them is delivered.
  desktopChannel_.emplace(&engine_->runner(), QString::fromLatin1(kDesktopChannelName));
  desktopChannel_->setMethodResultHandler(
      [this](MethodCall call, MethodResult result) { handleDesktopMethodCall(std::move(call), std::move(result)); });

  view_ = view;
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(view);
  setFocusProxy(view);
  view->setFocus();

  // A hidden start stays hidden: the application asks for the tray and shows
  // the window itself when there is none.
  if (!startMinimized_) show();
  return true;
}

void EngineWindow::destroyWindow() {
  if (destroyed_) return;
  destroyed_ = true;
  hideOverlay();
  removeTrayIcon();
  if (desktopChannel_) {
    desktopChannel_->setMethodResultHandler({});
    desktopChannel_.reset();
  }
  hide();
  // The view may be the caller (the application destroys its window at the
  // end of its own shutdown), so it goes on a later turn or with this window.
  if (view_) view_->deleteLater();
  if (quitOnClose_) QCoreApplication::exit(0);
}

bool EngineWindow::showWindow() {
  const bool wasVisible = isVisible();
  showNormal();
  bringToFront();
  return wasVisible;
}

void EngineWindow::bringToFront() {
  Clock& clock = services_.clock ? *services_.clock : Clock::system();
  QList<ActivationId> ids = std::exchange(pendingActivationIds_, {});
  if (clock.monotonicMs() > activationIdsUntilMs_) ids.clear();
  if (services_.activation) {
    services_.activation->activate(*this, ids);
    return;
  }
  raise();
  activateWindow();
}

WindowManager& EngineWindow::windowManager() { return *windowManager_; }

void EngineWindow::closeEvent(QCloseEvent* event) {
  // The window leaves the screen at once, also when the application then
  // keeps running in the tray.
  event->ignore();
  hide();
  if (destroyed_) return;
  if (windowManager_->preventClose()) {
    emit windowManager_->closeRequested();
    return;
  }
  destroyWindow();
}

void EngineWindow::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  if (destroyed_) return;
  if (event->type() == QEvent::ActivationChange) {
    emit windowManager_->focusChanged(isActiveWindow());
  } else if (event->type() == QEvent::WindowStateChange) {
    const bool wasMinimized = static_cast<QWindowStateChangeEvent*>(event)->oldState() & Qt::WindowMinimized;
    if (isMinimized() && !wasMinimized) emit windowManager_->minimized();
    if (!isMinimized() && wasMinimized) emit windowManager_->restored();
  }
}

bool EngineWindow::receiveActivationId(const ActivationId& id) {
  if (shuttingDown_) return false;
  Clock& clock = services_.clock ? *services_.clock : Clock::system();
  // A start hands over its own ids; those of an earlier start that nothing
  // used go.
  if (clock.monotonicMs() > activationIdsUntilMs_) pendingActivationIds_.clear();
  pendingActivationIds_.removeIf([&](const ActivationId& kept) { return kept.kind == id.kind; });
  pendingActivationIds_.push_back(id);
  activationIdsUntilMs_ = clock.monotonicMs() + kActivationIdKeptMs;
  return true;
}

bool EngineWindow::receiveLink(const QString& link) {
  if (shuttingDown_ || !instance::isHandOverLink(link) || link.size() > instance::kMaxLinkUnits) return false;
  if (deliverLinksDirectly_ && desktopChannel_) {
    invokeApplication(QStringLiteral("deepLink"), EncodableValue(link));
    return true;
  }
  if (pendingLinks_.size() >= kMaxPendingLinks) return false;
  pendingLinks_.push_back(link);
  return true;
}

bool EngineWindow::receiveActivate() {
  if (shuttingDown_) return false;
  if (isMinimized()) showNormal();
  show();
  bringToFront();
  if (desktopChannel_) invokeApplication(QStringLiteral("activate"));
  return true;
}

bool EngineWindow::receiveCloseForUpdate() {
  if (!services_.closeForUpdateMarkerExists || !services_.closeForUpdateMarkerExists()) return false;
  if (shuttingDown_ || exitRequested_) return false;
  runExitPath();
  return true;
}

void EngineWindow::endSession() { runExitPath(); }

void EngineWindow::runExitPath() {
  if (shuttingDown_ || exitRequested_) return;
  exitRequested_ = true;
  if (services_.watchdog) services_.watchdog->start(kExitWatchdogMs);
  if (desktopChannel_) invokeApplication(QStringLiteral("exitForUpdate"));
}

void EngineWindow::beginShutdown() {
  if (shuttingDown_) return;
  shuttingDown_ = true;
  emit shutdownBegan();
  if (services_.watchdog) services_.watchdog->start(kShutdownWatchdogMs);
  hide();
  hideOverlay();
  removeTrayIcon();
  if (services_.watchdog) services_.watchdog->terminateChildShells();
  // Ducked applications are restored here once ducking exists on this
  // platform; nothing is ducked before that.
}

void EngineWindow::invokeApplication(const QString& method, const EncodableValue& argument) {
  if (!desktopChannel_) return;
  traceSend(method, argument);
  desktopChannel_->invokeMethodWithoutReply(method, argument);
}

QList<TrayMenuItem> EngineWindow::trayMenu() const {
  QList<TrayMenuItem> items;
  for (int i = 0; i < static_cast<int>(std::size(kTrayEntries)); ++i) {
    const QString label = i < trayLabels_.size() ? trayLabels_[i] : QString::fromLatin1(kTrayEntries[i].label);
    items.push_back({label, trayEntryEnabled(i, inCall_)});
  }
  return items;
}

void EngineWindow::chooseTrayItem(int index) {
  if (!desktopChannel_ || index < 0 || index >= static_cast<int>(std::size(kTrayEntries))) return;
  if (!kTrayEntries[index].action || !trayEntryEnabled(index, inCall_)) return;
  invokeApplication(QStringLiteral("trayAction"), EncodableValue(kTrayEntries[index].action));
}

void EngineWindow::updateTrayIcon(qint32 count) {
  TrayIconLook look;
  look.image = inCall_     ? TrayIconLook::Image::InCall
               : count > 0 ? TrayIconLook::Image::Badge
                           : TrayIconLook::Image::Program;
  look.count = count;
  const QString tip =
      count > 0 ? QString::number(count) + QStringLiteral(" \u2022 ") + trayDescription_ : trayDescription_;
  look.tip = cutTip(tip, kMaxTipLength);
  if (!services_.tray) {
    trayIconShown_ = false;
    return;
  }
  const QList<TrayMenuItem> menu = trayMenu();
  if (trayIconShown_ && services_.tray->modify(look, menu)) return;
  trayIconShown_ = services_.tray->add(look, menu);
}

void EngineWindow::removeTrayIcon() {
  if (services_.tray) services_.tray->remove();
  trayIconShown_ = false;
}

// A failed show keeps the people, so the status reports them as not shown.
bool EngineWindow::showOverlay() {
  if (!overlay_) overlay_ = std::make_unique<CallOverlayWindow>();
  return overlay_->show(overlayPeople_);
}

void EngineWindow::hideOverlay() {
  overlayPeople_.clear();
  if (overlay_) overlay_->hide();
}

QWidget* EngineWindow::overlayWindow() const { return overlay_ ? overlay_->window() : nullptr; }

bool EngineWindow::overlayVisible() const { return overlay_ && overlay_->isVisible(); }

}  // namespace kivora
