#pragma once
// A user as the service sends it (a message's author, a friend, the signed-in
// account). Getters read the map at each call.
#include <QString>

#include "model/shared_json.h"

namespace kivora {

class User {
 public:
  User() = default;
  explicit User(Json json);
  explicit User(SharedJson json);

  const Json& json() const { return json_.get(); }
  const SharedJson& shared() const { return json_; }

  QString id() const;
  // "display_name" when present and not null, even when that text is empty;
  // otherwise "username".
  QString name() const;
  QString username() const;
  QString avatar() const;
  bool bot() const;
  bool officialBot() const;
  bool staff() const;
  // A service-wide flag, distinct from owning a guild ("owner_id").
  bool owner() const;
  // A game master.
  bool gm() const;
  bool admin() const;
  bool verifiedAdult() const;
  // A user without an age group counts as a teen.
  bool teen() const;
  bool needsGuardian() const;

  // Decoration id -> image address, fed by every User built over a map with
  // "decoration_art" and by the profile-cosmetics loaders; never cleared (its
  // size is bounded by the decorations the client meets).
  static QString knownArt(const QString& decorationId);
  static void rememberArt(const QString& decorationId, const QString& url);

 private:
  void learnArt() const;
  SharedJson json_;
};

}  // namespace kivora
