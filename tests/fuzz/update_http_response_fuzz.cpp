// Fuzz target for the update download's answer parser: whatever a server
// sends, in pieces of any size, read through buffers of any size. Any crash,
// a body longer than what was sent, a body said to be readable that reads
// as nothing, or a complete body of another length than it declared is a
// finding.
#include <QIODevice>
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "services/desktop/update_http_response.h"
#include "support/arriving_bytes.h"

using namespace kivora;
using test::ArrivingBytes;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  // The first byte picks the piece size, the second the reader's buffer.
  const qsizetype piece = 1 + data[0] % 97;
  std::vector<char> buffer(1 + data[1] % 61);
  const QByteArrayView bytes(reinterpret_cast<const char*>(data + 2), static_cast<qsizetype>(size - 2));
  ArrivingBytes source;
  UpdateHttpResponse response;
  qint64 body = 0;
  const auto drain = [&] {
    response.advance(source);
    for (;;) {
      const bool available = response.bodyAvailable(source) > 0;
      const qint64 n = response.read(source, buffer.data(), static_cast<qint64>(buffer.size()));
      if (available != (n > 0)) std::abort();
      if (n <= 0) break;
      body += n;
    }
  };
  for (qsizetype at = 0; at < bytes.size(); at += piece) {
    source.arrive(bytes.sliced(at, std::min(piece, bytes.size() - at)));
    drain();
  }
  response.sourceEnded(source);
  drain();
  if (body > bytes.size()) std::abort();
  if (!response.finished()) std::abort();
  if (response.headComplete() && (response.status() < 100 || response.status() > 999)) std::abort();
  const bool complete = response.fault() == UpdateHttpResponse::Fault::none;
  if (complete && response.contentLength() && response.status() != 204 && response.status() != 304 &&
      body != *response.contentLength())
    std::abort();
  return 0;
}
