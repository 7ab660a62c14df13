// The state's calls of the language-pack manager.
#include "state/language_link.h"

#include "data/http_api.h"
#include "data/i18n_central.h"
#include "model/build_settings.h"
#include "state/kivora_state.h"

namespace kivora {

std::optional<QString> _languageOf(const KivoraState& state) {
  // An empty atual() gives none as well, so a caller gets either a non-empty language or nothing.
  if (!state.i18n() || state.i18n()->atual().isEmpty()) return std::nullopt;
  return state.i18n()->atual();
}

std::optional<QString> _translate(const KivoraState& state, const QString& key, const QString& fallback) {
  if (!state.i18n()) return std::nullopt;
  return state.i18n()->t(key, fallback);
}

QCoro::Task<void> KivoraState::_startLanguage() {
  const BuildSettings& build = BuildSettings::current();
  auto manager = std::make_shared<I18nCentral>(language_.builtInTexts, *preferences_, build.i18nBase,
                                               build.i18nPublicKey, clock());
  // A locale the services give (the tests') overrides the system's there too.
  if (services_.systemLocaleTag) manager->setSystemLocales({language_.deviceLocaleTag});
  language_.manager = manager;
  QPointer<KivoraState> self(this);
  // The local manager pointer keeps the object alive in this frame while iniciar() runs, even if
  // the state lets go of it.
  QCoro::Task<void> started = manager->iniciar();
  co_await std::move(started);
  // The wait may outlast the state, so self is tested before anything is read through it. A
  // manager that was replaced meanwhile is left unconnected.
  if (!self || self->life_.disposed || self->language_.manager != manager) co_return;
  // Connected after the start, so what the manager emits during iniciar() does not reach
  // _languageChanged.
  QObject::connect(manager.get(), &I18nCentral::notified, self.data(), &KivoraState::_languageChanged);
}

QCoro::Task<void> _refreshLanguages(KivoraState* state) {
  std::shared_ptr<I18nCentral> manager = state ? state->i18n() : nullptr;
  if (!manager) co_return;
  QCoro::Task<void> refreshed = manager->atualizar();
  co_await std::move(refreshed);
}

void _disposeLanguage(KivoraState& state) {
  if (!state.i18n()) return;
  // Disconnected before dispose(), so a notification sent while disposing does not call back into
  // the state.
  QObject::disconnect(state.i18n().get(), &I18nCentral::notified, &state, &KivoraState::_languageChanged);
  state.i18n()->dispose();
}

}  // namespace kivora
