// The alert sounds come from a module of our own beside the program, opened on
// the first sound. Only that fixed path is tried, never a search path, so no
// folder of the library search can put code into the program.
#include <dlfcn.h>

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>

#include "platform/alert_audio.h"
#include "platform/audio_devices.h"
#include "platform/linux/sound_effect_player.h"
#include "platform/linux/sound_module_abi.h"

namespace kivora {

namespace {

const KivoraSoundModule* openSoundModule(const QString& path) {
  auto refuse = [&path](const QString& why) -> const KivoraSoundModule* {
    qDebug().noquote() << "Kivora: event sounds unavailable:" << path << why;
    return nullptr;
  };
  if (!QFileInfo(path).isAbsolute()) return refuse(QStringLiteral("is not an absolute path"));
  if (!QFileInfo(path).isFile()) return refuse(QStringLiteral("is missing"));
  // The module stays loaded for the rest of the run: its sound server
  // connection and threads outlive any one player.
  void* handle = dlopen(QFile::encodeName(path).constData(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) return refuse(QString::fromLocal8Bit(dlerror()));
  auto entry = reinterpret_cast<KivoraSoundModuleEntry>(dlsym(handle, KIVORA_SOUND_MODULE_ENTRY));
  const KivoraSoundModule* module = entry ? entry() : nullptr;
  if (!module || module->version != kKivoraSoundModuleVersion) {
    dlclose(handle);
    return refuse(QStringLiteral("is not a sound module of this version"));
  }
  return module;
}

// One module for the whole run, whoever opens it first.
const KivoraSoundModule* sharedSoundModule(const QString& path) {
  static QHash<QString, const KivoraSoundModule*> opened;
  const auto it = opened.constFind(path);
  if (it != opened.cend()) return *it;
  const KivoraSoundModule* module = openSoundModule(path);
  opened.insert(path, module);
  return module;
}

class SoundEffectAudio final : public AlertAudio {
 public:
  explicit SoundEffectAudio(QString modulePath) : modulePath_(std::move(modulePath)) {}

  std::unique_ptr<AlertPlayer> createPlayer() override {
    if (!opened_) {
      opened_ = true;
      module_ = sharedSoundModule(modulePath_);
    }
    if (!module_) return nullptr;
    return std::make_unique<SoundEffectPlayer>(module_);
  }

 private:
  QString modulePath_;
  bool opened_ = false;
  const KivoraSoundModule* module_ = nullptr;
};

}  // namespace

std::vector<SystemAudioDevice> systemAudioDevices(QString modulePath) {
  std::vector<SystemAudioDevice> out;
  const KivoraSoundModule* module = sharedSoundModule(modulePath);
  if (!module || !module->listAudioDevices) return out;
  module->listAudioDevices(&out, [](void* context, bool input, const char* id, const char* label, bool isDefault) {
    auto* list = static_cast<std::vector<SystemAudioDevice>*>(context);
    list->push_back(SystemAudioDevice{QString::fromUtf8(id), QString::fromUtf8(label), input, isDefault});
  });
  return out;
}

QString soundModulePath() {
  return QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("kivora-sound-effects.so"));
}

std::unique_ptr<AlertAudio> systemAlertAudio(QString modulePath) {
  return std::make_unique<SoundEffectAudio>(std::move(modulePath));
}

}  // namespace kivora
