#pragma once
// The locales the application supports and the one it uses for a system
// locale: English, Portuguese and Japanese first, then every language the
// language list offers.
#include <QList>
#include <QLocale>
#include <QStringList>

namespace kivora {

// "zh-Hans" is Chinese in the simplified script and "tl" is Filipino; any
// other code is the locale of that language. Codes already in the list are
// not repeated.
QList<QLocale> supportedLocales(const QStringList& choosableCodes);

// The first supported locale with the system's language and script, else
// the first with its language, else English. Languages compare in Qt's
// canonical form, so deprecated codes match their current ones.
QLocale resolveLocale(const QLocale& system, const QList<QLocale>& supported);

}  // namespace kivora
