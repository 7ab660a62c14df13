#pragma once
// The home feed's item events as they arrived, for the tests and for a
// person checking what the client counted.
#include "core/json_value.h"

#include <vector>

namespace kivora::devservice {

struct HomeState {
  static constexpr const char* kName = "home";

  std::vector<Json> events;  // {"user_id", "id", "type"}

  Json toJson() const {
    Json list = Json::array();
    for (const Json& e : events) list.push_back(e);
    return Json{{"events", list}};
  }
};

}  // namespace kivora::devservice
