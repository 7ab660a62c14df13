// Typing styles and game-master badges:
//   GET  /digitando/me             {"estilo", "revisao", "opcoes"}: the account's own
//                                  style, its revision and the items it may choose
//   POST /digitando/me             {"frase", "itens", "revisao"}: saves it; 409
//                                  "revisao_desatualizada" when "revisao" is not the
//                                  current one, 400 for a bad phrase or item; the
//                                  typers hear TYPING_STYLE_UPDATE
//   POST /digitando/estilos        {"ids": 1..32 texts} -> {"estilos": [styles with "id"]}
//   GET  /digitando/estilos        the catalogue
//   POST /digitando/denunciar      {"estilo_id", "motivo", "detalhes"}: a report, kept
//   POST /digitando/admin/reset    {"conta_id"}: staff only; the account's style goes,
//                                  and everyone hears TYPING_STYLE_UPDATE
//   POST /_dev/users/:user_id/gm   {"gm": true | false}: the mark and the "gm" badge;
//                                  everyone hears USER_BADGES_UPDATE
// A style's id is "estilo-" and the user id; TYPING_START carries it as
// "estilo_id" for a user who has one. Knob "typing.seeded_typers": a channel id
// (or true for the first text channel of the first guild) in which the seeded
// users who share it type every 3 s.
// READY carries "capabilities"."digitando_v1" unless the knob
// "capabilities.digitando_v1" is false.
#include "core/dev_service.h"
#include "core/route_module.h"
#include "areas/community/typing_styles.h"
#include "store/community_rules.h"

#include <QTimer>

