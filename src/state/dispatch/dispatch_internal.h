#pragma once
// What the dispatcher's handler families share: the frame of one event and
// the id comparisons every handler makes. Internal to src/state.
#include <QString>
#include <algorithm>
#include <functional>
#include <qcoro/qcorotask.h>
#include <string_view>

#include "model/json.h"
#include "state/kivora_state.h"

namespace kivora {

class KivoraState;

namespace dispatch {

// One event as the dispatcher classified it before its handler runs.
struct Frame {
  std::string_view name;
  const Json& d;
  bool access = false;   // may change what the user may read
  bool session = false;  // a new or ended session
  bool touches = false;  // the event's subject is the open channel or guild
};

// A handler returns whether the closing steps follow; handlers that end with
// a signal (or nothing) schedule it themselves and return false.
using Handler = bool (*)(KivoraState&, const Frame&);

// The handlers of each family, by event name.
Handler accountHandler(std::string_view name);
Handler messageHandler(std::string_view name);
Handler guildHandler(std::string_view name);
Handler voiceHandler(std::string_view name);

// An empty map shared by every payload that is missing or no map.
const Json& emptyMap();

// A payload value equals a stored id only when it is a text equal to the
// id's text: a number never equals an id, and a missing value equals nothing.
bool sameId(const Json& payloadValue, const Json& storedId);
bool sameId(const Json& payloadValue, const QString& storedId);
// Two values read as text are equal (null reads as empty).
bool sameText(const Json& a, const Json& b);
// `primary` unless it is missing or null, else `fallback`.
const Json& idOr(const Json& d, std::string_view primary, std::string_view fallback);
// The open channel's and guild's raw "id" (null when none is open).
const Json& openChannelId(const KivoraState& state);
const Json& openGuildId(const KivoraState& state);
const Json& signedInUserId(const KivoraState& state);
// The value read as text, written into `buffer` and returned: for an ASCII
// text (every id) the buffer's storage is reused, so a hash key looked up
// per event costs no allocation. Valid until the buffer is written again; a
// copy taken meanwhile (a key a hash kept) stays intact, as the next write
// detaches from it.
const QString& textInto(QString& buffer, const Json& value);
// A copy of `base` with every entry of `over` written over it (maps only).
Json mergedOver(const Json& base, const Json& over);

// Writes value over target, reusing target's text storage when both are
// texts (a plain assignment allocates a new one).
inline void assignValue(Json& target, const Json& value) {
  if (target.is_string() && value.is_string())
    target.get_ref<std::string&>() = value.get_ref<const std::string&>();
  else
    target = value;
}

// Calls edit(map) on every channel map with that id (read as text): the
// channels of every guild, then the direct messages. An edit returns whether
// it changed the map, and leaves it untouched when it returns false. The
// open channel and guild follow when they held the same map. When the state
// is the only holder of a map (the listed record, and the open guild and
// channel when they share it), the map is changed in place; otherwise the
// edit runs on a copy that replaces the listed record, so a record kept
// anywhere else never changes under its holder.
template <typename Edit>
void editChannelCopies(KivoraState& state, const Json& channelId, Edit&& edit) {
  if (channelId.is_null()) return;
  auto matches = [&](const Json& c) { return c.is_object() && sameText(field(c, "id"), channelId); };
  for (qsizetype gi = 0; gi < state.guilds.size(); ++gi) {
    // Read through the const list first: taking a record for change would
    // detach a list shared with a screen for every guild, matching or not.
    const Json& channels = field(std::as_const(state.guilds)[gi].json(), "channels");
    if (!channels.is_array() || std::none_of(channels.begin(), channels.end(), matches)) continue;
    Guild& g = state.guilds[gi];
    const bool openGuild = state.guild && &state.guild->json() == &g.json();
    bool openInside = false;
    if (state.channel)
      for (const Json& c : channels) openInside = openInside || &state.channel->json() == &c;
    if (Json* map = g.editable(1 + long(openGuild) + long(openInside))) {
      for (Json& c : (*map)["channels"])
        if (matches(c)) edit(c);
      continue;
    }
    std::optional<Json> next;
    const Json* openChannelMap = nullptr;
    std::size_t openIndex = 0;
    for (std::size_t i = 0; i < channels.size(); ++i) {
      const Json& c = channels[i];
      if (!matches(c)) continue;
      Json copy = c;
      if (!edit(copy)) continue;
      if (!next) next = g.json();
      (*next)["channels"][i] = std::move(copy);
      if (state.channel && &state.channel->json() == &c) {
        openChannelMap = &c;
        openIndex = i;
      }
    }
    if (!next) continue;
    g = Guild(std::move(*next));
    if (openGuild) state.guild = g;
    if (openChannelMap) {
      const std::vector<SharedJson> maps = g.shared().members("channels");
      if (openIndex < maps.size()) state.channel = Channel(maps[openIndex], state.channel->viewerId());
    }
  }
  for (qsizetype di = 0; di < state.dms.size(); ++di) {
    if (!sameText(field(std::as_const(state.dms)[di].json(), "id"), channelId)) continue;
    Channel& c = state.dms[di];
    const bool open = state.channel && &state.channel->json() == &c.json();
    if (Json* map = c.editable(open ? 2 : 1)) {
      edit(*map);
      continue;
    }
    Json copy = c.json();
    if (!edit(copy)) continue;
    c = Channel(std::move(copy), c.viewerId());
    if (open) state.channel = c;
  }
}

}  // namespace dispatch
}  // namespace kivora
