#pragma once
// The canonical text of a wiki document, over which the publisher computes an
// article's checksum: members sorted by key in UTF-16 code-unit order, no
// white space, only the escapes JSON requires, integers as written and every
// other number as the shortest text that reads back as the same double.
#include <string>
#include <string_view>

#include "model/json.h"

namespace kivora {

std::string canonicalWikiJson(const Json& value);
// The canonical text of an object without one of its top-level members
// (an article without its "checksum"), without copying the object.
std::string canonicalWikiJsonWithout(const Json& object, std::string_view member);

// The shortest decimal text of a double in the form the wiki's publisher
// writes it: plain notation with at least one fractional digit while the
// decimal exponent lies in -6..20 (2.0, 0.5, 0.000001), else mantissa "e"
// sign exponent (1e+21, 1.5e-7).
std::string canonicalWikiDouble(double value);

}  // namespace kivora
