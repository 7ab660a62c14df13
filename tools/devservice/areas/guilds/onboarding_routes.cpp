// A guild's onboarding questionnaire, as its members read and answer it and
// its managers (server settings) save it:
//   GET /guilds/:guild_id/onboarding          {"enabled", "questions",
//       "answered", "answers"} with the caller's answers; a guild that never
//       saved one answers {"enabled": false, "questions": []}
//   PUT /guilds/:guild_id/onboarding          {"enabled", "questions": [{"id",
//       "options": [{"id", ...}], "required"?, "multiple"?, ...}]}
//   PUT /guilds/:guild_id/onboarding/answers  {"answers": {question id: [option ids]}}
// A saved questionnaire is told to the members as GUILD_ONBOARDING_UPDATE.
// An option may name "role_ids": answering it gives the member those roles
// (GUILD_MEMBER_UPDATE). The knob "onboarding.unavailable" true answers the
// questionnaire 404, as a service without onboarding does.
#include "areas/guilds/onboarding_state.h"
#include "core/dev_service.h"
#include "core/guards.h"
#include "core/route_module.h"
#include "store/community_rules.h"

#include <QSet>

namespace kivora::devservice {

namespace {

constexpr size_t kMaxQuestions = 50;
constexpr size_t kMaxQuestionOptions = 50;

GuildOnboardingRecord& recordOf(RequestContext& ctx, const QString& guildId) {
  return ctx.service.store().area<OnboardingState>().guilds[guildId];
}

Json viewFor(const GuildOnboardingRecord& record, const QString& userId) {
  auto mine = record.answers.find(userId);
  const bool answered = mine != record.answers.end();
  return Json{{"enabled", record.enabled},
              {"questions", record.questions},
              {"answered", answered},
              {"answers", answered ? mine->second : Json::object()}};
}

// The questions when each is an object with an id of its own and options
// with ids of their own; a reason otherwise.
std::optional<QString> badQuestions(const Json& questions) {
  if (!questions.is_array() || questions.size() > kMaxQuestions)
    return QStringLiteral("\"questions\" must be a list of up to 50.");
  QSet<QString> ids;
  for (const Json& q : questions) {
    const QString id = text(q, "id");
    if (!q.is_object() || id.isEmpty() || ids.contains(id))
      return QStringLiteral("Each question needs an id of its own.");
    ids.insert(id);
    const Json& options = member(q, "options");
    if (!options.is_array() || options.size() > kMaxQuestionOptions)
      return QStringLiteral("Each question needs a list of options.");
    QSet<QString> optionIds;
    for (const Json& o : options) {
      const QString optionId = text(o, "id");
      if (!o.is_object() || optionId.isEmpty() || optionIds.contains(optionId))
        return QStringLiteral("Each option needs an id of its own.");
      optionIds.insert(optionId);
    }
  }
  return std::nullopt;
}

// The roles the caller's chosen options name ("role_ids") and the guild
// has join the member's roles; the members hear of it as
// GUILD_MEMBER_UPDATE. Roles are only added: another answer later never
// takes away a role a manager gave.
void grantAnsweredRoles(RequestContext& ctx, const QString& guildId, const GuildOnboardingRecord& record) {
  Store& store = ctx.service.store();
  const Json* guild = store.guild(guildId);
  const auto mine = record.answers.find(ctx.userId);
  if (!guild || mine == record.answers.end()) return;
  QSet<QString> known;
  for (const Json& r : member(*guild, "roles")) known.insert(text(r, "id"));
  QStringList granted;
  for (const Json& q : record.questions) {
    const Json& chosen = member(mine->second, utf8(text(q, "id")));
    for (const Json& o : member(q, "options")) {
      if (std::none_of(chosen.begin(), chosen.end(), [&](const Json& c) { return text(c) == text(o, "id"); })) continue;
      for (const Json& role : member(o, "role_ids"))
        if (known.contains(text(role)) && !granted.contains(text(role))) granted << text(role);
    }
  }
  for (Json& m : store.members(guildId)) {
    if (text(m, "user_id") != ctx.userId) continue;
    Json& roles = arrayAt(m, "roles");
    bool changed = false;
    for (const QString& role : std::as_const(granted)) {
      if (std::any_of(roles.begin(), roles.end(), [&](const Json& r) { return text(r) == role; })) continue;
      roles.push_back(utf8(role));
      changed = true;
    }
    if (!changed) return;
    Json event = m;
    event["guild_id"] = utf8(guildId);
    event["user"] = store.publicUser(ctx.userId);
    ctx.service.gateway().dispatch(QStringLiteral("GUILD_MEMBER_UPDATE"), event, store.memberIds(guildId));
    return;
  }
}

Reply read(RequestContext& ctx) {
  auto guild = requireGuildPermission(ctx);
  if (!guild) return guild.refusal();
  if (ctx.service.knobs().flag(QStringLiteral("onboarding.unavailable")))
    return Reply::notFound(QStringLiteral("No onboarding here."));
  const auto& all = ctx.service.store().area<OnboardingState>().guilds;
  auto found = all.find(guild->id);
  return Reply::json(viewFor(found == all.end() ? GuildOnboardingRecord() : found->second, ctx.userId));
}

Reply save(RequestContext& ctx) {
  auto guild = requireGuildPermission(ctx, kPermissionServerSettings);
  if (!guild) return guild.refusal();
  if (auto body = requireObjectBody(ctx); !body) return body.refusal();
  const Json& enabled = member(ctx.body, "enabled");
  if (!enabled.is_boolean()) return Reply::badRequest(QStringLiteral("\"enabled\" must be true or false."));
  if (auto reason = badQuestions(member(ctx.body, "questions"))) return Reply::badRequest(*reason);
  GuildOnboardingRecord& record = recordOf(ctx, guild->id);
  record.enabled = enabled.get<bool>();
  record.questions = member(ctx.body, "questions");
  ctx.service.gateway().dispatch(QStringLiteral("GUILD_ONBOARDING_UPDATE"), Json{{"guild_id", utf8(guild->id)}},
                                 ctx.service.store().memberIds(guild->id));
  return Reply::json(viewFor(record, ctx.userId));
}

Reply answer(RequestContext& ctx) {
  auto guild = requireGuildPermission(ctx);
  if (!guild) return guild.refusal();
  GuildOnboardingRecord& record = recordOf(ctx, guild->id);
  if (!record.enabled) return Reply::notFound(QStringLiteral("This guild has no onboarding."));
  const Json& answers = member(ctx.body, "answers");
  if (!answers.is_object()) return Reply::badRequest(QStringLiteral("\"answers\" must be an object."));
  Json kept = Json::object();
  for (const Json& q : record.questions) {
    const std::string id = utf8(text(q, "id"));
    const Json& chosen = member(answers, id);
    if (!chosen.is_null() && !chosen.is_array())
      return Reply::badRequest(QStringLiteral("Answers are lists of option ids."));
    Json ids = Json::array();
    for (const Json& c : chosen.is_array() ? chosen : Json::array()) {
      const bool offered = std::any_of(member(q, "options").begin(), member(q, "options").end(),
                                       [&](const Json& o) { return text(o, "id") == text(c); });
      if (!offered) return Reply::badRequest(QStringLiteral("Unknown option."));
      if (std::find(ids.begin(), ids.end(), Json(utf8(text(c)))) == ids.end()) ids.push_back(utf8(text(c)));
    }
    if (ids.size() > 1 && member(q, "multiple") != true)
      return Reply::badRequest(QStringLiteral("This question takes one option."));
    if (ids.empty() && member(q, "required") == true)
      return Reply::badRequest(QStringLiteral("A required question has no answer."));
    if (!ids.empty()) kept[id] = std::move(ids);
  }
  for (auto it = answers.begin(); it != answers.end(); ++it) {
    const bool asked = std::any_of(record.questions.begin(), record.questions.end(),
                                   [&](const Json& q) { return text(q, "id") == QString::fromStdString(it.key()); });
    if (!asked) return Reply::badRequest(QStringLiteral("Unknown question."));
  }
  record.answers[ctx.userId] = std::move(kept);
  grantAnsweredRoles(ctx, guild->id, record);
  return Reply::json(viewFor(record, ctx.userId));
}

RouteModule onboardingRoutes("onboarding", [](DevService& s) {
  s.store().addArea<OnboardingState>();
  s.api("GET", "/guilds/:guild_id/onboarding", read);
  s.api("PUT", "/guilds/:guild_id/onboarding", save);
  s.api("PUT", "/guilds/:guild_id/onboarding/answers", answer);
});

}  // namespace

}  // namespace kivora::devservice
