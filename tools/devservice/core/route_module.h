#pragma once
// Self-registration of the service's areas. Each area file holds one
//
//   static RouteModule reg("messages", [](DevService& s) {
//     s.api("GET", "/channels/:channel_id/messages", handler);
//     s.gateway().onOp("typing", opHandler);
//     s.gateway().addReadyContributor("messages", contributor);
//   });
//
// and the service runs every installer once at start-up, in name order, so
// adding an area never means editing another file.
#include <functional>
#include <vector>

namespace kivora::devservice {

class DevService;

struct RouteModule {
  using Install = std::function<void(DevService&)>;
  RouteModule(const char* name, Install install);

  struct Entry {
    const char* name;
    Install install;
  };
  // Sorted by name, so the order does not depend on the link order.
  static std::vector<Entry> all();

 private:
  static std::vector<Entry>& registry();
};

}  // namespace kivora::devservice