namespace kivora::devservice {

namespace {

struct TypingState {
  static constexpr const char* kName = "typing";
  // A user's style: {"frase", "itens"}.
  std::map<QString, Json> styles;
  std::map<QString, qint64> revisions;
  Json reports = Json::array();
  // The styles the seed starts with, so that a fresh service shows styled
  // lines (the area is made again with every reset of the store).
  TypingState() {
    styles[QStringLiteral("100000000000000002")] = Json{
        {"frase", "está pintando ideias"}, {"itens", Json::array({{{"id", "faisca"}, {"edicao", "2024.05.01.1"}}})}};
    styles[QStringLiteral("100000000000000005")] = Json{
        {"frase", ""},
        {"itens",
         Json::array({{{"id", "onda"}, {"edicao", "2024.05.01.1"}}, {{"id", "estrela"}, {"edicao", "2024.05.01.2"}}})}};
  }
  Json toJson() const {
    Json out = Json::object();
    for (const auto& [user, style] : styles) out[utf8(user)] = style;
    return Json{{"styles", out}, {"reports", reports}};
  }
};

// The items every account may choose from.
const Json& typingOptions() {
  static const Json options = Json::array(
      {{{"id", "faisca"}, {"edicao", "2024.05.01.1"}, {"nomes", {{"en", "Spark"}, {"pt", "Faísca"}, {"ja", "火花"}}}},
       {{"id", "onda"}, {"edicao", "2024.05.01.1"}, {"nomes", {{"en", "Wave"}, {"pt", "Onda"}, {"ja", "波"}}}},
       {{"id", "estrela"}, {"edicao", "2024.05.01.2"}, {"nomes", {{"en", "Star"}, {"pt", "Estrela"}, {"ja", "星"}}}},
       {{"id", "folha"}, {"edicao", "2024.06.01.1"}, {"nomes", {{"en", "Leaf"}, {"pt", "Folha"}}}}});
  return options;
}

QString styleIdOf(const QString& userId) { return QStringLiteral("estilo-") + userId; }

Json styleOf(const TypingState& state, const QString& userId) {
  const auto it = state.styles.find(userId);
  Json style = it == state.styles.end() ? Json{{"frase", ""}, {"itens", Json::array()}} : it->second;
  style["id"] = utf8(styleIdOf(userId));
  return style;
}

Json ownStyleReply(const TypingState& state, const QString& userId) {
  const auto revision = state.revisions.find(userId);
  return Json{{"estilo", styleOf(state, userId)},
              {"revisao", revision == state.revisions.end() ? 0 : revision->second},
              {"opcoes", typingOptions()}};
}

// A phrase the client would also refuse: more than 24 characters, angle
// brackets, controls, separators or bidirectional controls.
bool phraseAccepted(const QString& phrase) {
  if (phrase.size() > 96) return false;
  for (QChar c : phrase) {
    const char16_t u = c.unicode();
    if (u == u'<' || u == u'>' || u <= 0x1f || (u >= 0x7f && u <= 0x9f) || (u >= 0x2028 && u <= 0x202e) ||
        (u >= 0x2066 && u <= 0x2069))
      return false;
  }
  return true;
}

bool itemOffered(const Json& item) {
  for (const Json& option : typingOptions())
    if (member(option, "id") == member(item, "id") && member(option, "edicao") == member(item, "edicao")) return true;
  return false;
}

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
  return Reply::json(ownStyleReply(ctx.service.store().area<TypingState>(), ctx.userId));
}

Reply saveTypingStyle(RequestContext& ctx) {
  TypingState& state = ctx.service.store().area<TypingState>();
  const Json& revision = member(ctx.body, "revisao");
  const qint64 current = state.revisions.count(ctx.userId) ? state.revisions[ctx.userId] : 0;
  if (!revision.is_number_integer()) return Reply::badRequest(QStringLiteral("Give \"revisao\" as a whole number."));
  if (revision.get<qint64>() != current)
    return Reply::error(409, QStringLiteral("revisao_desatualizada"), QStringLiteral("The style changed elsewhere."));
  const Json& phrase = member(ctx.body, "frase");
  const Json& items = member(ctx.body, "itens");
  if (!phrase.is_string() || !phraseAccepted(text(phrase))) return Reply::badRequest(QStringLiteral("frase_invalida"));
  if (!items.is_array() || items.size() > 3) return Reply::badRequest(QStringLiteral("estilo_invalido"));
  Json kept = Json::array();
  for (const Json& item : items) {
    if (!itemOffered(item)) return Reply::badRequest(QStringLiteral("item_invalido"));
    kept.push_back(Json{{"id", member(item, "id")}, {"edicao", member(item, "edicao")}});
  }
  state.styles[ctx.userId] = Json{{"frase", utf8(text(phrase).trimmed())}, {"itens", std::move(kept)}};
  state.revisions[ctx.userId] = current + 1;
  ctx.service.gateway().dispatch(QStringLiteral("TYPING_STYLE_UPDATE"), Json{{"user_id", utf8(ctx.userId)}});
  return Reply::json(ownStyleReply(state, ctx.userId));
}

Reply resolveTypingStyles(RequestContext& ctx) {
  const Json& ids = member(ctx.body, "ids");
  if (!ids.is_array() || ids.empty() || ids.size() > 32)
    return Reply::badRequest(QStringLiteral("Give \"ids\" as 1 to 32 texts."));
  TypingState& state = ctx.service.store().area<TypingState>();
  Json styles = Json::array();
  for (const Json& id : ids) {
    const QString styleId = text(id);
    if (!styleId.startsWith(QLatin1String("estilo-"))) continue;
    const QString userId = styleId.mid(7);
    if (!state.styles.count(userId)) continue;
    styles.push_back(styleOf(state, userId));
  }
  return Reply::json(Json{{"estilos", std::move(styles)}});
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
  ++store.area<TypingState>().revisions[account];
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

// The first text channel of the first guild of the seed.
QString firstTextChannel(Store& store) {
  for (const Json& guild : member(store.doc(), "guilds"))
    for (const Json& channel : member(guild, "channels")) {
      const QString type = text(channel, "type");
      if (type.isEmpty() || type == QLatin1String("text")) return text(channel, "id");
    }
  return QString();
}

// The seeded users who share the channel say they type, as the knob asks.
void seededTypers(DevService& s) {
  const Json& knob = s.knobs().value(QStringLiteral("typing.seeded_typers"));
  QString channelId;
  if (knob.is_string())
    channelId = text(knob);
  else if (knob.is_boolean() && knob.get<bool>())
    channelId = firstTextChannel(s.store());
  if (channelId.isEmpty()) return;
  for (const char* id : {"100000000000000002", "100000000000000005", "100000000000000003", "100000000000000004"}) {
    const QString userId = QString::fromLatin1(id);
    if (!s.store().user(userId) || !canSeeChannel(s.store(), channelId, userId)) continue;
    const Json user = s.store().publicUser(userId);
    Json event = {
        {"channel_id", utf8(channelId)}, {"user_id", utf8(userId)}, {"display_name", member(user, "display_name")}};
    const QString style = typingStyleIdFor(s, userId);
    if (!style.isEmpty()) event["estilo_id"] = utf8(style);
    if (const Json* guild = guildOfChannel(s.store(), channelId)) event["guild_id"] = member(*guild, "id");
    s.gateway().dispatchToChannel(QStringLiteral("TYPING_START"), event, channelId);
  }
}

RouteModule typingRoutes("community_typing", [](DevService& s) {
  auto* typers = new QTimer(&s);
  typers->setInterval(3000);
  QObject::connect(typers, &QTimer::timeout, &s, [&s] { seededTypers(s); });
  typers->start();
  s.store().addArea<TypingState>();
  s.api("GET", "/digitando/me", ownTypingStyle);
  s.api("POST", "/digitando/me", saveTypingStyle);
  s.api("POST", "/digitando/estilos", resolveTypingStyles);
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

QString typingStyleIdFor(DevService& service, const QString& userId) {
  const TypingState& state = service.store().area<TypingState>();
  return state.styles.count(userId) ? styleIdOf(userId) : QString();
}

}  // namespace kivora::devservice
