/*
 * Loads the seed into the store's JSON document, hands out new ids and writes the state out as a
 * snapshot. load parses the file, adds the generated records and the calendar, drops the state of
 * the earlier run and then normalises what it read. normalise writes out message runs, fills in
 * profiles and notes the highest id in use, from which newId counts on. Users live outside the
 * document, so load takes them out of it and snapshot puts them back.
 */
#include "store/store.h"

#include "store/seed_events.h"

#include <QDateTime>
#include <QFile>
#include <algorithm>

namespace kivora::devservice {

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
  Json seedUsers = member(doc, "users");
  doc.erase("users");
  // Both generators work on the raw document, so what they add passes through normalise like the
  // rest of the seed.
  generateSeed(doc, generate_, QDateTime::currentDateTimeUtc());
  seedGuildEvents(doc, QDateTime::currentDateTimeUtc());
  // A load that fails before this point leaves the earlier state as it was; from here on it is
  // replaced.
  seedPath_ = seedPath;
  doc_ = std::move(doc);
  users_.clear();
  sessions_.clear();
  events_.clear();
  for (auto& [name, slot] : areas_) slot->reset();
  maxId_ = 0;
  try {
    // The JSON library throws when a value has another type than the code asks for; the catch
    // turns that into a load error.
    normalise(std::move(seedUsers));
  } catch (const std::exception& e) {
    if (error)
      *error = QStringLiteral("the seed %1 has an unexpected shape: %2").arg(seedPath, QString::fromUtf8(e.what()));
    return false;
  }
  return true;
}

Json Store::snapshot() const {
  Json out = doc_;
  Json users = Json::array();
  for (const Json& u : users_) users.push_back(u);
  out["users"] = std::move(users);
  Json areas = Json::object();
  for (const auto& [name, slot] : areas_) areas[name] = slot->toJson();
  out["areas"] = std::move(areas);
  // The sign-in lineages without their tokens: who holds one and whether it
  // was ended.
  Json lineages = Json::array();
  for (const auto& [family, session] : sessions_.all())
    lineages.push_back(Json{{"family", utf8(family)},
                            {"user_id", utf8(session.userId)},
                            {"access_scope", utf8(session.accessScope)},
                            {"revoked", session.revoked}});
  out["sign_in_sessions"] = std::move(lineages);
  return out;
}

QString Store::newId() { return QString::number(++maxId_); }

// Ids that are not plain numbers are passed over. After "5" and "900" the next new id is "901".
void Store::noteId(const QString& id) {
  bool ok = false;
  const quint64 n = id.toULongLong(&ok);
  if (ok && n > maxId_) maxId_ = n;
}

void Store::missingArea(const char* name) {
  qFatal("kivora-devservice: the area state \"%s\" was not added, or under another type", name);
}

// The seed names people by id only ({"id": ...}) wherever a user object is
// embedded; the wire carries the public profile, so it is filled in here once.
void Store::normalise(Json seedUsers) {
  // The accounts come first, because the steps below ask for public profiles by user id.
  if (seedUsers.is_array())
    for (Json& u : seedUsers)
      if (u.is_object()) createUser(std::move(u));
  for (const char* key : {"guilds", "dms", "presences"}) arrayAt(doc_, key);
  for (const char* key : {"guild_members", "messages", "relationships", "settings", "read_states"}) objectAt(doc_, key);

  // Runs are written out before the loop over the messages, so theirs get a channel id, an author
  // profile and a noted id like the others.
  expandMessageRuns();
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
  // Takes the last message in the list, not the highest id, so the seed has to list messages
  // oldest first. Null for a channel without messages.
  auto lastMessageId = [&](const QString& channelId) -> Json {
    const Json& list = member(doc_["messages"], utf8(channelId));
    if (!list.is_array() || list.empty()) return nullptr;
    return list.back()["id"];
  };
  for (Json& g : doc_["guilds"]) {
    noteId(text(g, "id"));
    const QString gid = text(g, "id");
    for (Json& r : arrayAt(g, "roles")) noteId(text(r, "id"));
    for (Json& c : arrayAt(g, "channels")) {
      noteId(text(c, "id"));
      c["guild_id"] = utf8(gid);
      // A value given in the seed is kept, and categories and voice channels get none.
      if (!c.contains("last_message_id") && text(c, "type") != "category" && text(c, "type") != "voice")
        c["last_message_id"] = lastMessageId(text(c, "id"));
    }
  }
  for (Json& d : doc_["dms"]) {
    noteId(text(d, "id"));
    Json filled = Json::array();
    // The whole entry is replaced by the profile, so fields other than the id do not survive.
    for (const Json& r : arrayAt(d, "recipients")) filled.push_back(publicUser(text(r, "id")));
    d["recipients"] = filled;
    if (!d.contains("last_message_id")) d["last_message_id"] = lastMessageId(text(d, "id"));
  }
  Json& rels = doc_["relationships"];
  for (auto it = rels.begin(); it != rels.end(); ++it) {
    if (!it.value().is_array()) it.value() = Json::array();
    for (Json& r : it.value()) {
      const QString other = text(member(r, "user"), "id");
      // A relationship without an id of its own takes that of the other person.
      if (!r.contains("id")) r["id"] = utf8(other);
      if (!other.isEmpty()) r["user"] = publicUser(other);
    }
  }
}

