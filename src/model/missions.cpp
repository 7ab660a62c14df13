#include "model/missions.h"

#include <string>

namespace kivora {

namespace {

// An id as the service sent it, a text or a number, in its text form.
std::string idText(const Json& value) {
  if (value.is_string()) return value.get_ref<const std::string&>();
  if (value.is_number_integer() || value.is_number_unsigned()) return value.dump();
  return {};
}

bool nonEmptyText(const Json& value) { return value.is_string() && !value.get_ref<const std::string&>().empty(); }

bool profileDone(const std::optional<User>& user) {
  if (!user) return false;
  const Json& json = user->json();
  // The display name when it is not empty, else the username.
  const bool named = nonEmptyText(field(json, "display_name")) || nonEmptyText(field(json, "username"));
  return named && nonEmptyText(field(json, "bio")) && nonEmptyText(field(json, "avatar_url"));
}

// Whether a message held on this device was written by the account. The
// whole cache is walked on each computation, so the comparison stays on the
// parsed bytes.
bool authoredHere(const MissionSnapshot& s) {
  if (!s.user || !s.messageCache) return false;
  const std::string own = idText(field(s.user->json(), "id"));
  if (own.empty()) return false;
  for (const QList<Message>& messages : *s.messageCache)
    for (const Message& m : messages)
      if (idText(field(field(m.json(), "author"), "id")) == own) return true;
  return false;
}

bool mfaEnabled(const std::optional<User>& user) {
  if (!user) return false;
  const Json& flag = field(field(user->json(), "flags"), "mfa_enabled");
  return flag.is_boolean() && flag.get<bool>();
}

}  // namespace

QString missionMessageFlagKey(const QString& userId) { return QStringLiteral("mission:message:") + userId; }
QString missionCallFlagKey(const QString& userId) { return QStringLiteral("mission:call:") + userId; }
QString missionMfaFlagKey(const QString& userId) { return QStringLiteral("mission:mfa:") + userId; }

QList<MissionTask> missionTasks(const MissionSnapshot& s) {
  return {
      {QStringLiteral("missionProfile"), profileDone(s.user), {}},
      {QStringLiteral("missionServer"), s.hasGuilds, {}},
      {QStringLiteral("missionMessage"), s.messageFlag || authoredHere(s), {}},
      {QStringLiteral("missionCall"), s.voiceConnected || s.callFlag, {}},
      {QStringLiteral("missionMfa"), mfaEnabled(s.user) || s.mfaFlag, {}},
  };
}

int missionsDone(const QList<MissionTask>& tasks) {
  int done = 0;
  for (const MissionTask& t : tasks) done += t.done ? 1 : 0;
  return done;
}

bool missionPasses(const QString& filter, const MissionTask& task) {
  if (filter == QLatin1String("completed")) return task.done;
  if (filter == QLatin1String("available")) return !task.done;
  return true;
}

QList<MissionTask> missionPhoneOrder(const QList<MissionTask>& tasks, bool doneOnly) {
  QList<MissionTask> out;
  if (!doneOnly)
    for (const MissionTask& t : tasks)
      if (!t.done) out << t;
  for (const MissionTask& t : tasks)
    if (t.done) out << t;
  return out;
}

}  // namespace kivora
