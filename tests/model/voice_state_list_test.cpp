// One channel's voice states: arrival order, an update moving its person
// last, removal from any place, and a loaded list where a later record of a
// person replaces the earlier one.
#include <gtest/gtest.h>

#include "model/voice_state_list.h"

namespace kivora::test {
namespace {

Json state(const char* user, Json extra = Json::object()) {
  Json s = {{"user_id", user}};
  for (auto it = extra.begin(); it != extra.end(); ++it) s[it.key()] = it.value();
  return s;
}

TEST(VoiceStateList, KeepsArrivalOrderAndFindsEachPerson) {
  VoiceStateList list;
  list.append(QStringLiteral("1"), state("1"));
  list.append(QStringLiteral("2"), state("2"));
  list.append(QStringLiteral("3"), state("3"));
  EXPECT_EQ(list.users(), (QStringList{"1", "2", "3"}));
  ASSERT_NE(list.find(QStringLiteral("2")), nullptr);
  EXPECT_EQ(stringAt(*list.find(QStringLiteral("2")), "user_id"), QStringLiteral("2"));
  EXPECT_EQ(list.find(QStringLiteral("9")), nullptr);
  EXPECT_EQ(list.size(), 3);
}

struct RemovalCase {
  const char* name;
  const char* removed;
  QStringList left;
};

class VoiceStateListRemoval : public testing::TestWithParam<RemovalCase> {};

TEST_P(VoiceStateListRemoval, TakesFromAnyPlaceAndAppendsLast) {
  VoiceStateList list;
  for (const char* id : {"1", "2", "3"}) list.append(QString::fromLatin1(id), state(id));
  const std::optional<VoiceStateList::Taken> taken = list.take(QString::fromLatin1(GetParam().removed));
  ASSERT_TRUE(taken.has_value());
  EXPECT_EQ(taken->user, QString::fromLatin1(GetParam().removed));
  EXPECT_EQ(list.users(), GetParam().left);
  list.append(taken->user, taken->record);
  QStringList again = GetParam().left;
  again << QString::fromLatin1(GetParam().removed);
  EXPECT_EQ(list.users(), again);
  EXPECT_EQ(list.records().size(), 3u);
  EXPECT_FALSE(list.take(QStringLiteral("9")).has_value());
}

INSTANTIATE_TEST_SUITE_P(Places, VoiceStateListRemoval,
                         testing::Values(RemovalCase{"first", "1", {"2", "3"}}, RemovalCase{"middle", "2", {"1", "3"}},
                                         RemovalCase{"last", "3", {"1", "2"}}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(VoiceStateList, ALoadedListKeepsOneRecordPerPersonAndReadsNestedUsers) {
  const VoiceStateList list({state("1", {{"self_mute", true}}), Json{{"user", {{"id", "2"}}}}, state("1")});
  EXPECT_EQ(list.users(), (QStringList{"2", "1"}));
  EXPECT_TRUE(field(*list.find(QStringLiteral("1")), "self_mute").is_null());
  VoiceStateList emptied = list;
  emptied.clear();
  EXPECT_TRUE(emptied.empty());
  EXPECT_EQ(emptied.begin(), emptied.end());
  EXPECT_EQ(list.size(), 2);
}

TEST(VoiceStateList, ACopyIteratesItsOwnRecords) {
  VoiceStateList list;
  list.append(QStringLiteral("1"), state("1"));
  VoiceStateList copy = list;
  list.take(QStringLiteral("1"));
  EXPECT_EQ(copy.users(), QStringList{"1"});
  EXPECT_TRUE(list.users().isEmpty());
}

}  // namespace
}  // namespace kivora::test
