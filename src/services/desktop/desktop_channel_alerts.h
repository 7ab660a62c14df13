#pragma once
// The desktop alerts of this computer: toasts on the desktop's notification
// server with the sender's picture and buttons that lead back into the right
// conversation, the event sounds and the call's ringtone, the taskbar badge
// and the tray's first configuration over the runner's desktop channel.
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <map>
#include <memory>
#include <optional>
#include <vector>
#include <qcoro/qcorotask.h>

#include "engine/method_channel.h"
#include "model/async/clock.h"
#include "model/async/serial_chain.h"
#include "platform/alert_audio.h"
#include "platform/toast_service.h"
#include "services/desktop/desktop_alerts_interface.h"
#include "services/desktop/notification_images.h"

namespace kivora {

// What the alerts reach beyond the runner; each part may be missing (no
// toasts, no sounds, no pictures).
struct DesktopAlertsParts {
  std::unique_ptr<ToastService> toasts;
  std::unique_ptr<AlertAudio> audio;
  // Where the pictures of toasts go; empty keeps none.
  QString imageFolder;
  Clock* clock = nullptr;
};

// The address of one of the ten sounds ("qrc:/kivora/sounds/<name>.wav").
QString alertSoundSource(const QString& name);

class DesktopChannelAlerts final : public DesktopAlerts {
 public:
  // The menu texts the tray shows until the state sends its own.
  static const QStringList& trayLabelKeys();
  // Toasts whose buttons still answer; the oldest is forgotten beyond this.
  static constexpr int kMaxCallbacks = 100;
  // The tray's tip before the state sends its own.
  static constexpr const char* kTrayDescription = "Kivora by Pellam";

  explicit DesktopChannelAlerts(MethodChannel channel, DesktopAlertsParts parts = {});
  ~DesktopChannelAlerts() override;

  // Starts the toast service and sends the first tray state; throws
  // std::runtime_error "Local notifications initialization failed" when the
  // toast service does not start (after the tray state went out all the
  // same).
  QCoro::Task<void> init() override;
  void setCallbacks(Router router, Translator translator, ImageFetcher images) override;
  void setWindowRaiser(std::function<void()> raise) override;
  QCoro::Task<void> configureTray() override;
  QCoro::Task<void> notify(NotifyRequest request, OpenAction onOpen = {}, ActionHandler onAction = {}) override;
  // Raises the privacy generation (toasts and pictures under way are
  // dropped), stops ringing, forgets every button, withdraws every toast and
  // deletes the pictures.
  QCoro::Task<void> clearPrivateCache() override;
  // "setBadge" with the count, the description and the ids of the listed
  // channels that have nothing unread; one call after the other, a refused
  // call only ends that one.
  QCoro::Task<void> badge(int count, QString description, Json channels) override;
  void sound(QString name, bool force = false) override;
  void silence() override;
  void startRinging() override;
  void stopRinging() override;
  // Stops ringing and sounds, withdraws this run's toasts, stops listening
  // to the notification server and asks the runner to remove the tray icon.
  void dispose() override;

  // The text of `key` in the user's language, or the key itself.
  QString t(const QString& key) const;
  // What a press carries back, for the toast with this number; called by the
  // notification server's signals and by tests. Routed or not, a press acts
  // only while its toast answers (see `answers`).
  void activate(const QString& argument, const QString& input, int systemToastId);

  bool initialized() const { return initialized_; }
  bool ringing() const { return ringing_; }
  int privacyGeneration() const { return privacyGeneration_; }
  // Sounds playing now, the ringtone not counted.
  int playingSounds() const { return int(oneShots_.size()); }
  int callbackCount() const { return int(callbacks_.size()); }
  // The toasts on screen, by the server's id.
  int shownToasts() const { return int(shown_.size()); }
  NotificationImages& images() { return *images_; }

 private:
  struct ToastCallback {
    int privacyGeneration = 0;
    bool call = false;
    QString owner;
    OpenAction onOpen;
    ActionHandler onAction;
  };
  // A toast the server shows: what its own press and its buttons carry.
  struct ShownToast {
    int toastId = 0;
    QString launch;
    QSet<QString> buttons;
    QString reply;
  };
  struct OneShot {
    QString name;
    AlertPlayer* player = nullptr;
  };

  bool allowed(const NotifyRequest& request, bool messageBound) const;
  // Whether a press on this toast may act: this run showed it, no sign-out
  // came since, and the account it was shown to still holds the session.
  bool answers(int toastId) const;
  // The steps of one toast, on a guard that goes with this object.
  static QCoro::Task<void> showToast(QPointer<QObject> guard, DesktopChannelAlerts* self, NotifyRequest request,
                                     OpenAction onOpen, ActionHandler onAction);
  static QCoro::Task<void> runCallback(QPointer<QObject> guard, DesktopChannelAlerts* self, int toastId, QString action,
                                       QString input);
  static QCoro::Task<void> playOnce(QPointer<QObject> guard, DesktopChannelAlerts* self, AlertPlayer* player,
                                    QString name);
  static QCoro::Task<void> ring(QPointer<QObject> guard, DesktopChannelAlerts* self, AlertPlayer* player,
                                int generation);
  void releaseOneShot(AlertPlayer* player);
  void raiseWindow();
  void onAction(quint32 daemonId, const QString& key);
  void onReplied(quint32 daemonId, const QString& text);
  void withdrawToast(int toastId);
  void withdrawAll();

  MethodChannel channel_;
  std::unique_ptr<ToastService> toasts_;
  std::unique_ptr<AlertAudio> audio_;
  std::shared_ptr<NotificationImages> images_;
  Clock& clock_;
  Router router_;
  Translator translator_;
  ImageFetcher fetcher_;
  std::function<void()> raiseWindow_;
  SerialChain badges_;
  // Receives the toast service's signals and guards the coroutines: gone
  // with this object.
  std::unique_ptr<QObject> context_;

  int nextId_ = 1;
  bool initialized_ = false;
  bool disposed_ = false;
  int privacyGeneration_ = 0;
  // By toast number, so the oldest comes first.
  std::map<int, ToastCallback> callbacks_;
  QHash<quint32, ShownToast> shown_;

  std::vector<OneShot> oneShots_;
  AlertPlayer* ringPlayer_ = nullptr;
  int ringGeneration_ = 0;
  bool ringing_ = false;
  std::optional<int> ringToastId_;
};

}  // namespace kivora
