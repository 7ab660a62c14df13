/*
 * Picks the name and description to show for an event: the translation for the language first,
 * then the base text, then the plain field. Each of the two is chosen on its own, so they may come
 * from different sources.
 */
#include "model/event_text.h"

namespace kivora {

EventText eventText(const QString& language, const Json& event) {
  QString lang = language.toLower();
  // Called for every chip of a calendar: no pattern compiled per call.
  for (qsizetype i = 0; i < lang.size(); ++i)
    if (lang[i] == u'-' || lang[i] == u'_') {
      // "pt-BR" and "pt_BR" both end up as "pt", the key looked up in "i18n".
      lang.truncate(i);
      break;
    }
  const Json& translation = field(field(event, "i18n"), lang.toStdString());

  EventText out;
  const QString translatedName = stringAt(translation, "name");
  if (!translatedName.isEmpty())
    out.name = translatedName;
  else if (!field(event, "name_base").is_null())
    out.name = stringAt(event, "name_base");
  else
    out.name = stringAt(event, "name");

  if (!field(translation, "description").is_null())
    out.description = stringAt(translation, "description");
  else if (!field(event, "description_base").is_null())
    out.description = stringAt(event, "description_base");
  else
    out.description = stringAt(event, "description");
  return out;
}

}  // namespace kivora
