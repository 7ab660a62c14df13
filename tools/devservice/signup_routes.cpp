// Registration, e-mail verification, second factor and password reset. A
// registration answers with a session, or, while the knob
// "auth.require_verification" is true, with {"pending_verification", "ticket"}
// and the code "246810" to verify it. "/auth/mfa" accepts the code "135790"
// for a ticket the sign-in area issued under "mfa:" + ticket. The fault knobs cover the lost answers: a reset after
// the handler ran is a registration that committed and then dropped its reply.
#include "dev_service.h"
#include "route_module.h"

namespace kivora::devservice {

namespace {

// Fixed codes let a client or a test go through these flows without receiving a message.
constexpr const char* kVerifyCode = "246810";
constexpr const char* kMfaCode = "135790";
constexpr const char* kResetCode = "864200";

// The handlers share this one map, which is created on first use and lives as long as the process.
// value() gives an empty user id for an unknown ticket, which is how the handlers recognise one.
QHash<QString, QString>& pendingTickets() {  // ticket -> user id
  static QHash<QString, QString> tickets;
  return tickets;
}

// Creates a new stored session on each call, so it comes last, after the checks of the calling
// handler have passed.
Reply sessionFor(RequestContext& ctx, const QString& userId) {
  SignInSession& session = ctx.service.store().createSession(userId, QStringLiteral("full"));
  return Reply::json(Json{{"session", ctx.service.sessionReply(session)}});
}

// Runs all its checks before it touches the document, so a refused registration leaves no user
// behind.
Reply registerAccount(RequestContext& ctx) {
  const QString email = text(ctx.body, "email").trimmed();
  const QString password = text(ctx.body, "password");
  // The terms must be the JSON value true; a missing member or the string "true" is refused. A
  // password of exactly 8 characters passes.
  if (email.isEmpty() || password.size() < 8 || member(ctx.body, "accept_terms") != true)
    return Reply::error(400, QStringLiteral("bad_request"), QStringLiteral("E-mail, password and terms are required."));
  Store& store = ctx.service.store();
  if (store.userByEmail(email))
    return Reply::error(409, QStringLiteral("email_taken"), QStringLiteral("An account with this e-mail exists."));
  // The id is "2" followed by the current user count padded to 17 digits. With 41 users it is
  // "200000000000000041", and a missing username becomes "user0041" from its last four digits. The
  // count has to be read before the new user is appended.
  const QString id = QStringLiteral("2%1").arg(store.doc()["users"].size(), 17, 10, QLatin1Char('0'));
  QString username = text(ctx.body, "username");
  if (username.isEmpty()) username = QStringLiteral("user") + id.right(4);
  // Read once, so the stored "verified" value and the choice of reply below cannot disagree.
  const bool verify = ctx.service.knobs().flag(QStringLiteral("auth.require_verification"));
  // Appending can move the records in the array, so a Json pointer to a user taken before this
  // line must not be used after it.
  store.doc()["users"].push_back(Json{{"id", id.toStdString()},
                                      {"username", username.toStdString()},
                                      {"display_name", text(ctx.body, "display_name").toStdString()},
                                      {"email", email.toLower().toStdString()},
                                      {"password", password.toStdString()},
                                      {"locale", text(ctx.body, "locale").toStdString()},
                                      {"verified", !verify},
                                      {"flags", Json::object()}});
  if (verify) {
    const QString ticket = AccessTokens::randomToken(16);
    // No session exists yet at this point; verifyEmail looks the user up by this ticket and
    // creates it.
    pendingTickets().insert(ticket, id);
    return Reply::json(Json{{"pending_verification", true}, {"ticket", ticket.toStdString()}});
  }
  return sessionFor(ctx, id);
}

// A wrong code leaves the ticket in place, so the client can try again with the same one. The
// right code removes it, and a second use is answered as an unknown ticket.
Reply verifyEmail(RequestContext& ctx) {
  const QString ticket = text(ctx.body, "ticket");
  const QString userId = pendingTickets().value(ticket);
  if (userId.isEmpty()) return Reply::error(400, QStringLiteral("bad_request"), QStringLiteral("Unknown ticket."));
  if (text(ctx.body, "code") != QLatin1String(kVerifyCode))
    return Reply::error(400, QStringLiteral("invalid_code"), QStringLiteral("The code is not valid."));
  pendingTickets().remove(ticket);
  if (Json* user = ctx.service.store().user(userId)) (*user)["verified"] = true;
  return sessionFor(ctx, userId);
}

Reply mfa(RequestContext& ctx) {
  const QString ticket = text(ctx.body, "mfa_ticket");
  const QString userId = pendingTickets().value(QStringLiteral("mfa:") + ticket);
  if (userId.isEmpty()) return Reply::error(400, QStringLiteral("bad_request"), QStringLiteral("Unknown ticket."));
  if (text(ctx.body, "code") != QLatin1String(kMfaCode))
    return Reply::error(400, QStringLiteral("invalid_code"), QStringLiteral("The code is not valid."));
  pendingTickets().remove(QStringLiteral("mfa:") + ticket);
  return sessionFor(ctx, userId);
}

// Gives the same empty answer for every request and does not look at the address, so the reply
// does not show whether an account exists. Nothing is stored either, since resetPassword compares
// against a fixed code.
Reply forgot(RequestContext&) { return Reply::json(Json::object()); }

Reply resetPassword(RequestContext& ctx) {
  Json* user = ctx.service.store().userByEmail(text(ctx.body, "email"));
  // An unknown address and a wrong code get the same answer. Testing user first also protects the
  // write through the pointer below.
  if (!user || text(ctx.body, "code") != QLatin1String(kResetCode))
    return Reply::error(400, QStringLiteral("invalid_code"), QStringLiteral("The code is not valid."));
  const QString password = text(ctx.body, "password");
  // The same minimum of 8 characters as at registration.
  if (password.size() < 8)
    return Reply::error(400, QStringLiteral("bad_request"), QStringLiteral("The password is too short."));
  (*user)["password"] = password.toStdString();
  // The reply carries no session, so the client still has to sign in with the new password.
  return Reply::json(Json{{"ok", true}});
}

// The routes are public because their callers are still on the way to a session and have no access
// token to show.
RouteModule reg("signup", [](DevService& s) {
  s.api("POST", "/auth/register", registerAccount, Access::Public);
  s.api("POST", "/auth/verify-email", verifyEmail, Access::Public);
  s.api("POST", "/auth/mfa", mfa, Access::Public);
  s.api("POST", "/auth/password/forgot", forgot, Access::Public);
  s.api("POST", "/auth/password/reset", resetPassword, Access::Public);
});

}  // namespace

}  // namespace kivora::devservice
