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

QCoro::Task<void> KivoraState::initialize() {
  QPointer<KivoraState> self(this);

  // ---- "learnLoadingPreferences"
  // The keyring answers over the session bus; asking now lets that round
  // trip run while the preferences and languages load. The token is only
  // looked at in the session stage, as before.
  QCoro::Task<std::optional<QString>> storedToken = vault->read();
  loadingStage = QStringLiteral("learnLoadingPreferences");
  notifyListeners();
  preferences = services_.openPreferences ? services_.openPreferences() : std::make_unique<Preferences>();
  desktop().restoreTextSize();
  QCoro::Task<void> noise = voice().noiseSuppression().initialize(preferences.get());
  co_await std::move(noise);
  if (!self || _disposed) co_return;

  // ---- "learnLoadingLanguage"
  loadingStage = QStringLiteral("learnLoadingLanguage");
  notifyListeners();
  for (const QString code : {QStringLiteral("en"), QStringLiteral("pt"), QStringLiteral("ja")})
    _builtInTexts.insert(code, readTextTable(readBundledAsset(QStringLiteral("l10n/app_") + code + QStringLiteral(".arb"))));
  _countryNames = object(parseJson(readBundledAsset(QStringLiteral("data/countries.json"))));
  savedLanguage = preferences->getString(QStringLiteral("i18n:kivora:idioma"));
  co_await _startLanguage(*this);
  if (!self || _disposed) co_return;
  api->setLanguage(language());

  session().startClientVersionChecks();

  desktop().restoreLocalSettings();
  voice()._configureDucking();

  // ---- "learnLoadingSession"
  loadingStage = QStringLiteral("learnLoadingSession");
  notifyListeners();
  std::optional<QString> stored = co_await std::move(storedToken);
  if (!self || _disposed) co_return;
  co_await session().resume(std::move(stored));
  if (!self || _disposed) co_return;
  const bool qa = services_.qaProfile ? services_.qaProfile() : qaRuntime();
  if (!qa) detach(updater->start(), "updater start");

  // ---- "learnLoadingNotifications"
  loadingStage = QStringLiteral("learnLoadingNotifications");
  notifyListeners();
  try {
    alerts->setCallbacks(
        [self](Json routing) -> QCoro::Task<void> {
          // The notification router comes with desktop notifications; until
          // then a launch from a toast is kept like any pending target.
          if (self) self->navigation().keepNotification(std::move(routing));
          co_return;
        },
        [self](const QString& key) { return self ? self->t(key) : key; },
        [self](QString url) -> QCoro::Task<QByteArray> {
          if (!self) co_return QByteArray();
          co_return co_await self->api->download(std::move(url), 2097152);
        });
    co_await alerts->init();
  } catch (...) {
    // The application runs without system notifications.
  }
  if (!self || _disposed) co_return;

  detach(_refreshLanguages(*this), "language list refresh");
  initialized = true;
  notifyListeners();
}

}  // namespace kivora
