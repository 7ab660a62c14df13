// The composer's GIF and sticker library:
//   GET  /media-lib/:kind          "gifs" or "stickers"; query "q", "view",
//        "locale", "category", "etag" -> {"items", "etag"}, or
//        {"unchanged": true, "etag"} when "etag" is the current one
//   POST /media-lib/gifs/search    the same parameters as a JSON body
//   PUT  /media-lib/items/:id/favorite {"favorite"}: the caller's favourites
// The etag covers the items and the caller's favourites, so setting a
// favourite changes it. Knob "media_lib.no_search" (true) answers the search
// with 404, as a service without search does.
#include "areas/media_library/media_library_state.h"
#include "core/dev_service.h"
#include "core/route_module.h"

#include <QCryptographicHash>

namespace kivora::devservice {

namespace {

const Json& library() {
  static const Json items = {
      {"gifs", Json::array({{{"id", "g1"}, {"title", "cat waves"}, {"category", "animals"}},
                            {{"id", "g2"}, {"title", "dog spins"}, {"category", "animals"}},
                            {{"id", "g3"}, {"title", "party popper"}, {"category", "celebrate"}},
                            {{"id", "g4"}, {"title", "thumbs up"}, {"category", "reactions"}}})},
      {"stickers", Json::array({{{"id", "s1"}, {"title", "kivora wave"}, {"category", "mascot"}},
                                {{"id", "s2"}, {"title", "heart"}, {"category", "reactions"}}})}};
  return items;
}

QStringList& favoritesOf(DevService& service, const QString& userId) {
  return service.store().area<MediaLibraryState>().favorites[userId];
}

Reply section(RequestContext& ctx, const QString& kind, const Json& params) {
  const Json& items = member(library(), utf8(kind));
  if (!items.is_array()) return Reply::notFound(QStringLiteral("No such section."));
  const QString q = text(params, "q").trimmed().toLower();
  const QString category = text(params, "category");
  const Json favorites = MediaLibraryState::favoritesJson(favoritesOf(ctx.service, ctx.userId));
  Json out = Json::array();
  for (const Json& item : items) {
    if (!q.isEmpty() && !text(item, "title").contains(q)) continue;
    if (!category.isEmpty() && text(item, "category") != category) continue;
    Json shown = item;
    shown["favorite"] = std::find(favorites.begin(), favorites.end(), item["id"]) != favorites.end();
    out.push_back(std::move(shown));
  }
  const QByteArray etag =
      QCryptographicHash::hash(dump(out) + dump(favorites), QCryptographicHash::Sha256).toHex().left(16);
  if (text(params, "etag") == QString::fromLatin1(etag))
    return Reply::json(Json{{"unchanged", true}, {"etag", etag.toStdString()}});
  return Reply::json(Json{{"items", out}, {"etag", etag.toStdString()}, {"locale", member(params, "locale")}});
}

RouteModule mediaLibraryRoutes("media_library", [](DevService& s) {
  s.store().addArea<MediaLibraryState>();
  s.api("GET", "/media-lib/:kind", [](RequestContext& ctx) {
    Json params = Json::object();
    for (const auto& [k, v] : ctx.query.queryItems(QUrl::FullyDecoded)) params[utf8(k)] = utf8(v);
    return section(ctx, ctx.param(QStringLiteral("kind")), params);
  });
  s.api("POST", "/media-lib/gifs/search", [](RequestContext& ctx) {
    if (ctx.service.knobs().flag(QStringLiteral("media_lib.no_search")))
      return Reply::notFound(QStringLiteral("Not found."));
    return section(ctx, QStringLiteral("gifs"), ctx.body.is_object() ? ctx.body : Json::object());
  });
  s.api("PUT", "/media-lib/items/:id/favorite", [](RequestContext& ctx) {
    QStringList& favorites = favoritesOf(ctx.service, ctx.userId);
    const QString id = ctx.param(QStringLiteral("id"));
    favorites.removeAll(id);
    if (member(ctx.body, "favorite") == true) favorites << id;
    return Reply::json(Json{{"favorites", MediaLibraryState::favoritesJson(favorites)}});
  });
});

}  // namespace

}  // namespace kivora::devservice
