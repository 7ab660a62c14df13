#pragma once
// Writes 16-bit PCM as a WAV file: the header goes first with sizes of
// zero, the samples follow as they come, and finish() writes the real RIFF
// and data sizes into the header, so a recording of unknown length streams
// to disk instead of waiting in memory.
#include <QFile>
#include <QString>

namespace kivora {

class WavWriter {
 public:
  WavWriter() = default;
  ~WavWriter();
  WavWriter(const WavWriter&) = delete;
  WavWriter& operator=(const WavWriter&) = delete;

  // Creates (or truncates) `path`, readable and writable by its owner only.
  bool open(const QString& path, int sampleRate, int channels);
  // Appends little-endian 16-bit samples; an odd last byte waits for the
  // next chunk.
  bool append(const QByteArray& pcm16);
  // Patches the sizes and closes the file; false when nothing could be
  // written.
  bool finish();
  bool isOpen() const { return file_.isOpen(); }
  qint64 dataBytes() const { return data_; }
  const QString& path() const { return path_; }

  // The 44-byte header for `dataBytes` of 16-bit PCM.
  static QByteArray header(int sampleRate, int channels, quint32 dataBytes);

 private:
  QFile file_;
  QString path_;
  qint64 data_ = 0;
  QByteArray pending_;
  int sampleRate_ = 0;
  int channels_ = 0;
};

}  // namespace kivora
