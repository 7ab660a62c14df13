#pragma once
// Whether two JSON values are the same value to the letter: the same types,
// members in the same order, and floats with the same bits. nlohmann's ==
// calls 1, 1u and 1.0 equal, and 0.0 equal to -0.0; a reader that must read
// exactly as nlohmann does is compared with this instead. Header-only, so the
// fuzz replays use it without the test kit.
#include <bit>
#include <cstddef>
#include <cstdint>

#include "model/json.h"

namespace kivora::test {

inline bool identicalJson(const Json& a, const Json& b) {
  if (a.type() != b.type()) return false;
  switch (a.type()) {
    case Json::value_t::object: {
      if (a.size() != b.size()) return false;
      for (auto x = a.begin(), y = b.begin(); x != a.end(); ++x, ++y)
        if (x.key() != y.key() || !identicalJson(x.value(), y.value())) return false;
      return true;
    }
    case Json::value_t::array: {
      if (a.size() != b.size()) return false;
      for (std::size_t i = 0; i < a.size(); ++i)
        if (!identicalJson(a[i], b[i])) return false;
      return true;
    }
    case Json::value_t::number_float: {
      const double x = a.get<double>();
      const double y = b.get<double>();
      return std::bit_cast<std::uint64_t>(x) == std::bit_cast<std::uint64_t>(y);
    }
    case Json::value_t::discarded:
      return true;
    default:
      return a == b;
  }
}

}  // namespace kivora::test
