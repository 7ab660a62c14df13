// Fuzz target for the local activity endpoint's request reader: whatever a
// local program sends, in pieces of any size, read as the endpoint reads its
// socket (head, verdict on the head, body, verdict on the body). Any crash is
// a finding, and so is a head buffer that grows past its limit, a body above
// its limit, a record taken that breaks the name rule, or an answer that
// depends on how the bytes were cut.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>

#include <QByteArray>

#include "fuzz_check.h"
#include "services/desktop/activity_request.h"

using namespace kivora;

namespace {

const QByteArray kToken = "fuzz-token";

struct Outcome {
  std::optional<int> status;  // none: the request never ended
  QByteArray body;
  ActivityVerdict verdict;
};

// One connection of the endpoint, fed the bytes in pieces of `piece`.
Outcome serve(QByteArrayView bytes, qsizetype piece) {
  Outcome out;
  QByteArray buffer;
  std::optional<ActivityRequestHead> head;
  std::unique_ptr<ActivityBodyReader> body;
  for (qsizetype at = 0; at < bytes.size() && !out.status; at += piece) {
    QByteArray fresh = bytes.sliced(at, std::min(piece, bytes.size() - at)).toByteArray();
    if (!head) {
      buffer += fresh;
      ActivityRequestHead parsedHead;
      qsizetype bodyStart = 0;
      const HeadParse parsed = parseActivityHead(buffer, &parsedHead, &bodyStart);
      if (parsed == HeadParse::incomplete) {
        KIVORA_FUZZ_FAIL_IF(buffer.size() > kActivityHeadLimit);
        continue;
      }
      if (parsed == HeadParse::refused) {
        out.status = 400;
        break;
      }
      KIVORA_FUZZ_FAIL_IF(bodyStart > kActivityHeadLimit || bodyStart > buffer.size());
      if (const std::optional<int> refusal = judgeActivityHead(parsedHead, true, kToken)) {
        out.status = *refusal;
        break;
      }
      fresh = buffer.mid(bodyStart);
      buffer.clear();
      body = std::make_unique<ActivityBodyReader>(parsedHead);
      head = std::move(parsedHead);
    }
    switch (body->feed(fresh)) {
      case ActivityBodyReader::State::needMore:
        KIVORA_FUZZ_FAIL_IF(body->body().size() > kActivityBodyLimit);
        continue;
      case ActivityBodyReader::State::tooLarge:
        out.status = 413;
        break;
      case ActivityBodyReader::State::malformed:
        out.status = 400;
        break;
      case ActivityBodyReader::State::done:
        out.body = body->body();
        KIVORA_FUZZ_FAIL_IF(out.body.size() > kActivityBodyLimit);
        out.verdict = judgeActivityBody(out.body);
        out.status = out.verdict.status;
        KIVORA_FUZZ_FAIL_IF(out.verdict.status != 204 && out.verdict.status != 400);
        KIVORA_FUZZ_FAIL_IF(out.verdict.status == 204 && (out.verdict.name.isEmpty() || out.verdict.name.size() > 128 ||
                                                          !out.verdict.record.is_object()));
        break;
    }
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  // The first byte picks the size of the pieces the socket hands over.
  const qsizetype piece = 1 + data[0] % 64;
  const QByteArrayView bytes(reinterpret_cast<const char*>(data + 1), static_cast<qsizetype>(size - 1));
  const Outcome cut = serve(bytes, piece);
  const Outcome whole = serve(bytes, std::max<qsizetype>(bytes.size(), 1));
  KIVORA_FUZZ_FAIL_IF(cut.status != whole.status || cut.body != whole.body || !(cut.verdict == whole.verdict));
  return 0;
}
