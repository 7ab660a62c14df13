/*
 * Streams 16-bit PCM to disk behind a header whose sizes are known only at the end. open()
 * reserves the header's place and resets the counters, append() adds whole samples and counts them
 * in data_, and finish() goes back to offset 0 to write the header again with that count. The
 * destructor finishes a file that is still open.
 */
#include "platform/wav_writer.h"

#include <QtEndian>
#include <limits>

namespace kivora {

namespace {

void putLe32(QByteArray& out, quint32 v) {
  char b[4];
  qToLittleEndian(v, b);
  out.append(b, 4);
}

void putLe16(QByteArray& out, quint16 v) {
  char b[2];
  qToLittleEndian(v, b);
  out.append(b, 2);
}

// A WAV file counts its sizes in 32 bits.
constexpr qint64 kMaxData = std::numeric_limits<quint32>::max() - 36;

}  // namespace

WavWriter::~WavWriter() {
  if (file_.isOpen()) finish();
}

QByteArray WavWriter::header(int sampleRate, int channels, quint32 dataBytes) {
  QByteArray h;
  h.reserve(44);
  const quint16 bits = 16;
  const quint16 block = quint16(channels * bits / 8);
  h.append("RIFF", 4);
  // The RIFF size leaves out the first 8 bytes: one second of 48 kHz mono is 96000 data bytes,
  // which gives 96036 here and a file of 96044.
  putLe32(h, 36 + dataBytes);
  h.append("WAVE", 4);
  h.append("fmt ", 4);
  putLe32(h, 16);
  putLe16(h, 1);  // PCM
  putLe16(h, quint16(channels));
  putLe32(h, quint32(sampleRate));
  putLe32(h, quint32(sampleRate) * block);
  putLe16(h, block);
  putLe16(h, bits);
  h.append("data", 4);
  putLe32(h, dataBytes);
  return h;
}

bool WavWriter::open(const QString& path, int sampleRate, int channels) {
  if (file_.isOpen()) finish();
  if (sampleRate <= 0 || channels <= 0) return false;
  path_ = path;
  sampleRate_ = sampleRate;
  channels_ = channels;
  data_ = 0;
  pending_.clear();
  file_.setFileName(path);
  if (!file_.open(QIODevice::WriteOnly | QIODevice::Truncate)) return false;
  file_.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
  const QByteArray h = header(sampleRate, channels, 0);
  if (file_.write(h) != h.size() || !file_.flush()) {
    file_.close();
    return false;
  }
  return true;
}

bool WavWriter::append(const QByteArray& pcm16) {
  if (!file_.isOpen()) return false;
  QByteArray bytes = pending_ + pcm16;
  pending_.clear();
  // An odd total would split a sample: 3 bytes write 2 and keep 1, and 3 more then make 4. A byte
  // still waiting at finish() is dropped.
  if (bytes.size() % 2) {
    pending_ = bytes.right(1);
    bytes.chop(1);
  }
  if (bytes.isEmpty()) return true;
  if (data_ + bytes.size() > kMaxData) return false;
  if (file_.write(bytes) != bytes.size()) return false;
  data_ += bytes.size();
  return true;
}

bool WavWriter::finish() {
  if (!file_.isOpen()) return false;
  const QByteArray h = header(sampleRate_, channels_, quint32(data_));
  const bool ok = file_.seek(0) && file_.write(h) == h.size() && file_.flush();
  file_.close();
  return ok;
}

}  // namespace kivora
