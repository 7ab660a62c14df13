// The composer's GIF, sticker and sound library:
//   GET  /media-lib/:kind          "gifs", "stickers" or "sounds"; query "q",
//        "view" ("trending", "recent", "favorites"), "locale", "category",
//        "etag" -> {"items", "categories", "etag"}, or {"unchanged": true,
//        "etag"} when "etag" is the current one
//   POST /media-lib/gifs/search    the same parameters as a JSON body
//   PUT  /media-lib/items/:id/favorite {"favorite"}: the caller's favourites
//   GET  /media-lib/media/:file    the items' pictures and sounds
//   POST /guilds/:guild_id/stickers multipart "file" (at most 512 KiB),
//        "name", "expected_user_id" (the caller); server settings needed ->
//        the sticker with "moderation" "approved", or "pending" with the knob
//        "media_lib.stickers_pending"; an approved one joins the stickers
//        under the category "community"
// Items carry "name", "kind", "url" and "poster_url" under /api/v1/media-lib/,
// the stickers their "variants"; one GIF comes from an outside provider
// ("external", "attribution") and one sticker is a server's own
// ("guild_id"). The etag covers the items and the caller's favourites, so
// setting a favourite changes it. Knob "media_lib.no_search" (true) answers
// the search with 404, as a service without search does.
#include "areas/media_library/media_library_state.h"
#include "core/dev_service.h"
#include "core/guards.h"
#include "core/multipart_form.h"
#include "core/route_module.h"

#include <QCryptographicHash>
#include <algorithm>
#include <cmath>
#include <initializer_list>

