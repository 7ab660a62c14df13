/*
 * Loads a manifest of named pictures into memory once, then answers lookups from there without
 * touching the disk again. Each entry's files go through one reader that accepts plain file names
 * only. A bad entry is left out and named in the error while the others stay usable, so a filled
 * result and an error can come together.
 */
#include "areas/files/seed_pictures.h"

#include "core/json_value.h"

#include <QDir>
#include <QFile>

namespace kivora::devservice {

namespace {

bool readFile(const QDir& folder, const QString& name, QByteArray* out) {
  // Names come from our own manifest; a path that leaves the folder is not
  // one of ours.
  if (name.isEmpty() || name.contains(QLatin1Char('/')) || name.contains(QLatin1Char('\\')) ||
      name.startsWith(QLatin1Char('.')))
    return false;
  QFile f(folder.filePath(name));
  if (!f.open(QIODevice::ReadOnly)) return false;
  *out = f.readAll();
  return true;
}

}  // namespace

SeedPictures SeedPictures::load(const QString& folder, QString* error) {
  SeedPictures out;
  const QDir dir(folder);
  QFile manifestFile(dir.filePath(QStringLiteral("pictures.json")));
  if (!manifestFile.open(QIODevice::ReadOnly)) {
    if (error) *error = QStringLiteral("no seed pictures in %1 (%2)").arg(folder, manifestFile.errorString());
    return out;
  }
  const Json manifest = parse(manifestFile.readAll());
  if (!manifest.is_object()) {
    if (error) *error = QStringLiteral("%1 is not a JSON object").arg(manifestFile.fileName());
    return out;
  }
  QStringList unreadable;
  for (auto it = manifest.begin(); it != manifest.end(); ++it) {
    const QString name = QString::fromStdString(it.key());
    SeedPicture picture;
    picture.contentType = text(it.value(), "content_type").toUtf8();
    // An entry without a content type counts as unreadable too, since its bytes could not be
    // served properly.
    if (!readFile(dir, text(it.value(), "file"), &picture.bytes) || picture.contentType.isEmpty()) {
      unreadable << name;
      continue;
    }
    const QString thumbnail = text(it.value(), "thumbnail");
    // With no separate still, or one that cannot be read, the full picture stands in under its own
    // type, so a loaded entry has thumbnail data whenever it has a picture.
    if (thumbnail == text(it.value(), "file") || !readFile(dir, thumbnail, &picture.thumbnail)) {
      picture.thumbnail = picture.bytes;
      picture.thumbnailType = picture.contentType;
    } else {
      picture.thumbnailType = "image/png";
    }
    out.pictures_.insert(name, picture);
  }
  if (!unreadable.isEmpty() && error)
    *error = QStringLiteral("unreadable seed pictures in %1: %2").arg(folder, unreadable.join(QStringLiteral(", ")));
  return out;
}

// The pointer leads into the hash, so it lasts only as long as this object; an unknown name gives
// null.
const SeedPicture* SeedPictures::find(const QString& name) const {
  auto it = pictures_.constFind(name);
  return it == pictures_.constEnd() ? nullptr : &it.value();
}

}  // namespace kivora::devservice
