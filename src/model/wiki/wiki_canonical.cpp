/*
 * Writes a JSON value as canonical text, appending every piece to one output string.
 * canonicalValue chooses by type and recurses through arrays and objects, while canonicalString
 * and canonicalWikiDouble write the leaves that need care. canonicalWikiJsonWithout enters at
 * canonicalObject, and nested objects are written without a skip name, so a member of the same
 * name deeper down stays. Any change to order, escapes or number form changes the checksums
 * computed over the text.
 */
#include "model/wiki/wiki_canonical.h"

#include <QString>
#include <algorithm>
#include <charconv>
#include <cstdio>
#include <utility>
#include <vector>

namespace kivora {

namespace {

void canonicalHex4(std::string& out, unsigned unit) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "\\u%04x", unit & 0xFFFFu);
  out += buf;
}

// A surrogate written on its own in UTF-8 form (ED A0..BF xx) cannot be a
// character; it is written as its escape so the canonical text stays valid.
bool canonicalLoneSurrogate(const std::string& s, size_t i, unsigned& unit) {
  if (i + 2 >= s.size()) return false;
  const auto b0 = static_cast<unsigned char>(s[i]);
  const auto b1 = static_cast<unsigned char>(s[i + 1]);
  const auto b2 = static_cast<unsigned char>(s[i + 2]);
  if (b0 != 0xED || b1 < 0xA0 || b1 > 0xBF || (b2 & 0xC0) != 0x80) return false;
  // ED A0 80 gives 0xD000 | 0x20 << 6 | 0 = 0xD800. A second byte below A0 belongs to an ordinary
  // character, U+D000 to U+D7FF, and was turned away above.
  unit = 0xD000u | ((b1 & 0x3Fu) << 6) | (b2 & 0x3Fu);
  return true;
}

void canonicalString(std::string& out, const std::string& s) {
  out += '"';
  // Start of the bytes not yet copied. Plain bytes are only passed over and go out in one stretch
  // before the next escape or at the end: for a"b, "a" is copied at the quote, run becomes 2, and
  // "b" follows after the loop.
  size_t run = 0;
  for (size_t i = 0; i < s.size(); ++i) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (c >= 0x20 && c != '"' && c != '\\' && c != 0xED) continue;
    unsigned unit = 0;
    if (c == 0xED && !canonicalLoneSurrogate(s, i, unit)) continue;
    out.append(s, run, i - run);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case 8: out += "\\b"; break;
      case 9: out += "\\t"; break;
      case 10: out += "\\n"; break;
      case 12: out += "\\f"; break;
      case 13: out += "\\r"; break;
      case 0xED:
        canonicalHex4(out, unit);
        // Passes the surrogate's other two bytes, so that run starts behind all three.
        i += 2;
        break;
      default: canonicalHex4(out, c);
    }
    run = i + 1;
  }
  out.append(s, run, s.size() - run);
  out += '"';
}

void canonicalValue(std::string& out, const Json& v);

void canonicalObject(std::string& out, const Json& v, std::string_view skip = {}) {
  // UTF-16 order differs from byte order for characters beyond U+FFFF
  // against U+E000..U+FFFF, so keys are compared as QString.
  std::vector<std::pair<QString, const Json::object_t::value_type*>> members;
  members.reserve(v.size());
  for (const auto& member : v.get_ref<const Json::object_t&>())
    if (skip.empty() || member.first != skip) members.emplace_back(QString::fromStdString(member.first), &member);
  // U+1F600 begins with code unit D83D and sorts before U+FF01, though its first UTF-8 byte, F0,
  // is above EF.
  std::sort(members.begin(), members.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  out += '{';
  bool first = true;
  for (const auto& [key, member] : members) {
    if (!first) out += ',';
    first = false;
    canonicalString(out, member->first);
    out += ':';
    canonicalValue(out, member->second);
  }
  out += '}';
}

void canonicalValue(std::string& out, const Json& v) {
  switch (v.type()) {
    case Json::value_t::object: canonicalObject(out, v); break;
    case Json::value_t::array: {
      out += '[';
      bool first = true;
      for (const Json& item : v) {
        if (!first) out += ',';
        first = false;
        canonicalValue(out, item);
      }
      out += ']';
      break;
    }
    case Json::value_t::string: canonicalString(out, v.get_ref<const std::string&>()); break;
    case Json::value_t::boolean: out += v.get<bool>() ? "true" : "false"; break;
    case Json::value_t::number_integer: out += std::to_string(v.get<std::int64_t>()); break;
    // Kept apart from the signed case so that values above the signed 64-bit maximum keep their
    // digits.
    case Json::value_t::number_unsigned: out += std::to_string(v.get<std::uint64_t>()); break;
    case Json::value_t::number_float: out += canonicalWikiDouble(v.get<double>()); break;
    default: out += "null"; break;
  }
}

}  // namespace

std::string canonicalWikiDouble(double value) {
  if (value == 0) return "0.0";  // -0 as well, as the publisher writes it
  char buf[64];
  const auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
  const std::string sci(buf, res.ptr);
  // sci is [-]d[.ddd]e(+|-)xx: the shortest digits and their exponent.
  const size_t e = sci.find('e');
  const bool negative = sci[0] == '-';
  std::string digits;
  for (size_t i = negative ? 1 : 0; i < e; ++i)
    if (sci[i] != '.') digits += sci[i];
  // stoi drops the plus sign and the padding zero, so "e-07" is read as -7 and later written as
  // "e-7".
  const int exponent = std::stoi(sci.substr(e + 1));
  std::string out = negative ? "-" : "";
  const int k = static_cast<int>(digits.size());
  if (exponent >= -6 && exponent <= 20) {
    // The value is its k digits with the point after the first, times ten to the exponent. 1500
    // has digits "15" and exponent 3, so two zeros and ".0" follow. 12.5 has "125" and 1, so it
    // splits after two digits. 0.00015 has "15" and -4, so three zeros go between "0." and the
    // digits.
    if (exponent >= k - 1) {
      out += digits;
      out.append(static_cast<size_t>(exponent - (k - 1)), '0');
      out += ".0";
    } else if (exponent >= 0) {
      out += digits.substr(0, static_cast<size_t>(exponent + 1));
      out += '.';
      out += digits.substr(static_cast<size_t>(exponent + 1));
    } else {
      out += "0.";
      out.append(static_cast<size_t>(-exponent - 1), '0');
      out += digits;
    }
    return out;
  }
  out += digits.substr(0, 1);
  // A single digit takes no point: 1e+21, not 1.0e+21.
  if (k > 1) {
    out += '.';
    out += digits.substr(1);
  }
  out += 'e';
  out += exponent < 0 ? '-' : '+';
  out += std::to_string(exponent < 0 ? -exponent : exponent);
  return out;
}

std::string canonicalWikiJson(const Json& value) {
  std::string out;
  canonicalValue(out, value);
  return out;
}

std::string canonicalWikiJsonWithout(const Json& object, std::string_view member) {
  // Only an object has members to leave out, and canonicalObject reads its value as one, so
  // anything else is written whole.
  if (!object.is_object()) return canonicalWikiJson(object);
  std::string out;
  canonicalObject(out, object, member);
  return out;
}

}  // namespace kivora
