/*
 * Serves a byte array once, front to back, with a read position that only grows.
 */
#include "data/one_shot_body.h"

#include <cstring>

namespace kivora {

OneShotBody::OneShotBody(QByteArray data, QObject* parent) : QIODevice(parent), data_(std::move(data)) {
  open(QIODevice::ReadOnly);
}

// The base class adds bytes it has already buffered but not yet handed out.
qint64 OneShotBody::bytesAvailable() const { return (data_.size() - read_) + QIODevice::bytesAvailable(); }

qint64 OneShotBody::readData(char* out, qint64 max) {
  const qint64 n = qMin(max, static_cast<qint64>(data_.size()) - read_);
  if (n <= 0) return 0;
  std::memcpy(out, data_.constData() + read_, static_cast<size_t>(n));
  read_ += n;
  return n;
}

}  // namespace kivora
