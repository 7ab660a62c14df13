#pragma once
// What the dispatcher's handler families share: the frame of one event and
// the id comparisons every handler makes. Internal to src/state.
#include <QString>
#include <algorithm>
#include <functional>
#include <qcoro/qcorotask.h>
#include <string_view>

#include "model/json.h"
#include "state/community/community_area.h"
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

// One row of the event table (event_table.cpp).
struct EventRow {
  enum Flag : unsigned { access = 1, removal = 2, session = 4 };
  std::string_view name;
  Handler handler;
  // access: may change what the user may read; removal: removes what a
  // screen may show; session: a new or ended session.
  unsigned flags;
  // Throws away the history the removal leaves unreadable, before the
  // handler runs; none for most events.
  void (*discard)(KivoraState&, const Json& d);

  bool is(Flag flag) const { return (flags & flag) != 0; }
};

// The row of an event name; none for a name the dispatcher does not know.
const EventRow* findEvent(std::string_view name);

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
// Whether a payload value names the open channel or guild (never when none
// is open).
bool namesOpenChannel(const KivoraState& state, const Json& payloadValue);
bool namesOpenGuild(const KivoraState& state, const Json& payloadValue);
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

}  // namespace dispatch
}  // namespace kivora
