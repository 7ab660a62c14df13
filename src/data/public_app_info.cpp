/*
 * Loads the site's information document and picks per-language parts out of it. load() turns a
 * failed read into an empty document marked unavailable, so the accessors work either way. Link
 * lists pass through publicInformationUrl(), which admits addresses by scheme, port and host.
 */
#include "data/public_app_info.h"

#include <QUrl>
#include "data/app_releases.h"
#include "data/plain_http.h"
#include "model/build_settings.h"

namespace kivora {

namespace {

// Languages other than "pt" and "ja" read the English part, so "fr" gives "en".
std::string documentLanguage(const QString& language) {
  if (language == QLatin1String("pt") || language == QLatin1String("ja")) return language.toStdString();
  return "en";
}

QString hostOf(const QString& address) { return QUrl(address).host().toLower(); }

}  // namespace

QCoro::Task<PublicAppInformation> PublicAppInformation::load(QString siteBase, Clock* clock) {
  if (siteBase.isEmpty()) siteBase = BuildSettings::current().siteBase;
  while (siteBase.endsWith(QLatin1Char('/'))) siteBase.chop(1);
  // The client lives in the coroutine frame for this one read. clock is dereferenced and must not
  // be null.
  PlainHttp http(*clock);
  QUrl address(siteBase + QStringLiteral("/app/info.json"));
  std::optional<Json> document = co_await AppReleasesRepository::tryReadDocument(&http, std::move(address));
  http.close();
  if (!document) co_return PublicAppInformation(Json::object(), true);
  co_return PublicAppInformation(std::move(*document), false);
}

Json PublicAppInformation::site(const QString& language) const {
  return object(field(object(field(document, "site")), documentLanguage(language)));
}

std::vector<Json> PublicAppInformation::linkList(std::string_view section, const QString& language) const {
  std::vector<Json> out;
  // Entries whose address is refused are left out; the others keep their order and content.
  for (Json& entry : objects(field(field(document, section), documentLanguage(language))))
    if (!publicInformationUrl(field(entry, "url")).isEmpty()) out.push_back(std::move(entry));
  return out;
}

std::vector<Json> PublicAppInformation::links(const QString& language) const { return linkList("links", language); }

std::vector<Json> PublicAppInformation::legal(const QString& language) const { return linkList("legal", language); }

QString publicInformationUrl(const Json& value) {
  QString text = string(value).trimmed();
  if (text.isEmpty()) return QString();
  const QUrl url(text, QUrl::StrictMode);
  // port(443) yields 443 when the address names no port, so an absent or explicit 443 passes and
  // 8443 does not.
  if (!url.isValid() || url.scheme() != QLatin1String("https") || !url.userInfo().isEmpty() || url.port(443) != 443)
    return QString();
  const BuildSettings& settings = BuildSettings::current();
  const QString host = url.host().toLower();
  // Hosts are compared whole, so a subdomain of either site is refused.
  if (host.isEmpty() || (host != hostOf(settings.siteBase) && host != hostOf(settings.helpBase))) return QString();
  return text;
}

}  // namespace kivora
