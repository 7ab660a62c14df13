// Typing styles and game-master badges:
//   GET  /digitando/me             the account's own style
//   GET  /digitando/estilos        the catalogue
//   POST /digitando/denunciar      {"estilo_id", "motivo", "detalhes"}: a report, kept
//   POST /digitando/admin/reset    {"conta_id"}: staff only; the account's style goes,
//                                  and everyone hears TYPING_STYLE_UPDATE
//   POST /_dev/users/:user_id/gm   {"gm": true | false}: the mark and the "gm" badge;
//                                  everyone hears USER_BADGES_UPDATE
// READY carries "capabilities"."digitando_v1" unless the knob
// "capabilities.digitando_v1" is false.
#include "core/dev_service.h"
#include "core/route_module.h"

namespace kivora::devservice {

namespace {

struct TypingState {
  static constexpr const char* kName = "typing";
  std::map<QString, QString> styles;
  Json reports = Json::array();
  Json toJson() const {
    Json out = Json::object();
    for (const auto& [user, style] : styles) out[utf8(user)] = utf8(style);
    return Json{{"styles", out}, {"reports", reports}};
  }
};

const Json& typingCatalogue() {
  static const Json styles = Json::array({{{"id", "classico"}, {"nome", "Classic"}},
                                           {{"id", "faisca"}, {"nome", "Spark"}},
                                           {{"id", "onda"}, {"nome", "Wave"}}});
  return styles;
}

bool userFlagged(const Json* user, const char* flag) {
  return user && member(member(*user, "flags"), flag).is_boolean() && member(member(*user, "flags"), flag).get<bool>();
}

Reply ownTypingStyle(RequestContext& ctx) {
  TypingState& state = ctx.service.store().area<TypingState>();
  const auto it = state.styles.find(ctx.userId);
  return Reply::json(Json{{"estilo_id", it == state.styles.end() ? Json() : Json(utf8(it->second))}});
}

Reply reportTypingStyle(RequestContext& ctx) {
  if (text(ctx.body, "estilo_id").isEmpty()) return Reply::badRequest(QStringLiteral("Name the style."));
  Json entry = ctx.body;
  entry["por"] = utf8(ctx.userId);
  ctx.service.store().area<TypingState>().reports.push_back(std::move(entry));
  return Reply::json(Json{{"ok", true}});
}

Reply resetTypingStyle(RequestContext& ctx) {
  Store& store = ctx.service.store();
  if (!userFlagged(store.user(ctx.userId), "staff")) return Reply::forbidden(QStringLiteral("Staff only."));
  const QString account = text(ctx.body, "conta_id");
  if (!store.user(account)) return Reply::notFound(QStringLiteral("Unknown user."));
  store.area<TypingState>().styles.erase(account);
  ctx.service.gateway().dispatch(QStringLiteral("TYPING_STYLE_UPDATE"), Json{{"user_id", utf8(account)}});
  return Reply::json(Json{{"ok", true}});
}

Reply grantGameMasterBadge(RequestContext& ctx) {
  Store& store = ctx.service.store();
  const QString id = ctx.param("user_id");
  Json* user = store.user(id);
  const Json& gm = member(ctx.body, "gm");
  if (!user || !gm.is_boolean()) return Reply::badRequest(QStringLiteral("Give a known user and \"gm\" as a boolean."));
  objectAt(*user, "flags")["gm"] = gm;
  Json& badges = arrayAt(*user, "badges");
  for (auto it = badges.begin(); it != badges.end();) it = text(*it) == QLatin1String("gm") ? badges.erase(it) : it + 1;
  if (gm.get<bool>()) badges.push_back("gm");
  ctx.service.gateway().dispatch(QStringLiteral("USER_BADGES_UPDATE"), Json{{"user_id", utf8(id)}, {"gm", gm}});
  return Reply::json(store.publicUser(id));
}

RouteModule typingRoutes("community_typing", [](DevService& s) {
  s.store().addArea<TypingState>();
  s.api("GET", "/digitando/me", ownTypingStyle);
  s.api("GET", "/digitando/estilos", [](RequestContext&) { return Reply::json(Json{{"estilos", typingCatalogue()}}); });
  s.api("POST", "/digitando/denunciar", reportTypingStyle);
  s.api("POST", "/digitando/admin/reset", resetTypingStyle);
  s.route("POST", "/_dev/users/:user_id/gm", grantGameMasterBadge, Access::Admin);
  s.gateway().addReadyContributor("community_typing", [&s](GatewaySession&, Json& ready) {
    const Json& knob = s.knobs().value(QStringLiteral("capabilities.digitando_v1"));
    objectAt(ready, "capabilities")["digitando_v1"] = knob.is_boolean() ? knob.get<bool>() : true;
  });
});

}  // namespace

}  // namespace kivora::devservice
