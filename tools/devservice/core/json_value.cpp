// An independent check: re-implements the client's lenient JSON readers on purpose; never merge with src/model.
#include "core/json_value.h"

namespace kivora::devservice {

// The shared static null lets the function return a reference even for a miss, so calls can be
// nested. Otherwise the reference points into value, which must outlive it.
const Json& member(const Json& value, std::string_view key) {
  static const Json null;
  if (!value.is_object()) return null;
  auto it = value.find(key);
  return it == value.end() ? null : *it;
}

QString text(const Json& value) {
  if (value.is_string()) return QString::fromStdString(value.get_ref<const std::string&>());
  if (value.is_number() || value.is_boolean()) return QString::fromStdString(value.dump());
  return {};
}

QString text(const Json& value, std::string_view key) { return text(member(value, key)); }

std::string utf8(const QString& s) { return s.toStdString(); }

Json& arrayAt(Json& parent, std::string_view key) {
  // Indexing a null parent turns it into an object; an array or scalar parent throws. Adding a key
  // may move the parent's other members, so references taken earlier may dangle.
  Json& v = parent[std::string(key)];
  if (!v.is_array()) v = Json::array();
  return v;
}

Json& objectAt(Json& parent, std::string_view key) {
  Json& v = parent[std::string(key)];
  if (!v.is_object()) v = Json::object();
  return v;
}

Json parse(const QByteArray& bytes) {
  return Json::parse(bytes.constBegin(), bytes.constEnd(), nullptr, /*allow_exceptions=*/false);
}

QByteArray dump(const Json& value) {
  // The replace handler swaps invalid UTF-8 for U+FFFD, where the default handler would throw.
  const std::string s = value.dump(-1, ' ', false, Json::error_handler_t::replace);
  return QByteArray(s.data(), qsizetype(s.size()));
}

}  // namespace kivora::devservice
