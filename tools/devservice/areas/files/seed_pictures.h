#pragma once
// The pictures drawn at build time (tools/seedpictures), read once from their
// folder: each name's bytes, content type and smaller still.
#include <QByteArray>
#include <QHash>
#include <QString>

namespace kivora::devservice {

struct SeedPicture {
  QByteArray bytes;
  QByteArray contentType;
  QByteArray thumbnail;  // a PNG still; the picture itself when none was made
  QByteArray thumbnailType;
};

class SeedPictures {
 public:
  // Reads `folder`/pictures.json and the files it names; a folder that is
  // missing or unreadable gives no pictures and a reason in `error`.
  static SeedPictures load(const QString& folder, QString* error);

  const SeedPicture* find(const QString& name) const;
  qsizetype size() const { return pictures_.size(); }

 private:
  QHash<QString, SeedPicture> pictures_;
};

}  // namespace kivora::devservice
