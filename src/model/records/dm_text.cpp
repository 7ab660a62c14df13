#include "model/records/dm_text.h"

#include "model/text_rules.h"

namespace kivora {

QString dmPublicText(const Json& value) {
  QString text = string(value).trimmed();
  if (text::containsAddressLike(text)) return QString();
  return text;
}

QString dmUsername(const Json& value) {
  QString text = string(value);
  const bool plain = text::wholeText(text, 1, text.size(), [](char16_t c) {
    return text::isAsciiLetter(c) || text::isAsciiDigit(c) || c == u'_' || c == u'.' || c == u'-';
  });
  return plain ? text : QString();
}

}  // namespace kivora
