/*
 * Converts between JSON and the engine's EncodableValue by walking the tree recursively in either
 * direction. The two public functions start at depth 0, and each nested list or map passes depth +
 * 1, so excessive nesting ends in a CodecError rather than unbounded recursion. A round trip need
 * not restore the original types: typed number lists become plain JSON arrays, and map keys that
 * are not strings become text.
 */
#include "engine/encodable_json.h"

#include "engine/standard_message_codec.h"

#include <limits>
#include <string>

namespace kivora {

namespace {

// Called before a container's elements are visited. The outermost container has depth 0, so
// exactly kMaxNesting levels are accepted and the next one throws; scalars are not counted.
void enter(int depth) {
  if (depth >= StandardMessageCodec::kMaxNesting) {
    throw CodecError(
        "cannot convert: lists and maps nested deeper than " + std::to_string(StandardMessageCodec::kMaxNesting), -1);
  }
}

EncodableValue fromJson(const Json& json, int depth) {
  switch (json.type()) {
    case Json::value_t::null:
    case Json::value_t::discarded:
      return EncodableValue();
    case Json::value_t::boolean:
      return EncodableValue(json.get<bool>());
    case Json::value_t::number_integer:
      return EncodableValue::fromInteger(json.get<qint64>());
    case Json::value_t::number_unsigned: {
      const auto v = json.get<std::uint64_t>();
      // Values above the signed 64-bit maximum would turn negative in the cast below, so they
      // become doubles and may lose low digits: 18446744073709551615 becomes 18446744073709551616.
      if (v > static_cast<std::uint64_t>(std::numeric_limits<qint64>::max())) {
        return EncodableValue(static_cast<double>(v));
      }
      return EncodableValue::fromInteger(static_cast<qint64>(v));
    }
    case Json::value_t::number_float:
      return EncodableValue(json.get<double>());
    case Json::value_t::string:
      return EncodableValue(QString::fromStdString(json.get_ref<const std::string&>()));
    case Json::value_t::binary: {
      const auto& bytes = json.get_binary();
      return EncodableValue(
          QByteArray(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size())));
    }
    case Json::value_t::array: {
      enter(depth);
      EncodableList list;
      list.reserve(json.size());
      for (const auto& element : json) list.push_back(fromJson(element, depth + 1));
      return EncodableValue(std::move(list));
    }
    case Json::value_t::object: {
      enter(depth);
      EncodableMap map;
      for (const auto& [key, element] : json.items()) {
        map.insert(EncodableValue(QString::fromStdString(key)), fromJson(element, depth + 1));
      }
      return EncodableValue(std::move(map));
    }
  }
  return EncodableValue();
}

Json fromValue(const EncodableValue& value, int depth);

// JSON object keys must be strings, so an integer key is written in decimal and other types as
// their JSON text. Distinct keys can therefore meet: integer 1 and string "1" both give "1", and
// the entry visited later replaces the earlier one.
std::string keyText(const EncodableValue& key, int depth) {
  if (const QString* text = key.getIf<QString>()) return text->toStdString();
  if (auto integer = key.toInteger()) return std::to_string(*integer);
  return dumpJson(fromValue(key, depth));
}

template <typename T>
Json numbers(const QList<T>& list) {
  // Starting from an explicit array keeps an empty list as [], where a default Json would be null.
  Json out = Json::array();
  for (T x : list) out.push_back(x);
  return out;
}

Json fromValue(const EncodableValue& value, int depth) {
  return std::visit(
      [depth](const auto& v) -> Json {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, std::monostate>) {
          return Json();
        } else if constexpr (std::is_same_v<T, bool> || std::is_same_v<T, qint32> || std::is_same_v<T, qint64> ||
                             std::is_same_v<T, double>) {
          return Json(v);
        } else if constexpr (std::is_same_v<T, QString>) {
          return Json(v.toStdString());
        } else if constexpr (std::is_same_v<T, QByteArray>) {
          return Json::binary(std::vector<std::uint8_t>(v.begin(), v.end()));
        } else if constexpr (std::is_same_v<T, QList<float>>) {
          Json out = Json::array();
          // Widening keeps the float's exact value, so 0.1f appears as about 0.10000000149 rather
          // than 0.1.
          for (float x : v) out.push_back(static_cast<double>(x));
          return out;
        } else if constexpr (std::is_same_v<T, EncodableList>) {
          enter(depth);
          Json out = Json::array();
          for (const auto& element : v) out.push_back(fromValue(element, depth + 1));
          return out;
        } else if constexpr (std::is_same_v<T, EncodableMap>) {
          enter(depth);
          Json out = Json::object();
          // A key may itself be a list or map, so it is converted one level deeper too and counts
          // towards the same nesting limit.
          for (const auto& [key, element] : v) out[keyText(key, depth + 1)] = fromValue(element, depth + 1);
          return out;
        } else {
          // The alternatives left over are flat number lists. They cannot nest, so they skip the
          // depth check and are accepted even inside the deepest permitted container.
          return numbers(v);
        }
      },
      value.storage());
}

}  // namespace

EncodableValue toEncodable(const Json& json) { return fromJson(json, 0); }

Json toJson(const EncodableValue& value) { return fromValue(value, 0); }

}  // namespace kivora