namespace kivora::devservice {

namespace {

Json libraryItem(const char* id, const char* kind, const char* name, const char* category,
                 Json extra = Json::object()) {
  const bool sound = std::string(kind) == "sound";
  const std::string ext = sound ? ".wav" : ".png";
  Json item{
      {"id", id},
      {"kind", kind},
      {"name", name},
      {"title", name},
      {"category", category},
      {"url", "/api/v1/media-lib/media/" + std::string(id) + ext},
      {"poster_url", std::string(kind) == "gif" ? "/api/v1/media-lib/media/" + std::string(id) + "-poster.png" : ""},
      {"attribution", ""}};
  if (sound) item["content_type"] = "audio/wav";
  for (auto it = extra.begin(); it != extra.end(); ++it) item[it.key()] = it.value();
  return item;
}

Json& library() {
  static Json items = {
      {"gifs",
       Json::array({libraryItem("g1", "gif", "cat waves", "animals"), libraryItem("g2", "gif", "dog spins", "animals"),
                    libraryItem("g3", "gif", "party popper", "celebrate"),
                    libraryItem("g4", "gif", "thumbs up", "reactions"),
                    libraryItem("g5", "gif", "outside applause", "reactions",
                                {{"external", true}, {"attribution", "Via an outside GIF provider"}})})},
      {"stickers",
       Json::array(
           {libraryItem("s1", "sticker", "kivora wave", "mascot",
                        {{"variants", {{"webp", {{"url", "/api/v1/media-lib/media/s1.png"}, {"mime", "image/png"}}}}}}),
            libraryItem("s2", "sticker", "heart", "reactions"),
            libraryItem("s3", "sticker", "lounge badge", "community", {{"guild_id", "200000000000000001"}})})},
      {"sounds", Json::array({libraryItem("k1", "sound", "drum roll", "celebrate", {{"duration", 2}, {"duration_ms", 2000}}),
                              libraryItem("k2", "sound", "door bell", "reactions", {{"duration", 1}, {"duration_ms", 1000}})})}};
  return items;
}

// A 2 x 2 PNG: what every picture of the library shows.
QByteArray libraryPicture() {
  return QByteArray::fromBase64(
      "iVBORw0KGgoAAAANSUhEUgAAAAIAAAACCAIAAAD91JpzAAAAEElEQVR4nGPoefkAiBggFABACglV33aWfwAAAABJRU5ErkJggg==");
}

// A sound of the library, made here so that it can be heard: 16-bit mono
// PCM at 48 kHz, each tone of `tones` (hertz, milliseconds) after the other,
// faded in and out so that it does not click.
QByteArray librarySound(std::initializer_list<std::pair<double, int>> tones) {
  constexpr int kRate = 48000;
  QByteArray pcm;
  for (const auto& [hertz, ms] : tones) {
    const int n = kRate * ms / 1000;
    const int fade = std::min(n / 4, kRate / 100);
    for (int i = 0; i < n; ++i) {
      double gain = 0.3;
      if (i < fade) gain *= double(i) / fade;
      if (n - i < fade) gain *= double(n - i) / fade;
      const auto v = qint16(std::lround(gain * 32767 * std::sin(2 * M_PI * hertz * i / kRate)));
      pcm.append(char(v & 0xff)).append(char((v >> 8) & 0xff));
    }
  }
  auto le32 = [](quint32 v) {
    QByteArray b(4, '\0');
    for (int i = 0; i < 4; ++i) b[i] = char((v >> (8 * i)) & 0xff);
    return b;
  };
  auto le16 = [](quint16 v) { return QByteArray(1, char(v & 0xff)) + QByteArray(1, char(v >> 8)); };
  QByteArray wav = "RIFF" + le32(quint32(36 + pcm.size())) + "WAVEfmt " + le32(16) + le16(1) + le16(1) +
                   le32(kRate) + le32(kRate * 2) + le16(2) + le16(16) + "data" + le32(quint32(pcm.size()));
  return wav + pcm;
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
  const bool onlyFavorites = text(params, "view") == QLatin1String("favorites");
  Json categories = Json::array();
  for (const Json& item : items) {
    const Json c = member(item, "category");
    if (std::find(categories.begin(), categories.end(), c) == categories.end()) categories.push_back(c);
    if (!q.isEmpty() && !text(item, "title").contains(q)) continue;
    if (!category.isEmpty() && text(item, "category") != category) continue;
    Json shown = item;
    shown["favorite"] = std::find(favorites.begin(), favorites.end(), item["id"]) != favorites.end();
    if (onlyFavorites && shown["favorite"] != true) continue;
    out.push_back(std::move(shown));
  }
  const QByteArray etag =
      QCryptographicHash::hash(dump(out) + dump(favorites), QCryptographicHash::Sha256).toHex().left(16);
  if (text(params, "etag") == QString::fromLatin1(etag))
    return Reply::json(Json{{"unchanged", true}, {"etag", etag.toStdString()}});
  return Reply::json(Json{
      {"items", out}, {"categories", categories}, {"etag", etag.toStdString()}, {"locale", member(params, "locale")}});
}

// The sticker's file and form fields out of a multipart body.
struct StickerForm {
  QByteArray file;
  QByteArray filename;
  QString name;
  QString expectedUser;
};

StickerForm stickerForm(const QByteArray& contentType, const QByteArray& body) {
  StickerForm form;
  for (const MultipartPart& part : multipartParts(contentType, body)) {
    if (part.name == "file") {
      form.file = part.value;
      form.filename = part.filename;
    } else if (part.name == "name") {
      form.name = QString::fromUtf8(part.value);
    } else if (part.name == "expected_user_id") {
      form.expectedUser = QString::fromUtf8(part.value);
    }
  }
  return form;
}

Reply uploadSticker(RequestContext& ctx) {
  auto guild = requireGuildPermission(ctx, 0x8000);
  if (!guild) return guild.refusal();
  const StickerForm form = stickerForm(ctx.header("content-type"), ctx.rawBody);
  if (form.expectedUser != ctx.userId)
    return Reply::error(401, QStringLiteral("session_changed"),
                        QStringLiteral("The upload belongs to another session."));
  const QString name = form.name.trimmed();
  if (name.isEmpty() || name.size() > 32)
    return Reply::badRequest(QStringLiteral("A name of up to 32 characters is required."));
  if (form.file.isEmpty() || form.file.size() > 524'288)
    return Reply::error(413, QStringLiteral("file_too_large"), QStringLiteral("A sticker is at most 512 KiB."));
  const bool pending = ctx.service.knobs().flag(QStringLiteral("media_lib.stickers_pending"));
  static int made = 0;
  const std::string id = "u" + std::to_string(++made);
  Json sticker = libraryItem(
      id.c_str(), "sticker", name.toUtf8().constData(), "community",
      {{"guild_id", utf8(ctx.param(QStringLiteral("guild_id")))}, {"moderation", pending ? "pending" : "approved"}});
  if (!pending) library()["stickers"].push_back(sticker);
  return Reply::json(sticker);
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
  s.api("GET", "/media-lib/media/:file", [](RequestContext& ctx) {
    const QString file = ctx.param(QStringLiteral("file"));
    if (file.endsWith(QLatin1String(".png"))) return Reply::raw(200, libraryPicture(), "image/png");
    // The drum roll runs its two seconds, the door bell rings twice.
    if (file == QLatin1String("k1.wav"))
      return Reply::raw(200, librarySound({{196, 500}, {220, 500}, {247, 500}, {262, 500}}), "audio/wav");
    if (file == QLatin1String("k2.wav")) return Reply::raw(200, librarySound({{659, 500}, {523, 500}}), "audio/wav");
    return Reply::notFound(QStringLiteral("No such media."));
  });
  s.api("POST", "/guilds/:guild_id/stickers", [](RequestContext& ctx) { return uploadSticker(ctx); });
});

}  // namespace

}  // namespace kivora::devservice
