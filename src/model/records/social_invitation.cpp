/*
 * Copies an invitation out of its map, flattening the nested "origin" into two texts, and answers
 * whether its id is well formed and whether it has expired at a given time.
 */
#include "model/records/social_invitation.h"

#include "model/iso_time.h"
#include "model/text_rules.h"

namespace kivora {

SocialInvitation::SocialInvitation(const Json& map)
    : id(stringAt(map, "id")),
      kind(stringAt(map, "kind")),
      originName(stringAt(field(map, "origin"), "name")),
      originKind(stringAt(field(map, "origin"), "kind")),
      sender(object(field(map, "sender"))),
      expiresAt(parseIsoTime(field(map, "expires_at"))) {}

bool SocialInvitation::validId(const QString& id) {
  for (QLatin1String prefix : {QLatin1String("contact-"), QLatin1String("invite-")}) {
    // The matching prefix settles the answer: "contact-12" leaves "12" for the digit check, while
    // "contact-invite-12" leaves "invite-12" and fails.
    if (id.startsWith(prefix)) return text::isDecimalId(id.mid(prefix.size()));
  }
  return false;
}

bool SocialInvitation::expired(const QDateTime& now) const { return expiresAt && *expiresAt <= now; }

}  // namespace kivora
