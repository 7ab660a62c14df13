#pragma once
// How the other party of a direct message is named and described: never by
// anything that looks like an e-mail address.
#include <QString>

#include "model/json.h"

namespace kivora {

// The text form, trimmed; empty when it holds something like an address.
QString dmPublicText(const Json& value);
// The text form (not trimmed) when all of it is a plain username made of
// ASCII letters, digits, "_", "." and "-"; else the empty text.
QString dmUsername(const Json& value);

}  // namespace kivora
