// Fuzz target for the direct JSON reader: whatever bytes arrive, it either
// declines them or reads them exactly as nlohmann's parser does (same types,
// member order and bytes), and parseJson's answer is nlohmann's. A
// difference aborts, as a crash would.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include <QByteArray>

#include "model/json.h"
#include "model/json_parser.h"

using namespace kivora;

namespace {

bool identical(const Json& a, const Json& b) {
  if (a.type() != b.type()) return false;
  switch (a.type()) {
    case Json::value_t::object: {
      if (a.size() != b.size()) return false;
      for (auto x = a.begin(), y = b.begin(); x != a.end(); ++x, ++y)
        if (x.key() != y.key() || !identical(x.value(), y.value())) return false;
      return true;
    }
    case Json::value_t::array: {
      if (a.size() != b.size()) return false;
      for (std::size_t i = 0; i < a.size(); ++i)
        if (!identical(a[i], b[i])) return false;
      return true;
    }
    case Json::value_t::number_float: {
      const double x = a.get<double>();
      const double y = b.get<double>();
      return std::memcmp(&x, &y, sizeof x) == 0;
    }
    case Json::value_t::discarded:
      return true;
    default:
      return a == b;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const Json reference = Json::parse(text.begin(), text.end(), nullptr, false);
  if (const std::optional<Json> direct = parseJsonDirect(text)) {
    if (reference.is_discarded() || !identical(*direct, reference)) std::abort();
  }
  const Json parsed = parseJson(QByteArray(text.data(), static_cast<qsizetype>(size)));
  if (!identical(parsed, reference)) std::abort();
  return 0;
}
