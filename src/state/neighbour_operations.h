#pragma once
// Operations that gateway events start but whose work belongs to areas of the
// state built on their own (unread summary, attention records, threads,
// polls, announcements, rail, invitations, members, events, onboarding).
// The dispatcher hands each one over here with the values it read from the
// event; the area that
// owns the work implements it, and tests record what arrived. Every operation
// receives the state so an implementation can act on it.
#include <QString>
#include <qcoro/qcorotask.h>

#include "model/json.h"

namespace kivora {

class KivoraState;

class NeighbourOperations {
 public:
  virtual ~NeighbourOperations() = default;

  // ---- read state, attention and conversations ------------------------------
  virtual QCoro::Task<void> refreshUnreadSummary(KivoraState&) { co_return; }
  virtual QCoro::Task<void> loadChatAttention(KivoraState&, QString /*channelId*/) { co_return; }
  virtual void applyThreadSummary(KivoraState&, const QString& /*channelId*/, const QString& /*rootId*/,
                                  const Json& /*summary*/) {}
  virtual void applyPoll(KivoraState&, const QString& /*channelId*/, const QString& /*messageId*/,
                         const Json& /*poll*/) {}
  virtual void applyAnnouncement(KivoraState&, const QString& /*channelId*/, const QString& /*messageId*/,
                                 const Json& /*announcement*/) {}

  // ---- communities and contacts ---------------------------------------------
  virtual QCoro::Task<void> reloadMembers(KivoraState&, QString /*guildId*/) { co_return; }
  virtual QCoro::Task<void> loadGuildEvents(KivoraState&, QString /*guildId*/) { co_return; }
  virtual QCoro::Task<void> loadOnboarding(KivoraState&, QString /*guildId*/, bool /*refresh*/) { co_return; }
  virtual QCoro::Task<void> hydrateDmRecipients(KivoraState&) { co_return; }
  virtual QCoro::Task<void> refreshSocialInvitations(KivoraState&) { co_return; }
  virtual void receiveSocialInvitationUpdate(KivoraState&, const Json& /*payload*/) {}
  virtual void forgetSocialInvitation(KivoraState&, const QString& /*invitationId*/) {}
  virtual void receiveRail(KivoraState&, const Json& /*payload*/) {}
  virtual void refreshGameMasterBadges(KivoraState&) {}
  virtual void applyGameMasterBadge(KivoraState&, const QString& /*userId*/, bool /*gm*/) {}
};

}  // namespace kivora
