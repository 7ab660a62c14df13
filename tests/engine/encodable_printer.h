/*
 * Turns codec values into text, both for GoogleTest's own failure messages and for those the tests
 * write themselves. GoogleTest picks up PrintTo by its name and namespace, and describe() returns
 * the same text as a string. PrintTo chooses the form by the stored type and calls itself for the
 * contents of lists and maps, so nested values show their types too. The two hex helpers stand
 * apart and convert between codec bytes and hex text.
 */
#pragma once
// Readable test failure messages for codec values: the type of every number
// is shown, since Int32 5 and Int64 5 are different values.
#include "engine/encodable_value.h"

#include <QByteArray>
#include <ostream>
#include <sstream>
#include <string>

namespace kivora {

inline void PrintTo(const EncodableValue& value, std::ostream* os);

namespace test_detail {
template <typename T>
void printNumbers(const char* name, const QList<T>& list, std::ostream* os) {
  *os << name << "[";
  // The separator goes before each element except the first, so 1 and -2 print as Int32List[1, -2]
  // and an empty list as Int32List[].
  for (qsizetype i = 0; i < list.size(); ++i) *os << (i ? ", " : "") << list[i];
  *os << "]";
}
}  // namespace test_detail

inline void PrintTo(const EncodableValue& value, std::ostream* os) {
  std::visit(
      [os](const auto& v) {
        using T = std::decay_t<decltype(v)>;
        // The branch is chosen at compile time, because `v` has a different type in each one. The
        // final else takes what is left, the map.
        if constexpr (std::is_same_v<T, std::monostate>) {
          *os << "null";
        } else if constexpr (std::is_same_v<T, bool>) {
          *os << (v ? "true" : "false");
        } else if constexpr (std::is_same_v<T, qint32>) {
          *os << "Int32(" << v << ")";
        } else if constexpr (std::is_same_v<T, qint64>) {
          *os << "Int64(" << v << ")";
        } else if constexpr (std::is_same_v<T, double>) {
          *os << "Float64(" << v << ")";
        } else if constexpr (std::is_same_v<T, QString>) {
          *os << '"' << v.toStdString() << '"';
        } else if constexpr (std::is_same_v<T, QByteArray>) {
          *os << "Uint8List(" << v.toHex(' ').toStdString() << ")";
        } else if constexpr (std::is_same_v<T, QList<qint32>>) {
          test_detail::printNumbers("Int32List", v, os);
        } else if constexpr (std::is_same_v<T, QList<qint64>>) {
          test_detail::printNumbers("Int64List", v, os);
        } else if constexpr (std::is_same_v<T, QList<double>>) {
          test_detail::printNumbers("Float64List", v, os);
        } else if constexpr (std::is_same_v<T, QList<float>>) {
          test_detail::printNumbers("Float32List", v, os);
        } else if constexpr (std::is_same_v<T, EncodableList>) {
          *os << "[";
          for (size_t i = 0; i < v.size(); ++i) {
            if (i) *os << ", ";
            PrintTo(v[i], os);
          }
          *os << "]";
        } else {
          *os << "{";
          bool first = true;
          // Keeps the stored order, since two maps with the same entries in another order are
          // unequal and the message must show that.
          for (const auto& [key, element] : v) {
            if (!first) *os << ", ";
            first = false;
            PrintTo(key, os);
            *os << ": ";
            PrintTo(element, os);
          }
          *os << "}";
        }
      },
      value.storage());
}

inline std::string describe(const EncodableValue& value) {
  std::ostringstream out;
  PrintTo(value, &out);
  return out.str();
}

// Codec bytes written and compared as readable hex text.
inline QByteArray hex(const char* text) { return QByteArray::fromHex(text); }
// Puts a space between bytes; fromHex skips spaces, so the text can go back through hex().
inline std::string hexText(const QByteArray& bytes) { return bytes.toHex(' ').toStdString(); }

}  // namespace kivora
