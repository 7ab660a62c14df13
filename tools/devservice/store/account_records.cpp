/*
 * Reads and writes the per-user records in the store's JSON document, keyed by user id. The const
 * readers return copies and give an empty array when nothing usable is stored. The others return
 * references into the document, so changes made through them take effect directly.
 */
#include "store/store.h"

namespace kivora::devservice {

Json Store::relationshipsOf(const QString& userId) const {
  const Json& list = member(member(doc_, "relationships"), utf8(userId));
  return list.is_array() ? list : Json::array();
}

Json& Store::relationships(const QString& userId) { return arrayAt(doc_["relationships"], utf8(userId)); }

Json& Store::settings(const QString& userId) {
  // Indexing creates a missing entry as null, which the next line turns into an empty object.
  Json& v = doc_["settings"][utf8(userId)];
  if (!v.is_object()) v = Json::object();
  return v;
}

Json& Store::presences() { return doc_["presences"]; }

Json Store::readStatesOf(const QString& userId) const {
  const Json& list = member(member(doc_, "read_states"), utf8(userId));
  return list.is_array() ? list : Json::array();
}

Json& Store::readStates(const QString& userId) { return arrayAt(doc_["read_states"], utf8(userId)); }

// Keeps one entry per channel: an existing one is replaced whole, and otherwise a new one is
// appended. The message id is stored without comparing it to the previous one, so the mark can
// also move back.
Json Store::markRead(const QString& userId, const QString& channelId, const QString& messageId) {
  Json state = {{"channel_id", utf8(channelId)}, {"last_read_id", utf8(messageId)}, {"mention_count", 0}};
  Json& states = readStates(userId);
  for (Json& s : states)
    if (text(s, "channel_id") == channelId) {
      s = state;
      return state;
    }
  states.push_back(state);
  return state;
}

}  // namespace kivora::devservice
