#pragma once
// A reader of JSON text straight into Json that allocates about once per
// value: nlohmann's own parser grows every object and list one member at a
// time and grows its token buffers on every frame, which made the parse of a
// gateway event cost some 27 allocations where the event holds 8 values.
//
// It takes in only what nlohmann's parser takes in exactly the same way, and
// declines everything else: invalid text, a byte-order mark, a key given twice
// in one object, a number out of the double range, and nesting deeper than
// its own recursion allows. parseJson hands a declined text to nlohmann's
// parser, so what a text parses to never depends on which of the two read it.
#include <optional>
#include <string_view>

#include "model/json.h"

namespace kivora {

std::optional<Json> parseJsonDirect(std::string_view text);

}  // namespace kivora
