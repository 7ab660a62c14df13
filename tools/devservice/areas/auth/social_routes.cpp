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
#include "core/guards.h"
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

Reply unknownSignIn() {
  return Reply::error(400, QStringLiteral("invalid_state"), QStringLiteral("Unknown social sign-in."));
}

Reply startSocialLogin(RequestContext& ctx) {
  auth::noteReceived(ctx);
  const QString provider = text(ctx.body, "provider");
  if (provider != QLatin1String("google") && provider != QLatin1String("apple"))
    return Reply::badRequest(QStringLiteral("Unknown provider."));
  const QString state = auth::randomKey(16);
  const QString pollKey = auth::randomKey(24);
  SocialSignIn login;
  login.provider = provider;
  login.pollKey = pollKey;
  auth::state(ctx.service).social[state] = std::move(login);
  const QString url =
      QStringLiteral("http://127.0.0.1:%1/_dev/social/consent?state=%2").arg(ctx.service.port()).arg(state);
  Json reply{{"provider", utf8(provider)}, {"url", utf8(url)}};
  if (provider == QLatin1String("apple"))
    reply["credentials"] = Json{{"state", utf8(state)}, {"poll_key", utf8(pollKey)}};
  else {
    reply["state"] = utf8(state);
    reply["poll_key"] = utf8(pollKey);
  }
  return Reply::json(reply);
}

// The account an approved sign-in names, made from the profile fields when
// the address is new; a refusal asking for the missing fields otherwise.
Checked<Json*> accountFor(RequestContext& ctx, const QString& email) {
  Store& store = ctx.service.store();
  if (Json* user = store.userByEmail(email)) return user;
  Json need = Json::array();
  for (const QString& f : profileFields()) {
    const Json& given = member(ctx.body, utf8(f));
    if (f == QLatin1String("accept_terms") ? given != true : text(ctx.body, utf8(f)).trimmed().isEmpty())
      need.push_back(utf8(f));
  }
  if (!need.empty())
    return Reply::error(409, QStringLiteral("profile_required"), QStringLiteral("More details are needed."),
                        Json{{"need", need}});
  return &store.createUser(Json{{"id", utf8(store.newId())},
                                {"username", utf8(text(ctx.body, "username").trimmed())},
                                {"display_name", utf8(text(ctx.body, "username").trimmed())},
                                {"email", utf8(email.toLower())},
                                {"birthdate", utf8(text(ctx.body, "birthdate"))},
                                {"country", utf8(text(ctx.body, "country"))},
                                {"age_group", "adult"},
                                {"verified", true},
                                {"flags", Json::object()}});
}

Reply finish(RequestContext& ctx) {
  auth::noteReceived(ctx);
  auto& logins = auth::state(ctx.service).social;
  const QString state = text(ctx.body, "state");
  auto found = logins.find(state);
  if (found == logins.end() || !sameSecret(text(ctx.body, "poll_key").toUtf8(), found->second.pollKey.toUtf8())) {
    if (found != logins.end()) logins.erase(found);
    return unknownSignIn();
  }
  SocialSignIn& login = found->second;
  if (login.status == QLatin1String("done")) {
    if (QDateTime::currentMSecsSinceEpoch() - login.doneAtMs < kAnswerKeptMs) return Reply::json(login.answer);
    logins.erase(found);
    return unknownSignIn();
  }
  if (login.status != QLatin1String("approved"))
    return Reply::error(428, QStringLiteral("social_pending"), QStringLiteral("The browser has not finished yet."));
  auto account = accountFor(ctx, login.email);
  if (!account) return account.refusal();
  const Json& user = **account;
  const QString userId = text(user, "id");
  if (auto refused = auth::refuseSuspended(user)) return *refused;
  // One sign-in per approval: asking again repeats the answer.
  Json answer;
  if (auth::mfaEnabled(ctx.service, userId)) {
    const QString ticket = auth::issueTicket(ctx.service, auth::TicketKind::mfa, userId);
    answer = Json{{"mfa_required", true}, {"mfa_ticket", utf8(ticket)}};
  } else {
    SignInSession& session = ctx.service.store().sessions().create(userId, QStringLiteral("full"));
    answer = Json{{"session", ctx.service.sessionReply(session)}};
  }
  login.status = QStringLiteral("done");
  login.doneAtMs = QDateTime::currentMSecsSinceEpoch();
  login.answer = answer;
  return Reply::json(answer);
}

Reply approveSocialLogin(RequestContext& ctx) {
  auto& logins = auth::state(ctx.service).social;
  const QString email = text(ctx.body, "email").trimmed();
  auto found = logins.find(text(ctx.body, "state"));
  if (found == logins.end() || email.isEmpty()) {
    // An approval without an address ends the sign-in, as an unknown one would.
    if (found != logins.end()) logins.erase(found);
    return Reply::notFound(QStringLiteral("Unknown social sign-in or no e-mail."));
  }
  SocialSignIn& login = found->second;
  if (login.status == QLatin1String("done"))
    return Reply::error(409, QStringLiteral("conflict"), QStringLiteral("This sign-in is finished."));
  login.status = QStringLiteral("approved");
  login.email = email;
  return Reply::json(login.toJson());
}

RouteModule socialRoutes("social", [](DevService& s) {
  s.store().addArea<AuthState>();
  s.api("POST", "/auth/social/start", startSocialLogin, Access::Public);
  s.api("POST", "/auth/social/finish", finish, Access::Public);
  s.api("POST", "/auth/social/apple", finish, Access::Public);
  s.route("POST", "/_dev/social/approve", approveSocialLogin, Access::Admin);
});

}  // namespace

}  // namespace kivora::devservice
