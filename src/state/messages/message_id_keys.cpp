/*
 * Turns an id text into the number used as its hash key, or none when the number could not give
 * back the same text.
 */
#include "state/messages/message_id_keys.h"

namespace kivora::message_keys {

std::optional<quint64> numeric(const QString& id) {
  const qsizetype n = id.size();
  // Nineteen nines are still below 2^64, so the sum cannot overflow. "07" is refused because it
  // would share a key with "7".
  if (n == 0 || n > 19 || (n > 1 && id.at(0) == u'0')) return std::nullopt;
  quint64 value = 0;
  for (const QChar c : id) {
    if (c < u'0' || c > u'9') return std::nullopt;
    value = value * 10 + quint64(c.unicode() - u'0');
  }
  return value;
}

std::optional<quint64> numeric(std::string_view id) {
  const std::size_t n = id.size();
  if (n == 0 || n > 19 || (n > 1 && id.front() == '0')) return std::nullopt;
  quint64 value = 0;
  for (const char c : id) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + quint64(c - '0');
  }
  return value;
}

}  // namespace kivora::message_keys
