#include "model/json.h"

#include <QByteArray>

namespace kivora {

namespace {
const Json& nullJson() {
  static const Json n;
  return n;
}
}  // namespace

Json object(const Json& value) {
  return value.is_object() ? value : Json::object();
}

std::vector<Json> objects(const Json& value) {
  std::vector<Json> out;
  if (!value.is_array()) return out;
  out.reserve(value.size());
  for (const auto& e : value) out.push_back(object(e));
  return out;
}

QString string(const Json& value, const QString& fallback) {
  switch (value.type()) {
    case Json::value_t::null:
    case Json::value_t::discarded:
      return fallback;
    case Json::value_t::string: {
      const auto& s = value.get_ref<const std::string&>();
      return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
    }
    default:
      return QString::fromStdString(dumpJson(value));
  }
}

const Json& field(const Json& value, std::string_view key) {
  if (!value.is_object()) return nullJson();
  auto it = value.find(key);
  return it == value.end() ? nullJson() : *it;
}

Json parseJson(const QByteArray& bytes) {
  return Json::parse(bytes.constBegin(), bytes.constEnd(), nullptr, /*allow_exceptions=*/false);
}

std::string dumpJson(const Json& value) {
  return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

}  // namespace kivora
