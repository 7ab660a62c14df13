#pragma once
// The root of the one application state: it owns the services and the areas
// (session, navigation, messages, community, voice, desktop), orders their
// notification, account exits and dispose, runs the start-up, holds the
// language, and receives every gateway event (dispatch/). Its data is
// private; everything an area holds is read and changed through that area.
#include <QList>
#include <QObject>
#include <QPair>
#include <QPointer>
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

#include "data/api_error.h"
#include "model/async/clock.h"
#include "model/ordered_map.h"
#include "state/dispatch/gateway_frame.h"
#include "state/kivora_services.h"
#include "state/root_language.h"
#include "state/root_lifecycle.h"
#include "state/state_area.h"

namespace kivora {

class HttpApi;
class SocketGateway;
class TokenVault;
class Preferences;
class I18nCentral;
class SessionArea;
class NavigationArea;
class MessagesArea;
class CommunityArea;
class VoiceArea;
class DesktopArea;
class HomeArea;

class KivoraState : public QObject {
  Q_OBJECT
 public:
  KivoraState(std::unique_ptr<HttpApi> api, std::unique_ptr<SocketGateway> gateway, std::unique_ptr<TokenVault> vault,
              std::unique_ptr<AdaptiveVoice> voice, KivoraServices services = {}, QObject* parent = nullptr);
  ~KivoraState() override;

  SessionArea& session() const { return *session_; }
  NavigationArea& navigation() const { return *navigation_; }
  MessagesArea& messages() const { return *messages_; }
  CommunityArea& community() const { return *community_; }
  VoiceArea& voice() const { return *voice_; }
  DesktopArea& desktop() const { return *desktop_; }
  HomeArea& home() const { return *home_; }
  HttpApi& api() const { return *api_; }
  SocketGateway& gateway() const { return *gateway_; }
  TokenVault& vault() const { return *vault_; }
  DesktopAlerts& alerts() const { return *alerts_; }
  DesktopUpdater& updater() const { return *updater_; }
  // None until initialize (or openPreferences) opened the store.
  Preferences* preferences() const { return preferences_.get(); }
  // None until the language stage made it; the manager's own tasks share it.
  const std::shared_ptr<I18nCentral>& i18n() const { return language_.manager; }
  Clock& clock() const { return *clock_; }
  bool disposed() const { return life_.disposed; }
  bool initialized() const { return life_.initialized; }
  // The text key of the start-up stage running now.
  const QString& loadingStage() const { return life_.loadingStage; }
  // The orderly shutdown of the program, run by an update that restarts it.
  const std::function<QCoro::Task<void>()>& exitHandler() const { return life_.exitHandler; }
  void setExitHandler(std::function<QCoro::Task<void>()> handler);
  // The window the state is shown in; null without one.
  WindowManager* window() const { return services_.window; }
  // The fine-grained signals a gateway frame steps.
  ValueSignal<int>* presenceSignal() const { return frame_.presence; }
  ValueSignal<int>* typingSignal() const { return frame_.typing; }
  ValueSignal<int>* unreadSignal() const { return frame_.unread; }

  // Syncs the tray, then emits notified(); nothing after dispose.
  void notifyListeners();
  // Bumps the seven area counters (not sessions, not language) and notifies.
  void changed();
  // Ends the state for good; no step waits for an earlier asynchronous one.
  void dispose();

  // The start-up, and its first stages' steps: the preference store, the
  // built-in texts and country names, the name of the stage that runs.
  QCoro::Task<void> initialize();
  void openPreferences();
  void loadBundledTexts();
  void announceLoadingStage(QString stageKey);
  // Gives the desktop alerts what their presses, texts and pictures need:
  // the notification router, t() and the picture download (start-up does
  // this before it starts them).
  void _connectAlerts();

  // forgetAccountInAreas: every area but the session forgets the account
  // that left (`signedOutId` names its cached histories), in the one order
  // that logout, a refused session and a switch to another account share.
  QCoro::Task<void> logout(bool server = true);
  QCoro::Task<void> sessionRevoked();
  QCoro::Task<void> forgetAccountInAreas(QString signedOutId);

  // The text of a key in the current language; falls back to English, then
  // to the key itself.
  QString t(const QString& key) const;
  QString language() const;
  // {language code, script} of the current language ("zh-Hans" -> zh, Hans).
  QPair<QString, QString> locale() const;
  void _languageChanged();
  qint64 languageRevision() const { return language_.revision; }
  // The language the user chose, none for the automatic choice.
  const std::optional<QString>& savedLanguage() const { return language_.savedLanguage; }
  // The built-in tables, the country names and the system's locale tag.
  const RootLanguage& languageData() const { return language_; }
  // For the sign-in page: the country names in the current language, the
  // help site's address of a legal page, the user's choice of language (none:
  // automatic; ApiError "offline" when the pack cannot be had).
  OrderedMap<QString, QString> countries() const;
  QString legalUrl(const QString& path) const;
  QCoro::Task<void> chooseLanguage(std::optional<QString> code);

  QString errorMessage(const ApiError& error) const;
  // Any caught failure; `trace` only feeds the diagnostic line.
  QString failureMessage(std::exception_ptr failure, const QString& trace = QString()) const;

  // Every gateway event (and the voice side's own, as {"t", "d"}); a step of
  // `signal`, or a full notification, asked of the next frame; the frame run
  // now; whether the next frame ends with a full notification.
  void _gateway(const Json& event);
  void _scheduleGateway(ValueSignal<int>* signal = nullptr);
  void _flushGateway();
  bool fullNotificationPending() const { return frame_.pendingNotify; }

 Q_SIGNALS:
  // Every change of the state that screens should rebuild on.
  void notified();

 private:
  // Makes the language-pack manager, starts it and listens to it.
  QCoro::Task<void> _startLanguage();

  std::unique_ptr<HttpApi> api_;
  std::unique_ptr<SocketGateway> gateway_;
  std::unique_ptr<TokenVault> vault_;
  std::unique_ptr<DesktopAlerts> alerts_;
  std::unique_ptr<DesktopUpdater> updater_;
  std::unique_ptr<Preferences> preferences_;
  QList<QMetaObject::Connection> subscriptions_;
  Clock* clock_;
  KivoraServices services_;

  RootLifecycle life_;
  GatewayFrame frame_;
  RootLanguage language_;

  // The areas, children of the root; made in the constructor, in this order.
  SessionArea* session_;
  NavigationArea* navigation_;
  MessagesArea* messages_;
  CommunityArea* community_;
  VoiceArea* voice_;
  DesktopArea* desktop_;
  HomeArea* home_;
};

}  // namespace kivora
