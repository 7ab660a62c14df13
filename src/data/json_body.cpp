#include "data/json_body.h"

#include <limits>

#include "data/json_shape_guard.h"

namespace kivora {

std::optional<Json> parseJsonBody(const QByteArray& bytes) {
  // A deep body is refused before the parser builds it; REST bodies keep no
  // limit on object size.
  if (!withinJsonShapeLimits(bytes, {kMaxJsonDepth, std::numeric_limits<int>::max()})) return std::nullopt;
  Json value = parseJson(bytes);
  if (value.is_discarded()) return std::nullopt;
  return value;
}

}  // namespace kivora
