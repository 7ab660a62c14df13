#pragma once
// This computer's side of the session: window focus and visibility, tray, badge, notifications, status and the settings
// sync.
#include <QDateTime>
#include <QHash>
#include <QPair>
#include <QSet>
#include <QRectF>
#include <QString>
#include <QStringList>
#include <memory>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>

#include "engine/method_channel.h"
#include "model/async/clock.h"
#include "model/async/serial_chain.h"
#include "model/async/value_signal.h"
#include "model/json.h"
#include "model/learning_progress.h"
#include "state/state_area.h"

namespace kivora {

class DesktopTraySync;
class MobilePush;

class DesktopArea final : public StateArea {
  Q_OBJECT
 public:
  static constexpr qint64 kOfflineBannerDelayMs = 5'000;
  // Toasts remembered by kind and message, so one is never shown twice.
  static constexpr int kDeliveredNotificationsKept = 200;
  // The device-only settings: kept per computer, never taken from the service.
  static const QStringList& deviceOnlyKeys();
  // The device-only members of settings "voice".
  static const QStringList& deviceOnlyVoiceKeys();
  // Settings of this computer's appearance that outlive a sign-out.
  static const QStringList& appearanceKeys();

  // The tray state goes to the runner over `desktopChannel`; without one it
  // goes nowhere. `openUrl` opens an address in the system's browser and
  // answers whether one opened; none: no address opens.
  DesktopArea(KivoraState& root, std::optional<MethodChannel> desktopChannel,
              std::function<QCoro::Task<bool>(QString url)> openUrl);
  ~DesktopArea() override;

  // The account's settings (only this computer's appearance and device
  // settings stay), its status, badge and notices; the window, connection
  // and text size are this computer's and stay.
  void forgetAccount() override;
  void dispose() override;

  const ValueSignal<bool>& windowVisible() const { return *windowVisible_; }
  bool windowActive() const { return windowActive_; }
  bool gatewayOnline() const { return gatewayOnline_; }
  bool connectionLost() const { return connectionLost_; }
  const std::optional<QString>& breakReminder() const { return breakReminder_; }
  const QString& textSize() const { return textSize_; }
  // A learning progress is being saved; the last save failed.
  bool savingLearning() const { return savingLearning_; }
  bool learningSaveFailed() const { return learningSaveFailed_; }
  // Raised only by the guidance's "retry", so an observation already saved
  // once may be saved again.
  int learningRetry() const { return learningRetry_; }
  // Simple mode's advanced settings shown for now; not saved, and dropped
  // when another account's settings arrive.
  bool learningAdvanced() const { return learningAdvanced_; }
  const Json& settings() const { return settings_; }
  qint64 settingsRevision() const { return settingsRevision_; }

  // Screens that read the settings rebuild (the root's changed()).
  void invalidate();

  // ---- window, connection and status (desktop_window.cpp, connection.cpp) ----
  // The window was shown or hidden (to the tray).
  void setWindowVisible(bool visible);
  // The window gained or lost the focus: typing indicators, the gateway's
  // reconnection and the service's "focus" op follow it.
  void setWindowFocus(bool active);
  // Releases this device's call and voice media on the service.
  QCoro::Task<void> notifyDesktopExit();
  // Sets the presence status, optionally for a number of seconds (the
  // service takes whole seconds: a fraction is dropped). A duration that is
  // no finite number of seconds, or a negative one, fails with
  // std::invalid_argument and sends nothing.
  QCoro::Task<void> setStatus(QString status, std::optional<double> durationSeconds = std::nullopt);
  // The next window close ends the program instead of hiding to the tray;
  // in memory only, the stored choice still hides next time.
  void quitOnClose();
  // The gateway's connection came up or went down.
  void onlineChanged(bool online);

  // ---- external addresses (external_links.cpp) ---------------------------------
  // True for the addresses openExternal hands to the browser in this build.
  static bool opensExternally(const QString& url);
  // The rule for either kind of build: https pages always; plain http only
  // to this machine and only in a development build.
  static bool opensExternally(const QString& url, bool developmentBuild);
  // Whether this program is a development build (not the release preset).
  static bool developmentBuild();
  // Opens an address in the system's browser; throws ApiError
  // "browser_unavailable" when none opens.
  QCoro::Task<void> openExternal(QString url);
  // The picture on the clipboard as PNG bytes, as the runner answers
  // "clipboardPng"; empty without a picture, a runner or an answer.
  QCoro::Task<QByteArray> clipboardPng();
  // Hands a text to the system share sheet through the runner's "share".
  // A text of 1 to 4096 and a title of at most 256 UTF-16 units, else
  // std::invalid_argument "Invalid share text" before anything is sent.
  // False when no runner answers or the runner has no share sheet
  // ("share_unavailable"), so a caller falls back to copying; the runner's
  // other refusals reach the caller.
  QCoro::Task<bool> shareLink(QString text, std::optional<QRectF> anchor = std::nullopt, QString title = {});

