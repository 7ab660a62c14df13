#pragma once
#include <QByteArray>
#include <optional>
#include "model/json.h"

namespace kivora {

// The deepest nesting of lists and maps a body from outside may have. The
// parser itself copes with any depth, but copying and printing a value
// recurse, so a hostile body of 10,000 brackets must stop here.
inline constexpr int kMaxJsonDepth = 512;

// Parses a UTF-8 JSON body strictly: none for invalid JSON, invalid UTF-8 or
// nesting deeper than kMaxJsonDepth.
std::optional<Json> parseJsonBody(const QByteArray& bytes);

}  // namespace kivora
