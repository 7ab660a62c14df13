#pragma once
// The service's JSON, and the lenient readers every record getter goes
// through: a missing, null or mistyped value reads as an empty value and
// never throws.
#include <QList>
#include <QString>
#include <QStringList>
#include <nlohmann/json.hpp>
#include <optional>
#include <string_view>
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

// The text form (as string() gives it) read as a decimal integer literal
// with an optional sign; 0 when it is anything else or does not fit 64 bits.
// So "17" and 17 read as 17, while 2.5 and 12.0 read as 0.
qint64 whole(const Json& value);
// The same rule applied to a text.
qint64 wholeFromText(const QString& text);
// The same, telling "0" apart from a text that is no 64-bit integer.
std::optional<qint64> parseWhole(const QString& text);
// The text form of every element of a list, in order, leaving out the empty
// ones (null elements among them); else an empty list.
QStringList ids(const Json& value);
// The numeric elements of a list, each truncated toward zero (saturating at
// the 64-bit range); other elements are left out. Else an empty list.
QList<qint64> indices(const Json& value);

// A flag counts only when it is the JSON boolean itself: the text "true" or
// the number 1 is neither true nor false, and neither is a missing member.
bool isTrue(const Json& value);
bool isFalse(const Json& value);

// Member lookup that never throws and never inserts: null when value is not
// an object or lacks the key.
const Json& field(const Json& value, std::string_view key);
// The same lookup on a temporary map (field(object(reply), "k")): the member
// is moved out and returned by value, so a reference bound to the result
// lives on instead of pointing into the destroyed temporary.
Json field(Json&& value, std::string_view key);

// Parses text leniently: invalid JSON gives a discarded value (is_discarded()).
Json parseJson(const QByteArray& bytes);

// Serialises without throwing on invalid UTF-8 inside strings.
std::string dumpJson(const Json& value);

// string() of a member: the common read of a text field.
inline QString stringAt(const Json& object, std::string_view key) { return string(field(object, key)); }
// Whether value is exactly the JSON text literal (a missing value equals
// nothing).
inline bool isText(const Json& value, std::string_view literal) {
  return value.is_string() && value.get_ref<const std::string&>() == literal;
}

// The same tests on a member of an object.
inline bool isTrue(const Json& object, std::string_view key) { return isTrue(field(object, key)); }
inline bool isFalse(const Json& object, std::string_view key) { return isFalse(field(object, key)); }

}  // namespace kivora
