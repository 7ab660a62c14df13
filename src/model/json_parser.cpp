#include "model/json_parser.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

namespace kivora {

namespace {

// Deeper text goes to nlohmann's parser, which keeps its own stack on the
// heap; this one recurses, and a thread's stack is not the place for a
// service's nesting.
constexpr int kMaxDepth = 128;
// Scratch kept between parses beyond this many entries is given back, so a
// single huge frame does not hold its size for the rest of the session.
constexpr std::size_t kKeptScratch = 4096;
// Objects up to this size look for a repeated key pairwise; larger ones sort.
constexpr std::size_t kPairwiseKeys = 16;

using ObjectStorage = Json::object_t::Container;

// Members and elements of every open object and list, one stack each: an
// object's members are gathered here and moved into storage reserved to
// their exact count when it closes, instead of growing member by member.
struct Scratch {
  std::vector<std::pair<std::string, Json>> members;
  std::vector<Json> elements;
  std::vector<std::string_view> keys;
};

bool isDigit(unsigned char c) { return c >= '0' && c <= '9'; }

int hexValue(unsigned char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The length of the well-formed UTF-8 sequence at p (RFC 3629: no overlong
// forms, no surrogates, nothing above U+10FFFF), or 0. The same table
// nlohmann's lexer checks, so a text one refuses the other refuses too.
std::size_t utf8Length(const unsigned char* p, const unsigned char* end) {
  const auto within = [&](std::size_t at, unsigned char low, unsigned char high) {
    return p + at < end && p[at] >= low && p[at] <= high;
  };
  const unsigned char c = *p;
  if (c >= 0xC2 && c <= 0xDF) return within(1, 0x80, 0xBF) ? 2 : 0;
  if (c == 0xE0) return within(1, 0xA0, 0xBF) && within(2, 0x80, 0xBF) ? 3 : 0;
  if ((c >= 0xE1 && c <= 0xEC) || c == 0xEE || c == 0xEF) return within(1, 0x80, 0xBF) && within(2, 0x80, 0xBF) ? 3 : 0;
  if (c == 0xED) return within(1, 0x80, 0x9F) && within(2, 0x80, 0xBF) ? 3 : 0;
  if (c == 0xF0) return within(1, 0x90, 0xBF) && within(2, 0x80, 0xBF) && within(3, 0x80, 0xBF) ? 4 : 0;
  if (c >= 0xF1 && c <= 0xF3) return within(1, 0x80, 0xBF) && within(2, 0x80, 0xBF) && within(3, 0x80, 0xBF) ? 4 : 0;
  if (c == 0xF4) return within(1, 0x80, 0x8F) && within(2, 0x80, 0xBF) && within(3, 0x80, 0xBF) ? 4 : 0;
  return 0;
}

void appendUtf8(std::string& out, unsigned int cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

class DirectParser {
 public:
  DirectParser(std::string_view text, Scratch& scratch)
      : p_(reinterpret_cast<const unsigned char*>(text.data())), end_(p_ + text.size()), s_(scratch) {}

  bool document(Json& out) {
    skipSpace();
    if (!value(out, 0)) return false;
    skipSpace();
    // Anything after the value (a NUL byte included, which nlohmann reads
    // as the end) is for nlohmann to judge.
    return p_ == end_;
  }

 private:
  void skipSpace() {
    while (p_ < end_ && (*p_ == ' ' || *p_ == '\n' || *p_ == '\r' || *p_ == '\t')) ++p_;
  }

  bool value(Json& out, int depth) {
    if (p_ == end_) return false;
    switch (*p_) {
      case '{':
        return object(out, depth + 1);
      case '[':
        return array(out, depth + 1);
      case '"': {
        std::string text;
        if (!string(text)) return false;
        out = Json(std::move(text));
        return true;
      }
      case 't':
        if (!word("true")) return false;
        out = true;
        return true;
      case 'f':
        if (!word("false")) return false;
        out = false;
        return true;
      case 'n':
        if (!word("null")) return false;
        out = nullptr;
        return true;
      default:
        return number(out);
    }
  }

  bool word(std::string_view w) {
    if (static_cast<std::size_t>(end_ - p_) < w.size() ||
        std::string_view(reinterpret_cast<const char*>(p_), w.size()) != w)
      return false;
    p_ += w.size();
    return true;
  }

  bool object(Json& out, int depth) {
    if (depth > kMaxDepth) return false;
    ++p_;
    skipSpace();
    const std::size_t base = s_.members.size();
    if (p_ < end_ && *p_ == '}') {
      ++p_;
      out = Json(Json::value_t::object);
      return true;
    }
    for (;;) {
      if (p_ == end_ || *p_ != '"') return false;
      std::string key;
      if (!string(key)) return false;
      skipSpace();
      if (p_ == end_ || *p_ != ':') return false;
      ++p_;
      skipSpace();
      // Parsed into a local: a nested value pushes onto the same stack, which
      // may move its storage.
      Json member;
      if (!value(member, depth)) return false;
      s_.members.emplace_back(std::move(key), std::move(member));
      skipSpace();
      if (p_ == end_) return false;
      if (*p_ == ',') {
        ++p_;
        skipSpace();
        continue;
      }
      if (*p_ != '}') return false;
      ++p_;
      break;
    }
    const auto first = s_.members.begin() + static_cast<std::ptrdiff_t>(base);
    if (repeatsKey(first, s_.members.end())) return false;
    out = Json(Json::value_t::object);
    // Appended to the map's storage directly: the map's own insert looks
    // each key up again.
    ObjectStorage& storage = out.get_ref<Json::object_t&>();
    storage.reserve(static_cast<std::size_t>(s_.members.end() - first));
    for (auto it = first; it != s_.members.end(); ++it)
      storage.emplace_back(std::move(it->first), std::move(it->second));
    s_.members.erase(first, s_.members.end());
    return true;
  }

  // nlohmann keeps a repeated key at its first place with its last value;
  // such an object is left to it rather than copied here.
  bool repeatsKey(std::vector<std::pair<std::string, Json>>::const_iterator first,
                  std::vector<std::pair<std::string, Json>>::const_iterator last) {
    const auto n = static_cast<std::size_t>(last - first);
    if (n <= kPairwiseKeys) {
      for (auto a = first; a != last; ++a)
        for (auto b = a + 1; b != last; ++b)
          if (a->first == b->first) return true;
      return false;
    }
    s_.keys.clear();
    s_.keys.reserve(n);
    for (auto it = first; it != last; ++it) s_.keys.emplace_back(it->first);
    std::sort(s_.keys.begin(), s_.keys.end());
    return std::adjacent_find(s_.keys.begin(), s_.keys.end()) != s_.keys.end();
  }

  bool array(Json& out, int depth) {
    if (depth > kMaxDepth) return false;
    ++p_;
    skipSpace();
    const std::size_t base = s_.elements.size();
    if (p_ < end_ && *p_ == ']') {
      ++p_;
      out = Json(Json::value_t::array);
      return true;
    }
    for (;;) {
      Json element;
      if (!value(element, depth)) return false;
      s_.elements.push_back(std::move(element));
      skipSpace();
      if (p_ == end_) return false;
      if (*p_ == ',') {
        ++p_;
        skipSpace();
        continue;
      }
      if (*p_ != ']') return false;
      ++p_;
      break;
    }
    const auto first = s_.elements.begin() + static_cast<std::ptrdiff_t>(base);
    out = Json(Json::value_t::array);
    out.get_ref<Json::array_t&>().assign(std::make_move_iterator(first), std::make_move_iterator(s_.elements.end()));
    s_.elements.erase(first, s_.elements.end());
    return true;
  }

  // At the opening quote. Plain runs are copied whole; escapes are decoded
  // as nlohmann decodes them (a \u pair for a character beyond the basic
  // plane, never a lone half).
  bool string(std::string& out) {
    ++p_;
    const unsigned char* run = p_;
    while (p_ < end_) {
      const unsigned char c = *p_;
      if (c == '"') {
        out.append(reinterpret_cast<const char*>(run), static_cast<std::size_t>(p_ - run));
        ++p_;
        return true;
      }
      if (c < 0x20) return false;
      if (c < 0x80 && c != '\\') {
        ++p_;
        continue;
      }
      if (c >= 0x80) {
        const std::size_t n = utf8Length(p_, end_);
        if (n == 0) return false;
        p_ += n;
        continue;
      }
      out.append(reinterpret_cast<const char*>(run), static_cast<std::size_t>(p_ - run));
      ++p_;
      if (!escape(out)) return false;
      run = p_;
    }
    return false;
  }

  bool escape(std::string& out) {
    if (p_ == end_) return false;
    const unsigned char c = *p_++;
    switch (c) {
      case '"':
      case '\\':
      case '/':
        out.push_back(static_cast<char>(c));
        return true;
      case 'b':
        out.push_back('\b');
        return true;
      case 'f':
        out.push_back('\f');
        return true;
      case 'n':
        out.push_back('\n');
        return true;
      case 'r':
        out.push_back('\r');
        return true;
      case 't':
        out.push_back('\t');
        return true;
      case 'u':
        break;
      default:
        return false;
    }
    const int first = codeUnit();
    if (first < 0) return false;
    if (first >= 0xDC00 && first <= 0xDFFF) return false;
    if (first < 0xD800 || first > 0xDBFF) {
      appendUtf8(out, static_cast<unsigned int>(first));
      return true;
    }
    if (end_ - p_ < 2 || p_[0] != '\\' || p_[1] != 'u') return false;
    p_ += 2;
    const int second = codeUnit();
    if (second < 0xDC00 || second > 0xDFFF) return false;
    appendUtf8(out, 0x10000u + ((static_cast<unsigned int>(first) - 0xD800u) << 10) +
                        (static_cast<unsigned int>(second) - 0xDC00u));
    return true;
  }

  // Four hex digits after "\u", or -1.
  int codeUnit() {
    if (end_ - p_ < 4) return -1;
    int unit = 0;
    for (int i = 0; i < 4; ++i) {
      const int h = hexValue(p_[i]);
      if (h < 0) return -1;
      unit = unit * 16 + h;
    }
    p_ += 4;
    return unit;
  }

  // JSON's number grammar, read into the type nlohmann gives it: a whole
  // number without a sign is unsigned, with a minus sign signed ("-0" too),
  // and one that does not fit 64 bits, or has a fraction or an exponent, is
  // a double (so 12 and 12.0 stay apart and no id's digits change).
  bool number(Json& out) {
    const unsigned char* start = p_;
    const bool negative = *p_ == '-';
    if (negative) ++p_;
    if (p_ == end_) return false;
    if (*p_ == '0') {
      ++p_;
    } else if (*p_ >= '1' && *p_ <= '9') {
      while (p_ < end_ && isDigit(*p_)) ++p_;
    } else {
      return false;
    }
    bool whole = true;
    if (p_ < end_ && *p_ == '.') {
      whole = false;
      ++p_;
      if (p_ == end_ || !isDigit(*p_)) return false;
      while (p_ < end_ && isDigit(*p_)) ++p_;
    }
    if (p_ < end_ && (*p_ == 'e' || *p_ == 'E')) {
      whole = false;
      ++p_;
      if (p_ < end_ && (*p_ == '+' || *p_ == '-')) ++p_;
      if (p_ == end_ || !isDigit(*p_)) return false;
      while (p_ < end_ && isDigit(*p_)) ++p_;
    }
    const char* first = reinterpret_cast<const char*>(start);
    const char* last = reinterpret_cast<const char*>(p_);
    if (whole) {
      if (negative) {
        Json::number_integer_t n = 0;
        const auto [at, ec] = std::from_chars(first, last, n);
        if (ec == std::errc() && at == last) {
          out = n;
          return true;
        }
      } else {
        Json::number_unsigned_t n = 0;
        const auto [at, ec] = std::from_chars(first, last, n);
        if (ec == std::errc() && at == last) {
          out = n;
          return true;
        }
      }
    }
    // Correctly rounded, as strtod (nlohmann's reader) is; a number outside
    // the double range is nlohmann's to refuse.
    double d = 0;
    const auto [at, ec] = std::from_chars(first, last, d);
    if (ec != std::errc() || at != last || !std::isfinite(d)) return false;
    out = d;
    return true;
  }

  const unsigned char* p_;
  const unsigned char* const end_;
  Scratch& s_;
};

template <typename T>
void giveBackIfLarge(std::vector<T>& v) {
  v.clear();
  if (v.capacity() > kKeptScratch) std::vector<T>().swap(v);
}

}  // namespace

std::optional<Json> parseJsonDirect(std::string_view text) {
  thread_local Scratch scratch;
  scratch.members.clear();
  scratch.elements.clear();
  Json out;
  DirectParser parser(text, scratch);
  const bool read = parser.document(out);
  giveBackIfLarge(scratch.members);
  giveBackIfLarge(scratch.elements);
  giveBackIfLarge(scratch.keys);
  if (!read) return std::nullopt;
  return out;
}

}  // namespace kivora
