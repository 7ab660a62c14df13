#pragma once
// Guild permissions: what the signed-in member may do, from the guild's roles
// and a channel's overwrites, so that screens hide what the service would
// refuse. Masks arrive as decimal texts and may use more than 32 bits.
#include <QStringList>
#include <vector>

#include "model/json.h"

namespace kivora {

class User;

class Permissions {
 public:
  Permissions() = delete;

  static constexpr quint64 kView = 0x1;
  static constexpr quint64 kSend = 0x2;
  static constexpr quint64 kManageMessages = 0x4;
  static constexpr quint64 kAttach = 0x8;
  static constexpr quint64 kMentionEveryone = 0x10;
  static constexpr quint64 kReact = 0x20;
  static constexpr quint64 kJoinCall = 0x40;
  static constexpr quint64 kSpeak = 0x80;
  static constexpr quint64 kCamera = 0x100;
  static constexpr quint64 kVoiceModeration = 0x200;
  // No operation tests it alone; it belongs to the two masks below.
  static constexpr quint64 kUnnamed400 = 0x400;
  static constexpr quint64 kKick = 0x800;
  static constexpr quint64 kBan = 0x1000;
  static constexpr quint64 kManageChannels = 0x2000;
  static constexpr quint64 kManageRoles = 0x4000;
  static constexpr quint64 kServerSettings = 0x8000;
  static constexpr quint64 kInvite = 0x10000;
  static constexpr quint64 kTimeout = 0x20000;
  // Bit 30, not 31: every permission, and channel overwrites do not apply.
  static constexpr quint64 kAdministrator = 0x40000000;

  static constexpr quint64 kOnboardingForbidden = 0x4002FE04;
  static constexpr quint64 kGameMasterExtra = 0x21FC7;
  static constexpr quint64 kOutsideGuild = 490;

  // The sixteen bits the role editor offers, in its order, with the keys of
  // their labels.
  struct LabelledBit {
    const char* labelKey;
    quint64 bit;
  };
  static const std::vector<LabelledBit>& editorBits();

  // A mask field: the integer of its text form; 0 when missing or
  // unreadable.
  static quint64 mask(const Json& value);

  // The member's guild-wide mask: the OR of the "@everyone" role and every
  // role the member holds.
  static quint64 combine(const Json& roles, const QStringList& memberRoleIds);
  // The member's mask in a channel: "@everyone" overwrites first, in order,
  // then the member's role overwrites together, where an allow beats a deny.
  static quint64 forChannel(const Json& roles, const QStringList& memberRoleIds, const Json& overwrites);
  // Whether the user may open the channel at all (guardian and age rules).
  static bool accessible(const User& user, const Json& channel);
  // Whether an onboarding answer may grant the role: never "@everyone", a
  // managed role, an unreadable mask or one with any moderation bit.
  static bool onboardingRoleAllowed(const Json& role);
};

}  // namespace kivora
