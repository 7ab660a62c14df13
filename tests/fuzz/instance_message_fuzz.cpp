// Fuzz target for the instance socket's reader: whatever a peer sends, read in
// chunks of any size. Any crash, a buffer that grows beyond one frame, or a
// link that gets through without passing the link test is a finding.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "platform/instance_message.h"

using namespace kivora;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  // The first byte picks the chunk size, as different peers write.
  const qsizetype chunk = 1 + data[0] % 64;
  const QByteArrayView bytes(reinterpret_cast<const char*>(data + 1), static_cast<qsizetype>(size - 1));
  InstanceMessageReader reader;
  qsizetype offset = 0;
  while (offset < bytes.size()) {
    const qsizetype wanted = reader.bytesWanted();
    if (wanted == 0) break;
    if (wanted > instance::kHeaderBytes + static_cast<qsizetype>(instance::kMaxLinkPayload)) std::abort();
    const qsizetype take = std::min({wanted, chunk, bytes.size() - offset});
    reader.append(bytes.sliced(offset, take));
    offset += take;
    InstanceMessage message;
    const auto status = reader.next(message);
    if (status == InstanceMessageReader::Status::Malformed) break;
    if (status == InstanceMessageReader::Status::Message && message.kind == InstanceMessage::Kind::Link) {
      if (!instance::isHandOverLink(message.link) || message.link.size() > instance::kMaxLinkUnits ||
          message.link.contains(QChar(0)))
        std::abort();
    }
  }
  return 0;
}
