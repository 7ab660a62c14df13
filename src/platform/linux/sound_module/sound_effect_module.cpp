// The sound module: Qt Multimedia's sound effects behind the plain table of
// sound_module_abi.h. Each effect decodes its WAV once and plays it from
// memory, so a click costs no decoder and no file read.
#include <QAudioDevice>
#include <QMediaDevices>
#include <QObject>
#include <QSoundEffect>
#include <QUrl>

#include "platform/linux/sound_module_abi.h"

// Completes the type the ABI only declares; the QSoundEffect is held by value and ends with it.
struct KivoraSoundEffect {
  QSoundEffect effect;
};

namespace {

KivoraSoundEffect* create(KivoraSoundEffectEvents events) {
  auto* made = new KivoraSoundEffect;
  // The lambdas copy `events`, so the struct itself may go after create(), but its context must
  // stay valid until destroy() disconnects. A null callback is skipped.
  QObject::connect(&made->effect, &QSoundEffect::statusChanged, &made->effect, [events] {
    if (events.statusChanged) events.statusChanged(events.context);
  });
  QObject::connect(&made->effect, &QSoundEffect::playingChanged, &made->effect, [events] {
    if (events.playingChanged) events.playingChanged(events.context);
  });
  return made;
}

void destroy(KivoraSoundEffect* effect) {
  // Null is accepted here only; the functions below dereference `effect` at once.
  if (!effect) return;
  // Signals of the stop would reach a player that is going away.
  QObject::disconnect(&effect->effect, nullptr, nullptr, nullptr);
  effect->effect.stop();
  delete effect;
}

void setSource(KivoraSoundEffect* effect, const char* address) {
  // fromUtf8 copies the bytes, so the caller may release `address` once this returns.
  effect->effect.setSource(QUrl(QString::fromUtf8(address)));
}

int status(const KivoraSoundEffect* effect) {
  // Mapped by name instead of cast, which keeps the ABI's numbers independent of Qt's. Error
  // shares the final return with any value not listed.
  switch (effect->effect.status()) {
    case QSoundEffect::Null:
      return kKivoraSoundNull;
    case QSoundEffect::Loading:
      return kKivoraSoundLoading;
    case QSoundEffect::Ready:
      return kKivoraSoundReady;
    case QSoundEffect::Error:
      break;
  }
  return kKivoraSoundError;
}

bool isPlaying(const KivoraSoundEffect* effect) { return effect->effect.isPlaying(); }
void setVolume(KivoraSoundEffect* effect, float volume) { effect->effect.setVolume(volume); }
void setLoopCount(KivoraSoundEffect* effect, int loops) {
  effect->effect.setLoopCount(loops == kKivoraSoundLoopForever ? int(QSoundEffect::Infinite) : loops);
}
void play(KivoraSoundEffect* effect) { effect->effect.play(); }
void stop(KivoraSoundEffect* effect) { effect->effect.stop(); }

void listAudioDevices(void* context, void (*each)(void*, bool, const char*, const char*, bool)) {
  if (!each) return;
  const QAudioDevice defaultIn = QMediaDevices::defaultAudioInput();
  const QAudioDevice defaultOut = QMediaDevices::defaultAudioOutput();
  // The strings passed to `each` are temporaries that end with the call, so it must copy what it
  // keeps.
  for (const QAudioDevice& d : QMediaDevices::audioInputs())
    each(context, true, d.id().constData(), d.description().toUtf8().constData(), d.id() == defaultIn.id());
  for (const QAudioDevice& d : QMediaDevices::audioOutputs())
    each(context, false, d.id().constData(), d.description().toUtf8().constData(), d.id() == defaultOut.id());
}

// Filled by position, so the order must follow the fields of KivoraSoundModule. destroy, play and
// stop share one signature: swapping them would still compile.
constexpr KivoraSoundModule kModule{
    kKivoraSoundModuleVersion, create, destroy, setSource, status, isPlaying, setVolume, setLoopCount, play, stop,
    listAudioDevices,
};

}  // namespace

// C linkage keeps the name equal to KIVORA_SOUND_MODULE_ENTRY, and default visibility exports it
// even in a build that hides symbols.
extern "C" __attribute__((visibility("default"))) const KivoraSoundModule* kivora_sound_module() { return &kModule; }
