#pragma once
// An invitation addressed to the signed-in user, copied out of its map.
#include <QDateTime>
#include <QString>
#include <optional>

#include "model/json.h"
#include "model/records/user.h"

namespace kivora {

struct SocialInvitation {
  SocialInvitation() = default;
  explicit SocialInvitation(const Json& map);

  // Whether id may be used: it goes into request paths, so only
  // "contact-" or "invite-" followed by 1 to 19 digits without a leading zero.
  static bool validId(const QString& id);

  // Only an invitation with an expiry can expire; one expiring exactly now
  // has expired.
  bool expired(const QDateTime& now) const;

  QString id;
  QString kind;
  QString originName;
  QString originKind;
  User sender;
  std::optional<QDateTime> expiresAt;
};

}  // namespace kivora