  // ---- settings (settings_sync.cpp) ---------------------------------------------
  // Replaces the settings; bumps settingsRevision.
  void setSettings(Json next);
  // Applies a change of top-level keys at once and saves it on the service
  // after the changes before it, whatever became of them; completes when
  // saved and fails with the service's refusal, which puts back exactly the
  // change's keys (those another device changed meanwhile keep its value).
  // The device's own keys are never sent; a change of only those sends
  // nothing.
  QCoro::Task<void> updateSettings(Json change);
  // One change of the chain (only the chain calls it).
  QCoro::Task<void> _updateSettings(Json change);
  // A change is being saved or waits for its turn.
  bool settingsChangesPending() const;
  // "light", "system" or "dark" from settings "theme" (anything else: dark).
  QString themeMode() const;
  // Removes every stored preference whose key starts with `start`.
  void removePreferencesStartingWith(const QString& start);
  // Hands the desktop alerts their catalogue: the one of the newest change
  // of the signed-in account still being saved, else the setting
  // "notifications"; only false switches a kind off.
  void applyNotificationCatalog();
  // The code a family link brought, for the family page's prompt; none
  // clears it. Kept in memory only: it is never sent nor written to disk.
  void setFamilyLinkCode(std::optional<QString> code);
  // Whether a setting of the signed-in user is stored (the kit's setting()).
  Json setting(const QString& key) const;
  bool streamer() const { return isTrue(settings_, "streamer_mode"); }
  // True while the window capture of a feedback report runs with streamer
  // mode on: the screens that show private things (conversations outside a
  // server, channel and server names) hide them meanwhile.
  bool capturePrivacy() const { return capturePrivacy_; }
  // The report desk's capture sets it to the streamer-mode setting before
  // it grabs the window and clears it afterwards; every change rebuilds
  // the application (changed()).
  void setCapturePrivacy(bool on);
  // Start-up: the text size and the local copy of the settings this
  // computer keeps.
  void restoreTextSize();
  void restoreLocalSettings();
  // The account's settings as READY carries them, and as bootstrap loads
  // them (with the activity default of a teen or adult account).
  void receiveReadySettings(const Json& server);
  void receiveAccountSettings(const Json& server, bool teen);
  // The settings this computer keeps for the account that signs in.
  void restoreDeviceSettings(const QString& userId);
  // The service's verdict on the account's standing.
  void receiveStanding(const Json& standing);
  // The microphone gain is back at its default (a revoked session).
  void forgetMicrophoneGain();
  // Settings another device changed; the settings sync applies them.
  QCoro::Task<void> receiveSettings(Json payload);
  void _mergeSettingsFromServer(const Json& server);
  void _writeLocalSettings();
  // Re-arms the timer that puts a status set for a while back to "online";
  // it fires at once for an expiry already passed, and only for the account
  // that was signed in when it was armed.
  void _restoreStatusDuration();

  // ---- learning and text size (learning_and_text_size.cpp) ------------------------
  // The signed-in user's learning progress; the empty progress when signed
  // out or while the settings hold another account's.
  LearningProgress learning() const;
  // Saves the progress after the settings changes queued before it; a
  // second call while one runs is dropped. A refusal sets
  // learningSaveFailed only for the account and sign-in that saved, and
  // reaches the caller.
  QCoro::Task<void> saveLearning(LearningProgress progress);
  void retryLearning();
  void setLearningAdvanced(bool shown);
  // "small", "normal", "large" or "system", kept on this computer; any
  // other text changes nothing.
  QCoro::Task<void> setTextSize(QString size);

  // ---- tray (tray_state.cpp) ---------------------------------------------------------
  // What the tray shows now: {"inCall", "description", "labels"}, the
  // menu's six texts in the current language.
  Json trayState() const;
  // Hands the tray state to the runner once start-up has finished; called
  // on every notification of the state. The state is built again only when
  // what it shows moved (the call, the voice channel, mute and deafen, the
  // status or the language), so the many notifications that change none of
  // it cost a few comparisons.
  void syncDesktopTray();

