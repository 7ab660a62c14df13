#pragma once
// The service's whole state, in memory, loaded from the seed file: the users,
// the seed-shaped records the wire carries (guilds with their roles and
// channels, members, direct messages, messages, relationships, settings,
// presences, read states), the sign-in lineages, the ordered gateway events,
// and each area's own typed state, registered by name. Loading the seed again
// resets all of it.
#include "core/json_value.h"
#include "store/area_state.h"
#include "store/event_log.h"
#include "store/seed_generate.h"
#include "store/sign_in_sessions.h"

#include <QString>
#include <QStringList>
#include <deque>
#include <map>
#include <memory>
#include <string>

namespace kivora::devservice {

class Store {
 public:
  bool load(const QString& seedPath, QString* error);
  bool reload(QString* error) { return load(seedPath_, error); }
  // Records generated into the seed at every load (and reload).
  void setGenerate(SeedGenerate generate) { generate_ = generate; }
  const QString& seedPath() const { return seedPath_; }

  // The seed-shaped records other than the users.
  Json& doc() { return doc_; }
  const Json& doc() const { return doc_; }
  // Everything, as GET /_dev/state shows it: the document with "users", and
  // each area's state under "areas".
  Json snapshot() const;

  // Users (store/users.cpp). The full record holds private members ("email",
  // "password"); publicUser() is what other people see, selfUser() what its
  // owner sees.
  //
  // The one way to add a user: signing up, social sign-in, the seed and the
  // admin path all come here. `record` gets a fresh "id" when it has none;
  // the reference stays valid while the store lives.
  Json& createUser(Json record);
  Json* user(const QString& id);
  Json* userByEmail(const QString& email);
  Json* userByLogin(const QString& emailOrUsername);
  Json publicUser(const QString& id) const;
  Json selfUser(const QString& id) const;
  qsizetype userCount() const { return qsizetype(users_.size()); }

  // Guilds and channels (store/guilds.cpp).
  Json* guild(const QString& id);
  Json guildsOf(const QString& userId) const;  // as clients see them (no member lists)
  Json& members(const QString& guildId);       // [{"user_id", "roles", ...}]
  QStringList memberIds(const QString& guildId) const;
  bool isMember(const QString& guildId, const QString& userId) const;
  Json* channel(const QString& id);  // a guild channel or a direct message
  Json dmsOf(const QString& userId) const;
  // The users that may see a channel: the guild's members or the recipients.
  QStringList channelAudience(const QString& channelId) const;
  Json& messages(const QString& channelId);  // oldest first

  // The account's own records (store/account_records.cpp).
  Json relationshipsOf(const QString& userId) const;
  Json& relationships(const QString& userId);
  Json& settings(const QString& userId);
  Json& presences();  // [{"user_id", "status", ...}]
  Json readStatesOf(const QString& userId) const;
  Json& readStates(const QString& userId);
  // Puts the user's read marker of the channel on the message; the stored
  // read state.
  Json markRead(const QString& userId, const QString& channelId, const QString& messageId);

  // A fresh decimal id above every id seen so far.
  QString newId();

  SignInSessions& sessions() { return sessions_; }
  const SignInSessions& sessions() const { return sessions_; }
  EventLog& events() { return events_; }
  const EventLog& events() const { return events_; }

  // An area's typed state (store/area_state.h), made on the first call and
  // reset with the store. Areas call it while they install.
  template <class T>
  T& addArea() {
    auto& slot = areas_[T::kName];
    if (!slot) slot = std::make_unique<TypedAreaSlot<T>>();
    return checkedArea<T>(*slot);
  }
  // The state an area added; asking for one nobody added is a defect.
  template <class T>
  T& area() {
    auto it = areas_.find(T::kName);
    if (it == areas_.end()) missingArea(T::kName);
    return checkedArea<T>(*it->second);
  }

 private:
  template <class T>
  static T& checkedArea(AreaSlot& slot) {
    if (slot.type() != typeid(T)) missingArea(T::kName);
    return static_cast<TypedAreaSlot<T>&>(slot).value;
  }
  [[noreturn]] static void missingArea(const char* name);
  void normalise(Json seedUsers);
  void expandMessageRuns();
  void noteId(const QString& id);

  SeedGenerate generate_;
  QString seedPath_;
  Json doc_;
  std::deque<Json> users_;
  SignInSessions sessions_;
  EventLog events_;
  std::map<std::string, std::unique_ptr<AreaSlot>> areas_;
  quint64 maxId_ = 0;
};

}  // namespace kivora::devservice
