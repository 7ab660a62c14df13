#pragma once
// What the state's root holds of the language: the language-pack manager,
// the built-in tables its fallbacks read, the country names, the user's
// choice and the system's locale, and a counter screens compare to see that
// any of it changed.
#include <QHash>
#include <QString>
#include <memory>
#include <optional>

#include "model/json.h"

namespace kivora {

class I18nCentral;

struct RootLanguage {
  // None until the language stage made it; the manager's own tasks share it.
  std::shared_ptr<I18nCentral> manager;
  qint64 revision = 0;
  // Language code -> key -> text, as bundled with the program.
  QHash<QString, QHash<QString, QString>> builtInTexts;
  Json countryNames = Json::object();
  // The language the user chose, none for the automatic choice.
  std::optional<QString> savedLanguage;
  QString deviceLocaleTag;
  // deviceLanguage(deviceLocaleTag), read once with the tag: every text
  // looked up without a chosen language (the badge's, on each message)
  // would otherwise derive it again.
  QString deviceLanguageCode;
};

// The language code for a system locale tag ("pt_BR" -> "pt"; unknown -> "en").
QString deviceLanguage(const QString& tag);
// The language code of a locale tag, as the language-pack manager reads it.
QString normalizeLanguageTag(const QString& tag);

}  // namespace kivora
