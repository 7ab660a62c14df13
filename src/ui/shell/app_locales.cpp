/*
 * Turns the language list's codes into Qt locales and picks one for the system's; where several
 * would match, the list's order decides.
 */
#include "ui/shell/app_locales.h"

namespace kivora {

QList<QLocale> supportedLocales(const QStringList& choosableCodes) {
  QList<QLocale> out = {QLocale(QLocale::English), QLocale(QLocale::Portuguese), QLocale(QLocale::Japanese)};
  for (const QString& code : choosableCodes) {
    if (code == QLatin1String("en") || code == QLatin1String("pt") || code == QLatin1String("ja")) continue;
    QLocale locale;
    if (code == QLatin1String("zh-Hans")) {
      locale = QLocale(QLocale::Chinese, QLocale::SimplifiedHanScript, QLocale::AnyTerritory);
    } else if (code == QLatin1String("tl")) {
      locale = QLocale(QLocale::Filipino);
    } else {
      locale = QLocale(code);
    }
    // Qt gives the C locale for a code it does not know; such an entry is dropped.
    if (locale.language() == QLocale::C) continue;
    out.push_back(locale);
  }
  return out;
}

QLocale resolveLocale(const QLocale& system, const QList<QLocale>& supported) {
  // With zh-Hans the only Chinese listed, a traditional-script system fails here and gets zh-Hans
  // from the loop below.
  for (const QLocale& l : supported)
    if (l.language() == system.language() && l.script() == system.script()) return l;
  for (const QLocale& l : supported)
    if (l.language() == system.language()) return l;
  return QLocale(QLocale::English);
}

}  // namespace kivora
