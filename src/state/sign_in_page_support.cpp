// What the sign-in page asks of the state beside the sign-in itself: the
// names of the countries in the current language, the addresses of the
// legal pages and the user's choice of language.
#include "data/http_api.h"
#include "data/i18n_central.h"
#include "model/build_settings.h"
#include "platform/preferences.h"
#include "state/kivora_state.h"

namespace kivora {

OrderedMap<QString, QString> KivoraState::countries() const {
  const std::string code = language().toStdString();
  OrderedMap<QString, QString> out;
  if (!language_.countryNames.is_object()) return out;
  for (const auto& [country, entry] : language_.countryNames.items()) {
    const Json names = object(entry);
    // A name present under the language counts even when it is empty.
    const Json& own = field(names, code);
    out.insert(QString::fromStdString(country), string(!own.is_null() ? own : field(names, "en")));
  }
  return out;
}

QString KivoraState::legalUrl(const QString& path) const {
  QString base = BuildSettings::current().helpBase;
  while (base.endsWith(QLatin1Char('/'))) base.chop(1);
  return base + QLatin1Char('/') + language() + QStringLiteral("/legal/") + path;
}

QCoro::Task<void> KivoraState::chooseLanguage(std::optional<QString> code) {
  QPointer<KivoraState> self(this);
  // Held in the frame: the manager may be replaced while a pack downloads.
  std::shared_ptr<I18nCentral> manager = language_.manager;
  if (!code) {
    language_.savedLanguage.reset();
    if (preferences_) preferences_->remove(QStringLiteral("i18n:kivora:idioma"));
    if (manager) {
      QCoro::Task<void> restart = manager->iniciar();
      co_await std::move(restart);
      if (!self) co_return;
    }
  } else {
    bool switched = false;
    if (manager) {
      QCoro::Task<bool> change = manager->mudar(*code);
      switched = co_await std::move(change);
      if (!self) co_return;
    }
    if (!switched) throw ApiError(QStringLiteral("offline"), t(QStringLiteral("offline")), 0);
    language_.savedLanguage = *code;
  }
  api_->setLanguage(language());
  notifyListeners();
}

}  // namespace kivora
