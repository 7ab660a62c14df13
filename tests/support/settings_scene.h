#pragma once
// Settings a test starts from, put in place through the desktop area's own
// replacement of the settings map.
#include <QString>

#include "model/json.h"
#include "state/desktop/desktop_area.h"
#include "state/kivora_state.h"

namespace kivora::test {

// The settings with `key` set to `value` (or removed when `value` is
// discarded).
inline void putSetting(KivoraState& state, const char* key, Json value) {
  Json next = state.desktop().settings();
  if (value.is_discarded())
    next.erase(key);
  else
    next[key] = std::move(value);
  state.desktop().setSettings(std::move(next));
}

inline void removeSetting(KivoraState& state, const char* key) {
  putSetting(state, key, Json(Json::value_t::discarded));
}

}  // namespace kivora::test
