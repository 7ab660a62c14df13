// The service's files:
//   GET /files/:id   the bytes of a file; "thumbnail=true" answers its
//                    smaller still (the first frame of an animation, a
//                    video's poster); "playback=wav" answers a sound's WAV
//                    form (404 for a file that has none)
//   GET /link-preview/image?url=   the image of a link's preview, which the
//                    service fetches so that a client never contacts the
//                    linked site: here, the seed picture its preview names
// The seed's "files" list gives each file its picture (drawn at build time by
// tools/seedpictures) or its media file (seed/media, made by
// seed/make_media.py) with its content type, its owner and whether it is
// private. A public file answers anyone, signed in or not; a private one
// answers its owner's bearer only, and everyone else gets 404 "Unknown
// file.", so a stranger cannot tell it from a missing one. --generate-avatars
// N adds N public avatars from "790000000000000001" on, drawn when asked.
#include "areas/files/generated_avatar.h"
#include "areas/files/seed_pictures.h"
#include "core/dev_service.h"
#include "core/route_module.h"

#include <QDir>
#include <QFile>
#include <QHash>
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

// The committed media files, read once each. A name from the seed names a
// file of the folder itself, never a path.
class MediaFiles {
 public:
  explicit MediaFiles(QString folder) : folder_(std::move(folder)) {}
  const QByteArray* find(const QString& name) {
    if (name.isEmpty() || name.contains(QLatin1Char('/')) || name.contains(QLatin1Char('\\')) ||
        name.startsWith(QLatin1Char('.')))
      return nullptr;
    if (const auto it = files_.constFind(name); it != files_.cend()) return &*it;
    QFile f(QDir(folder_).filePath(name));
    if (!f.open(QIODevice::ReadOnly)) return nullptr;
    return &*files_.insert(name, f.readAll());
  }

 private:
  QString folder_;
  QHash<QString, QByteArray> files_;
};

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
  auto media = std::make_shared<MediaFiles>(s.options().mediaDir);
  s.api(
      "GET", "/files/:id",
      [pictures, generated, media](RequestContext& ctx) {
        const QString id = ctx.param(QStringLiteral("id"));
        const bool thumbnail = ctx.queryValue(QStringLiteral("thumbnail")) == QLatin1String("true");
        if (const auto index = generatedAvatarIndex(id, generated))
          return picture(generatedAvatarPng(*index, thumbnail ? kGeneratedThumbnailSide : kGeneratedSide), "image/png",
                         false);
        const Json* file = seedFile(ctx.service.store().doc(), id);
        if (!file) return unknownFile();
        const bool isPrivate = member(*file, "private") == true;
        if (isPrivate && (ctx.userId.isEmpty() || ctx.userId != text(*file, "owner_id"))) return unknownFile();
        if (ctx.queryValue(QStringLiteral("playback")) == QLatin1String("wav")) {
          const QByteArray* wav = media->find(text(*file, "wav"));
          if (!wav) return unknownFile();
          return picture(*wav, "audio/wav", isPrivate);
        }
        if (!text(*file, "media").isEmpty()) {
          if (thumbnail) {
            // A media file's still is its poster, when the seed names one.
            if (const SeedPicture* poster = pictures->find(text(*file, "poster")))
              return picture(poster->thumbnail, poster->thumbnailType, isPrivate);
            return unknownFile();
          }
          const QByteArray* bytes = media->find(text(*file, "media"));
          if (!bytes) return unknownFile();
          return picture(*bytes, text(*file, "content_type").toUtf8(), isPrivate);
        }
        const SeedPicture* found = pictures->find(text(*file, "picture"));
        if (!found) return unknownFile();
        return thumbnail ? picture(found->thumbnail, found->thumbnailType, isPrivate)
                         : picture(found->bytes, found->contentType, isPrivate);
      },
      Access::Public);
  s.api(
      "GET", "/link-preview/image",
      [pictures](RequestContext& ctx) {
        const Json& previews = member(member(ctx.service.store().doc(), "community"), "link_previews");
        const Json& preview = member(previews, utf8(ctx.queryValue(QStringLiteral("url"))));
        const SeedPicture* found = pictures->find(text(preview, "image_picture"));
        if (!found) return Reply::notFound(QStringLiteral("No image for this address."));
        return ctx.queryValue(QStringLiteral("thumbnail")) == QLatin1String("true")
                   ? picture(found->thumbnail, found->thumbnailType, false)
                   : picture(found->bytes, found->contentType, false);
      },
      Access::Public);
});

}  // namespace

}  // namespace kivora::devservice