  // ---- badge and notifications (notifications.cpp, notification_delivery.cpp) -----
  // Sends the taskbar badge when its count or text changed.
  void updateBadge();
  int unreadBadgeCount() const;
  QCoro::Task<void> clearBadge();
  // A notification of the service for this user: unless it was read,
  // already shown, a call no longer ringing or an invitation already
  // announced, hands a toast to the desktop alerts, whose press routes to
  // what it is about and whose buttons reply, mark read, answer or decline
  // for the account it was shown for. `reminder` shows it even when read.
  QCoro::Task<void> deliverNotification(Json payload, bool reminder);
  // Saves a server's (`guildScope`) or a channel's notification preferences
  // on the service ("level", "mute_for", "suppress_everyone",
  // "notify_golive"), ends a channel's mute there for "mute_for" "off", and
  // only then keeps the record in the alerts' policy and this computer's
  // preferences, mutes timed by the state's clock. Refusals reach the caller
  // and change nothing here.
  QCoro::Task<void> setNotificationScope(QString id, Json change, bool guildScope = false);
  // `record` with "muted_until" and "muted_forever" for the mute choice
  // `muteFor`, counted from `now` ("muted_until" is a local date and time
  // without zone).
  static Json scopeWithMute(Json record, const QString& muteFor, const QDateTime& now);
  // The keys (kind ":" message id) of the toasts already shown, oldest first.
  const QStringList& deliveredNotifications() const { return _deliveredOrder_; }
  // Who a toast shown now is for: the signed-in account and its session
  // family, as one text the desktop alerts compare when it is pressed;
  // empty while signed out. Never leaves this process.
  QString toastOwner() const;
  // A desktop alert of `type` whose activation opens `page` for the account
  // it was shown for.
  void desktopNotify(const QString& type, const QString& title, const QString& body, const QString& page);
  void showBreakReminder();
  void dismissBreakReminder();

  MobilePush& mobilePush();

 private:
  bool disposed() const;
  // Catalogue, go-live, quiet hours, streamer mode and do not disturb from
  // the settings (with the alert audio and the microphone sounds).
  void _configureAlertsFromSettings(bool withMicrophoneSounds);
  // The game activity service follows "activity_enabled" and "games_scan".
  QCoro::Task<void> _applyActivitySetting();
  // What the tray state is made of, as last built.
  struct TrayInputs {
    bool directCall = false;
    bool inVoice = false;
    Json voiceChannelName;
    bool muted = false;
    bool deafened = false;
    Json status;
    // The settings revision the status was read at: every change of settings
    // "status" bumps it, so while it holds the status is not read again.
    qint64 settingsRevision = 0;
    qint64 languageRevision = 0;
  };
  // Whether the last built inputs still describe the state; allocates
  // nothing.
  bool _trayInputsCurrent();
  TrayInputs _currentTrayInputs() const;
  // Hands one tray state to the sync; a failed send makes the next
  // notification build and send it again.
  QCoro::Task<void> _sendTrayState(Json state);

  ValueSignal<bool>* windowVisible_;
  bool windowActive_ = true;
  bool gatewayOnline_ = true;
  bool connectionLost_ = false;
  bool capturePrivacy_ = false;
  ScopedTimer _offlineTimer_;
  QSet<QString> _deliveredKeys_;
  QStringList _deliveredOrder_;
  // The badge last handed to the desktop alerts: count, description and the
  // channels read.
  struct SentBadge {
    int count = 0;
    QString description;
    QStringList readChannels;
    bool operator==(const SentBadge&) const = default;
  };
  std::optional<SentBadge> _badgeSent_;
  // The settings changes in call order, and the catalogues of those still
  // being saved, by token: (account, catalogue).
  SerialChain _settingsWrite_;
  qint64 _catalogTokens_ = 0;
  QHash<qint64, QPair<QString, Json>> _pendingNotificationCatalogs_;
  std::optional<QString> breakReminder_;
  QString textSize_ = QStringLiteral("normal");
  Json settings_ = Json::object();
  qint64 settingsRevision_ = 0;
  ScopedTimer _statusTimer_;
  std::optional<QString> _learningOwner_;
  bool savingLearning_ = false;
  bool learningSaveFailed_ = false;
  int learningRetry_ = 0;
  bool learningAdvanced_ = false;
  std::unique_ptr<MobilePush> _mobilePush_;
  std::optional<MethodChannel> desktopChannel_;
  std::function<QCoro::Task<bool>(QString url)> openUrl_;
  // Made on the first sync.
  std::unique_ptr<DesktopTraySync> _desktopTray_;
  // None until the first tray state was built, and after a failed send.
  std::optional<TrayInputs> _trayInputs_;
};

}  // namespace kivora
