#pragma once
// An independent check: re-implements the client's lenient JSON readers on purpose; never merge with src/model.
// JSON as the service keeps and sends it, with the few conversions every
// handler needs. Reading never throws: a missing or mistyped member reads as
// empty, so a strange request body cannot take the service down.
#include <QByteArray>
#include <QString>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

namespace kivora::devservice {

using Json = nlohmann::ordered_json;

// A member of an object; null when value is not an object or lacks it.
const Json& member(const Json& value, std::string_view key);

// The text form of a member: a string as is, a number or bool printed, else "".
QString text(const Json& value, std::string_view key);
QString text(const Json& value);
std::string utf8(const QString& s);

// The member key of an object as an array (or object), made one when it is
// missing or of another type: where the store keeps lists and maps by key.
Json& arrayAt(Json& parent, std::string_view key);
Json& objectAt(Json& parent, std::string_view key);

// Parses bytes; a parse failure gives a discarded value (is_discarded()).
Json parse(const QByteArray& bytes);

// Serialises without throwing on invalid UTF-8 inside strings.
QByteArray dump(const Json& value);

}  // namespace kivora::devservice
