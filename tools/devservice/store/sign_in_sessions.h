#pragma once
// The sign-in lineages ("session_family"): each holds the one refresh token
// it currently honours, and a revoked lineage refuses its access tokens and
// gateway connections from then on.
#include <QString>
#include <map>

namespace kivora::devservice {

struct SignInSession {
  QString family;  // "session_family"; also the "sid" of its access tokens
  QString userId;
  QString refreshToken;  // the one refresh token currently honoured
  QString accessScope;   // "full" or "standing_only"
  bool revoked = false;
};

class SignInSessions {
 public:
  // A new lineage with a fresh refresh token. The reference stays valid: a
  // lineage is never removed until the store resets.
  SignInSession& create(const QString& userId, const QString& accessScope);
  // The lineage whose current refresh token this is (compared in constant time).
  SignInSession* byRefresh(const QString& refreshToken);
  SignInSession* find(const QString& family);
  // A lineage exists and is not revoked.
  bool alive(const QString& family) const;

  // Every lineage, by family (admin paths list and revoke them).
  std::map<QString, SignInSession>& all() { return sessions_; }
  const std::map<QString, SignInSession>& all() const { return sessions_; }
  void clear() { sessions_.clear(); }

 private:
  std::map<QString, SignInSession> sessions_;
};

}  // namespace kivora::devservice
