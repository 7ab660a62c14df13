#include "data/json_body.h"

namespace kivora {

namespace {

// Counts bracket depth outside strings, so a deep body is refused before the
// parser builds it.
bool tooDeep(const QByteArray& bytes) {
  int depth = 0;
  bool inString = false;
  bool escaped = false;
  for (const char c : bytes) {
    if (inString) {
      if (escaped) {
        escaped = false;
      } else if (c == '\\') {
        escaped = true;
      } else if (c == '"') {
        inString = false;
      }
      continue;
    }
    if (c == '"') {
      inString = true;
    } else if (c == '[' || c == '{') {
      if (++depth > kMaxJsonDepth) return true;
    } else if (c == ']' || c == '}') {
      --depth;
    }
  }
  return false;
}

}  // namespace

std::optional<Json> parseJsonBody(const QByteArray& bytes) {
  if (tooDeep(bytes)) return std::nullopt;
  Json value = parseJson(bytes);
  if (value.is_discarded()) return std::nullopt;
  return value;
}

}  // namespace kivora
