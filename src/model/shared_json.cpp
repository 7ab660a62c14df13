#include "model/shared_json.h"

namespace kivora {

namespace {
const std::shared_ptr<const Json>& emptyMap() {
  static const Json empty = Json::object();
  // Non-owning: the constant lives for the whole process.
  static const std::shared_ptr<const Json> ptr(std::shared_ptr<const Json>(), &empty);
  return ptr;
}
}  // namespace

SharedJson::SharedJson() : ptr_(emptyMap()) {}

// Built as a changeable value and only handed out as const, so that
// editable() changes an object that was never declared const.
SharedJson::SharedJson(Json value)
    : ptr_(value.is_object() ? std::shared_ptr<const Json>(std::make_shared<Json>(std::move(value))) : emptyMap()) {}

Json* SharedJson::editable(long knownHolders) {
  // The empty map has no owner to count (use_count 0), so it is never changed.
  if (knownHolders < 1 || ptr_.use_count() != knownHolders) return nullptr;
  return const_cast<Json*>(ptr_.get());
}

SharedJson SharedJson::alias(const Json& inside) const {
  if (!inside.is_object()) return SharedJson();
  // Shares ownership of the whole map and points at the nested one.
  return SharedJson(std::shared_ptr<const Json>(ptr_, &inside));
}

SharedJson SharedJson::member(std::string_view key) const { return alias(field(*ptr_, key)); }

std::vector<SharedJson> SharedJson::members(std::string_view key) const {
  std::vector<SharedJson> out;
  const Json& list = field(*ptr_, key);
  if (!list.is_array()) return out;
  out.reserve(list.size());
  for (const auto& e : list) out.push_back(alias(e));
  return out;
}

}  // namespace kivora
