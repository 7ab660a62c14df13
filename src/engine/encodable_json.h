#pragma once
// Conversions between codec values and the application's Json.
//
// Json to value: null, bool, string, list and object map one to one (object
// keys become string keys, in member order); an integer becomes Int32 when it
// fits and Int64 otherwise, as the application's side writes integers; an
// unsigned integer beyond the Int64 range becomes a double (the codec has no
// wider integer); a float a Float64; binary data a Uint8List; a discarded
// value null.
//
// Value to Json: the reverse; the typed number lists become lists of numbers,
// a Uint8List becomes binary data, and a map key that is not a string becomes
// its text form (a number as its digits, anything else as its printed JSON).
//
// Both throw CodecError for nesting deeper than the codec accepts.
#include "engine/encodable_value.h"
#include "model/json.h"

namespace kivora {

EncodableValue toEncodable(const Json& json);
Json toJson(const EncodableValue& value);

}  // namespace kivora
