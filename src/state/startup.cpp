// initialize: the start-up stages, each announced by its text key.
#include "data/http_api.h"
#include "model/async/detach.h"
#include "model/build_settings.h"
#include "platform/preferences.h"
#include "platform/token_vault.h"
#include "state/built_in_texts.h"
#include "state/desktop/desktop_area.h"
#include "state/kivora_state.h"
#include "state/language_link.h"
#include "state/navigation/navigation_area.h"
#include "state/session/session_area.h"
#include "state/voice/voice_area.h"

namespace kivora {

// Each wait is followed by a check of self and life_.disposed, because the root can be destroyed
// or disposed while the coroutine is suspended. An early return leaves life_.initialized unset and
// skips the remaining stages.
QCoro::Task<void> KivoraState::initialize() {
  QPointer<KivoraState> self(this);

  // ---- "learnLoadingPreferences"
  // The keyring answers over the session bus; asking now lets that round
  // trip run while the preferences and languages load. The token is only
  // looked at in the session stage, as before.
  QCoro::Task<std::optional<QString>> storedToken = vault_->read();
  announceLoadingStage(QStringLiteral("learnLoadingPreferences"));
  // Comes before the noise suppression and the saved language, which both read preferences_.
  openPreferences();
  desktop().restoreTextSize();
  QCoro::Task<void> noise = voice().noiseSuppression().initialize(preferences_.get());
  co_await std::move(noise);
  if (!self || life_.disposed) co_return;

  // ---- "learnLoadingLanguage"
  announceLoadingStage(QStringLiteral("learnLoadingLanguage"));
  loadBundledTexts();
  language_.savedLanguage = preferences_->getString(QStringLiteral("i18n:kivora:idioma"));
  QCoro::Task<void> language = _startLanguage();
  co_await std::move(language);
  if (!self || life_.disposed) co_return;
  // The local task named language hides the method, hence the explicit this.
  api_->setLanguage(this->language());

  session().startClientVersionChecks();

  desktop().restoreLocalSettings();
  voice()._configureDucking();

  // ---- "learnLoadingSession"
  announceLoadingStage(QStringLiteral("learnLoadingSession"));
  // The result of the read started at the top is taken only here, so a slow keyring delays this
  // stage and not the earlier ones.
  std::optional<QString> stored = co_await std::move(storedToken);
  if (!self || life_.disposed) co_return;
  co_await session().resume(std::move(stored));
  if (!self || life_.disposed) co_return;
  // A qaProfile service decides alone when it is set: if it answers false the updater starts,
  // whatever qaRuntime() would say.
  const bool qa = services_.qaProfile ? services_.qaProfile() : qaRuntime();
  if (!qa) detach(updater_->start(), "updater start");

  // ---- "learnLoadingNotifications"
  announceLoadingStage(QStringLiteral("learnLoadingNotifications"));
  try {
    _connectAlerts();
    co_await alerts_->init();
  } catch (...) {
    // The application runs without system notifications.
  }
  // Stands after the catch so that a failed init passes the same check as a successful one.
  if (!self || life_.disposed) co_return;

  // Detached, so start-up completes without waiting for the list. The initialized flag is set
  // before the notification, so listeners already see it.
  detach(_refreshLanguages(this), "language list refresh");
  life_.initialized = true;
  notifyListeners();
}

// Runs before alerts_->init(), so the callbacks are in place by then. Once the root is gone,
// routing does nothing, a text lookup gives back its key and an image fetch yields empty bytes.
void KivoraState::_connectAlerts() {
  QPointer<KivoraState> self(this);
  // The coroutines capture nothing: the alerts keep the callables, and a
  // coroutine's guard must be in its own frame.
  auto route = [](QPointer<KivoraState> self, Json routing) -> QCoro::Task<void> {
    if (!self) co_return;
    QCoro::Task<void> routed = self->navigation().routeNotification(std::move(routing));
    co_await std::move(routed);
  };
  auto fetchImage = [](QPointer<KivoraState> self, QString url) -> QCoro::Task<QByteArray> {
    if (!self) co_return QByteArray();
    co_return co_await self->api().download(std::move(url), 2097152);
  };
  alerts_->setCallbacks([route, self](Json routing) { return route(self, std::move(routing)); },
                        [self](const QString& key) { return self ? self->t(key) : key; },
                        [fetchImage, self](QString url) { return fetchImage(self, std::move(url)); });
}

// initialize() uses preferences_ without a null test, so a supplied factory has to return an
// object.
void KivoraState::openPreferences() {
  preferences_ = services_.openPreferences ? services_.openPreferences() : std::make_unique<Preferences>();
}

// The code "pt" reads l10n/app_pt.arb. A missing bundled asset throws FormatError, which is not
// caught here or in initialize(), so start-up fails with it.
void KivoraState::loadBundledTexts() {
  const auto read = [this](const QString& name) {
    return services_.readAsset ? services_.readAsset(name) : readBundledAsset(name);
  };
  for (const QString& code : {QStringLiteral("en"), QStringLiteral("pt"), QStringLiteral("ja")})
    language_.builtInTexts.insert(code,
                                  readTextTable(read(QStringLiteral("l10n/app_") + code + QStringLiteral(".arb"))));
  language_.countryNames = object(parseJson(read(QStringLiteral("data/countries.json"))));
}

// The key is stored before the notification, so listeners read the new stage.
void KivoraState::announceLoadingStage(QString stageKey) {
  life_.loadingStage = std::move(stageKey);
  notifyListeners();
}

}  // namespace kivora
