#pragma once
// What an area keeps beyond the seed's records (sign-in tickets, reactions,
// favourites ...), held by the store under the area's name. Each area's state
// is a plain struct of containers whose elements stay where they are when
// others are added (std::map, std::deque), with
//
//   static constexpr const char* kName = "auth";
//   Json toJson() const;  // what GET /_dev/state shows of it
//
// The store resets it by assigning a fresh value, so a field added to the
// struct is reset with the rest without anyone having to remember it.
#include "core/json_value.h"

#include <memory>
#include <typeinfo>

namespace kivora::devservice {

class AreaSlot {
 public:
  virtual ~AreaSlot() = default;
  virtual void reset() = 0;
  virtual Json toJson() const = 0;
  virtual const std::type_info& type() const = 0;
};

template <class T>
class TypedAreaSlot final : public AreaSlot {
 public:
  void reset() override { value = T(); }
  Json toJson() const override { return value.toJson(); }
  const std::type_info& type() const override { return typeid(T); }
  T value;
};

}  // namespace kivora::devservice
