#include "store/store.h"

namespace kivora::devservice {

namespace {

Json& arrayAt(Json& parent, const QString& key) {
  Json& v = parent[utf8(key)];
  if (!v.is_array()) v = Json::array();
  return v;
}

}  // namespace

Json Store::relationshipsOf(const QString& userId) const {
  const Json& list = member(member(doc_, "relationships"), utf8(userId));
  return list.is_array() ? list : Json::array();
}

Json& Store::relationships(const QString& userId) { return arrayAt(doc_["relationships"], userId); }

Json& Store::settings(const QString& userId) {
  Json& v = doc_["settings"][utf8(userId)];
  if (!v.is_object()) v = Json::object();
  return v;
}

Json& Store::presences() { return doc_["presences"]; }

Json Store::readStatesOf(const QString& userId) const {
  const Json& list = member(member(doc_, "read_states"), utf8(userId));
  return list.is_array() ? list : Json::array();
}

Json& Store::readStates(const QString& userId) { return arrayAt(doc_["read_states"], userId); }

}  // namespace kivora::devservice
