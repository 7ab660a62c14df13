/*
 * Converts bytes to URL-safe base64 text and back, checking alphabet, padding and length itself
 * before Qt decodes.
 */
#include "model/base64url.h"

namespace kivora {

QByteArray base64UrlEncode(const QByteArray& bytes) {
  return bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
}

std::optional<QByteArray> base64UrlDecode(QStringView text) {
  QByteArray in;
  in.reserve(text.size() + 2);
  qsizetype padding = 0;
  for (QChar c : text) {
    const char16_t u = c.unicode();
    if (u == u'=') {
      ++padding;
      continue;
    }
    const bool alphabet =
        (u >= u'A' && u <= u'Z') || (u >= u'a' && u <= u'z') || (u >= u'0' && u <= u'9') || u == u'-' || u == u'_';
    if (!alphabet || padding > 0) return std::nullopt;  // padding only at the end
    in.append(static_cast<char>(u));
  }
  // Four characters carry three bytes, so a remainder of 1 holds only 6 bits and fits no encoding.
  // "QQ" leaves 2 and passes bare or as "QQ==", while "QQ=" adds up to 3 and is refused.
  const qsizetype rest = in.size() % 4;
  if (rest == 1 || padding > 2 || (padding > 0 && (in.size() + padding) % 4 != 0)) return std::nullopt;
  in.append(rest == 0 ? 0 : 4 - rest, '=');
  auto decoded =
      QByteArray::fromBase64Encoding(in, QByteArray::Base64UrlEncoding | QByteArray::AbortOnBase64DecodingErrors);
  if (!decoded) return std::nullopt;
  return std::move(decoded.decoded);
}

}  // namespace kivora
