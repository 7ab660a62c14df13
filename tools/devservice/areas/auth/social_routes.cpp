// Social (browser-based) sign-in. "/auth/social/start" answers the address
// the client opens in the browser, with a "state" and a "poll_key"; the
// client then polls "/auth/social/finish" until the browser side is done.
// The browser side is played by the tests:
//   POST /_dev/social/approve {"state", "email"}  the provider vouched for
//        this address: an account with it signs in; an unknown address makes
//        a new account, for which finish first asks the profile fields
//        (409 with "need") and then creates it
// A provider "apple" start answers "credentials" that the client posts to
// "/auth/social/apple" instead. Until approval, finish answers 428
// "social_pending". A suspended account gets 403 "account_suspended"; one
// with "mfa_enabled" gets {"mfa_required", "mfa_ticket"}. A finished sign-in
// repeats its answer to the same poll key for 30 s, so a client whose answer
// was lost on the way gets the same session when it asks again, never a
// second one.
#include "areas/auth/auth_rules.h"
#include "core/dev_service.h"
#include "core/route_module.h"

#include <QDateTime>

namespace kivora::devservice {

namespace {

constexpr qint64 kAnswerKeptMs = 30000;

const QStringList& profileFields() {
  static const QStringList fields{QStringLiteral("username"), QStringLiteral("birthdate"), QStringLiteral("country"),
                                  QStringLiteral("accept_terms")};
  return fields;
}

bool suspended(const Json& user) {
  const QString action = text(member(user, "standing"), "action");
  return action == QLatin1String("ban") || action == QLatin1String("suspend");
}

Reply start(RequestContext& ctx) {
  auth::noteReceived(ctx);
  const QString provider = text(ctx.body, "provider");
  if (provider != QLatin1String("google") && provider != QLatin1String("apple"))
    return Reply::error(400, QStringLiteral("bad_request"), QStringLiteral("Unknown provider."));
  const QString state = auth::randomKey(16);
  const QString pollKey = auth::randomKey(24);
  auth::section(ctx.service, "social")[utf8(state)] =
      Json{{"provider", utf8(provider)}, {"poll_key", utf8(pollKey)}, {"status", "pending"}};
  const QString url = QStringLiteral("http://127.0.0.1:%1/_dev/social/consent?state=%2").arg(ctx.service.port()).arg(state);
  Json reply{{"provider", utf8(provider)}, {"url", utf8(url)}};
  if (provider == QLatin1String("apple"))
    reply["credentials"] = Json{{"state", utf8(state)}, {"poll_key", utf8(pollKey)}};
  else {
    reply["state"] = utf8(state);
    reply["poll_key"] = utf8(pollKey);
  }
  return Reply::json(reply);
}

Reply finish(RequestContext& ctx) {
  auth::noteReceived(ctx);
  Json& logins = auth::section(ctx.service, "social");
  const std::string state = utf8(text(ctx.body, "state"));
  Json& login = logins[state];
  if (!login.is_object() || !sameSecret(text(ctx.body, "poll_key").toUtf8(), text(login, "poll_key").toUtf8())) {
    logins.erase(state);
    return Reply::error(400, QStringLiteral("invalid_state"), QStringLiteral("Unknown social sign-in."));
  }
  if (text(login, "status") == QLatin1String("done")) {
    if (QDateTime::currentMSecsSinceEpoch() - member(login, "done_at").get<qint64>() < kAnswerKeptMs)
      return Reply::json(member(login, "answer"));
    logins.erase(state);
    return Reply::error(400, QStringLiteral("invalid_state"), QStringLiteral("Unknown social sign-in."));
  }
  if (text(login, "status") != QLatin1String("approved"))
    return Reply::error(428, QStringLiteral("social_pending"), QStringLiteral("The browser has not finished yet."));
  Store& store = ctx.service.store();
  const QString email = text(login, "email");
  Json* user = store.userByEmail(email);
  if (!user) {
    Json need = Json::array();
    for (const QString& f : profileFields()) {
      const Json& given = member(ctx.body, utf8(f));
      if (f == QLatin1String("accept_terms") ? given != true : text(ctx.body, utf8(f)).trimmed().isEmpty())
        need.push_back(utf8(f));
    }
    if (!need.empty())
      return Reply::error(409, QStringLiteral("profile_required"), QStringLiteral("More details are needed."),
                          Json{{"need", need}});
    const QString id = store.newId();
    store.doc()["users"].push_back(Json{{"id", utf8(id)},
                                        {"username", utf8(text(ctx.body, "username").trimmed())},
                                        {"display_name", utf8(text(ctx.body, "username").trimmed())},
                                        {"email", utf8(email.toLower())},
                                        {"birthdate", utf8(text(ctx.body, "birthdate"))},
                                        {"country", utf8(text(ctx.body, "country"))},
                                        {"age_group", "adult"},
                                        {"verified", true},
                                        {"flags", Json::object()}});
    user = store.user(id);
  }
  const QString userId = text(*user, "id");
  if (suspended(*user))
    return Reply::error(403, QStringLiteral("account_suspended"), QStringLiteral("This account is suspended."),
                        Json{{"reason", member(member(*user, "standing"), "reason")}});
  // One sign-in per approval: asking again repeats the answer.
  Json answer;
  if (auth::mfaEnabled(ctx.service, userId)) {
    const QString ticket = auth::issueTicket(ctx.service, "mfa", userId);
    answer = Json{{"mfa_required", true}, {"mfa_ticket", utf8(ticket)}};
  } else {
    SignInSession& session = store.createSession(userId, QStringLiteral("full"));
    answer = Json{{"session", ctx.service.sessionReply(session)}};
  }
  login["status"] = "done";
  login["done_at"] = QDateTime::currentMSecsSinceEpoch();
  login["answer"] = answer;
  return Reply::json(answer);
}

Reply approve(RequestContext& ctx) {
  Json& login = auth::section(ctx.service, "social")[utf8(text(ctx.body, "state"))];
  const QString email = text(ctx.body, "email").trimmed();
  if (!login.is_object() || email.isEmpty()) {
    auth::section(ctx.service, "social").erase(utf8(text(ctx.body, "state")));
    return Reply::error(404, QStringLiteral("not_found"), QStringLiteral("Unknown social sign-in or no e-mail."));
  }
  if (text(login, "status") == QLatin1String("done"))
    return Reply::error(409, QStringLiteral("conflict"), QStringLiteral("This sign-in is finished."));
  login["status"] = "approved";
  login["email"] = utf8(email);
  return Reply::json(login);
}

RouteModule reg("social", [](DevService& s) {
  s.api("POST", "/auth/social/start", start, Access::Public);
  s.api("POST", "/auth/social/finish", finish, Access::Public);
  s.api("POST", "/auth/social/apple", finish, Access::Public);
  s.route("POST", "/_dev/social/approve", approve, Access::Admin);
});

}  // namespace

}  // namespace kivora::devservice
