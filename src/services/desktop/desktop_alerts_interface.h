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

// One notification as the state hands it over.
struct NotifyRequest {
  QString body;
  QString title;
  // The notification's type ("dm", "mention", "call", "system" ...).
  QString type;
  // Offers the reply box (with a channel and an action handler).
  bool canReply = true;
  // The channel and server it belongs to; empty for none.
  QString channel;
  QString guild;
  // The notification mentions everyone, or the user.
  bool everyone = false;
  bool mention = false;
  // Picture addresses: the sender's, and the server's.
  QString image;
  QString serverImage;
  // The service's notification payload: the picture of its author and
  // server, a live preview, and what a press opens. Null for none.
  Json routing;
  // Who the toast is shown to, as `DesktopAlerts::currentOwner` names the
  // signed-in account; its presses do nothing once another one holds the
  // session. Empty: a toast of nobody's in particular.
  QString owner;
};

class DesktopAlerts {
 public:
  using Router = std::function<QCoro::Task<void>(Json routing)>;
  using Translator = std::function<QString(const QString& key)>;
  using ImageFetcher = std::function<QCoro::Task<QByteArray>(QString url)>;
  // A press on the toast itself.
  using OpenAction = std::function<void()>;
  // A press on one of its buttons: the action ("reply", "read", "answer",
  // "decline") and the text typed into its reply box.
  using ActionHandler = std::function<QCoro::Task<void>(QString action, QString input)>;

  virtual ~DesktopAlerts() = default;

  // Starts the toast service, routes a launch from a notification, configures
  // the tray. Throws when the toast service refuses.
  virtual QCoro::Task<void> init() = 0;
  virtual void setCallbacks(Router router, Translator translator, ImageFetcher images) = 0;
  // Brings the window forward before a press is acted on.
  virtual void setWindowRaiser(std::function<void()> /*raise*/) {}
  // Sends the first tray state: the menu in the user's language, no call.
  virtual QCoro::Task<void> configureTray() { co_return; }
  // Shows a toast when the muted channels, the catalogue and the policy let
  // it through, and again after its pictures loaded; plays its sound.
  virtual QCoro::Task<void> notify(NotifyRequest /*request*/, OpenAction /*onOpen*/ = {},
                                   ActionHandler /*onAction*/ = {}) {
    co_return;
  }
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
    return {QStringLiteral("join"),    QStringLiteral("leave"),  QStringLiteral("message"),
            QStringLiteral("mention"), QStringLiteral("call"),   QStringLiteral("disconnect"),
            QStringLiteral("mute"),    QStringLiteral("unmute"), QStringLiteral("deafen"),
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
  // The account that holds the session now, compared with a toast's owner
  // when it is pressed; none set: every owner counts as current.
  std::function<QString()> currentOwner;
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
