// The media module is opened from one absolute path only, never through the
// library search, so no folder on that search can put code into the program.
// It stays loaded for the rest of the run: GStreamer's threads and
// registries outlive any one connection.
#include <dlfcn.h>

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>

#include "platform/media_module.h"

namespace kivora {

namespace {

MediaEngines* load(const QString& path) {
  auto refuse = [&path](const QString& why) -> MediaEngines* {
    qDebug().noquote() << "Kivora: media engines unavailable:" << path << why;
    return nullptr;
  };
  if (!QFileInfo(path).isAbsolute()) return refuse(QStringLiteral("is not an absolute path"));
  if (!QFileInfo(path).isFile()) return refuse(QStringLiteral("is missing"));
  void* handle = dlopen(QFile::encodeName(path).constData(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) return refuse(QString::fromLocal8Bit(dlerror()));
  auto entry = reinterpret_cast<KivoraMediaEnginesEntry>(dlsym(handle, KIVORA_MEDIA_ENGINES_ENTRY));
  MediaEngines* engines = entry ? entry(kMediaEnginesVersion) : nullptr;
  if (!engines) {
    dlclose(handle);
    return refuse(QStringLiteral("is not a media module of this version"));
  }
  return engines;
}

}  // namespace

QString mediaModulePath() {
  return QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("kivora-media.so"));
}

MediaEngines* openMediaEngines(const QString& path) {
  // Each path is tried once: a missing module is not looked for again on
  // every join.
  static QHash<QString, MediaEngines*> opened;
  if (auto it = opened.constFind(path); it != opened.constEnd()) return it.value();
  MediaEngines* engines = load(path);
  opened.insert(path, engines);
  return engines;
}

MediaEngines* systemMediaEngines() { return openMediaEngines(mediaModulePath()); }

}  // namespace kivora
