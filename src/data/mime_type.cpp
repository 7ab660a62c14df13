/*
 * Looks up a content type in a fixed extension table, by name only and without reading the file.
 */
#include "data/mime_type.h"

#include <QHash>

namespace kivora {

QString mimeForFilename(const QString& name) {
  // Built on the first call and shared by later ones. Keys must be lower case, because the
  // extension is lower-cased before the lookup.
  static const QHash<QString, QString> types = {
      {QStringLiteral("png"), QStringLiteral("image/png")},
      {QStringLiteral("jpg"), QStringLiteral("image/jpeg")},
      {QStringLiteral("jpeg"), QStringLiteral("image/jpeg")},
      {QStringLiteral("gif"), QStringLiteral("image/gif")},
      {QStringLiteral("webp"), QStringLiteral("image/webp")},
      {QStringLiteral("wav"), QStringLiteral("audio/wav")},
      {QStringLiteral("mp3"), QStringLiteral("audio/mpeg")},
      {QStringLiteral("ogg"), QStringLiteral("audio/ogg")},
      {QStringLiteral("mp4"), QStringLiteral("video/mp4")},
      {QStringLiteral("webm"), QStringLiteral("video/webm")},
      {QStringLiteral("pdf"), QStringLiteral("application/pdf")},
      {QStringLiteral("xlsx"), QStringLiteral("application/vnd.openxmlformats-officedocument.spreadsheetml.sheet")},
      {QStringLiteral("glb"), QStringLiteral("model/gltf-binary")},
      {QStringLiteral("txt"), QStringLiteral("text/plain")},
  };
  const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
  // "Photo.JPG" gives "jpg" and so image/jpeg; "notes.tar.gz" gives "gz", which has no entry and
  // falls back to the default.
  const QString ext = (dot < 0 ? name : name.mid(dot + 1)).toLower();
  return types.value(ext, QStringLiteral("application/octet-stream"));
}

}  // namespace kivora
