// The account's settings pages: usage, two-step sign-in, deleting the
// account, the signed-in devices and the linked accounts.
//   GET    /users/@me/usage             {"today_min", "week_min", "daily_limit_min"}
//   POST   /auth/mfa/setup              {"otpauth_url", "secret"}
//   POST   /auth/mfa/enable  {"code"}   the code of GET /_dev/mfa/:user; {"recovery_codes"}
//   POST   /auth/mfa/disable {"code"}
//   DELETE /users/@me        {"password"}  (knob "account.delete_not_found": 404)
//   GET    /auth/sessions               this account's sign-ins and its other devices
//   DELETE /auth/sessions/:id           then SESSIONS_UPDATE to the account
//   GET    /connections/providers
//   POST   /connections/:key/start      {"url"}: a loopback page that finishes the link
//   PATCH  /connections/:key {"visible"}
//   DELETE /connections/:key
//   GET    /_dev/mfa/:user              {"code"}: the code an authenticator would show
//   POST   /_dev/connections/:user/:key/finish  links the account as the browser would
#include "areas/account/account_settings_state.h"
#include "areas/auth/auth_rules.h"
#include "core/dev_service.h"
#include "core/route_module.h"

#include <QUrl>

namespace kivora::devservice {

namespace {

// Works only once the area has been added, which the module at the end does before it registers a
// route.
AccountSettingsState& accountState(DevService& s) { return s.store().area<AccountSettingsState>(); }

// Key and status, in the order the client gets them. Only the key decides whether a link can
// start; the status is just reported.
const char* const kProviders[][2] = {
    {"youtube", "available"}, {"twitch", "available"},    {"kick", "available"},
    {"tiktok", "needs_setup"}, {"instagram", "planned"}, {"steam", "available"},
    {"xbox", "needs_setup"},   {"playstation", "planned"}, {"spotify", "available"},
    {"github", "available"}};

// Gathers the differences of all bytes instead of stopping at the first, so the time taken does
// not tell where two texts part. "12" and "13" leave '2' ^ '3' = 1 in diff, so they differ. Two
// empty texts are equal, so a caller that must not accept an empty one has to check for it first.
bool sameSecret(const QString& a, const QString& b) {
  const QByteArray x = a.toUtf8(), y = b.toUtf8();
  if (x.size() != y.size()) return false;
  unsigned char diff = 0;
  for (qsizetype i = 0; i < x.size(); ++i) diff |= static_cast<unsigned char>(x[i] ^ y[i]);
  return diff == 0;
}

Reply wrongCode() { return Reply::error(400, QStringLiteral("invalid_code"), QStringLiteral("That code is not right.")); }

// The minutes are fixed figures; only the limit comes from the account, and it is left out unless
// the settings hold a number.
Reply usage(RequestContext& ctx) {
  Json& settings = ctx.service.store().settings(ctx.userId);
  Json out{{"today_min", 42}, {"week_min", 315}};
  const Json& limit = member(settings, "daily_limit_min");
  if (limit.is_number()) out["daily_limit_min"] = limit;
  return Reply::json(out);
}

// Starts a set-up that mfaEnable has to confirm; the account itself is not changed yet. The code
// asked for there is the one from auth::mfaCode, not one computed from this secret.
Reply mfaSetup(RequestContext& ctx) {
  Json* user = ctx.service.store().user(ctx.userId);
  if (!user) return Reply::notFound(QStringLiteral("Unknown user."));
  // A base-32 text, as authenticator apps take it.
  QString secret;
  // Moves each digit to a letter, '0' to 'A' up to '9' to 'J', so '7' becomes 'H'; all ten are in
  // the base-32 alphabet.
  for (const QChar c : auth::randomCode(16)) secret += QChar(u'A' + (c.unicode() - u'0'));
  // A second set-up replaces the secret of the first.
  accountState(ctx.service).pendingMfa[ctx.userId] = secret;
  // Both values go into one arg() call on purpose: an encoded '@' is "%40", which a second,
  // chained arg() could take for a place marker.
  const QString url = QStringLiteral("otpauth://totp/Kivora:%1?secret=%2&issuer=Kivora")
                          .arg(QString::fromUtf8(QUrl::toPercentEncoding(text(*user, "email"))), secret);
  return Reply::json(Json{{"otpauth_url", utf8(url)}, {"secret", utf8(secret)}});
}

// The flag is held twice in the record, and both copies must change together; auth::mfaEnabled
// reads the outer one.
void setMfa(Json& user, bool on) {
  user["mfa_enabled"] = on;
  objectAt(user, "flags")["mfa_enabled"] = on;
}

// Needs a set-up from mfaSetup. A wrong code leaves it waiting, so the user can try again, while
// the right one uses it up.
Reply mfaEnable(RequestContext& ctx) {
  auto& pending = accountState(ctx.service).pendingMfa;
  if (!pending.count(ctx.userId)) return Reply::badRequest(QStringLiteral("No two-step set-up is waiting."));
  if (!sameSecret(text(ctx.body, "code"), auth::mfaCode(ctx.service, ctx.userId))) return wrongCode();
  pending.erase(ctx.userId);
  Json* user = ctx.service.store().user(ctx.userId);
  if (!user) return Reply::notFound(QStringLiteral("Unknown user."));
  setMfa(*user, true);
  Json codes = Json::array();
  for (int i = 0; i < 8; ++i) codes.push_back(utf8(auth::randomCode(8)));
  return Reply::json(Json{{"recovery_codes", codes}});
}

// Asks for the same per-user code as enabling does, and changes nothing when that code is wrong.
Reply mfaDisable(RequestContext& ctx) {
  Json* user = ctx.service.store().user(ctx.userId);
  if (!user) return Reply::notFound(QStringLiteral("Unknown user."));
  if (!auth::mfaEnabled(ctx.service, ctx.userId))
    return Reply::badRequest(QStringLiteral("Two-step sign-in is off."));
  if (!sameSecret(text(ctx.body, "code"), auth::mfaCode(ctx.service, ctx.userId))) return wrongCode();
  setMfa(*user, false);
  return Reply::json(Json{{"ok", true}});
}

Reply deleteAccount(RequestContext& ctx) {
  // Comes before any look at the account, so the knob gives a 404 even for one that exists.
  if (ctx.service.knobs().flag(QStringLiteral("account.delete_not_found")))
    return Reply::notFound(QStringLiteral("The account is gone already."));
  Json* user = ctx.service.store().user(ctx.userId);
  if (!user) return Reply::notFound(QStringLiteral("Unknown user."));
  // The empty check is needed because sameSecret calls two empty texts equal: a record without a
  // password would otherwise match a request without one.
  if (text(ctx.body, "password").isEmpty() || !sameSecret(text(ctx.body, "password"), text(*user, "password")))
    return Reply::error(403, QStringLiteral("invalid_password"), QStringLiteral("The password is not right."));
  (*user)["deleted"] = true;
  return Reply::noContent();
}

// The account's other devices, made once per account from the same three.
Json& devicesOf(DevService& s, const QString& userId) {
  // Returns the live list in the state, so what revokeSession erases from it stays gone.
  AccountSettingsState& state = accountState(s);
  Json& list = state.devices[userId];
  // insert().second is true on the first look only. Testing for an empty list instead would bring
  // all three devices back once the user had revoked them.
  if (state.seeded.insert(userId).second) {
    list = Json::array();
    list.push_back(Json{{"id", "device-1"}, {"device_name", "Office PC"}, {"platform", "windows"},
                        {"last_active_at", "2026-12-17T09:30:00Z"}});
    list.push_back(Json{{"id", "device-2"}, {"device_name", "iPhone"}, {"platform", "ios"},
                        {"last_active_at", "2026-12-16T21:05:00Z"}});
    // An id with a slash, which has to be encoded in the DELETE path, and a time that does not
    // parse: a client must cope with both.
    list.push_back(Json{{"id", "device/3"}, {"device_name", "Browser"}, {"platform", "web"},
                        {"last_active_at", "not a time"}});
  }
  return list;
}

// Live sign-ins of this user come first, then the made-up devices, which carry no "current"
// member.
Reply listSessions(RequestContext& ctx) {
  Json out = Json::array();
  for (const auto& [family, s] : ctx.service.store().sessions().all()) {
    if (s.userId != ctx.userId || s.revoked) continue;
    const bool current = family == ctx.sessionFamily;
    out.push_back(Json{{"id", utf8(family)},
                       {"device_name", current ? "Kivora · Linux" : "Kivora"},
                       {"platform", "linux"},
                       {"last_active_at", "2026-12-18T03:00:00Z"},
                       {"current", current}});
  }
  for (const Json& d : devicesOf(ctx.service, ctx.userId)) out.push_back(d);
  return Reply::json(out);
}

// The id may name a sign-in's family or a device, so both places are searched. Another user's
// sign-in or one revoked already gets the same 404 as an unknown id.
Reply revokeSession(RequestContext& ctx) {
  const QString id = ctx.param(QStringLiteral("id"));
  bool found = false;
  if (SignInSession* s = ctx.service.store().sessions().find(id); s && s->userId == ctx.userId && !s->revoked) {
    s->revoked = true;
    // Marking the sign-in is not enough for gateway connections already open; they are closed
    // here, the caller's own included if it revokes itself.
    ctx.service.gateway().closeFamily(s->family, 4003, QStringLiteral("session revoked"));
    found = true;
  }
  Json& devices = devicesOf(ctx.service, ctx.userId);
  for (auto it = devices.begin(); it != devices.end(); ++it)
    if (text(*it, "id") == id) {
      // Erasing invalidates the iterator, so the loop must stop here.
      devices.erase(it);
      found = true;
      break;
    }
  if (!found) return Reply::notFound(QStringLiteral("No such session."));
  // Sent after the change and with an empty body, so a client that asks for the list on this event
  // gets the new one.
  ctx.service.gateway().dispatch(QStringLiteral("SESSIONS_UPDATE"), Json::object(), {ctx.userId});
  return Reply::noContent();
}

bool knownProvider(const QString& key) {
  for (const auto& p : kProviders)
    if (key == QLatin1String(p[0])) return true;
  return false;
}

Reply providers(RequestContext&) {
  Json out = Json::array();
  for (const auto& p : kProviders) out.push_back(Json{{"id", p[0]}, {"status", p[1]}});
  return Reply::json(out);
}

// Only notes that the user is waiting for this provider; the account is linked when finishLink
// runs. Starting twice leaves one entry, as the keys are a set.
Reply startLink(RequestContext& ctx) {
  const QString key = ctx.param(QStringLiteral("key"));
  if (!knownProvider(key)) return Reply::notFound(QStringLiteral("Unknown provider."));
  accountState(ctx.service).linking[ctx.userId].insert(key);
  // The path must match the finish route registered below. The encoded key is appended rather than
  // passed to arg(), so its percent signs stay as they are.
  const QString url = QStringLiteral("http://127.0.0.1:%1/_dev/connections/").arg(ctx.service.port()) + ctx.userId + QLatin1Char('/') +
                      QString::fromUtf8(QUrl::toPercentEncoding(key)) + QStringLiteral("/finish");
  return Reply::json(Json{{"url", utf8(url)}});
}

// Points into the user's own record, so a change through it is kept; adding or erasing a
// connection makes the pointer invalid. Null when the provider is not linked.
Json* linkedAccount(Json& user, const QString& key) {
  for (Json& c : arrayAt(user, "connections"))
    if (text(c, "provider") == key) return &c;
  return nullptr;
}

// The user comes from the path, not from ctx.userId, because the browser that opens the page has
// no sign-in of its own.
Reply finishLink(RequestContext& ctx) {
  const QString userId = ctx.param(QStringLiteral("user"));
  const QString key = ctx.param(QStringLiteral("key"));
  Json* user = ctx.service.store().user(userId);
  auto& waiting = accountState(ctx.service).linking[userId];
  if (!user || !waiting.count(key)) return Reply::notFound(QStringLiteral("No link is waiting."));
  // One start allows one finish: loading the page again answers 404.
  waiting.erase(key);
  // An account linked before is kept as it is, with its "visible" choice, and the answer is still
  // a success.
  if (!linkedAccount(*user, key))
    arrayAt(*user, "connections")
        .push_back(Json{{"provider", utf8(key)},
                        {"account_name", utf8(text(*user, "username"))},
                        {"url", utf8(QStringLiteral("https://example.com/") + key + QLatin1Char('/') + text(*user, "username"))},
                        {"visible", true}});
  return Reply::json(Json{{"linked", true}});
}

// Takes a real boolean only, so a missing "visible" or the text "true" is a 400 and leaves the
// link unchanged.
Reply patchLink(RequestContext& ctx) {
  Json* user = ctx.service.store().user(ctx.userId);
  Json* linked = user ? linkedAccount(*user, ctx.param(QStringLiteral("key"))) : nullptr;
  if (!linked) return Reply::notFound(QStringLiteral("Not linked."));
  if (!member(ctx.body, "visible").is_boolean()) return Reply::badRequest(QStringLiteral("\"visible\" must be a bool."));
  (*linked)["visible"] = member(ctx.body, "visible");
  return Reply::json(*linked);
}

Reply unlink(RequestContext& ctx) {
  Json* user = ctx.service.store().user(ctx.userId);
  if (!user) return Reply::notFound(QStringLiteral("Unknown user."));
  Json& list = arrayAt(*user, "connections");
  for (auto it = list.begin(); it != list.end(); ++it)
    if (text(*it, "provider") == ctx.param(QStringLiteral("key"))) {
      // Returns at once, since the iterator is no longer valid after the erase.
      list.erase(it);
      return Reply::noContent();
    }
  return Reply::notFound(QStringLiteral("Not linked."));
}

// Makes the code if the user has none yet; mfaEnable and mfaDisable then expect this same one.
Reply devMfaCode(RequestContext& ctx) {
  return Reply::json(Json{{"code", utf8(auth::mfaCode(ctx.service, ctx.param(QStringLiteral("user"))))}});
}

RouteModule accountSettingsRoutes("account_settings", [](DevService& s) {
  // Must come first: the handlers below reach their state through this area.
  s.store().addArea<AccountSettingsState>();
  s.api("GET", "/users/@me/usage", usage);
  s.api("POST", "/auth/mfa/setup", mfaSetup);
  s.api("POST", "/auth/mfa/enable", mfaEnable);
  s.api("POST", "/auth/mfa/disable", mfaDisable);
  s.api("DELETE", "/users/@me", deleteAccount);
  s.api("GET", "/auth/sessions", listSessions);
  s.api("DELETE", "/auth/sessions/:id", revokeSession);
  s.api("GET", "/connections/providers", providers);
  s.api("POST", "/connections/:key/start", startLink);
  s.api("PATCH", "/connections/:key", patchLink);
  s.api("DELETE", "/connections/:key", unlink);
  s.route("GET", "/_dev/mfa/:user", devMfaCode, Access::Admin);
  s.route("POST", "/_dev/connections/:user/:key/finish", finishLink, Access::Public);
  // A browser that opens the link sends a GET, so the handler answers both methods.
  s.route("GET", "/_dev/connections/:user/:key/finish", finishLink, Access::Public);
});

}  // namespace

}  // namespace kivora::devservice
