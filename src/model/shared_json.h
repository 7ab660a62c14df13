#pragma once
// The service's map behind a record, shared between every copy of the record
// and never changed under a holder: nested records (a message's author, a
// guild's channels) point into their parent's map instead of copying it,
// which keeps reading a history of thousands of messages close to the cost of
// parsing it. A change to a server object builds a new record over the
// changed map, unless its owner accounts for every holder of the map
// (editable()) and so changes it in place.
#include <memory>
#include <string_view>
#include <vector>

#include "model/json.h"

namespace kivora {

class SharedJson {
 public:
  // An empty map.
  SharedJson();
  // Takes the value as the record's map; anything but a map becomes an empty
  // map, as object() reads it.
  explicit SharedJson(Json value);

  const Json& get() const { return *ptr_; }
  const Json& operator*() const { return *ptr_; }
  const Json* operator->() const { return ptr_.get(); }

  // object() of a member without copying: the member itself when it is a map,
  // else an empty map.
  SharedJson member(std::string_view key) const;
  // objects() of a member without copying: one entry per list element, an
  // empty map for an element that is not a map; an empty list otherwise.
  std::vector<SharedJson> members(std::string_view key) const;
  // The same for a value held inside this map (an element of one of its lists).
  SharedJson alias(const Json& inside) const;

  // How many records (nested ones included) share this map's allocation.
  long holders() const { return ptr_.use_count(); }
  // The map itself for a change in place, when exactly `knownHolders`
  // records share its allocation: an owner that knows each of them, and
  // would replace them all by the changed map anyway, saves the copy, and
  // nobody else sees a record change under them. Null when anyone else holds
  // the map, and always for the shared empty map.
  Json* editable(long knownHolders);

 private:
  explicit SharedJson(std::shared_ptr<const Json> ptr) : ptr_(std::move(ptr)) {}
  std::shared_ptr<const Json> ptr_;
};

}  // namespace kivora
