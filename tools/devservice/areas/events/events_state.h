#pragma once
// Who marked interest in which event, and each guild's calendar-feed token.
#include "core/json_value.h"

#include <QString>
#include <map>
#include <set>

namespace kivora::devservice {

struct EventsState {
  static constexpr const char* kName = "events";

  std::map<QString, std::set<QString>> interested;  // event id -> user ids
  std::map<QString, QString> feeds;                 // guild id -> feed token
  std::map<QString, std::map<QString, int>> reminders;  // event id -> user id -> minutes

  Json toJson() const {
    Json out = Json::object();
    Json interest = Json::object();
    for (const auto& [eventId, users] : interested) {
      Json ids = Json::array();
      for (const QString& u : users) ids.push_back(utf8(u));
      interest[utf8(eventId)] = ids;
    }
    out["interested"] = interest;
    // The tokens are capabilities: only which guilds have one.
    Json guilds = Json::array();
    for (const auto& [guildId, token] : feeds) guilds.push_back(utf8(guildId));
    out["feeds"] = guilds;
    return out;
  }
};

}  // namespace kivora::devservice
