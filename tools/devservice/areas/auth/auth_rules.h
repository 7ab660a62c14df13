#pragma once
// What the sign-in areas keep between two requests: tickets of pending
// e-mail verifications and two-step checks, password-reset codes, the
// current two-step code of each account, social sign-ins, browser sign-ins
// and device QR sign-ins. It lives in the store's document under "_auth", so
// "/_dev/reset" forgets it with the rest. Codes are random per run; tests read
// them, and what each sign-in route received, at GET "/_dev/auth".
#include "core/json_value.h"

#include <QString>
#include <optional>

namespace kivora::devservice {

class DevService;
struct RequestContext;

namespace auth {

// The "_auth" object of the store, created on first use.
Json& area(DevService& service);
Json& section(DevService& service, const char* name);

// A random decimal code of `digits` digits.
QString randomCode(int digits = 6);

// Verification ("verify") and two-step ("mfa") tickets: ticket -> user id.
QString issueTicket(DevService& service, const char* kind, const QString& userId);
QString ticketUser(DevService& service, const char* kind, const QString& ticket);
void dropTicket(DevService& service, const char* kind, const QString& ticket);

// The code that verifies a "verify" ticket.
QString verifyCode(DevService& service, const QString& ticket);
// The account's current two-step code (made on first use).
QString mfaCode(DevService& service, const QString& userId);
bool mfaEnabled(DevService& service, const QString& userId);

enum class MfaCheck { ok, wrong, locked };
// Checks a two-step code for a ticket; wrong codes count, and after the knob
// "auth.mfa_max_failures" (default 5) of them the ticket is locked.
MfaCheck checkMfa(DevService& service, const QString& ticket, const QString& code);
// The refusal of a locked check: 429 "mfa_locked" with "retry_after" (knob
// "auth.mfa_retry_after", default 900; the text "absent" leaves it out).
Json mfaLockedExtra(DevService& service);

// Notes a request of a sign-in route, with its secrets masked, for the tests.
void noteReceived(RequestContext& ctx);

// A random text of URL-safe characters.
QString randomKey(int bytes);

}  // namespace auth

}  // namespace kivora::devservice
