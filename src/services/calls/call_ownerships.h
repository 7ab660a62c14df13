#pragma once
// Which device of a remote user a call peer talks to. When a user moves its
// media to another device, the service names the old and the new media
// ownership; signals of the old device that arrive late carry a stale id
// and are dropped, and the first signal of the new one gets a fresh peer.
#include <QHash>
#include <QString>
#include <QStringList>
#include <optional>

namespace kivora {

class CallOwnerships {
 public:
  // Old ownership ids kept per user by a transfer notice.
  static constexpr int kStaleKept = 32;

  enum class Transfer {
    // The notice does not concern the peer held now.
    Keep,
    // The peer talks to the old device: it goes, without a statistics report.
    RemovePeer,
  };

  // Whether a signal with `ownership` comes from a device the user left.
  bool stale(const QString& userId, const QString& ownership) const;
  // A signal with a non-empty `ownership` for the peer of `userId` that
  // holds `peerOwnership`: true when that peer belongs to an earlier device
  // and must be replaced by a fresh one (its ownership is then stale).
  // Afterwards the user's pending ownership is settled.
  bool replacesPeer(const QString& userId, const std::optional<QString>& peerOwnership, const QString& ownership);
  // The service's notice that `userId` moved from `from` to `to`.
  Transfer transferred(const QString& userId, const QString& from, const QString& to, bool peerExists,
                       const std::optional<QString>& peerOwnership);
  std::optional<QString> pending(const QString& userId) const;
  QStringList staleOf(const QString& userId) const { return stale_.value(userId); }
  void clear();

 private:
  void markStale(const QString& userId, const QString& ownership);

  // Oldest first.
  QHash<QString, QStringList> stale_;
  QHash<QString, QString> pending_;
};

}  // namespace kivora
