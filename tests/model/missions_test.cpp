// The first-steps checklist over a snapshot of the state and the three
// remembered flags. Rows in tests/model/cases/missions.
#include <gtest/gtest.h>

#include "model/missions.h"
#include "support/cases/case_table.h"

namespace kivora {
namespace {

using test::CaseRow;

// Anything but a JSON true reads as false, so a flag of the wrong kind counts as not set.
bool flag(const Json& row, const char* key) { return field(row, key).is_boolean() && field(row, key).get<bool>(); }

class MissionsChecklist : public testing::TestWithParam<CaseRow> {};

TEST_P(MissionsChecklist, EachMissionIsDoneFromTheSnapshot) {
  const Json& row = GetParam().row;
  // The snapshot keeps only a pointer to this hash, so it has to outlive the missionTasks call
  // below.
  QHash<QString, QList<Message>> cache;
  // The is_object check comes before the iterator is compared or used, because key() throws on
  // iterators over other kinds of JSON. begin() and end() come from separate field calls and must
  // refer to the same stored object.
  for (auto it = field(row, "cache").begin(); field(row, "cache").is_object() && it != field(row, "cache").end(); ++it)
    for (const Json& m : it.value()) cache[QString::fromStdString(it.key())] << Message(m);
  MissionSnapshot s;
  if (field(row, "user").is_object()) s.user = User(field(row, "user"));
  s.hasGuilds = flag(row, "guilds");
  s.messageCache = &cache;
  s.voiceConnected = flag(row, "voice");
  s.messageFlag = flag(row, "messageFlag");
  s.callFlag = flag(row, "callFlag");
  s.mfaFlag = flag(row, "mfaFlag");
  const QList<MissionTask> tasks = missionTasks(s);
  // The loop indexes tasks, keys and the row's "done" list up to kMissionTotal. A sixth mission
  // therefore needs a sixth key here and a longer "done" list in the rows.
  ASSERT_EQ(tasks.size(), kMissionTotal);
  const QStringList keys{"missionProfile", "missionServer", "missionMessage", "missionCall", "missionMfa"};
  int done = 0;
  for (int i = 0; i < kMissionTotal; ++i) {
    EXPECT_EQ(tasks[i].key, keys[i]);
    const bool want = field(row, "done")[static_cast<size_t>(i)].get<bool>();
    EXPECT_EQ(tasks[i].done, want) << keys[i].toStdString();
    // The count comes from the row, not from tasks, so missionsDone is checked against the table
    // and not against its own input.
    done += want ? 1 : 0;
  }
  EXPECT_EQ(missionsDone(tasks), done);
}

INSTANTIATE_TEST_SUITE_P(Cases, MissionsChecklist, testing::ValuesIn(test::loadCases("model", "missions")),
                         test::rowName);

// Starts from an empty snapshot, in which no mission is done, and marks missionServer (1) and
// missionCall (3) by hand. The order and filter tests thus do not depend on the rules that
// complete a mission.
QList<MissionTask> twoDone() {
  QList<MissionTask> tasks = missionTasks({});
  tasks[1].done = true;
  tasks[3].done = true;
  return tasks;
}

TEST(MissionsOrder, ThePhoneListShowsTheOpenMissionsFirstThenTheDoneOnes) {
  QStringList keys;
  for (const MissionTask& t : missionPhoneOrder(twoDone(), false)) keys << t.key;
  // Both groups keep their original order: open ones 0, 2, 4, then done ones 1, 3. With true as
  // the second argument only the done group is left.
  EXPECT_EQ(keys, QStringList({"missionProfile", "missionMessage", "missionMfa", "missionServer", "missionCall"}));
  keys.clear();
  for (const MissionTask& t : missionPhoneOrder(twoDone(), true)) keys << t.key;
  EXPECT_EQ(keys, QStringList({"missionServer", "missionCall"}));
}

TEST(MissionsOrder, TheDesktopFilterPassesAllOpenOrDone) {
  const QList<MissionTask> tasks = twoDone();
  // Each bool adds 0 or 1, so the three filters must give 5 = 3 open + 2 done, with no mission in
  // both groups or in neither.
  int all = 0, open = 0, completed = 0;
  for (const MissionTask& t : tasks) {
    all += missionPasses(QStringLiteral("all"), t);
    open += missionPasses(QStringLiteral("available"), t);
    completed += missionPasses(QStringLiteral("completed"), t);
  }
  EXPECT_EQ(all, 5);
  EXPECT_EQ(open, 3);
  EXPECT_EQ(completed, 2);
}

// The account id ends each key, so a mission completed under one account does not count for
// another on the same device. Changing the format would orphan flags already stored under these
// keys.
TEST(MissionsOrder, TheFlagKeysFollowTheAccount) {
  EXPECT_EQ(missionMessageFlagKey(QStringLiteral("u1")), "mission:message:u1");
  EXPECT_EQ(missionCallFlagKey(QStringLiteral("u1")), "mission:call:u1");
  EXPECT_EQ(missionMfaFlagKey(QStringLiteral("u1")), "mission:mfa:u1");
}

}  // namespace
}  // namespace kivora