// A long history written out in the seed would be mostly noise: a run
// {"channel_id", "count", "first_id", "start", "interval_s", "authors",
// "texts", "extras"} stands for `count` messages, ids counting up from
// "first_id" and times from "start", each author, text and extra (fields
// merged into the message: reactions, an edit, a reply, a pin) taken in
// turn. Runs go before the channel's written messages.
void Store::expandMessageRuns() {
  const Json runs = member(doc_, "message_runs");
  doc_.erase("message_runs");
  if (!runs.is_array()) return;
  for (const Json& run : runs) {
    const QString channelId = text(run, "channel_id");
    // A count that is missing or not an integer becomes 0, and larger ones stop at 100000.
    const qint64 count = std::clamp<qint64>(
        member(run, "count").is_number_integer() ? member(run, "count").get<qint64>() : 0, 0, 100000);
    const quint64 firstId = text(run, "first_id").toULongLong();
    const QDateTime start = QDateTime::fromString(text(run, "start"), Qt::ISODate);
    const qint64 interval =
        member(run, "interval_s").is_number_integer() ? member(run, "interval_s").get<qint64>() : 60;
    const Json& authors = member(run, "authors");
    const Json& texts = member(run, "texts");
    const Json& extras = member(run, "extras");
    // A run without a channel, a first id above 0, a valid start or any author is skipped whole.
    // The check for authors also keeps the remainder below from dividing by zero.
    if (channelId.isEmpty() || !firstId || !start.isValid() || !authors.is_array() || authors.empty()) continue;
    // Kept aside to go behind the run. If a channel has two runs, the second therefore ends up in
    // front of the first.
    Json written = member(member(doc_, "messages"), utf8(channelId));
    Json list = Json::array();
    for (qint64 i = 0; i < count; ++i) {
      const Json& author = authors[std::size_t(i) % authors.size()];
      QString content = QStringLiteral("Message %1").arg(i + 1);
      // The number tells repeated texts apart: with three texts, the fourth message has the first
      // text and "(4)".
      if (texts.is_array() && !texts.empty())
        content = text(texts[std::size_t(i) % texts.size()]) + QStringLiteral(" (%1)").arg(i + 1);
      list.push_back(Json{{"id", utf8(QString::number(firstId + quint64(i)))},
                          {"type", "default"},
                          {"author", {{"id", author}}},
                          {"content", utf8(content)},
                          {"created_at", utf8(start.addSecs(i * interval).toUTC().toString(Qt::ISODate))},
                          {"mentions", Json::array()}});
      if (extras.is_array() && !extras.empty()) {
        // Fields of the extra win over those just set, content and mentions included; an empty
        // object leaves its message plain.
        const Json& extra = extras[std::size_t(i) % extras.size()];
        if (extra.is_object())
          for (auto it = extra.begin(); it != extra.end(); ++it) list.back()[it.key()] = it.value();
      }
    }
    if (written.is_array())
      for (Json& m : written) list.push_back(std::move(m));
    doc_["messages"][utf8(channelId)] = std::move(list);
  }
}

}  // namespace kivora::devservice
