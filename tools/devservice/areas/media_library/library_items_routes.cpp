// What can happen to a library item a message carries:
//   POST   /media-lib/items/:id/report        {"reason", "message_id"} -> 204; kept for
//          the admin's view of the state
//   DELETE /guilds/:guild_id/stickers/:id     a server's own sticker, by those who hold
//          the server-settings (0x8000) or time-out (0x20000) right -> 204; every
//          message of that server carrying it reads "unavailable" from then on
//          (MESSAGE_UPDATE to each channel); 404 for a sticker it does not have
// The knob "library.unavailable" (an item id) makes that item read
// "unavailable" in every history page, as a service that stopped offering it.
#include <set>

#include "areas/media_library/media_library_state.h"
#include "core/dev_service.h"
#include "core/guards.h"
#include "core/route_module.h"
#include "store/community_rules.h"

namespace kivora::devservice {

namespace {

constexpr quint64 kPermissionTimeout = 0x20000;

struct LibraryItemsState {
  static constexpr const char* kName = "library_items";
  // Reports in the order they came: {"item_id", "reason", "message_id", "by"}.
  std::vector<Json> reports;
  // Server stickers removed: guild id + ":" + item id.
  std::set<QString> removed;
  Json toJson() const {
    Json out = Json::object();
    Json list = Json::array();
    for (const Json& r : reports) list.push_back(r);
    out["reports"] = std::move(list);
    Json gone = Json::array();
    for (const QString& k : removed) gone.push_back(utf8(k));
    out["removed"] = std::move(gone);
    return out;
  }
};

Reply reportItem(RequestContext& ctx) {
  if (auto body = requireObjectBody(ctx); !body) return body.refusal();
  const QString reason = text(ctx.body, "reason").trimmed();
  if (reason.isEmpty() || reason.size() > 1000)
    return Reply::badRequest(QStringLiteral("A reason of 1 to 1000 characters."));
  // Only what the report needs is kept; the reason is the reporter's own text.
  ctx.service.store().area<LibraryItemsState>().reports.push_back(Json{{"item_id", utf8(ctx.param("id"))},
                                                                       {"reason", utf8(reason)},
                                                                       {"message_id", member(ctx.body, "message_id")},
                                                                       {"by", utf8(ctx.userId)}});
  return Reply::noContent();
}

Reply removeSticker(RequestContext& ctx) {
  auto guild = requireGuildPermission(ctx);
  if (!guild) return guild.refusal();
  Store& store = ctx.service.store();
  const QString guildId = guild->id;
  if (!holdsGuildPermission(store, guildId, ctx.userId, kPermissionServerSettings) &&
      !holdsGuildPermission(store, guildId, ctx.userId, kPermissionTimeout))
    return Reply::forbidden(QStringLiteral("Missing permission."));
  const QString itemId = ctx.param("id");
  LibraryItemsState& state = store.area<LibraryItemsState>();
  const QString key = guildId + u':' + itemId;
  if (state.removed.count(key)) return Reply::notFound(QStringLiteral("Unknown sticker."));
  bool carried = false;
  for (const Json& c : member(*guild->record, "channels")) {
    const QString channelId = text(c, "id");
    for (Json& m : store.messages(channelId)) {
      Json& library = m["library"];
      if (!library.is_object() || text(library, "id") != itemId || text(library, "guild_id") != guildId) continue;
      carried = true;
      library["unavailable"] = true;
      ctx.service.gateway().dispatchToChannel(QStringLiteral("MESSAGE_UPDATE"), m, channelId);
    }
  }
  if (!carried) return Reply::notFound(QStringLiteral("Unknown sticker."));
  state.removed.insert(key);
  return Reply::noContent();
}

RouteModule libraryItemsRoutes("library_items", [](DevService& s) {
  s.store().addArea<LibraryItemsState>();
  s.api("POST", "/media-lib/items/:id/report", reportItem);
  s.api("DELETE", "/guilds/:guild_id/stickers/:id", removeSticker);
});

}  // namespace

}  // namespace kivora::devservice
