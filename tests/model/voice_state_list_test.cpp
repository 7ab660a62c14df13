// One channel's voice states: arrival order, an update moving its person
// last, removal from any place, and a loaded list where a later record of a
// person replaces the earlier one.
#include <gtest/gtest.h>

#include <vector>

#include "model/voice_state_list.h"

namespace kivora::test {
namespace {

// Exercises a list that keeps people in arrival order and also hands out a slot number for
// reaching each record directly. The helper here builds the records, with extra members added to
// or replacing the user id. The tests append, take, move and reload people, then read the order
// back through users() and the records through find() or at().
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
  // find() gives null for a person who is not in the list, so the pointer is asserted before the
  // next line dereferences it.
  ASSERT_NE(list.find(QStringLiteral("2")), nullptr);
  EXPECT_EQ(stringAt(*list.find(QStringLiteral("2")), "user_id"), QStringLiteral("2"));
  EXPECT_EQ(list.find(QStringLiteral("9")), nullptr);
  EXPECT_EQ(list.size(), 3);
}

struct RemovalCase {
  // Used as the test's name suffix, so it must be unique within the suite and hold only characters
  // GoogleTest accepts in names.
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
  // What take() returned is enough to put the person back, now at the end: removing "2" leaves 1,
  // 3, and appending it gives 1, 3, 2.
  list.append(taken->user, taken->record);
  QStringList again = GetParam().left;
  again << QString::fromLatin1(GetParam().removed);
  EXPECT_EQ(list.users(), again);
  // The place freed by the removal must not linger as an extra record.
  EXPECT_EQ(list.records().size(), 3u);
  EXPECT_FALSE(list.take(QStringLiteral("9")).has_value());
}

INSTANTIATE_TEST_SUITE_P(Places, VoiceStateListRemoval,
                         testing::Values(RemovalCase{"first", "1", {"2", "3"}}, RemovalCase{"middle", "2", {"1", "3"}},
                                         RemovalCase{"last", "3", {"1", "2"}}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(VoiceStateList, ALoadedListKeepsOneRecordPerPersonAndReadsNestedUsers) {
  // Person 1 appears twice: the later record takes over whole, without merging, and at its later
  // place, so the order is 2, 1 and the earlier self_mute is gone. Person 2 has no user_id and is
  // identified by the nested user's id.
  const VoiceStateList list({state("1", {{"self_mute", true}}), Json{{"user", {{"id", "2"}}}}, state("1")});
  EXPECT_EQ(list.users(), (QStringList{"2", "1"}));
  EXPECT_TRUE(field(*list.find(QStringLiteral("1")), "self_mute").is_null());
  VoiceStateList emptied = list;
  emptied.clear();
  EXPECT_TRUE(emptied.empty());
  EXPECT_EQ(emptied.begin(), emptied.end());
  EXPECT_EQ(list.size(), 2);
}

// A slot names its person from the append until the take: a move last and
// an update in place keep it, a taken slot names nobody until it is reused.
TEST(VoiceStateList, ASlotHoldsItsPersonUntilTheyAreTaken) {
  VoiceStateList list;
  const int one = list.append(QStringLiteral("1"), state("1"));
  const int two = list.append(QStringLiteral("2"), state("2"));
  const int three = list.append(QStringLiteral("3"), state("3"));
  std::vector<int> iterated;
  for (auto it = list.begin(); it != list.end(); ++it) iterated.push_back(it.slot());
  EXPECT_EQ(iterated, (std::vector<int>{one, two, three}));

  // The returned pointer leads to the record itself, so the write below is visible through at()
  // under the same slot number.
  Json* moved = list.moveLast(one);
  ASSERT_NE(moved, nullptr);
  (*moved)["self_mute"] = true;
  EXPECT_EQ(list.users(), (QStringList{"2", "3", "1"}));
  ASSERT_NE(list.at(one), nullptr);
  EXPECT_TRUE(field(*list.at(one), "self_mute").get<bool>());
  EXPECT_EQ(list.find(QStringLiteral("1")), list.at(one));
  ASSERT_NE(list.moveLast(one), nullptr) << "the last one stays last";
  // The order goes from 2, 3, 1 to 3, 1, 2; slot two still names person 2 although others have
  // moved around it.
  ASSERT_NE(list.moveLast(two), nullptr) << "the first one moves last";
  EXPECT_EQ(list.users(), (QStringList{"3", "1", "2"}));

  list.take(QStringLiteral("3"));
  EXPECT_EQ(list.at(three), nullptr);
  EXPECT_EQ(list.moveLast(three), nullptr);
  EXPECT_EQ(list.users(), (QStringList{"1", "2"}));
  // Slots outside the range, negative ones included, are answered with null, so callers need not
  // check the range first.
  EXPECT_EQ(list.at(-1), nullptr);
  EXPECT_EQ(list.at(99), nullptr);
  EXPECT_EQ(list.moveLast(99), nullptr);
  // Which slot the new person gets is left open; the test only requires that the returned number
  // reaches their record.
  const int four = list.append(QStringLiteral("4"), state("4"));
  ASSERT_NE(list.at(four), nullptr);
  EXPECT_EQ(stringAt(*list.at(four), "user_id"), QStringLiteral("4"));
  EXPECT_EQ(list.users(), (QStringList{"1", "2", "4"}));
}

TEST(VoiceStateList, ACopyIteratesItsOwnRecords) {
  VoiceStateList list;
  list.append(QStringLiteral("1"), state("1"));
  VoiceStateList copy = list;
  // Taking from the source after the copy shows that the copy's order and records do not depend on
  // the source's storage.
  list.take(QStringLiteral("1"));
  EXPECT_EQ(copy.users(), QStringList{"1"});
  EXPECT_TRUE(list.users().isEmpty());
}

}  // namespace
}  // namespace kivora::test
