/*
 * Records from the microphone through a table of C functions that a shared object hands out. The
 * first call that needs the module tries to load it, and the outcome, good or bad, is kept for the
 * life of the recorder; the permission, device and start calls share that one lookup. A running
 * capture reports back through two plain functions, which turn its callbacks into the recorder's
 * chunk and streamFailed signals. At most one capture is held, and a new start or the destructor
 * ends it first.
 */
#include "platform/linux/module_microphone_recorder.h"

#include <dlfcn.h>

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <stdexcept>

#include "platform/linux/microphone_abi.h"

namespace kivora {

namespace {

const KivoraMicrophoneModule* openMicrophoneModule(const QString& path) {
  auto refuse = [&path](const QString& why) -> const KivoraMicrophoneModule* {
    qDebug().noquote() << "Kivora: microphone unavailable:" << path << why;
    return nullptr;
  };
  // dlopen looks a name without a slash up in the library search path, so anything but an absolute
  // path is turned away before it.
  if (!QFileInfo(path).isAbsolute()) return refuse(QStringLiteral("is not an absolute path"));
  if (!QFileInfo(path).isFile()) return refuse(QStringLiteral("is missing"));
  // Kept loaded for the rest of the run, as the other modules are.
  void* handle = dlopen(QFile::encodeName(path).constData(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) return refuse(QString::fromLocal8Bit(dlerror()));
  auto entry = reinterpret_cast<KivoraMicrophoneEntry>(dlsym(handle, KIVORA_MICROPHONE_ENTRY));
  const KivoraMicrophoneModule* module = entry ? entry() : nullptr;
  // The version is compared before any function of the table is called, since another version may
  // lay the table out differently.
  if (!module || module->version != kKivoraMicrophoneVersion) {
    dlclose(handle);
    return refuse(QStringLiteral("is not a microphone module of this version"));
  }
  return module;
}

void samplesArrived(void* context, const char* pcm, int bytes) {
  auto* self = static_cast<ModuleMicrophoneRecorder*>(context);
  // QByteArray copies the samples, so a chunk stays valid whatever the module does with its buffer
  // afterwards.
  emit self->chunk(QByteArray(pcm, bytes));
}

void captureFailed(void* context) { emit static_cast<ModuleMicrophoneRecorder*>(context)->streamFailed(); }

}  // namespace

QString microphoneModulePath() {
  return QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("kivora-microphone.so"));
}

ModuleMicrophoneRecorder::ModuleMicrophoneRecorder(QString modulePath, QObject* parent)
    : MicrophoneRecorder(parent), path_(std::move(modulePath)) {}

ModuleMicrophoneRecorder::~ModuleMicrophoneRecorder() { stopNow(); }

const KivoraMicrophoneModule* ModuleMicrophoneRecorder::module() {
  // A separate flag, because a null module_ is also a result: a failed load is not tried again.
  if (!tried_) {
    tried_ = true;
    module_ = openMicrophoneModule(path_);
  }
  return module_;
}

QCoro::Task<bool> ModuleMicrophoneRecorder::hasPermission() {
  // The desktop asks nothing: a system with an input device may record.
  const KivoraMicrophoneModule* m = module();
  co_return m && m->hasInput();
}

QCoro::Task<std::vector<RecorderDevice>> ModuleMicrophoneRecorder::listInputDevices() {
  std::vector<RecorderDevice> out;
  const KivoraMicrophoneModule* m = module();
  if (m && m->hasInput()) out.push_back(RecorderDevice{QStringLiteral("default"), QStringLiteral("default")});
  co_return out;
}

QCoro::Task<void> ModuleMicrophoneRecorder::startStream(RecorderStreamConfig config) {
  // capture_ holds a single pointer; starting over a running capture would lose the only way to
  // stop it.
  stopNow();
  const KivoraMicrophoneModule* m = module();
  if (!m) throw std::runtime_error("no microphone module");
  KivoraMicrophoneEvents events{this, &samplesArrived, &captureFailed};
  capture_ = m->start(events, config.sampleRate, config.channels);
  if (!capture_) throw std::runtime_error("the microphone did not start");
  co_return;
}

QCoro::Task<void> ModuleMicrophoneRecorder::stop() {
  stopNow();
  co_return;
}

void ModuleMicrophoneRecorder::stopNow() {
  if (!capture_ || !module_) return;
  KivoraMicrophoneCapture* c = capture_;
  // Cleared before the module is called: a slot that answers the last chunk by stopping again
  // finds no capture, and the module is not asked to stop it twice.
  capture_ = nullptr;
  // The last buffered samples arrive through chunk() before this returns.
  module_->stop(c);
}

}  // namespace kivora
