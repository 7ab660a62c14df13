// Fuzz target for the 3D preview's GLB reader. A FormatError is the expected
// refusal; anything else thrown, any crash, and any model that breaks what
// the painter relies on (indices in range and by threes, points normalised
// into the unit box, the caps) is a finding.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include <QByteArray>

#include "model/files/chat_model.h"
#include "model/format_error.h"

using namespace kivora;

namespace {

void check(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
  try {
    const ChatModel model = readChatModel(bytes);
    check(!model.points.isEmpty() && model.points.size() <= kChatModelMaxPoints);
    check(model.indices.size() % 3 == 0 && model.indices.size() <= kChatModelMaxIndices);
    for (quint32 i : model.indices) check(qsizetype(i) < model.points.size());
    for (const ChatModelPoint& p : model.points)
      for (double v : {p.x, p.y, p.z}) check(std::isfinite(v) && std::fabs(v) <= 0.5 + 1e-9);
  } catch (const FormatError&) {
  }
  return 0;
}
