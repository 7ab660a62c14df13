/*
 * Makes and checks the tickets and codes of a sign-in, refuses suspended accounts and notes what
 * the routes received. Everything works on the one AuthState in the store, so that area must be
 * added before any call. A verify ticket carries its own code, while a two-step ticket leads only
 * to a user, whose single code all of that user's tickets share. checkMfa counts failures on the
 * ticket and leaves it in place; removing it is the caller's part, through dropTicket.
 */
#include "areas/auth/auth_rules.h"

#include "core/access_tokens.h"
#include "core/dev_service.h"

#include <QRandomGenerator>

namespace kivora::devservice::auth {

namespace {

constexpr size_t kKeptNotes = 500;  // a long ./run session keeps only the latest

// Members whose values are secrets: the notes keep only that they were sent.
bool secretMember(const std::string& name) {
  // Names match exactly, including case.
  static const char* const secrets[] = {"password", "code", "refresh", "access",     "poll_key", "poll_secret",
                                        "secret",   "key",  "ticket",  "mfa_ticket", "token",    "identity_token"};
  for (const char* s : secrets)
    if (name == s) return true;
  return false;
}

Json masked(const Json& value) {
  if (!value.is_object()) return value;
  Json out = Json::object();
  // The name is tested before the value is entered, so a secret member is replaced whole even if
  // it holds an object. {"email": "a", "code": "1"} keeps "a" and gets "[secret]" for the code.
  for (auto it = value.begin(); it != value.end(); ++it)
    out[it.key()] = secretMember(it.key()) ? Json("[secret]") : masked(it.value());
  return out;
}

std::map<QString, AuthTicket>& tickets(DevService& service, TicketKind kind) {
  AuthState& s = state(service);
  return kind == TicketKind::verify ? s.verify : s.mfa;
}

}  // namespace

AuthState& state(DevService& service) { return service.store().area<AuthState>(); }

QString randomCode(int digits) {
  QString out;
  // bounded(10) gives 0 to 9. The code is built as text, so leading zeros stay.
  for (int i = 0; i < digits; ++i) out += QChar(u'0' + QRandomGenerator::system()->bounded(10));
  return out;
}

QString randomKey(int bytes) { return AccessTokens::randomToken(bytes); }

QString issueTicket(DevService& service, TicketKind kind, const QString& userId) {
  QString ticket = randomKey(16);
  AuthTicket entry;
  entry.userId = userId;
  if (kind == TicketKind::verify) entry.code = randomCode();
  // Called for its effect: the user's code exists as soon as the ticket does.
  if (kind == TicketKind::mfa) mfaCode(service, userId);
  tickets(service, kind)[ticket] = std::move(entry);
  return ticket;
}

QString ticketUser(DevService& service, TicketKind kind, const QString& ticket) {
  if (ticket.isEmpty()) return QString();
  const auto& all = tickets(service, kind);
  auto it = all.find(ticket);
  return it == all.end() ? QString() : it->second.userId;
}

void dropTicket(DevService& service, TicketKind kind, const QString& ticket) { tickets(service, kind).erase(ticket); }

QString verifyCode(DevService& service, const QString& ticket) {
  const auto& all = state(service).verify;
  auto it = all.find(ticket);
  return it == all.end() ? QString() : it->second.code;
}

QString mfaCode(DevService& service, const QString& userId) {
  // operator[] adds an empty entry for a new user, which the next line fills; later calls return
  // the same code.
  QString& code = state(service).mfaCodes[userId];
  if (code.isEmpty()) code = randomCode();
  return code;
}

bool mfaEnabled(DevService& service, const QString& userId) {
  Json* user = service.store().user(userId);
  // Only a boolean true counts; an unknown user or a missing member means off.
  return user && member(*user, "mfa_enabled") == true;
}

// With the default limit of 5, four wrong codes answer "wrong" and the fifth "locked".
MfaCheck checkMfa(DevService& service, const QString& ticket, const QString& code) {
  auto& all = state(service).mfa;
  auto it = all.find(ticket);
  if (it == all.end()) return MfaCheck::wrong;
  AuthTicket& entry = it->second;
  const qint64 limit = service.knobs().integer(QStringLiteral("auth.mfa_max_failures"), 5);
  // Tested before the code, so a locked ticket refuses the right one too.
  if (entry.failures >= limit) return MfaCheck::locked;
  if (!sameSecret(code.toUtf8(), mfaCode(service, entry.userId).toUtf8())) {
    ++entry.failures;
    return entry.failures >= limit ? MfaCheck::locked : MfaCheck::wrong;
  }
  return MfaCheck::ok;
}

Json mfaLockedExtra(DevService& service) {
  // Three cases: the text "absent" gives no member, a number is passed on, and anything else means
  // 900.
  const Json& knob = service.knobs().value(QStringLiteral("auth.mfa_retry_after"));
  if (knob.is_string() && knob.get<std::string>() == "absent") return Json::object();
  return Json{{"retry_after", knob.is_number() ? knob : Json(900)}};
}

std::optional<Reply> refuseSuspended(const Json& user) {
  const Json& standing = member(user, "standing");
  const QString action = text(standing, "action");
  // Any other action, or no standing at all, lets the account through.
  if (action != QLatin1String("ban") && action != QLatin1String("suspend")) return std::nullopt;
  return Reply::error(403, QStringLiteral("account_suspended"), QStringLiteral("This account is suspended."),
                      Json{{"reason", member(standing, "reason")}});
}

void noteReceived(RequestContext& ctx) {
  auto& received = state(ctx.service).received;
  QString path = ctx.path;
  // The notes hold paths as the routes are written, such as "/auth/login".
  if (path.startsWith(QLatin1String(DevService::kApiPrefix))) path = path.mid(int(qstrlen(DevService::kApiPrefix)));
  received.push_back(Json{
      {"method", utf8(ctx.method)}, {"path", utf8(path)}, {"user_id", utf8(ctx.userId)}, {"body", masked(ctx.body)}});
  // One note goes in and at most one comes out, so the 501st drops the oldest.
  if (received.size() > kKeptNotes) received.pop_front();
}

}  // namespace kivora::devservice::auth
