/*
 * Reads a user's names, roles and age state from the shared map at each call. Building a User over
 * a map also gathers the decoration images found there into one table for the whole process,
 * guarded by a mutex, so an image learned from one user can be looked up by decoration id for
 * another.
 */
#include "model/records/user.h"

#include <QHash>
#include <QMutex>

namespace kivora {

namespace {
struct ArtTable {
  QMutex lock;
  QHash<QString, QString> urls;
};
// A function-local static is built on first use, and C++ makes that initialisation thread-safe, so
// no caller can meet the table before it exists.
ArtTable& artTable() {
  static ArtTable table;
  return table;
}

bool flag(const Json& json, std::string_view name) { return isTrue(field(field(json, "flags"), name)); }
}  // namespace

// Only these two constructors learn art; copying a User does not repeat the work.
User::User(Json json) : json_(std::move(json)) { learnArt(); }
User::User(SharedJson json) : json_(std::move(json)) { learnArt(); }

void User::learnArt() const {
  const Json& art = field(json_.get(), "decoration_art");
  if (!art.is_object() || art.empty()) return;
  for (auto it = art.begin(); it != art.end(); ++it) {
    QString url = string(it.value());
    // Other addresses are skipped one by one, so a bad entry does not keep the rest from being
    // learned. rememberArt() itself makes no such check.
    if (!url.startsWith(QLatin1String("https://"))) continue;
    rememberArt(QString::fromStdString(it.key()), url);
  }
}

QString User::knownArt(const QString& decorationId) {
  auto& t = artTable();
  QMutexLocker guard(&t.lock);
  // Returns a copy made under the lock, or a null QString for an unknown id.
  return t.urls.value(decorationId);
}

void User::rememberArt(const QString& decorationId, const QString& url) {
  auto& t = artTable();
  QMutexLocker guard(&t.lock);
  // A later address for the same decoration replaces the earlier one.
  t.urls.insert(decorationId, url);
}

QString User::id() const { return stringAt(json(), "id"); }

QString User::name() const {
  const Json& display = field(json(), "display_name");
  if (!display.is_null()) return string(display);
  return stringAt(json(), "username");
}

QString User::username() const { return stringAt(json(), "username"); }
QString User::avatar() const { return stringAt(json(), "avatar_url"); }

bool User::bot() const { return isTrue(json(), "bot") || flag(json(), "bot"); }

bool User::officialBot() const {
  const Json& flags = field(json(), "flags");
  // An "official_bot" entry decides even when false; only without it does every bot count as
  // official.
  if (flags.is_object() && flags.contains("official_bot")) return isTrue(flags, "official_bot");
  return bot();
}

bool User::staff() const { return flag(json(), "staff"); }
bool User::owner() const { return flag(json(), "owner"); }
bool User::gm() const { return flag(json(), "gm"); }
bool User::admin() const { return staff() || owner() || gm(); }
bool User::verifiedAdult() const { return flag(json(), "verified_adult"); }
// Tests for "adult" rather than for a teen value, so an unknown age group also falls on the teen
// side.
bool User::teen() const { return !isText(field(json(), "age_group"), "adult"); }

bool User::needsGuardian() const {
  // Any state outside these four, a missing link included, needs no guardian.
  const Json& link = field(json(), "guardian_link");
  return isText(link, "required") || isText(link, "pending") || isText(link, "pending_verification") ||
         isText(link, "pending_confirmation");
}

}  // namespace kivora
