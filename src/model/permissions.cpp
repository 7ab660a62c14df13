/*
 * Computes permission masks from role and overwrite JSON. Role masks are first joined for the
 * guild, then a channel's overwrites are applied on top, unless the administrator bit is set. The
 * age and onboarding checks stand apart from that path and answer yes or no.
 */
#include "model/permissions.h"

#include <QSet>

#include "model/records/user.h"

namespace kivora {

namespace {

// The integer of the text form, as a 64-bit two's-complement mask; a text
// that is no 64-bit integer is unreadable.
std::optional<quint64> readMask(const Json& value) {
  if (value.is_null()) return std::nullopt;
  const auto v = parseWhole(string(value));
  if (!v) return std::nullopt;
  return static_cast<quint64>(*v);
}

bool isEveryone(const Json& role) { return isText(field(role, "name"), "@everyone"); }

}  // namespace

// Mention-everyone, voice moderation and the unnamed bit have no entry here.
const std::vector<Permissions::LabelledBit>& Permissions::editorBits() {
  static const std::vector<LabelledBit> bits = {
      {"view", kView},
      {"send", kSend},
      {"attach", kAttach},
      {"reaction", kReact},
      {"joinCall", kJoinCall},
      {"speak", kSpeak},
      {"camera", kCamera},
      {"manageMessages", kManageMessages},
      {"manageChannels", kManageChannels},
      {"manageRoles", kManageRoles},
      {"serverSettings", kServerSettings},
      {"invite", kInvite},
      {"kick", kKick},
      {"ban", kBan},
      {"timeout", kTimeout},
      {"admin", kAdministrator},
  };
  return bits;
}

// Callers that must tell an unreadable mask from a real 0 use readMask() instead, as
// onboardingRoleAllowed() does.
quint64 Permissions::mask(const Json& value) { return readMask(value).value_or(0); }

quint64 Permissions::combine(const Json& roles, const QStringList& memberRoleIds) {
  if (!roles.is_array()) return 0;
  const QSet<QString> held(memberRoleIds.begin(), memberRoleIds.end());
  quint64 out = 0;
  for (const auto& role : roles) {
    if (isEveryone(role) || held.contains(stringAt(role, "id"))) out |= mask(field(role, "permissions"));
  }
  return out;
}

quint64 Permissions::forChannel(const Json& roles, const QStringList& memberRoleIds, const Json& overwrites) {
  quint64 base = combine(roles, memberRoleIds);
  // The mask comes back as it is, not widened to all bits, so callers have to test the
  // administrator bit themselves.
  if (base & kAdministrator) return base;
  if (!overwrites.is_array()) return base;

  QString everyoneId;
  if (roles.is_array()) {
    for (const auto& role : roles) {
      if (isEveryone(role)) {
        everyoneId = stringAt(role, "id");
        break;
      }
    }
  }
  for (const auto& ow : overwrites) {
    // Deny is cleared before allow is set, so a bit named in both ends up allowed.
    if (stringAt(ow, "role_id") == everyoneId) base = (base & ~mask(field(ow, "deny"))) | mask(field(ow, "allow"));
  }
  const QSet<QString> held(memberRoleIds.begin(), memberRoleIds.end());
  quint64 allowAll = 0;
  quint64 denyAll = 0;
  // Collecting both masks first makes the result independent of the order of the role overwrites.
  // With base 0x3, one role denying 0x2 and another allowing it, the result is 0x2 | 0x1 = 0x3.
  for (const auto& ow : overwrites) {
    const QString roleId = stringAt(ow, "role_id");
    if (roleId == everyoneId || !held.contains(roleId)) continue;
    allowAll |= mask(field(ow, "allow"));
    denyAll |= mask(field(ow, "deny"));
  }
  return allowAll | (base & ~denyAll);
}

bool Permissions::accessible(const User& user, const Json& channel) {
  if (user.needsGuardian()) return false;
  if (!isTrue(channel, "age_restricted")) return true;
  // An age-restricted channel needs both the adult age group and the verification.
  return isText(field(user.json(), "age_group"), "adult") && user.verifiedAdult();
}

bool Permissions::onboardingRoleAllowed(const Json& role) {
  if (isEveryone(role)) return false;
  if (isTrue(role, "managed")) return false;
  const auto m = readMask(field(role, "permissions"));
  if (!m) return false;
  // A mask of "3" (view and send) passes; "4" (manage messages) hits the forbidden set.
  return (*m & kOnboardingForbidden) == 0;
}

}  // namespace kivora
