#pragma once
// Invite links and the rules of an invite shown as a card: the invite a
// chat message carries, the link to hand out for an invite, the text key of
// an unusable one, its expiry text, and whether a card must look the code
// up before it can show the server.
#include <QString>
#include <functional>
#include <optional>

#include "model/json.h"

namespace kivora {

// The message's "invite" object (a copy) when it is one; else the first
// "https://<host>/i/<code>" link of its "content" as {"code", "valid": false},
// where the code is 1 to 100 of A-Z a-z 0-9 _ - and ends the content or is
// followed by white space or one of ) ] < > . , ! ?; else none.
std::optional<Json> messageInvite(const Json& message, const QString& siteHost);

// The invite's own "url" when it carries one (its text form, whatever it
// is), else "https://<host>/i/" and the code encoded as a URI component.
QString inviteUrl(const Json& invite, const QString& siteHost);

// encodeURIComponent: letters, digits and - _ . ! ~ * ' ( ) stay, every
// other character is UTF-8 percent-encoded.
QString encodeInviteComponent(const QString& text);

// "invite_expired" → "inviteExpired", "invite_revoked" → "inviteRevoked",
// "invite_maxed" → "inviteMaxed", "not_found" and "invite_not_found" →
// "inviteNotFound", anything else → "invalidInvite".
QString inviteFailureKey(const QString& code);

// The expiry of an invite row: the moment in local time as the language's
// numeric date and 24-hour time; the text of "never" when the value is not
// an ISO 8601 date-time.
QString inviteExpiry(const Json& value, const QString& language, const std::function<QString(const QString&)>& t);

// Whether a card must look its invite up: it has a code, the service has
// not already said why it is unusable, and it is not complete and usable
// (a server object with "banner_url" and an "online_count" somewhere).
bool inviteNeedsLookup(const Json& invite);

// Whether a new invite handed to a card shows something else than the old
// one: its validity, its counts or its server's identity and pictures.
bool inviteShownChanged(const Json& before, const Json& after);

// "● 3 online · 10 members": the server object's counts, else the invite's;
// each part only when its count is present, printed as sent.
QString inviteCounts(const Json& invite, const std::function<QString(const QString&)>& t);

}  // namespace kivora
