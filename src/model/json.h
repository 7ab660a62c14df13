#pragma once
// The service's JSON, and the lenient readers every record getter goes
// through: a missing, null or mistyped value reads as an empty value and
// never throws.
#include <QString>
#include <nlohmann/json.hpp>
#include <vector>

namespace kivora {

// Keeps member order, and keeps 12 and 12.0 apart.
using Json = nlohmann::ordered_json;

// A map: a copy of value when it is an object, else an empty object.
Json object(const Json& value);
// A list of maps: object() of each element when value is an array (so the
// length is kept), else an empty list.
std::vector<Json> objects(const Json& value);
// The text form: null gives fallback; a text as is; 12 as "12", 2.5 as "2.5",
// true as "true"; a map or list as its printed JSON.
QString string(const Json& value, const QString& fallback = QString());

// Member lookup that never throws and never inserts: null when value is not
// an object or lacks the key.
const Json& field(const Json& value, std::string_view key);

// Parses text leniently: invalid JSON gives a discarded value (is_discarded()).
Json parseJson(const QByteArray& bytes);

// Serialises without throwing on invalid UTF-8 inside strings.
std::string dumpJson(const Json& value);

}  // namespace kivora
