/*
 * Issues and checks signed access tokens. Issuing encodes a header and a claims payload, then
 * signs that exact text with a key drawn when the object is built; verifying recomputes the
 * signature over the received text before it reads any claim. Nothing issued is stored here, so
 * ending a session early has to be checked by the caller.
 */
#include "core/access_tokens.h"

#include <QDateTime>
#include <QMessageAuthenticationCode>
#include <QRandomGenerator>

namespace kivora::devservice {

namespace {

constexpr auto kB64 = QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals;

// Draws from the system's random source; bounded(256) yields 0 to 255, so each byte value can
// occur.
QByteArray randomBytes(int n) {
  QByteArray out(n, Qt::Uninitialized);
  auto* gen = QRandomGenerator::system();
  for (int i = 0; i < n; ++i) out[i] = char(gen->bounded(256));
  return out;
}

}  // namespace

AccessTokens::AccessTokens() : key_(randomBytes(32)) {}

// Three bytes become four characters: 24 bytes give a token of 32 characters, 9 bytes one of 12.
QString AccessTokens::randomToken(int bytes) { return QString::fromLatin1(randomBytes(bytes).toBase64(kB64)); }

QByteArray AccessTokens::sign(const QByteArray& signingInput) const {
  return QMessageAuthenticationCode::hash(signingInput, key_, QCryptographicHash::Sha256);
}

QString AccessTokens::issue(const QString& userId, const QString& sessionId, qint64 lifetimeSeconds) const {
  const qint64 now = QDateTime::currentSecsSinceEpoch();
  const Json header = {{"alg", "HS256"}, {"typ", "JWT"}};
  const Json payload = {{"sub", utf8(userId)},
                        {"sid", utf8(sessionId)},
                        {"iat", now},
                        {"exp", now + lifetimeSeconds},
                        {"jti", utf8(randomToken(9))}};
  const QByteArray input = dump(header).toBase64(kB64) + '.' + dump(payload).toBase64(kB64);
  return QString::fromLatin1(input + '.' + sign(input).toBase64(kB64));
}

std::optional<AccessClaims> AccessTokens::verify(const QString& token, qint64 nowSeconds) const {
  const QByteArray bytes = token.toLatin1();
  const QList<QByteArray> parts = bytes.split('.');
  if (parts.size() != 3 || token.size() > 4096) return std::nullopt;
  // The signature covers the encoded text as received. The header is not consulted, so its "alg"
  // cannot change how the token is checked.
  const QByteArray input = parts[0] + '.' + parts[1];
  auto sig =
      QByteArray::fromBase64Encoding(parts[2], QByteArray::Base64UrlEncoding | QByteArray::AbortOnBase64DecodingErrors);
  if (!sig || !sameSecret(*sig, sign(input))) return std::nullopt;
  auto payloadBytes =
      QByteArray::fromBase64Encoding(parts[1], QByteArray::Base64UrlEncoding | QByteArray::AbortOnBase64DecodingErrors);
  if (!payloadBytes) return std::nullopt;
  const Json payload = parse(*payloadBytes);
  if (!payload.is_object() || !member(payload, "exp").is_number_integer()) return std::nullopt;
  AccessClaims c;
  c.userId = text(payload, "sub");
  c.sessionId = text(payload, "sid");
  c.expiresAt = member(payload, "exp").get<qint64>();
  // The expiry second itself is already too late: issued at 1000 for 60 seconds, a token passes at
  // 1059 and fails at 1060.
  if (c.userId.isEmpty() || c.expiresAt <= nowSeconds) return std::nullopt;
  return c;
}

bool sameSecret(const QByteArray& a, const QByteArray& b) {
  if (a.size() != b.size()) return false;
  unsigned char diff = 0;
  // Differences are collected over the whole length instead of stopping at the first one, so the
  // time taken does not show how many leading bytes match.
  for (qsizetype i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
  return diff == 0;
}

}  // namespace kivora::devservice
