/*
 * Holds the sign-in lineages in a map by family and hands out references into it, so a new refresh
 * token or a revocation set through them counts from the next lookup.
 */
#include "store/sign_in_sessions.h"

#include "core/access_tokens.h"

namespace kivora::devservice {

SignInSession& SignInSessions::create(const QString& userId, const QString& accessScope) {
  SignInSession s;
  s.family = QStringLiteral("fam_") + AccessTokens::randomToken(12);
  s.userId = userId;
  s.refreshToken = AccessTokens::randomToken(32);
  s.accessScope = accessScope;
  return sessions_[s.family] = s;
}

// Revoked lineages are matched too, so a hit does not mean that the lineage is alive.
SignInSession* SignInSessions::byRefresh(const QString& refreshToken) {
  if (refreshToken.isEmpty()) return nullptr;
  const QByteArray wanted = refreshToken.toUtf8();
  SignInSession* found = nullptr;
  // Every lineage is compared, so the time taken does not tell which matched.
  for (auto& [family, s] : sessions_)
    if (sameSecret(s.refreshToken.toUtf8(), wanted)) found = &s;
  return found;
}

SignInSession* SignInSessions::find(const QString& family) {
  auto it = sessions_.find(family);
  return it == sessions_.end() ? nullptr : &it->second;
}

// An unknown family counts as not alive, just like a revoked one.
bool SignInSessions::alive(const QString& family) const {
  auto it = sessions_.find(family);
  return it != sessions_.end() && !it->second.revoked;
}

}  // namespace kivora::devservice
