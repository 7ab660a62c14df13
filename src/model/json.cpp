/*
 * Turns bytes into Json, reads plain values out of it and prints it back as text. parseJson()
 * tries the direct reader first and falls back to nlohmann's parser with exceptions off. The
 * readers look at a value's type before touching its content, so a mismatch ends in a fallback,
 * zero or empty result instead of a throw. string() supplies the text form that ids() collects and
 * whole() parses for text values, and it prints numbers, booleans, maps and lists through
 * dumpJson().
 */
#include "model/json.h"

#include <QByteArray>
#include <cmath>
#include <cstdint>
#include <limits>

#include "model/json_parser.h"

namespace kivora {

namespace {
// field() returns a reference even on a miss, so it needs a null that outlives the call; this one
// is created on first use and shared.
const Json& nullJson() {
  static const Json n;
  return n;
}
}  // namespace

Json object(const Json& value) { return value.is_object() ? value : Json::object(); }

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
    // A failed parse therefore reads like a missing value.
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

std::optional<qint64> parseWhole(const QString& text) {
  const qsizetype n = text.size();
  qsizetype i = 0;
  bool negative = false;
  if (i < n && (text[i] == u'+' || text[i] == u'-')) {
    negative = text[i] == u'-';
    ++i;
  }
  // An empty text or a lone sign has no digits and is refused here.
  if (i == n) return std::nullopt;
  // Accumulate as a negative number so that the most negative value fits.
  constexpr qint64 kMin = std::numeric_limits<qint64>::min();
  qint64 acc = 0;
  for (; i < n; ++i) {
    const char16_t c = text[i].unicode();
    if (c < u'0' || c > u'9') return std::nullopt;
    const int digit = c - u'0';
    // Tests acc * 10 - digit >= kMin without computing it, since that could overflow. With acc at
    // -922337203685477580, digit 8 passes and lands exactly on kMin, while for 9 the quotient
    // truncates to -922337203685477579 and the text is refused.
    if (acc < (kMin + digit) / 10) return std::nullopt;
    acc = acc * 10 - digit;
  }
  if (!negative) {
    // "9223372036854775808" without a minus sign gets this far, but its positive value does not
    // fit.
    if (acc == kMin) return std::nullopt;
    return -acc;
  }
  return acc;
}

qint64 wholeFromText(const QString& text) { return parseWhole(text).value_or(0); }

qint64 whole(const Json& value) {
  switch (value.type()) {
    case Json::value_t::number_integer:
      return value.get<qint64>();
    case Json::value_t::number_unsigned: {
      const auto u = value.get<std::uint64_t>();
      // Too large reads as 0, matching the rule for texts; indices() saturates instead.
      return u > static_cast<std::uint64_t>(std::numeric_limits<qint64>::max()) ? 0 : static_cast<qint64>(u);
    }
    case Json::value_t::string:
      return wholeFromText(string(value));
    default:
      // null, booleans, maps, lists and every fractional number (12.0
      // prints as "12.0") have a text form that is no integer literal.
      return 0;
  }
}

QStringList ids(const Json& value) {
  QStringList out;
  if (!value.is_array()) return out;
  out.reserve(static_cast<qsizetype>(value.size()));
  for (const auto& e : value) {
    QString s = string(e);
    // Skipped entries make the result shorter, so its positions need not match those in value.
    if (!s.isEmpty()) out.push_back(std::move(s));
  }
  return out;
}

namespace {
qint64 truncateToWhole(double d) {
  // NaN fails both comparisons below, and casting it would be undefined, so it must be caught
  // first.
  if (std::isnan(d)) return 0;
  // As a double this literal rounds up to 2^63, the first value that no longer fits, hence >=
  // rather than >.
  if (d >= 9223372036854775807.0) return std::numeric_limits<qint64>::max();
  if (d <= -9223372036854775808.0) return std::numeric_limits<qint64>::min();
  return static_cast<qint64>(d);  // truncates toward zero
}
}  // namespace

QList<qint64> indices(const Json& value) {
  QList<qint64> out;
  if (!value.is_array()) return out;
  for (const auto& e : value) {
    switch (e.type()) {
      case Json::value_t::number_integer:
        out.push_back(e.get<qint64>());
        break;
      case Json::value_t::number_unsigned: {
        const auto u = e.get<std::uint64_t>();
        out.push_back(u > static_cast<std::uint64_t>(std::numeric_limits<qint64>::max())
                          ? std::numeric_limits<qint64>::max()
                          : static_cast<qint64>(u));
        break;
      }
      case Json::value_t::number_float:
        out.push_back(truncateToWhole(e.get<double>()));
        break;
      default:
        break;
    }
  }
  return out;
}

bool isTrue(const Json& value) { return value.is_boolean() && value.get<bool>(); }
bool isFalse(const Json& value) { return value.is_boolean() && !value.get<bool>(); }

// The result points into value or at the shared null, so it must not be kept beyond value's life
// or a change to its members.
const Json& field(const Json& value, std::string_view key) {
  if (!value.is_object()) return nullJson();
  // Every event reads a handful of members of small maps: a plain walk of
  // the entries, lengths compared first, spares find()'s iterator wrapping.
  for (const auto& entry : value.get_ref<const Json::object_t&>())
    if (std::string_view(entry.first) == key) return entry.second;
  return nullJson();
}

Json field(Json&& value, std::string_view key) {
  if (!value.is_object()) return Json();
  auto it = value.find(key);
  return it == value.end() ? Json() : Json(std::move(*it));
}

Json parseJson(const QByteArray& bytes) {
  if (std::optional<Json> read =
          parseJsonDirect(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size()))))
    return std::move(*read);
  return Json::parse(bytes.constBegin(), bytes.constEnd(), nullptr, /*allow_exceptions=*/false);
}

// Prints on one line and leaves non-ASCII text unescaped; invalid bytes become U+FFFD, where the
// default handler would throw.
std::string dumpJson(const Json& value) { return value.dump(-1, ' ', false, Json::error_handler_t::replace); }

}  // namespace kivora
