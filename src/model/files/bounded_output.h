#pragma once
// An in-memory sink for one decompressed archive part that refuses to grow
// past its limit: the sum is checked before a byte is stored, so a part that
// claims to be small and inflates to gigabytes costs at most the limit.
#include <QByteArray>
#include <QString>

namespace kivora {

class BoundedOutput {
 public:
  // `overflowMessage` is what the FormatError thrown on overflow says.
  BoundedOutput(qsizetype limit, QString overflowMessage, qsizetype initialCapacity = 32768);

  void writeByte(char byte);
  void writeBytes(const char* data, qsizetype length);
  void writeBytes(const QByteArray& bytes) { writeBytes(bytes.constData(), bytes.size()); }

  qsizetype size() const { return bytes_.size(); }
  qsizetype limit() const { return limit_; }
  const QByteArray& bytes() const { return bytes_; }
  QByteArray take() { return std::move(bytes_); }

 private:
  qsizetype limit_;
  QString overflowMessage_;
  QByteArray bytes_;
};

}  // namespace kivora
