// The microphone module: Qt Multimedia's audio source on the default input
// behind the plain table of microphone_abi.h, for voice notes.
#include <QAudioDevice>
#include <QAudioFormat>
#include <QAudioSource>
#include <QIODevice>
#include <QMediaDevices>
#include <QObject>

#include "platform/linux/microphone_abi.h"

struct KivoraMicrophoneCapture {
  QAudioSource* source = nullptr;
  QIODevice* io = nullptr;
  KivoraMicrophoneEvents events{};
  ~KivoraMicrophoneCapture() { delete source; }
};

namespace {

void handOver(KivoraMicrophoneCapture* c) {
  if (!c->io) return;
  const QByteArray bytes = c->io->readAll();
  if (!bytes.isEmpty() && c->events.samples) c->events.samples(c->events.context, bytes.constData(), int(bytes.size()));
}

bool hasInput() { return !QMediaDevices::defaultAudioInput().isNull(); }

KivoraMicrophoneCapture* start(KivoraMicrophoneEvents events, int sampleRate, int channels) {
  const QAudioDevice device = QMediaDevices::defaultAudioInput();
  if (device.isNull() || sampleRate <= 0 || channels <= 0) return nullptr;
  QAudioFormat format;
  format.setSampleRate(sampleRate);
  format.setChannelCount(channels);
  format.setSampleFormat(QAudioFormat::Int16);
  auto* c = new KivoraMicrophoneCapture;
  c->events = events;
  c->source = new QAudioSource(device, format);
  c->io = c->source->start();
  if (!c->io || c->source->error() != QAudio::NoError) {
    delete c;
    return nullptr;
  }
  QObject::connect(c->io, &QIODevice::readyRead, c->source, [c] { handOver(c); });
  QObject::connect(c->source, &QAudioSource::stateChanged, c->source, [c](QAudio::State) {
    if (c->source->error() != QAudio::NoError && c->events.failed) c->events.failed(c->events.context);
  });
  return c;
}

void stop(KivoraMicrophoneCapture* c) {
  if (!c) return;
  handOver(c);
  QObject::disconnect(c->source, nullptr, nullptr, nullptr);
  if (c->io) QObject::disconnect(c->io, nullptr, nullptr, nullptr);
  c->source->stop();
  delete c;
}

constexpr KivoraMicrophoneModule kModule{kKivoraMicrophoneVersion, hasInput, start, stop};

}  // namespace

extern "C" __attribute__((visibility("default"))) const KivoraMicrophoneModule* kivora_microphone_module() {
  return &kModule;
}
