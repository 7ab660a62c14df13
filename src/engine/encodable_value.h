#pragma once
// A value of the standard message codec: what travels between the runner and
// the application. Each side holds its own copy; nothing is shared across the
// channel.
#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringView>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

namespace kivora {

class EncodableValue;

// std::vector (not QList) because it is the container the language lets hold
// an element type that is still incomplete, which a recursive value needs.
using EncodableList = std::vector<EncodableValue>;

// Entries in insertion order; keys are any value (the application only uses
// strings). Inserting an existing key replaces its value in place.
class EncodableMap {
 public:
  using Entry = std::pair<EncodableValue, EncodableValue>;
  using const_iterator = std::vector<Entry>::const_iterator;

  EncodableMap();
  EncodableMap(std::initializer_list<Entry> entries);
  EncodableMap(const EncodableMap&);
  EncodableMap(EncodableMap&&) noexcept;
  EncodableMap& operator=(const EncodableMap&);
  EncodableMap& operator=(EncodableMap&&) noexcept;
  ~EncodableMap();

  qsizetype size() const;
  bool isEmpty() const;
  const_iterator begin() const;
  const_iterator end() const;

  void insert(EncodableValue key, EncodableValue value);
  // The value under key, or nullptr.
  const EncodableValue* find(const EncodableValue& key) const;
  const EncodableValue* find(QStringView key) const;
  bool contains(QStringView key) const { return find(key) != nullptr; }

  // Same entries in the same order.
  friend bool operator==(const EncodableMap& a, const EncodableMap& b);

 private:
  std::vector<Entry> entries_;
};

class EncodableValue {
 public:
  // The order of the alternatives is the order of Type.
  using Storage = std::variant<std::monostate, bool, qint32, qint64, double, QString, QByteArray, QList<qint32>,
                               QList<qint64>, QList<double>, QList<float>, EncodableList, EncodableMap>;
  enum class Type {
    Null,
    Bool,
    Int32,
    Int64,
    Float64,
    String,
    Uint8List,
    Int32List,
    Int64List,
    Float64List,
    Float32List,
    List,
    Map,
  };

  EncodableValue() = default;
  EncodableValue(std::nullptr_t) {}
  EncodableValue(bool v) : value_(v) {}
  EncodableValue(qint32 v) : value_(v) {}
  EncodableValue(qint64 v) : value_(v) {}
  EncodableValue(double v) : value_(v) {}
  EncodableValue(QString v) : value_(std::move(v)) {}
  // UTF-8 text; without this a string literal would silently become a bool.
  EncodableValue(const char* utf8) : value_(QString::fromUtf8(utf8)) {}
  EncodableValue(QByteArray bytes) : value_(std::move(bytes)) {}
  EncodableValue(QList<qint32> v) : value_(std::move(v)) {}
  EncodableValue(QList<qint64> v) : value_(std::move(v)) {}
  EncodableValue(QList<double> v) : value_(std::move(v)) {}
  EncodableValue(QList<float> v) : value_(std::move(v)) {}
  EncodableValue(EncodableList v) : value_(std::move(v)) {}
  EncodableValue(EncodableMap v) : value_(std::move(v)) {}
  // Any other pointer would also convert to bool; refuse it at compile time.
  template <typename T>
  EncodableValue(const T*) = delete;

  // The narrowest integer type that holds v: 32 bits when it fits, else 64,
  // as the application's side of the channel writes its integers.
  static EncodableValue fromInteger(qint64 v);

  Type type() const { return static_cast<Type>(value_.index()); }
  bool isNull() const { return type() == Type::Null; }
  bool isBool() const { return type() == Type::Bool; }
  bool isInteger() const { return type() == Type::Int32 || type() == Type::Int64; }
  bool isDouble() const { return type() == Type::Float64; }
  bool isString() const { return type() == Type::String; }
  bool isList() const { return type() == Type::List; }
  bool isMap() const { return type() == Type::Map; }

  // The held alternative of type T, or nullptr when another type is held.
  template <typename T>
  const T* getIf() const {
    return std::get_if<T>(&value_);
  }
  template <typename T>
  T* getIf() {
    return std::get_if<T>(&value_);
  }
  const Storage& storage() const { return value_; }

  // Strict readers: a value only when the held type matches.
  std::optional<bool> toBool() const;
  // Either integer width.
  std::optional<qint64> toInteger() const;
  std::optional<double> toDouble() const;
  std::optional<QString> toString() const;

  // Member lookup on a map with a text key; null when this is no map or the
  // key is absent. Never throws.
  const EncodableValue& field(QStringView key) const;

  // Deep equality. Int32 and Int64 are different types and never equal; two
  // NaNs are equal, so a value always equals its own copy.
  friend bool operator==(const EncodableValue& a, const EncodableValue& b);

 private:
  Storage value_;
};

// Defined here, where the element type is complete.
inline qsizetype EncodableMap::size() const { return static_cast<qsizetype>(entries_.size()); }
inline bool EncodableMap::isEmpty() const { return entries_.empty(); }
inline EncodableMap::const_iterator EncodableMap::begin() const { return entries_.begin(); }
inline EncodableMap::const_iterator EncodableMap::end() const { return entries_.end(); }

}  // namespace kivora
