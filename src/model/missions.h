#pragma once
// The first-steps checklist: five missions, each done or not from what this
// device knows right now (the account, its servers, the messages held here,
// a running voice session) and three remembered per-account flags. Nothing
// is sent or stored to compute it.
#include <QHash>
#include <QList>
#include <QString>
#include <functional>
#include <optional>

#include "model/records/message.h"
#include "model/records/user.h"

namespace kivora {

// What the checklist is computed from, read from the state at one moment.
struct MissionSnapshot {
  std::optional<User> user;
  bool hasGuilds = false;
  // The loaded messages by channel (not owned; may be null).
  const QHash<QString, QList<Message>>* messageCache = nullptr;
  bool voiceConnected = false;
  // The remembered flags of the signed-in account; all false while the
  // preference store is not open yet.
  bool messageFlag = false;
  bool callFlag = false;
  bool mfaFlag = false;
};

// One mission: its text key ("Detail" appended names its detail text),
// whether it is done and what takes the user where it is done.
struct MissionTask {
  QString key;
  bool done = false;
  std::function<void()> action;
};

// The preference keys of the remembered flags, for the account `userId`.
QString missionMessageFlagKey(const QString& userId);
QString missionCallFlagKey(const QString& userId);
QString missionMfaFlagKey(const QString& userId);

// The five missions in their fixed order, without actions.
QList<MissionTask> missionTasks(const MissionSnapshot& snapshot);

int missionsDone(const QList<MissionTask>& tasks);
inline constexpr int kMissionTotal = 5;

// The desktop filter: "all", "available" (not done) or "completed".
bool missionPasses(const QString& filter, const MissionTask& task);
// The phone list: the open missions, then the done ones, each in checklist
// order; only the done ones while `doneOnly`.
QList<MissionTask> missionPhoneOrder(const QList<MissionTask>& tasks, bool doneOnly);

}  // namespace kivora
