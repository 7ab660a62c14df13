#pragma once
// The root of the one application state: it owns the services and the areas
// (session, navigation, messages, community, voice, desktop), orders their
// notification, account exits and dispose, runs the start-up, holds the
// language, and receives every gateway event (dispatch/). Its data is
// private; everything an area holds is read and changed through that area.
// Source files: kivora_state.cpp (construction, notification, dispose,
// language), startup.cpp, logout.cpp, language_link.cpp, texts.cpp,
// sign_in_page_support.cpp, failure_texts.cpp, dispatch/dispatcher.cpp.
#include <QHash>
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
#include "model/async/frame_scheduler.h"
#include "model/async/value_signal.h"
#include "model/json.h"
#include "model/ordered_map.h"
#include "state/kivora_services.h"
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
  HttpApi& api() const { return *api_; }
  SocketGateway& gateway() const { return *gateway_; }
  TokenVault& vault() const { return *vault_; }
  DesktopAlerts& alerts() const { return *alerts_; }
  DesktopUpdater& updater() const { return *updater_; }
  // None until initialize (or openPreferences) opened the store.
  Preferences* preferences() const { return preferences_.get(); }
  // None until the language stage made it; the manager's own tasks share it.
  const std::shared_ptr<I18nCentral>& i18n() const { return i18n_; }
  Clock& clock() const { return *clock_; }
  bool disposed() const { return disposed_; }
  bool initialized() const { return initialized_; }
  // The text key of the start-up stage running now.
  const QString& loadingStage() const { return loadingStage_; }
  // The orderly shutdown of the program, run by an update that restarts it.
  const std::function<QCoro::Task<void>()>& exitHandler() const { return exitHandler_; }
  void setExitHandler(std::function<QCoro::Task<void>()> handler);
  // The window the state is shown in; null without one.
  WindowManager* window() const { return services_.window; }
  // The fine-grained signals a gateway frame steps.
  ValueSignal<int>* presenceSignal() const { return presenceSignal_; }
  ValueSignal<int>* typingSignal() const { return typingSignal_; }
  ValueSignal<int>* unreadSignal() const { return unreadSignal_; }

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
  qint64 languageRevision() const { return languageRevision_; }
  const QHash<QString, QHash<QString, QString>>& builtInTexts() const { return builtInTexts_; }
  const Json& countryNames() const { return countryNames_; }
  // The language the user chose, none for the automatic choice.
  const std::optional<QString>& savedLanguage() const { return savedLanguage_; }
  QString deviceLocaleTag() const { return deviceLocaleTag_; }
  // Whether the system locale was given by the constructor's services (tests).
  bool localeInjected() const { return static_cast<bool>(services_.systemLocaleTag); }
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
  bool fullNotificationPending() const { return pendingNotify_; }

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
  std::shared_ptr<I18nCentral> i18n_;
  QList<QMetaObject::Connection> subscriptions_;
  Clock* clock_;
  KivoraServices services_;

  bool disposed_ = false;
  bool initialized_ = false;
  QString loadingStage_ = QStringLiteral("learnLoadingPreferences");
  std::function<QCoro::Task<void>()> exitHandler_;
  // The gateway's frame: asked for, its scheduler and slot, what it owes.
  std::optional<qint64> gatewayFrameCallback_;
  std::unique_ptr<FrameScheduler> gatewayFrames_;
  int gatewayFrameSlot_ = -1;
  QList<ValueSignal<int>*> pendingSignals_;
  bool pendingNotify_ = false;
  ValueSignal<int>* presenceSignal_;
  ValueSignal<int>* typingSignal_;
  ValueSignal<int>* unreadSignal_;

  qint64 languageRevision_ = 0;
  QHash<QString, QHash<QString, QString>> builtInTexts_;
  Json countryNames_ = Json::object();
  std::optional<QString> savedLanguage_;
  QString deviceLocaleTag_;

  // The areas, children of the root; made in the constructor, in this order.
  SessionArea* session_;
  NavigationArea* navigation_;
  MessagesArea* messages_;
  CommunityArea* community_;
  VoiceArea* voice_;
  DesktopArea* desktop_;
};

// The language code for a system locale tag ("pt_BR" -> "pt"; unknown -> "en").
QString deviceLanguage(const QString& tag);
// The language code of a locale tag, as the language-pack manager reads it.
QString normalizeLanguageTag(const QString& tag);

}  // namespace kivora
