// Fuzz target for the direct JSON reader: whatever bytes arrive, it either
// declines them or reads them exactly as nlohmann's parser does (same types,
// member order and bytes), and parseJson's answer is nlohmann's. A
// difference aborts, as a crash would.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include <QByteArray>

#include "model/json.h"
#include "model/json_parser.h"
#include "support/json_identity.h"

using namespace kivora;
using kivora::test::identicalJson;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const Json reference = Json::parse(text.begin(), text.end(), nullptr, false);
  if (const std::optional<Json> direct = parseJsonDirect(text)) {
    if (reference.is_discarded() || !identicalJson(*direct, reference)) std::abort();
  }
  const Json parsed = parseJson(QByteArray(text.data(), static_cast<qsizetype>(size)));
  if (!identicalJson(parsed, reference)) std::abort();
  return 0;
}
