/*
 * Keeps the user records in one list and finds them by id, email or username with a linear scan,
 * so the earliest added record wins when two match. createUser() returns a reference and the
 * finders return pointers into the stored record, so a write through them changes the store.
 * publicUser() and selfUser() instead return copies with keys erased.
 */
#include "store/store.h"

namespace kivora::devservice {

namespace {

// Never shown to anyone else (a teen's family link and guardian controls
// included); the owner sees all but the secrets.
const char* const kPrivateUserKeys[] = {"password",   "email",         "phone", "birthdate",
                                        "mfa_secret", "guardian_link", "family"};
const char* const kSecretUserKeys[] = {"password", "mfa_secret"};

}  // namespace

Json& Store::createUser(Json record) {
  if (!record.is_object()) record = Json::object();
  QString id = text(record, "id");
  if (id.isEmpty()) {
    id = newId();
    // The id leads, as in every record the service sends.
    Json ordered = Json{{"id", utf8(id)}};
    // An empty "id" in the record is skipped here, as it would overwrite the new one.
    for (auto it = record.begin(); it != record.end(); ++it)
      if (it.key() != "id") ordered[it.key()] = std::move(it.value());
    record = std::move(ordered);
  }
  noteId(id);
  // Growing a deque at its end leaves references to its elements valid, which a vector would not
  // promise.
  users_.push_back(std::move(record));
  return users_.back();
}

Json* Store::user(const QString& id) {
  if (id.isEmpty()) return nullptr;
  for (Json& u : users_)
    if (text(u, "id") == id) return &u;
  return nullptr;
}

Json* Store::userByEmail(const QString& email) {
  const QString wanted = email.trimmed().toLower();
  // An empty search would match a record whose email reads as empty.
  if (wanted.isEmpty()) return nullptr;
  for (Json& u : users_)
    if (text(u, "email").toLower() == wanted) return &u;
  return nullptr;
}

Json* Store::userByLogin(const QString& login) {
  // Email goes first: a login that is one user's email and another's username finds the email's
  // owner.
  if (Json* u = userByEmail(login)) return u;
  const QString wanted = login.trimmed().toLower();
  if (wanted.isEmpty()) return nullptr;
  for (Json& u : users_)
    if (text(u, "username").toLower() == wanted) return &u;
  return nullptr;
}

Json Store::publicUser(const QString& id) const {
  for (const Json& u : users_)
    if (text(u, "id") == id) {
      Json out = u;
      for (const char* k : kPrivateUserKeys) out.erase(k);
      return out;
    }
  // An unknown id still gives an object, holding just that id.
  return Json{{"id", utf8(id)}};
}

Json Store::selfUser(const QString& id) const {
  for (const Json& u : users_)
    if (text(u, "id") == id) {
      Json out = u;
      for (const char* k : kSecretUserKeys) out.erase(k);
      return out;
    }
  return Json{{"id", utf8(id)}};
}

}  // namespace kivora::devservice
