// The language codes the state reads from locale tags.
#include "state/root_language.h"

#include <QStringList>

#include "data/i18n_central.h"

namespace kivora {

// Reduces locale tags to language codes: one function hands the tag straight to I18nCentral, the
// other first checks its leading part against a fixed list and answers "en" for the rest.
QString normalizeLanguageTag(const QString& tag) { return I18nCentral::normalizar(tag); }

QString deviceLanguage(const QString& tag) {
  // "pt_BR" becomes "pt-br", then "pt"; only this part is matched.
  const QString first = tag.toLower().replace(QLatin1Char('_'), QLatin1Char('-')).section(QLatin1Char('-'), 0, 0);
  static const QStringList known = {QStringLiteral("en"), QStringLiteral("pt"),  QStringLiteral("ja"),
                                    QStringLiteral("es"), QStringLiteral("ko"),  QStringLiteral("vi"),
                                    QStringLiteral("tl"), QStringLiteral("fil"), QStringLiteral("zh")};
  if (known.contains(first)) return normalizeLanguageTag(tag);
  return QStringLiteral("en");
}

}  // namespace kivora
