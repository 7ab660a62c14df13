// SharedJson's change in place: allowed only to an owner that accounts for
// every record sharing the map, so a record kept anywhere else never changes.
#include <gtest/gtest.h>

#include <functional>

#include "model/records/channel.h"
#include "model/records/guild.h"
#include "model/shared_json.h"

namespace kivora {

namespace {

Json guildMap() {
  return Json{{"id", "g"},
              {"channels", Json::array({{{"id", "c1"}, {"type", "text"}}, {{"id", "c2"}, {"type", "text"}}})}};
}

// The first channel of a guild map, or the map itself when it is a channel.
const Json& firstChannel(const Json& map) {
  const Json& channels = field(map, "channels");
  return channels.is_array() && !channels.empty() ? channels[0] : map;
}

struct HolderCase {
  const char* name;
  // Builds the other holders next to `owner` (kept alive by `kept`) and
  // returns how many holders the owner claims to know.
  std::function<long(Guild& owner, std::vector<SharedJson>& kept)> arrange;
  bool editable;
};

void PrintTo(const HolderCase& c, std::ostream* os) { *os << c.name; }

class SharedJsonEditable : public ::testing::TestWithParam<HolderCase> {};

TEST_P(SharedJsonEditable, OnlyWhenEveryHolderIsKnown) {
  const HolderCase& c = GetParam();
  Guild owner{guildMap()};
  std::vector<SharedJson> kept;
  const long known = c.arrange(owner, kept);
  Json* map = owner.editable(known);
  ASSERT_EQ(map != nullptr, c.editable);
  if (!map) return;
  EXPECT_EQ(map, &owner.json());
  // Every known holder sees the change: the map was not copied.
  (*map)["channels"][0]["unread"] = true;
  EXPECT_TRUE(isTrue(firstChannel(owner.json()), "unread"));
  for (const SharedJson& k : kept) EXPECT_TRUE(isTrue(firstChannel(k.get()), "unread"));
}

INSTANTIATE_TEST_SUITE_P(
    Holders, SharedJsonEditable,
    ::testing::Values(HolderCase{"sole_owner", [](Guild&, std::vector<SharedJson>&) { return 1L; }, true},
                      HolderCase{"owner_and_a_known_copy",
                                 [](Guild& g, std::vector<SharedJson>& kept) {
                                   kept.push_back(g.shared());
                                   return 2L;
                                 },
                                 true},
                      HolderCase{"owner_and_a_known_nested_channel",
                                 [](Guild& g, std::vector<SharedJson>& kept) {
                                   kept.push_back(g.shared().members("channels")[0]);
                                   return 2L;
                                 },
                                 true},
                      HolderCase{"a_copy_held_elsewhere",
                                 [](Guild& g, std::vector<SharedJson>& kept) {
                                   kept.push_back(g.shared());
                                   return 1L;
                                 },
                                 false},
                      HolderCase{"a_nested_channel_held_elsewhere",
                                 [](Guild& g, std::vector<SharedJson>& kept) {
                                   kept.push_back(g.shared().members("channels")[1]);
                                   return 1L;
                                 },
                                 false},
                      HolderCase{"more_holders_claimed_than_exist", [](Guild&, std::vector<SharedJson>&) { return 2L; },
                                 false},
                      HolderCase{"no_holder_claimed", [](Guild&, std::vector<SharedJson>&) { return 0L; }, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SharedJsonEditable, TheSharedEmptyMapIsNeverChanged) {
  for (SharedJson empty : {SharedJson(), SharedJson(Json::array({1})), SharedJson(Json("text"))}) {
    for (long known : {0L, 1L, 2L}) EXPECT_EQ(empty.editable(known), nullptr) << known;
    EXPECT_TRUE(empty.get().is_object());
    EXPECT_TRUE(empty.get().empty());
  }
  // A record over a map that is not a map reads the shared empty map too.
  Channel none{Json(nullptr)};
  EXPECT_EQ(none.editable(1), nullptr);
}

TEST(SharedJsonEditable, AKeptCopyKeepsItsMapWhenTheOwnerRebuilds) {
  Guild owner{guildMap()};
  const Guild keptCopy = owner;
  ASSERT_EQ(owner.editable(1), nullptr);
  Json next = owner.json();
  next["channels"][0]["unread"] = true;
  owner = Guild(std::move(next));
  EXPECT_FALSE(isTrue(firstChannel(keptCopy.json()), "unread"));
  EXPECT_TRUE(isTrue(firstChannel(owner.json()), "unread"));
  // Now the owner is alone with its new map.
  EXPECT_NE(owner.editable(1), nullptr);
}

}  // namespace

}  // namespace kivora
