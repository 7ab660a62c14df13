#pragma once
// What the application state needs of the desktop alerts: system toasts,
// sounds, ringing, the taskbar badge and the tray configuration.
#include <QString>
#include <QStringList>
#include <functional>
#include <qcoro/qcorotask.h>

#include "model/json.h"
#include "services/desktop/notification_policy.h"

namespace kivora {

class DesktopAlerts {
 public:
  using Router = std::function<QCoro::Task<void>(Json routing)>;
  using Translator = std::function<QString(const QString& key)>;
  using ImageFetcher = std::function<QCoro::Task<QByteArray>(QString url)>;

  virtual ~DesktopAlerts() = default;

  // Starts the toast service, routes a launch from a notification, configures
  // the tray. Throws when the toast service refuses.
  virtual QCoro::Task<void> init() = 0;
  virtual void setCallbacks(Router router, Translator translator, ImageFetcher images) = 0;
  // Stops ringing, forgets pending actions, closes shown toasts and deletes
  // the cached notification images.
  virtual QCoro::Task<void> clearPrivateCache() = 0;
  // The taskbar badge ("setBadge" to the runner); `channels` are the unread
  // summary's per-channel objects.
  virtual QCoro::Task<void> badge(int count, QString description, Json channels) = 0;
  // Plays "sounds/" + name + ".wav" unless deafened, silent, switched off or
  // (without `force`) forbidden by the notification policy.
  virtual void sound(QString /*name*/, bool /*force*/ = false) {}
  // Stops and releases every event sound still playing.
  virtual void silence() {}
  // Loops the call sound while it is on and do-not-disturb is off; stopping
  // also withdraws the ringing notification.
  virtual void startRinging() {}
  virtual void stopRinging() {}
  // Stops ringing and sounds, asks the runner to remove the tray.
  virtual void dispose() = 0;

  // The ten event sounds, each on unless switched off here.
  static QStringList soundNames() {
    return {QStringLiteral("join"),   QStringLiteral("leave"),      QStringLiteral("message"),
            QStringLiteral("mention"), QStringLiteral("call"),      QStringLiteral("disconnect"),
            QStringLiteral("mute"),    QStringLiteral("unmute"),    QStringLiteral("deafen"),
            QStringLiteral("undeafen")};
  }
  bool deafened = false;
  double volume = 0.5;
  QStringList soundsOff;
  bool microphoneSounds = true;
  bool streamerMode = false;
  bool doNotDisturb = false;
  NotificationPolicy policy;
  // The user's switches per kind of notification (the setting
  // "notifications").
  NotificationCatalogue catalogue;
  // Channels muted on this device; their notifications never show.
  QSet<QString> mutedChannels;
};

// Used until the desktop integration lands: shows nothing, accepts every call.
class StandbyDesktopAlerts final : public DesktopAlerts {
 public:
  QCoro::Task<void> init() override { co_return; }
  void setCallbacks(Router, Translator, ImageFetcher) override {}
  QCoro::Task<void> clearPrivateCache() override { co_return; }
  QCoro::Task<void> badge(int, QString, Json) override { co_return; }
  void dispose() override {}
};

}  // namespace kivora
