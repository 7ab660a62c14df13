#include "model/files/bounded_output.h"

#include <algorithm>

#include "model/format_error.h"

namespace kivora {

BoundedOutput::BoundedOutput(qsizetype limit, QString overflowMessage, qsizetype initialCapacity)
    : limit_(limit), overflowMessage_(std::move(overflowMessage)) {
  bytes_.reserve(std::clamp<qsizetype>(initialCapacity, 0, limit));
}

void BoundedOutput::writeByte(char byte) { writeBytes(&byte, 1); }

void BoundedOutput::writeBytes(const char* data, qsizetype length) {
  // Compared as "length > limit - size" so that no sum can overflow.
  if (length < 0 || length > limit_ - bytes_.size()) throw FormatError(overflowMessage_.toStdString());
  bytes_.append(data, length);
}

}  // namespace kivora
