#pragma once
// Plain-ASCII texts read the same byte by byte as decoded, so readers on hot
// paths (ids, times) can skip the UTF-8 decoding for them.
#include <string_view>

namespace kivora {

inline bool isAscii(std::string_view bytes) {
  for (const char c : bytes)
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  return true;
}

}  // namespace kivora
