// The free asset library's catalogue:
//   GET /store/free   {"packs": [...]}: each pack with "id", "name",
//                     "license", "author", "kind" ("icon", "banner",
//                     "sticker", "sound"), "count" for sounds, and "assets"
//                     ({"id", "url"}) on the service's own files.
// Installing a pack is POST /guilds/:guild_id/library/:item_id
// (joining_routes.cpp).
#include "core/dev_service.h"
#include "core/route_module.h"

namespace kivora::devservice {

namespace {

Json asset(const char* id, const char* file) {
  return Json{{"id", id}, {"url", std::string("/api/v1/files/") + file}};
}

Json freePacks() {
  Json packs = Json::array();
  packs.push_back(Json{{"id", "kivora-icon"},
                       {"name", "Kivora icons"},
                       {"license", "CC BY 4.0"},
                       {"author", "Kivora Studio"},
                       {"kind", "icon"},
                       {"assets", Json::array({asset("violet", "700000000000000011"), asset("lime", "700000000000000012")})}});
  packs.push_back(Json{{"id", "kivora-banner"},
                       {"name", "Kivora banners"},
                       {"license", "CC BY 4.0"},
                       {"author", "Kivora Studio"},
                       {"kind", "banner"},
                       {"assets", Json::array({asset("dusk", "700000000000000013")})}});
  packs.push_back(Json{{"id", "kivora-stickers"},
                       {"name", "Friendly stickers"},
                       {"license", "CC0"},
                       {"author", "Pellam"},
                       {"kind", "sticker"},
                       {"assets", Json::array({asset("wave", "700000000000000014"), asset("cheer", "700000000000000011")})}});
  packs.push_back(Json{{"id", "kivora-sounds"},
                       {"name", "Soundboard starter"},
                       {"license", "CC0"},
                       {"author", "Pellam"},
                       {"kind", "sound"},
                       {"count", 12},
                       {"assets", Json::array()}});
  return Json{{"packs", packs}};
}

RouteModule freeLibraryRoutes("freeLibrary", [](DevService& s) {
  s.api("GET", "/store/free", [](RequestContext&) { return Reply::json(freePacks()); });
});

}  // namespace

}  // namespace kivora::devservice
