/*
 * Builds page addresses by joining the configured site bases with a language and a fixed path;
 * nothing is fetched.
 */
#include "data/public_app_links.h"

#include "model/build_settings.h"

namespace kivora {

namespace {

// Drops all trailing slashes, so that the "/" the callers add is the only one at the join.
QString base(QString address) {
  while (address.endsWith(QLatin1Char('/'))) address.chop(1);
  return address;
}

}  // namespace

// Language and page go into the path as given, without a check or an escape.
QString PublicAppLinks::legal(const QString& language, const QString& page) {
  return base(BuildSettings::current().helpBase) + QLatin1Char('/') + language + QStringLiteral("/legal/") + page;
}

Json PublicAppLinks::information(const QString& language) {
  const BuildSettings& settings = BuildSettings::current();
  // The news pages of the site are in Portuguese and Japanese under their
  // language and in English at the root.
  const bool localNews = language == QLatin1String("pt") || language == QLatin1String("ja");
  Json out = Json::object();
  out["terms"] = legal(language, QStringLiteral("terms")).toStdString();
  out["privacy"] = legal(language, QStringLiteral("privacy")).toStdString();
  out["guidelines"] = legal(language, QStringLiteral("guidelines")).toStdString();
  out["help"] = (base(settings.helpBase) + QLatin1Char('/') + language + QLatin1Char('/')).toStdString();
  // "pt" gives the path "/pt/novidades/", while "fr" gives "/novidades/". Only the news address
  // falls back like this; help and legal pages keep the language.
  out["news"] = (base(settings.siteBase) + QLatin1Char('/') + (localNews ? language + QLatin1Char('/') : QString()) +
                 QStringLiteral("novidades/"))
                    .toStdString();
  return out;
}

}  // namespace kivora
