#pragma once
// Access tokens shaped like JSON Web Tokens (header.payload.signature in
// base64url, HMAC-SHA256). The key is random per process, so a token from an
// earlier run of the service never verifies.
#include "core/json_value.h"

#include <QByteArray>
#include <QString>
#include <optional>

namespace kivora::devservice {

struct AccessClaims {
  QString userId;        // "sub"
  QString sessionId;     // "sid": the refresh lineage this token belongs to
  qint64 expiresAt = 0;  // "exp", seconds since the epoch
};

class AccessTokens {
 public:
  AccessTokens();
  QString issue(const QString& userId, const QString& sessionId, qint64 lifetimeSeconds) const;
  // The claims of a token signed by this process and not expired at nowSeconds.
  std::optional<AccessClaims> verify(const QString& token, qint64 nowSeconds) const;

  static QString randomToken(int bytes);

 private:
  QByteArray sign(const QByteArray& signingInput) const;
  QByteArray key_;
};

// Compares secrets without leaking where they differ through timing.
bool sameSecret(const QByteArray& a, const QByteArray& b);

}  // namespace kivora::devservice
