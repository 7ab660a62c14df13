#include "core/route_module.h"

#include <algorithm>
#include <cstring>

namespace kivora::devservice {

// A function-local static: area files register from their own static
// initialisers, whose order across files is unspecified.
std::vector<RouteModule::Entry>& RouteModule::registry() {
  static std::vector<Entry> entries;
  return entries;
}

RouteModule::RouteModule(const char* name, Install install) { registry().push_back({name, std::move(install)}); }

std::vector<RouteModule::Entry> RouteModule::all() {
  auto entries = registry();
  std::stable_sort(entries.begin(), entries.end(),
                   [](const Entry& a, const Entry& b) { return std::strcmp(a.name, b.name) < 0; });
  return entries;
}

}  // namespace kivora::devservice
