#pragma once
// The root of the one application state of the process: it owns the services
// and the areas (session, navigation, messages, community, voice, desktop),
// orders notification, account exits and dispose, and holds the language.
// Its own data is private; screens read it through the getters below and the
// areas' data through each area. The root's operations live in one source
// file per concern:
//   kivora_state.cpp  construction, notification, dispose, language
//   startup.cpp       initialize and its stages
//   texts.cpp         the built-in text tables and the country names
//   logout.cpp        logout and sessionRevoked
//   failure_texts.cpp errorMessage and failureMessage
//   dispatch/dispatcher.cpp the gateway event dispatcher and its per-frame flush;
//                     dispatch/event_table.cpp one row per event,
//                     dispatch/*_events.cpp the handlers
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPair>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>
#include <vector>
#include <qcoro/qcorotask.h>

#include "data/api_error.h"
#include "model/async/clock.h"
#include "model/async/frame_scheduler.h"
#include "model/async/serial_chain.h"
#include "model/async/shared_task.h"
#include "model/async/value_signal.h"
#include "model/json.h"
#include "model/ordered_map.h"
#include "model/records/channel.h"
#include "model/records/guild.h"
#include "model/records/message.h"
#include "model/records/user.h"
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

  // ---- areas ------------------------------------------------------------------
  SessionArea& session() const { return *session_; }
  NavigationArea& navigation() const { return *navigation_; }
  MessagesArea& messages() const { return *messages_; }
  CommunityArea& community() const { return *community_; }
  VoiceArea& voice() const { return *voice_; }
  DesktopArea& desktop() const { return *desktop_; }

  // ---- services ---------------------------------------------------------------
  HttpApi& api() const { return *api_; }
  SocketGateway& gateway() const { return *gateway_; }
  TokenVault& vault() const { return *vault_; }
  DesktopAlerts& alerts() const { return *alerts_; }
  DesktopUpdater& updater() const { return *updater_; }
  // None until initialize (or openPreferences) opened the store.
  Preferences* preferences() const { return preferences_.get(); }
  // None until the language stage made it; the manager's own tasks share it.
  const std::shared_ptr<I18nCentral>& i18n() const { return i18n_; }

  // ---- lifecycle ------------------------------------------------------------
  bool disposed() const { return disposed_; }
  bool initialized() const { return initialized_; }
  // The text key of the start-up stage running now.
  const QString& loadingStage() const { return loadingStage_; }
  const std::function<QCoro::Task<void>()>& exitHandler() const { return exitHandler_; }
  // The orderly shutdown of the program, run by an update that restarts it.
  void setExitHandler(std::function<QCoro::Task<void>()> handler);
  // The fine-grained signals a gateway frame steps.
  ValueSignal<int>* presenceSignal() const { return presenceSignal_; }
  ValueSignal<int>* typingSignal() const { return typingSignal_; }
  ValueSignal<int>* unreadSignal() const { return unreadSignal_; }

  // ---- change notification ------------------------------------------------
  // Syncs the tray, then emits notified(); nothing after dispose.
  void notifyListeners();
  // Bumps the seven area counters (not sessions, not language) and notifies.
  void changed();
  // Ends the state for good; no step waits for an earlier asynchronous one.
  void dispose();

  // ---- language -------------------------------------------------------------
  // The text of a key in the current language; falls back to English, then
  // to the key itself.
  QString t(const QString& key) const;
  QString language() const;
  // {language code, script} of the current language ("zh-Hans" -> zh, Hans).
  QPair<QString, QString> locale() const;
  // "light", "system" or "dark" from settings "theme" (anything else: dark).
  QString themeMode() const;
  void _languageChanged();
  qint64 languageRevision() const { return languageRevision_; }
  // The built-in text tables by language code, and the decoded country table.
  const QHash<QString, QHash<QString, QString>>& builtInTexts() const { return builtInTexts_; }
  const Json& countryNames() const { return countryNames_; }
  // The language the user chose, none for the automatic choice.
  const std::optional<QString>& savedLanguage() const { return savedLanguage_; }

  // ---- start-up -------------------------------------------------------------
  QCoro::Task<void> initialize();
  // The first stages' work: opens the preference store; reads the built-in
  // text tables and the country names.
  void openPreferences();
  void loadBundledTexts();
  // Names the start-up stage running now and notifies.
  void announceLoadingStage(QString stageKey);

  // ---- gateway --------------------------------------------------------------
  void _connectGateway(QString token);
  // Every gateway event, and the synthetic ones the voice side builds in
  // the same shape ({"t", "d"}).
  void _gateway(const Json& event);
  // Asks for one step of `signal` (presenceSignal, typingSignal or
  // unreadSignal), or with none for a full notification, at the next frame.
  void _scheduleGateway(ValueSignal<int>* signal = nullptr);
  // Runs the pending frame now (the frame callback; tests call it directly).
  void _flushGateway();
  // Whether the next frame ends with a full notification.
  bool fullNotificationPending() const { return pendingNotify_; }
  void _ready(const Json& payload);

  // ---- external addresses and the sign-in page's support --------------------
  // Opens an address in the system's browser (Part of the desktop side);
  // throws ApiError "browser_unavailable" when none opens.
  QCoro::Task<void> openExternal(QString url);
  // True for the addresses openExternal hands to the browser: https, or
  // http to this machine.
  static bool opensExternally(const QString& url);
  // Beside the sign-in page (sign_in_page_support.cpp): the country names in
  // the current language (English where a name is missing), in table order;
  // the help site's address of a legal page; the user's language, none for
  // the automatic choice (throws ApiError "offline" when the pack cannot be
  // had, changing nothing).
  OrderedMap<QString, QString> countries() const;
  QString legalUrl(const QString& path) const;
  QCoro::Task<void> chooseLanguage(std::optional<QString> code);

  // ---- logout ---------------------------------------------------------------
  QCoro::Task<void> logout(bool server = true);
  QCoro::Task<void> sessionRevoked();
  // Every area but the session forgets the account that left (`signedOutId`
  // names its cached histories), in one order shared by logout, a refused
  // session and another account signing in over this one.
  QCoro::Task<void> forgetAccountInAreas(QString signedOutId);

  // ---- failure texts --------------------------------------------------------
  QString errorMessage(const ApiError& error) const;
  // Any caught failure; `trace` only feeds the diagnostic line.
  QString failureMessage(std::exception_ptr failure, const QString& trace = QString()) const;

  // ---- helpers for screens and services --------------------------------------
  Clock& clock() const { return *clock_; }
  QString deviceLocaleTag() const { return deviceLocaleTag_; }
  // Whether the system locale was given by the constructor's services (tests).
  bool localeInjected() const { return static_cast<bool>(services_.systemLocaleTag); }


  // ---- hooks of other subsystems that these operations call ----------------
  void _applyNotificationCatalog();
  QCoro::Task<void> _removePreferencesStartingWith(QString start);

 Q_SIGNALS:
  // Every change of the state that screens should rebuild on.
  void notified();

 private:
  std::unique_ptr<HttpApi> api_;
  std::unique_ptr<SocketGateway> gateway_;
  std::unique_ptr<TokenVault> vault_;
  std::unique_ptr<DesktopAlerts> alerts_;
  std::unique_ptr<DesktopUpdater> updater_;
  std::unique_ptr<Preferences> preferences_;
  std::shared_ptr<I18nCentral> i18n_;
  QList<QMetaObject::Connection> subscriptions_;

  bool disposed_ = false;
  bool initialized_ = false;
  QString loadingStage_ = QStringLiteral("learnLoadingPreferences");
  std::function<QCoro::Task<void>()> exitHandler_;
  std::optional<qint64> gatewayFrameCallback_;
  ScopedTimer gatewayFlushTimer_;
  // The frame scheduler of the gateway flush, made on first use.
  std::unique_ptr<FrameScheduler> gatewayFrames_;
  int gatewayFrameSlot_ = -1;
  QList<ValueSignal<int>*> pendingSignals_;
  bool pendingNotify_ = false;

  qint64 languageRevision_ = 0;
  ValueSignal<int>* presenceSignal_;
  ValueSignal<int>* typingSignal_;
  ValueSignal<int>* unreadSignal_;

  QHash<QString, QHash<QString, QString>> builtInTexts_;
  Json countryNames_ = Json::object();
  std::optional<QString> savedLanguage_;

  // Creates the language-pack manager over the built-in tables, starts it
  // from its cache and listens to it (language_link.cpp).
  QCoro::Task<void> _startLanguage();

  Clock* clock_;
  KivoraServices services_;
  // The areas, children of the root; made in the constructor, in this order.
  SessionArea* session_;
  NavigationArea* navigation_;
  MessagesArea* messages_;
  CommunityArea* community_;
  VoiceArea* voice_;
  DesktopArea* desktop_;
  QString deviceLocaleTag_;
};

// The language code for a system locale tag ("pt_BR" -> "pt"; unknown -> "en").
QString deviceLanguage(const QString& tag);
// The language code of a locale tag, as the language-pack manager reads it.
QString normalizeLanguageTag(const QString& tag);

}  // namespace kivora
