#include "areas/auth/auth_rules.h"

#include "core/access_tokens.h"
#include "core/dev_service.h"

#include <QRandomGenerator>

namespace kivora::devservice::auth {

namespace {

// Members whose values are secrets: the notes keep only that they were sent.
bool secretMember(const std::string& name) {
  static const char* const secrets[] = {"password", "code",   "refresh", "access",     "poll_key", "poll_secret",
                                        "secret",   "key",    "ticket",  "mfa_ticket", "token",    "identity_token"};
  for (const char* s : secrets)
    if (name == s) return true;
  return false;
}

Json masked(const Json& value) {
  if (!value.is_object()) return value;
  Json out = Json::object();
  for (auto it = value.begin(); it != value.end(); ++it)
    out[it.key()] = secretMember(it.key()) ? Json("[secret]") : masked(it.value());
  return out;
}

}  // namespace

// Every section exists from the first use on: the document keeps members in
// a vector, so adding a section later would move the others and leave a
// handler's reference into one of them dangling.
Json& area(DevService& service) {
  Json& doc = service.store().doc();
  if (!doc.contains("_auth") || !doc["_auth"].is_object()) {
    Json fresh = Json::object();
    for (const char* name : {"verify", "mfa", "mfa_codes", "reset", "social", "web_login", "qr"})
      fresh[name] = Json::object();
    fresh["received"] = Json::array();
    doc["_auth"] = std::move(fresh);
  }
  return doc["_auth"];
}

Json& section(DevService& service, const char* name) {
  Json& a = area(service);
  if (!a.contains(name)) qFatal("kivora-devservice: unknown sign-in section %s", name);
  return a[name];
}

QString randomCode(int digits) {
  QString out;
  for (int i = 0; i < digits; ++i) out += QChar(u'0' + QRandomGenerator::system()->bounded(10));
  return out;
}

QString randomKey(int bytes) { return AccessTokens::randomToken(bytes); }

QString issueTicket(DevService& service, const char* kind, const QString& userId) {
  const QString ticket = randomKey(16);
  Json entry{{"user_id", utf8(userId)}, {"failures", 0}};
  if (std::string_view(kind) == "verify") entry["code"] = utf8(randomCode());
  if (std::string_view(kind) == "mfa") mfaCode(service, userId);
  section(service, kind)[utf8(ticket)] = std::move(entry);
  return ticket;
}

QString ticketUser(DevService& service, const char* kind, const QString& ticket) {
  if (ticket.isEmpty()) return QString();
  return text(member(section(service, kind), utf8(ticket)), "user_id");
}

void dropTicket(DevService& service, const char* kind, const QString& ticket) {
  section(service, kind).erase(utf8(ticket));
}

QString verifyCode(DevService& service, const QString& ticket) {
  return text(member(section(service, "verify"), utf8(ticket)), "code");
}

QString mfaCode(DevService& service, const QString& userId) {
  Json& codes = section(service, "mfa_codes");
  Json& code = codes[utf8(userId)];
  if (!code.is_string()) code = utf8(randomCode());
  return QString::fromStdString(code.get<std::string>());
}

bool mfaEnabled(DevService& service, const QString& userId) {
  Json* user = service.store().user(userId);
  return user && member(*user, "mfa_enabled") == true;
}

MfaCheck checkMfa(DevService& service, const QString& ticket, const QString& code) {
  Json& entry = section(service, "mfa")[utf8(ticket)];
  const qint64 limit = service.knobs().integer(QStringLiteral("auth.mfa_max_failures"), 5);
  const qint64 failures = entry.value("failures", 0);
  if (failures >= limit) return MfaCheck::locked;
  if (!sameSecret(code.toUtf8(), mfaCode(service, text(entry, "user_id")).toUtf8())) {
    entry["failures"] = failures + 1;
    return failures + 1 >= limit ? MfaCheck::locked : MfaCheck::wrong;
  }
  return MfaCheck::ok;
}

Json mfaLockedExtra(DevService& service) {
  const Json& knob = service.knobs().value(QStringLiteral("auth.mfa_retry_after"));
  if (knob.is_string() && knob.get<std::string>() == "absent") return Json::object();
  return Json{{"retry_after", knob.is_number() ? knob : Json(900)}};
}

void noteReceived(RequestContext& ctx) {
  Json& received = area(ctx.service)["received"];
  QString path = ctx.path;
  if (path.startsWith(QLatin1String(DevService::kApiPrefix))) path = path.mid(int(qstrlen(DevService::kApiPrefix)));
  received.push_back(Json{{"method", utf8(ctx.method)}, {"path", utf8(path)}, {"user_id", utf8(ctx.userId)},
                          {"body", masked(ctx.body)}});
  // A long ./run session keeps only the latest notes.
  constexpr size_t kKept = 500;
  if (received.size() > kKept) received.erase(received.begin());
}

}  // namespace kivora::devservice::auth
