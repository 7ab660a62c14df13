#pragma once
// What the directory's highlights and invite lookups keep between requests:
// the highlight events clients reported and the invite codes revoked.
#include <set>
#include <vector>

#include "core/json_value.h"

namespace kivora::devservice {

struct DiscoveryState {
  static constexpr const char* kName = "discovery";

  std::vector<Json> highlightEvents;
  std::set<QString> revokedInvites;

  Json toJson() const {
    Json events = Json::array();
    for (const Json& e : highlightEvents) events.push_back(e);
    Json revoked = Json::array();
    for (const QString& code : revokedInvites) revoked.push_back(code.toStdString());
    return Json{{"highlight_events", events}, {"revoked_invites", revoked}};
  }
};

}  // namespace kivora::devservice
