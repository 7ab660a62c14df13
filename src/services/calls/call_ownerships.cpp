/*
 * Tracks, per user, which media ownership ids were left behind and which one is expected next. A
 * transfer notice puts the old id on the stale list and may store the new one as pending. The next
 * signal goes through replacesPeer(), which compares it with the peer's ownership and uses up the
 * pending entry.
 */
#include "services/calls/call_ownerships.h"

namespace kivora {

bool CallOwnerships::stale(const QString& userId, const QString& ownership) const {
  if (ownership.isEmpty()) return false;
  const auto found = stale_.constFind(userId);
  return found != stale_.cend() && found->contains(ownership);
}

void CallOwnerships::markStale(const QString& userId, const QString& ownership) {
  QStringList& ids = stale_[userId];
  if (!ids.contains(ownership)) ids << ownership;
}

bool CallOwnerships::replacesPeer(const QString& userId, const std::optional<QString>& peerOwnership,
                                  const QString& ownership) {
  const auto waiting = pending_.constFind(userId);
  // A peer without a recorded ownership counts as earlier only when the signal carries exactly the
  // pending id: with "b" pending, a signal of "b" replaces it and one of "c" does not.
  const bool earlier =
      peerOwnership ? *peerOwnership != ownership : waiting != pending_.cend() && *waiting == ownership;
  if (earlier) {
    stale_[userId];
    if (peerOwnership) markStale(userId, *peerOwnership);
  }
  pending_.remove(userId);
  return earlier;
}

CallOwnerships::Transfer CallOwnerships::transferred(const QString& userId, const QString& from, const QString& to,
                                                     bool peerExists, const std::optional<QString>& peerOwnership) {
  if (!to.isEmpty()) {
    if (peerExists && peerOwnership == to) return Transfer::Keep;
    if (!from.isEmpty()) {
      markStale(userId, from);
      // The front holds the oldest id, so after a 33rd one the list keeps the latest 32.
      QStringList& ids = stale_[userId];
      while (ids.size() > kStaleKept) ids.removeFirst();
    }
    if (peerExists && peerOwnership && *peerOwnership != from) return Transfer::Keep;
    pending_.insert(userId, to);
    if (!peerExists || !peerOwnership) return Transfer::Keep;
  }
  return peerExists ? Transfer::RemovePeer : Transfer::Keep;
}

std::optional<QString> CallOwnerships::pending(const QString& userId) const {
  const auto found = pending_.constFind(userId);
  if (found == pending_.cend()) return std::nullopt;
  return *found;
}

void CallOwnerships::clear() {
  stale_.clear();
  pending_.clear();
}

}  // namespace kivora
