#pragma once
// The service's whole state, in memory, loaded from the seed file. Areas read
// and change the seed-shaped JSON directly (users, guilds, channels, messages
// ...), plus two things the seed does not hold: the sign-in sessions and the
// ordered list of gateway events, whose sequence numbers let a resuming client
// get exactly what it missed.
#include "core/json_value.h"

#include <QHash>
#include <QString>
#include <QStringList>
#include <deque>
#include <optional>

namespace kivora::devservice {

struct SignInSession {
  QString family;        // "session_family"; also the "sid" of its access tokens
  QString userId;
  QString refreshToken;  // the one refresh token currently honoured
  QString accessScope;   // "full" or "standing_only"
  bool revoked = false;
};

struct GatewayEvent {
  qint64 seq = 0;
  QString type;
  Json data;
  QStringList audience;  // user ids; empty: every connected session
};

class Store {
 public:
  bool load(const QString& seedPath, QString* error);
  bool reload(QString* error) { return load(seedPath_, error); }
  const QString& seedPath() const { return seedPath_; }

  Json& doc() { return doc_; }
  const Json& doc() const { return doc_; }

  // Users. The full record holds private members ("email", "password");
  // publicUser() is what other people see, selfUser() what its owner sees.
  Json* user(const QString& id);
  Json* userByEmail(const QString& email);
  Json* userByLogin(const QString& emailOrUsername);
  Json publicUser(const QString& id) const;
  Json selfUser(const QString& id) const;

  // Guilds and channels.
  Json* guild(const QString& id);
  Json guildsOf(const QString& userId) const;  // as clients see them (no member lists)
  Json& members(const QString& guildId);       // [{"user_id", "roles", ...}]
  bool isMember(const QString& guildId, const QString& userId) const;
  Json* channel(const QString& id);            // a guild channel or a direct message
  Json dmsOf(const QString& userId) const;
  // The users that may see a channel: the guild's members or the recipients.
  QStringList channelAudience(const QString& channelId) const;
  Json& messages(const QString& channelId);    // oldest first

  Json relationshipsOf(const QString& userId) const;
  Json& relationships(const QString& userId);
  Json& settings(const QString& userId);
  Json& presences();                           // [{"user_id", "status", ...}]
  Json readStatesOf(const QString& userId) const;
  Json& readStates(const QString& userId);

  // A fresh decimal id above every id seen so far.
  QString newId();

  // Sign-in sessions.
  SignInSession& createSession(const QString& userId, const QString& accessScope);
  SignInSession* sessionByRefresh(const QString& refreshToken);
  SignInSession* session(const QString& family);
  // A session exists and is not revoked.
  bool sessionAlive(const QString& family) const;
  // Every sign-in lineage, by family (admin paths list and revoke them).
  QHash<QString, SignInSession>& sessions() { return sessions_; }

  // Gateway events, in order. appendEvent assigns the next sequence number.
  const GatewayEvent& appendEvent(const QString& type, Json data, QStringList audience);
  // The events after seq that userId may see; none when seq is older than the
  // retained history (the client then needs a fresh READY).
  std::optional<std::vector<const GatewayEvent*>> eventsAfter(qint64 seq, const QString& userId) const;
  qint64 lastSeq() const { return lastSeq_; }

 private:
  void normalise();
  void noteId(const QString& id);

  QString seedPath_;
  Json doc_;
  QHash<QString, SignInSession> sessions_;  // by family
  std::deque<GatewayEvent> events_;
  qint64 lastSeq_ = 0;
  quint64 maxId_ = 0;
};

}  // namespace kivora::devservice
