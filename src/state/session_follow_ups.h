#pragma once
// What bootstrap hands on to the areas that own navigation, deep links,
// notifications and the guild rail: the actions that a link or a
// notification left pending before sign-in, and the rail load that starts
// once an account's data is in (the unread summary and the other loads go
// through NeighbourOperations, as the dispatcher's do). Each operation is
// the owning area's operation of the same name on the state; until an area
// is wired in, the standby form below does nothing, so a replayed action
// opens nothing.
#include <QString>
#include <qcoro/qcorotask.h>
#include "model/json.h"

namespace kivora {

class SessionFollowUps {
 public:
  virtual ~SessionFollowUps() = default;
  // Opens what a notification pointed at (a channel, a message, an invite).
  virtual QCoro::Task<void> routeNotification(Json payload) = 0;
  // Shows the profile behind a profile link.
  virtual QCoro::Task<void> openProfileLink(QString username) = 0;
  // Opens a guild by id (its preview when the user is no member).
  virtual QCoro::Task<void> selectGuild(QString guildId) = 0;
  // Acts on any link of the client.
  virtual QCoro::Task<void> handleLink(QString link) = 0;
  virtual QCoro::Task<void> loadGuildRail() = 0;
};

class StandbyFollowUps final : public SessionFollowUps {
 public:
  QCoro::Task<void> routeNotification(Json) override { co_return; }
  QCoro::Task<void> openProfileLink(QString) override { co_return; }
  QCoro::Task<void> selectGuild(QString) override { co_return; }
  QCoro::Task<void> handleLink(QString) override { co_return; }
  QCoro::Task<void> loadGuildRail() override { co_return; }
};

}  // namespace kivora
