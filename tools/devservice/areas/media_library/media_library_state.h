#pragma once
// Each user's favourite items of the composer's GIF and sticker library.
#include "core/json_value.h"

#include <QString>
#include <QStringList>
#include <map>

namespace kivora::devservice {

struct MediaLibraryState {
  static constexpr const char* kName = "media_library";

  std::map<QString, QStringList> favorites;  // user id -> item ids, in the order they were marked

  Json toJson() const {
    Json out = Json::object();
    Json& byUser = out["favorites"] = Json::object();
    for (const auto& [userId, items] : favorites) byUser[utf8(userId)] = favoritesJson(items);
    return out;
  }
  static Json favoritesJson(const QStringList& items) {
    Json out = Json::array();
    for (const QString& id : items) out.push_back(utf8(id));
    return out;
  }
};

}  // namespace kivora::devservice
