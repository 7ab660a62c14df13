#pragma once
// The desktop alerts over the runner's desktop channel: the tray's first
// configuration, the taskbar badge and the tray's removal. System toasts
// and sounds are not there yet: notifications show nothing.
#include <qcoro/qcorotask.h>

#include "engine/method_channel.h"
#include "model/async/serial_chain.h"
#include "services/desktop/desktop_alerts_interface.h"

namespace kivora {

class DesktopChannelAlerts final : public DesktopAlerts {
 public:
  // The menu texts the tray shows until the state sends its own.
  static const QStringList& trayLabelKeys();

  explicit DesktopChannelAlerts(MethodChannel channel);
  ~DesktopChannelAlerts() override;

  // Sends "configureTray" with the tray's menu texts in the current language
  // (the translator's; the keys themselves before one is set).
  QCoro::Task<void> init() override;
  void setCallbacks(Router router, Translator translator, ImageFetcher images) override;
  QCoro::Task<void> clearPrivateCache() override;
  // "setBadge" with the count, the description and the ids of the listed
  // channels that have nothing unread; one call after the other, a refused
  // call only ends that one.
  QCoro::Task<void> badge(int count, QString description, Json channels) override;
  // Asks the runner to remove the tray icon (not awaited; a failure is
  // ignored).
  void dispose() override;

 private:
  MethodChannel channel_;
  Translator translator_;
  SerialChain badges_;
  bool disposed_ = false;
};

}  // namespace kivora
