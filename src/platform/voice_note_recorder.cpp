/*
 * Streams microphone chunks straight into a WAV file and decides at the end whether that file is
 * kept. start() opens the file and connects the signals, stop() ends the stream and completes the
 * header, while cancel() and release() throw the recording away. Errors during recording only set
 * failed_, which stop() turns into an exception. Coroutines that touch members after a co_await
 * check a QPointer first, since the recorder may be destroyed while they wait.
 */
#include "platform/voice_note_recorder.h"

#include <QFile>
#include <QPointer>
#include <stdexcept>

#include "model/async/detach.h"

namespace kivora {

WavVoiceNoteRecorder::WavVoiceNoteRecorder(std::unique_ptr<MicrophoneRecorder> microphone, QObject* parent)
    : VoiceNoteRecorder(parent), microphone_(std::move(microphone)) {}

WavVoiceNoteRecorder::~WavVoiceNoteRecorder() { release(); }

QCoro::Task<bool> WavVoiceNoteRecorder::hasPermission() {
  if (!microphone_) co_return false;
  QPointer<WavVoiceNoteRecorder> self(this);
  QCoro::Task<bool> asking = microphone_->hasPermission();
  const bool granted = co_await std::move(asking);
  co_return self&& granted;
}

QCoro::Task<void> WavVoiceNoteRecorder::start(VoiceNoteFormat format, QString path) {
  if (!microphone_) throw std::runtime_error("no microphone");
  // Refused before the writer is touched, because wav_.open() would finish the file under way.
  if (recording_) throw std::logic_error("already recording");
  if (!wav_.open(path, format.sampleRate, format.channels)) throw std::runtime_error("cannot write the voice note");
  QPointer<WavVoiceNoteRecorder> self(this);
  failed_ = false;
  samples_ = connect(microphone_.get(), &MicrophoneRecorder::chunk, this, [this](const QByteArray& pcm) {
    if (!wav_.append(pcm)) failed_ = true;
  });
  failures_ = connect(microphone_.get(), &MicrophoneRecorder::streamFailed, this, [this] { failed_ = true; });
  RecorderStreamConfig config;
  config.sampleRate = format.sampleRate;
  config.channels = format.channels;
  config.bitRate = format.bitRate;
  config.autoGain = format.autoGain;
  config.echoCancel = format.echoCancel;
  config.noiseSuppress = format.noiseSuppress;
  // Set before the await, so that a second start() is refused and release() still cleans up while
  // the stream is starting.
  recording_ = true;
  try {
    QCoro::Task<void> starting = microphone_->startStream(config);
    co_await std::move(starting);
  } catch (...) {
    if (self) {
      self->recording_ = false;
      disconnect(self->samples_);
      disconnect(self->failures_);
      self->wav_.finish();
      QFile::remove(path);
    }
    throw;
  }
}

QCoro::Task<std::optional<QString>> WavVoiceNoteRecorder::stop() {
  if (!recording_) co_return std::nullopt;
  QPointer<WavVoiceNoteRecorder> self(this);
  recording_ = false;
  QCoro::Task<void> stopping = microphone_->stop();
  co_await std::move(stopping);
  if (!self) co_return std::nullopt;
  disconnect(samples_);
  disconnect(failures_);
  const QString path = wav_.path();
  // finish() comes first so that the file is closed even when failed_ is set; dataBytes() keeps
  // its value after closing.
  const bool written = wav_.finish() && !failed_ && wav_.dataBytes() > 0;
  if (!written) {
    QFile::remove(path);
    if (failed_) throw std::runtime_error("the recording failed");
    co_return std::nullopt;
  }
  co_return path;
}

QCoro::Task<void> WavVoiceNoteRecorder::cancel() {
  QPointer<WavVoiceNoteRecorder> self(this);
  QCoro::Task<std::optional<QString>> stopping = stop();
  std::optional<QString> path;
  try {
    path = co_await std::move(stopping);
  } catch (...) {
    path.reset();
  }
  if (path) QFile::remove(*path);
}

void WavVoiceNoteRecorder::release() {
  if (recording_ && microphone_) {
    recording_ = false;
    // Disconnected first so that no late chunk reaches the writer; the microphone's stop is not
    // awaited, as the destructor also comes through here.
    disconnect(samples_);
    disconnect(failures_);
    const QString path = wav_.path();
    detach(microphone_->stop(), "microphone stop");
    wav_.finish();
    QFile::remove(path);
  }
}

}  // namespace kivora
