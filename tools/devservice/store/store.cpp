#include "store/store.h"

#include "core/access_tokens.h"

#include <QFile>

namespace kivora::devservice {

namespace {

constexpr size_t kRetainedEvents = 20000;

Json* findById(Json& list, const QString& id) {
  if (!list.is_array() || id.isEmpty()) return nullptr;
  for (Json& item : list)
    if (text(item, "id") == id) return &item;
  return nullptr;
}

Json& objectAt(Json& parent, const char* key) {
  Json& v = parent[key];
  if (!v.is_object()) v = Json::object();
  return v;
}

Json& arrayAt(Json& parent, const QString& key) {
  Json& v = parent[utf8(key)];
  if (!v.is_array()) v = Json::array();
  return v;
}

}  // namespace

bool Store::load(const QString& seedPath, QString* error) {
  QFile f(seedPath);
  if (!f.open(QIODevice::ReadOnly)) {
    if (error) *error = QStringLiteral("cannot read the seed %1: %2").arg(seedPath, f.errorString());
    return false;
  }
  Json doc = parse(f.readAll());
  if (!doc.is_object()) {
    if (error) *error = QStringLiteral("the seed %1 is not a JSON object").arg(seedPath);
    return false;
  }
  seedPath_ = seedPath;
  doc_ = std::move(doc);
  sessions_.clear();
  events_.clear();
  lastSeq_ = 0;
  maxId_ = 0;
  try {
    normalise();
  } catch (const std::exception& e) {
    if (error) *error = QStringLiteral("the seed %1 has an unexpected shape: %2").arg(seedPath, QString::fromUtf8(e.what()));
    return false;
  }
  return true;
}

void Store::noteId(const QString& id) {
  bool ok = false;
  const quint64 n = id.toULongLong(&ok);
  if (ok && n > maxId_) maxId_ = n;
}

// The seed names people by id only ({"id": ...}) wherever a user object is
// embedded; the wire carries the public profile, so it is filled in here once.
void Store::normalise() {
  for (const char* key : {"users", "guilds", "dms", "presences"})
    if (!doc_[key].is_array()) doc_[key] = Json::array();
  for (const char* key : {"guild_members", "messages", "relationships", "settings", "read_states"})
    objectAt(doc_, key);

  for (Json& u : doc_["users"]) noteId(text(u, "id"));
  Json& allMessages = doc_["messages"];
  for (auto it = allMessages.begin(); it != allMessages.end(); ++it) {
    const QString channelId = QString::fromStdString(it.key());
    if (!it.value().is_array()) it.value() = Json::array();
    for (Json& m : it.value()) {
      noteId(text(m, "id"));
      m["channel_id"] = utf8(channelId);
      const QString authorId = text(member(m, "author"), "id");
      if (!authorId.isEmpty()) m["author"] = publicUser(authorId);
    }
  }
  auto lastMessageId = [&](const QString& channelId) -> Json {
    const Json& list = member(doc_["messages"], utf8(channelId));
    if (!list.is_array() || list.empty()) return nullptr;
    return list.back()["id"];
  };
  for (Json& g : doc_["guilds"]) {
    noteId(text(g, "id"));
    const QString gid = text(g, "id");
    for (Json& r : arrayAt(g, QStringLiteral("roles"))) noteId(text(r, "id"));
    for (Json& c : arrayAt(g, QStringLiteral("channels"))) {
      noteId(text(c, "id"));
      c["guild_id"] = utf8(gid);
      if (!c.contains("last_message_id") && text(c, "type") != "category" && text(c, "type") != "voice")
        c["last_message_id"] = lastMessageId(text(c, "id"));
    }
  }
  for (Json& d : doc_["dms"]) {
    noteId(text(d, "id"));
    Json filled = Json::array();
    for (const Json& r : arrayAt(d, QStringLiteral("recipients"))) filled.push_back(publicUser(text(r, "id")));
    d["recipients"] = filled;
    if (!d.contains("last_message_id")) d["last_message_id"] = lastMessageId(text(d, "id"));
  }
  Json& rels = doc_["relationships"];
  for (auto it = rels.begin(); it != rels.end(); ++it) {
    if (!it.value().is_array()) it.value() = Json::array();
    for (Json& r : it.value()) {
      const QString other = text(member(r, "user"), "id");
      if (!r.contains("id")) r["id"] = utf8(other);
      if (!other.isEmpty()) r["user"] = publicUser(other);
    }
  }
}

Json* Store::user(const QString& id) { return findById(doc_["users"], id); }

Json* Store::userByEmail(const QString& email) {
  const QString wanted = email.trimmed().toLower();
  if (wanted.isEmpty()) return nullptr;
  for (Json& u : doc_["users"])
    if (text(u, "email").toLower() == wanted) return &u;
  return nullptr;
}

Json* Store::userByLogin(const QString& login) {
  if (Json* u = userByEmail(login)) return u;
  const QString wanted = login.trimmed().toLower();
  if (wanted.isEmpty()) return nullptr;
  for (Json& u : doc_["users"])
    if (text(u, "username").toLower() == wanted) return &u;
  return nullptr;
}

static const char* const kPrivateUserKeys[] = {"password", "email", "phone", "birthdate", "mfa_secret"};

Json Store::publicUser(const QString& id) const {
  const Json& users = member(doc_, "users");
  if (users.is_array())
    for (const Json& u : users)
      if (text(u, "id") == id) {
        Json out = u;
        for (const char* k : kPrivateUserKeys) out.erase(k);
        return out;
      }
  return Json{{"id", utf8(id)}};
}

Json Store::selfUser(const QString& id) const {
  const Json& users = member(doc_, "users");
  if (users.is_array())
    for (const Json& u : users)
      if (text(u, "id") == id) {
        Json out = u;
        out.erase("password");
        out.erase("mfa_secret");
        return out;
      }
  return Json{{"id", utf8(id)}};
}

Json* Store::guild(const QString& id) { return findById(doc_["guilds"], id); }

Json& Store::members(const QString& guildId) { return arrayAt(doc_["guild_members"], guildId); }

bool Store::isMember(const QString& guildId, const QString& userId) const {
  const Json& list = member(member(doc_, "guild_members"), utf8(guildId));
  if (!list.is_array()) return false;
  for (const Json& m : list)
    if (text(m, "user_id") == userId) return true;
  return false;
}

Json Store::guildsOf(const QString& userId) const {
  Json out = Json::array();
  for (const Json& g : member(doc_, "guilds"))
    if (isMember(text(g, "id"), userId)) out.push_back(g);
  return out;
}

Json* Store::channel(const QString& id) {
  if (id.isEmpty()) return nullptr;
  for (Json& g : doc_["guilds"])
    if (Json* c = findById(g["channels"], id)) return c;
  return findById(doc_["dms"], id);
}

Json Store::dmsOf(const QString& userId) const {
  Json out = Json::array();
  for (const Json& d : member(doc_, "dms")) {
    const Json& recipients = member(d, "recipients");
    if (!recipients.is_array()) continue;
    for (const Json& r : recipients)
      if (text(r, "id") == userId) {
        out.push_back(d);
        break;
      }
  }
  return out;
}

QStringList Store::channelAudience(const QString& channelId) const {
  QStringList ids;
  for (const Json& g : member(doc_, "guilds")) {
    const Json& channels = member(g, "channels");
    if (!channels.is_array()) continue;
    for (const Json& c : channels)
      if (text(c, "id") == channelId) {
        const Json& list = member(member(doc_, "guild_members"), utf8(text(g, "id")));
        if (list.is_array())
          for (const Json& m : list) ids << text(m, "user_id");
        return ids;
      }
  }
  for (const Json& d : member(doc_, "dms"))
    if (text(d, "id") == channelId) {
      for (const Json& r : member(d, "recipients")) ids << text(r, "id");
      return ids;
    }
  return ids;
}

Json& Store::messages(const QString& channelId) { return arrayAt(doc_["messages"], channelId); }

Json Store::relationshipsOf(const QString& userId) const {
  const Json& list = member(member(doc_, "relationships"), utf8(userId));
  return list.is_array() ? list : Json::array();
}

Json& Store::relationships(const QString& userId) { return arrayAt(doc_["relationships"], userId); }

Json& Store::settings(const QString& userId) {
  Json& v = doc_["settings"][utf8(userId)];
  if (!v.is_object()) v = Json::object();
  return v;
}

Json& Store::presences() { return doc_["presences"]; }

Json Store::readStatesOf(const QString& userId) const {
  const Json& list = member(member(doc_, "read_states"), utf8(userId));
  return list.is_array() ? list : Json::array();
}

Json& Store::readStates(const QString& userId) { return arrayAt(doc_["read_states"], userId); }

QString Store::newId() { return QString::number(++maxId_); }

SignInSession& Store::createSession(const QString& userId, const QString& accessScope) {
  SignInSession s;
  s.family = QStringLiteral("fam_") + AccessTokens::randomToken(12);
  s.userId = userId;
  s.refreshToken = AccessTokens::randomToken(32);
  s.accessScope = accessScope;
  return sessions_[s.family] = s;
}

SignInSession* Store::sessionByRefresh(const QString& refreshToken) {
  if (refreshToken.isEmpty()) return nullptr;
  const QByteArray wanted = refreshToken.toUtf8();
  SignInSession* found = nullptr;
  for (auto it = sessions_.begin(); it != sessions_.end(); ++it)
    if (sameSecret(it->refreshToken.toUtf8(), wanted)) found = &*it;
  return found;
}

SignInSession* Store::session(const QString& family) {
  auto it = sessions_.find(family);
  return it == sessions_.end() ? nullptr : &*it;
}

bool Store::sessionAlive(const QString& family) const {
  auto it = sessions_.constFind(family);
  return it != sessions_.constEnd() && !it->revoked;
}

const GatewayEvent& Store::appendEvent(const QString& type, Json data, QStringList audience) {
  GatewayEvent e;
  e.seq = ++lastSeq_;
  e.type = type;
  e.data = std::move(data);
  e.audience = std::move(audience);
  events_.push_back(std::move(e));
  while (events_.size() > kRetainedEvents) events_.pop_front();
  return events_.back();
}

std::optional<std::vector<const GatewayEvent*>> Store::eventsAfter(qint64 seq, const QString& userId) const {
  if (seq > lastSeq_) return std::nullopt;
  if (!events_.empty() && seq < events_.front().seq - 1) return std::nullopt;
  std::vector<const GatewayEvent*> out;
  for (const GatewayEvent& e : events_)
    if (e.seq > seq && (e.audience.isEmpty() || e.audience.contains(userId))) out.push_back(&e);
  return out;
}

}  // namespace kivora::devservice
