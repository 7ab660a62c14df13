/*
 * Holds the map and value operations behind the codec's data: insertion and lookup, integer
 * narrowing, typed reading and deep equality. The map is a flat vector scanned from the front, so
 * lookup by value and insertion both rest on value equality. Map equality compares the entry
 * vectors in order, which brings it back to value equality, so the two recurse into each other
 * down the tree.
 */
#include "engine/encodable_value.h"

#include <cmath>
#include <cstring>
#include <limits>

namespace kivora {

// Defaulted here rather than in the class, because copying, moving or destroying the entries needs
// EncodableValue to be a complete type.
EncodableMap::EncodableMap() = default;
EncodableMap::EncodableMap(const EncodableMap&) = default;
EncodableMap::EncodableMap(EncodableMap&&) noexcept = default;
EncodableMap& EncodableMap::operator=(const EncodableMap&) = default;
EncodableMap& EncodableMap::operator=(EncodableMap&&) noexcept = default;
EncodableMap::~EncodableMap() = default;

// Going through insert applies the duplicate rule: a repeated key keeps its first position and
// takes the last value.
EncodableMap::EncodableMap(std::initializer_list<Entry> entries) {
  for (const auto& [key, value] : entries) insert(key, value);
}

// Int32 1 and Int64 1 count as two different keys, since equality compares types first. The scan
// makes filling a map of n distinct keys cost about n * n / 2 comparisons.
void EncodableMap::insert(EncodableValue key, EncodableValue value) {
  for (auto& entry : entries_) {
    if (entry.first == key) {
      entry.second = std::move(value);
      return;
    }
  }
  entries_.emplace_back(std::move(key), std::move(value));
}

// The pointer leads into the entry vector, so a later insert that grows the vector leaves it
// dangling.
const EncodableValue* EncodableMap::find(const EncodableValue& key) const {
  for (const auto& entry : entries_) {
    if (entry.first == key) return &entry.second;
  }
  return nullptr;
}

const EncodableValue* EncodableMap::find(QStringView key) const {
  for (const auto& entry : entries_) {
    const QString* text = entry.first.getIf<QString>();
    if (text && *text == key) return &entry.second;
  }
  return nullptr;
}

bool operator==(const EncodableMap& a, const EncodableMap& b) { return a.entries_ == b.entries_; }

EncodableValue EncodableValue::fromInteger(qint64 v) {
  // 2147483647 stays an Int32, while 2147483648 becomes an Int64.
  if (v >= std::numeric_limits<qint32>::min() && v <= std::numeric_limits<qint32>::max()) {
    return EncodableValue(static_cast<qint32>(v));
  }
  return EncodableValue(v);
}

std::optional<bool> EncodableValue::toBool() const {
  if (const bool* v = getIf<bool>()) return *v;
  return std::nullopt;
}

std::optional<qint64> EncodableValue::toInteger() const {
  if (const qint32* v = getIf<qint32>()) return *v;
  if (const qint64* v = getIf<qint64>()) return *v;
  return std::nullopt;
}

std::optional<double> EncodableValue::toDouble() const {
  if (const double* v = getIf<double>()) return *v;
  return std::nullopt;
}

std::optional<QString> EncodableValue::toString() const {
  if (const QString* v = getIf<QString>()) return *v;
  return std::nullopt;
}

const EncodableValue& EncodableValue::field(QStringView key) const {
  // One shared null outlives the call, so lookups can be chained: a missing first key gives null,
  // and field on that gives null again.
  static const EncodableValue null;
  const EncodableMap* map = getIf<EncodableMap>();
  if (!map) return null;
  const EncodableValue* found = map->find(key);
  return found ? *found : null;
}

namespace {

// Floating-point equality that is reflexive: the codec keeps NaN payloads,
// and a decoded copy must compare equal to what was sent.
template <typename F>
bool sameFloat(F a, F b) {
  return a == b || (std::isnan(a) && std::isnan(b));
}

template <typename F>
bool sameFloats(const QList<F>& a, const QList<F>& b) {
  if (a.size() != b.size()) return false;
  for (qsizetype i = 0; i < a.size(); ++i) {
    // The size check above keeps this index within b.
    if (!sameFloat(a[i], b[i])) return false;
  }
  return true;
}

}  // namespace

bool operator==(const EncodableValue& a, const EncodableValue& b) {
  // With equal indexes, the std::get below cannot throw.
  if (a.value_.index() != b.value_.index()) return false;
  return std::visit(
      [&b](const auto& left) -> bool {
        using T = std::decay_t<decltype(left)>;
        const T& right = std::get<T>(b.value_);
        if constexpr (std::is_same_v<T, double>) {
          return sameFloat(left, right);
        } else if constexpr (std::is_same_v<T, QList<double>> || std::is_same_v<T, QList<float>>) {
          return sameFloats(left, right);
        } else {
          return left == right;
        }
      },
      a.value_);
}

}  // namespace kivora
