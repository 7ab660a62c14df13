/*
 * Orders messages by the numeric value of their ids without converting them to a machine integer,
 * so length is no limit. Each id is cut into a sign and its significant digits, which are compared
 * by length and then as text; creation times decide only when an id is no integer.
 */
#include "model/records/message_ids.h"

#include "model/records/message.h"
#include "model/text_rules.h"

namespace kivora {

namespace {

struct Integer {
  bool negative = false;
  // A view into the text given to readInteger(), which must outlive this struct.
  QStringView digits;  // without leading zeros; empty for zero
};

std::optional<Integer> readInteger(const QString& s) {
  qsizetype i = 0;
  Integer out;
  if (i < s.size() && (s[i] == u'+' || s[i] == u'-')) {
    out.negative = s[i] == u'-';
    ++i;
  }
  // Refuses the empty text and a lone sign.
  if (i == s.size()) return std::nullopt;
  for (qsizetype k = i; k < s.size(); ++k) {
    if (!text::isAsciiDigit(s[k].unicode())) return std::nullopt;
  }
  while (i < s.size() && s[i] == u'0') ++i;
  out.digits = QStringView(s).mid(i);
  if (out.digits.isEmpty()) out.negative = false;  // -0 is 0
  return out;
}

int compareMagnitude(QStringView a, QStringView b) {
  // Valid only because leading zeros are gone: "999" has 3 digits and "1000" has 4, so it is
  // smaller.
  if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
  // Equal lengths of ASCII digits order like their values.
  const int c = a.compare(b);
  return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

}  // namespace

std::optional<int> compareDecimalIds(const QString& a, const QString& b) {
  const auto x = readInteger(a);
  const auto y = readInteger(b);
  if (!x || !y) return std::nullopt;
  if (x->negative != y->negative) return x->negative ? -1 : 1;
  const int m = compareMagnitude(x->digits, y->digits);
  // Among negatives the larger magnitude is the smaller number: for -5 and -3 the magnitudes give
  // 1, so the result is -1.
  return x->negative ? -m : m;
}

int compareMessageIds(const Message& a, const Message& b) {
  if (const auto byId = compareDecimalIds(a.id(), b.id())) return *byId;
  const qint64 ta = a.time().toMSecsSinceEpoch();
  const qint64 tb = b.time().toMSecsSinceEpoch();
  return ta < tb ? -1 : (ta > tb ? 1 : 0);
}

}  // namespace kivora
