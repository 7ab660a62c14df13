#pragma once
// The sign-in areas' shared rules over their state (auth_state.h): tickets,
// codes, the two-step lock, the suspension refusal and the notes of what each
// sign-in route received.
#include "areas/auth/auth_state.h"
#include "core/reply.h"

#include <QString>
#include <optional>

namespace kivora::devservice {

class DevService;
struct RequestContext;

namespace auth {

AuthState& state(DevService& service);

// A random decimal code of `digits` digits.
QString randomCode(int digits = 6);
// A random text of URL-safe characters.
QString randomKey(int bytes);

// Verification and two-step tickets: ticket -> user id.
enum class TicketKind { verify, mfa };
QString issueTicket(DevService& service, TicketKind kind, const QString& userId);
QString ticketUser(DevService& service, TicketKind kind, const QString& ticket);
void dropTicket(DevService& service, TicketKind kind, const QString& ticket);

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

// 403 "account_suspended" with the standing's "reason" for a banned or
// suspended account; none otherwise.
std::optional<Reply> refuseSuspended(const Json& user);

// Notes a request of a sign-in route, with its secrets masked, for the tests.
void noteReceived(RequestContext& ctx);

}  // namespace auth

}  // namespace kivora::devservice
