#include "data/media_library.h"

#include "data/api_error.h"
#include "data/http_api.h"
#include "model/api_path.h"

namespace kivora {

namespace {

// The parameters printed in order as "{q: cats, view: trending, locale: en}":
// equal parameters give equal keys.
QString printed(const QueryMap& params) {
  QStringList parts;
  for (const auto& [name, value] : params) parts << name + QStringLiteral(": ") + value;
  return QLatin1Char('{') + parts.join(QStringLiteral(", ")) + QLatin1Char('}');
}

Json asBody(const QueryMap& params) {
  Json body = Json::object();
  for (const auto& [name, value] : params) body[name.toStdString()] = value.toStdString();
  return body;
}

}  // namespace

MediaLibrary::MediaLibrary(HttpApi& api) : api_(&api), token_(api.accessToken()) {}

bool MediaLibrary::current() const { return api_ && api_->accessToken() == token_; }

void MediaLibrary::requireCurrent() const {
  if (!current()) throw LibrarySessionChanged();
}

QCoro::Task<Json> MediaLibrary::catalog(QString kind, std::optional<QString> category, QString query, QString view) {
  requireCurrent();
  QueryMap params{
      {QStringLiteral("q"), query}, {QStringLiteral("view"), view}, {QStringLiteral("locale"), api_->language()}};
  if (category) params.append({QStringLiteral("category"), *category});
  const QString key = kind + QLatin1Char('|') + printed(params);
  QueryMap sent = params;
  if (const Json* cached = cache_.find(key)) sent.append({QStringLiteral("etag"), stringAt(*cached, "etag")});

  std::optional<Json> reply;
  if (kind == QLatin1String("gifs") && !query.trimmed().isEmpty() && view == QLatin1String("trending") && !category) {
    try {
      reply = co_await api_->request(QStringLiteral("POST"), QStringLiteral("/media-lib/gifs/search"), asBody(sent));
    } catch (const ApiError& error) {
      // A service without search answers 404 or 405: the catalog filters.
      if (error.status() != 404 && error.status() != 405) throw;
    }
    requireCurrent();
  }
  const QString catalogPath = apiPath({QStringLiteral("media-lib"), kind});
  if (!reply) reply = co_await api_->request(QStringLiteral("GET"), catalogPath, std::nullopt, sent);
  requireCurrent();
  Json answer = object(*reply);
  if (isTrue(answer, "unchanged")) {
    if (const Json* cached = cache_.find(key)) co_return *cached;
  }
  // A full cache gives up its oldest entry for every reply it stores, also
  // when the reply refreshes a key it already holds.
  if (cache_.size() >= kCacheEntries) cache_.take(cache_.at(0).first);
  cache_.insert(key, answer);
  co_return answer;
}

QCoro::Task<void> MediaLibrary::favorite(QString itemId, bool favorite) {
  requireCurrent();
  Json body = Json::object();
  body["favorite"] = favorite;
  const QString path =
      apiPath({QStringLiteral("media-lib"), QStringLiteral("items"), itemId, QStringLiteral("favorite")});
  co_await api_->request(QStringLiteral("PUT"), path, body);
  // Favourites show in every section, so none of them is current now.
  cache_.clear();
}

}  // namespace kivora
