// The service's files:
//   GET /files/:id   the bytes of a file; "thumbnail=true" answers its
//                    smaller still (the first frame of an animation)
// The seed's "files" list gives each file its picture (drawn at build time by
// tools/seedpictures), its owner and whether it is private. A public file
// answers anyone, signed in or not; a private one answers its owner's bearer
// only, and everyone else gets 404 "Unknown file.", so a stranger cannot tell
// it from a missing one. --generate-avatars N adds N public avatars from
// "790000000000000001" on, drawn when asked.
#include "areas/files/generated_avatar.h"
#include "areas/files/seed_pictures.h"
#include "core/dev_service.h"
#include "core/route_module.h"

#include <cstdio>
#include <memory>

namespace kivora::devservice {

namespace {

constexpr int kGeneratedSide = 256;
constexpr int kGeneratedThumbnailSide = 128;

Reply unknownFile() { return Reply::notFound(QStringLiteral("Unknown file.")); }

const Json* seedFile(const Json& doc, const QString& id) {
  const Json& files = member(doc, "files");
  if (!files.is_array() || id.isEmpty()) return nullptr;
  for (const Json& f : files)
    if (text(f, "id") == id) return &f;
  return nullptr;
}

Reply picture(QByteArray bytes, QByteArray type, bool isPrivate) {
  Reply r = Reply::raw(200, std::move(bytes), std::move(type));
  // What a shared cache may keep: never a file that only its owner sees.
  r.header("Cache-Control", isPrivate ? "private, no-store" : "public, max-age=86400");
  return r;
}

RouteModule filesRoutes("files", [](DevService& s) {
  QString error;
  auto pictures = std::make_shared<const SeedPictures>(SeedPictures::load(s.options().picturesDir, &error));
  if (!error.isEmpty()) std::fprintf(stderr, "kivora-devservice: %s\n", qPrintable(error));
  const qint64 generated = s.options().generatedAvatars;
  s.api(
      "GET", "/files/:id",
      [pictures, generated](RequestContext& ctx) {
        const QString id = ctx.param(QStringLiteral("id"));
        const bool thumbnail = ctx.queryValue(QStringLiteral("thumbnail")) == QLatin1String("true");
        if (const auto index = generatedAvatarIndex(id, generated))
          return picture(generatedAvatarPng(*index, thumbnail ? kGeneratedThumbnailSide : kGeneratedSide), "image/png",
                         false);
        const Json* file = seedFile(ctx.service.store().doc(), id);
        if (!file) return unknownFile();
        const bool isPrivate = member(*file, "private") == true;
        if (isPrivate && (ctx.userId.isEmpty() || ctx.userId != text(*file, "owner_id"))) return unknownFile();
        const SeedPicture* found = pictures->find(text(*file, "picture"));
        if (!found) return unknownFile();
        return thumbnail ? picture(found->thumbnail, found->thumbnailType, isPrivate)
                         : picture(found->bytes, found->contentType, isPrivate);
      },
      Access::Public);
});

}  // namespace

}  // namespace kivora::devservice
