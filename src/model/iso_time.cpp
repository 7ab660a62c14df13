#include "model/iso_time.h"

#include <QTimeZone>

#include "model/ascii_text.h"

namespace kivora {

namespace {

// A small cursor over the text; every reader checks its own bounds, so no
// input can read past the end.
template <typename Text>
struct Cursor {
  Text s;
  qsizetype i = 0;
  bool atEnd() const { return i >= s.size(); }
  char16_t peek() const { return atEnd() ? 0 : s[i].unicode(); }
  bool take(char16_t c) {
    if (peek() != c) return false;
    ++i;
    return true;
  }
  // Exactly n ASCII digits (full-width digits are not digits here).
  bool digits(int n, int& out) {
    int v = 0;
    for (int k = 0; k < n; ++k) {
      const char16_t c = peek();
      if (c < u'0' || c > u'9') return false;
      v = v * 10 + (c - u'0');
      ++i;
    }
    out = v;
    return true;
  }
};

template <typename Text>
std::optional<QDateTime> parse(Text text) {
  Cursor<Text> c{text};
  int year = 0, month = 0, day = 0;
  if (!c.digits(4, year) || !c.take(u'-') || !c.digits(2, month) || !c.take(u'-') || !c.digits(2, day)) {
    return std::nullopt;
  }
  const QDate date(year, month, day);
  // A day that does not exist (the 30th of February) is refused, never rolled over.
  if (!date.isValid()) {
    return std::nullopt;
  }
  int hour = 0, minute = 0, second = 0, ms = 0;
  if (!c.atEnd()) {
    if (!c.take(u'T') && !c.take(u't') && !c.take(u' ')) return std::nullopt;
    if (!c.digits(2, hour) || !c.take(u':') || !c.digits(2, minute)) return std::nullopt;
    if (c.take(u':')) {
      if (!c.digits(2, second)) return std::nullopt;
      if (c.peek() == u'.' || c.peek() == u',') {
        ++c.i;
        int scale = 100;
        int count = 0;
        while (c.peek() >= u'0' && c.peek() <= u'9') {
          ms += (c.peek() - u'0') * scale;
          scale /= 10;
          ++c.i;
          ++count;
        }
        if (count == 0) return std::nullopt;
      }
    }
  }
  if (hour > 23 || minute > 59 || second > 59) return std::nullopt;
  const QTime time(hour, minute, second, ms);

  if (c.atEnd()) return QDateTime(date, time);  // local time
  if (c.take(u'Z') || c.take(u'z')) {
    if (!c.atEnd()) return std::nullopt;
    return QDateTime(date, time, Qt::UTC);
  }
  const char16_t sign = c.peek();
  if (sign != u'+' && sign != u'-') return std::nullopt;
  ++c.i;
  int offH = 0, offM = 0;
  if (!c.digits(2, offH)) return std::nullopt;
  if (!c.atEnd()) {
    c.take(u':');
    if (!c.digits(2, offM) || !c.atEnd()) return std::nullopt;
  }
  if (offH > 23 || offM > 59) return std::nullopt;
  const int offset = (offH * 3600 + offM * 60) * (sign == u'-' ? -1 : 1);
  return QDateTime(date, time, Qt::OffsetFromUTC, offset);
}

}  // namespace

std::optional<QDateTime> parseIsoTime(const QString& text) { return parse(QStringView(text)); }

std::optional<QDateTime> parseIsoTime(const Json& value) {
  if (!value.is_string()) return std::nullopt;  // the text form of a number, map or list is never a date
  const std::string& s = value.get_ref<const std::string&>();
  // An ASCII text reads the same byte by byte, without decoding it first
  // (every history message's time is read this way).
  if (isAscii(s)) return parse(QLatin1StringView(s.data(), static_cast<qsizetype>(s.size())));
  return parseIsoTime(string(value));
}

QDateTime epochUtc() { return QDateTime::fromMSecsSinceEpoch(0, Qt::UTC); }

}  // namespace kivora
