/*
 * Checks withinJsonShapeLimits on raw JSON text: nesting depth and members per object are bounded,
 * while array length and syntax errors are not its concern. The parameterized cases use tiny
 * limits, depth 4 and 3 members, so that the texts stay readable. A separate test runs large
 * generated texts against the default limits.
 */
#include <gtest/gtest.h>

#include "data/json_shape_guard.h"

using kivora::JsonShapeLimits;
using kivora::withinJsonShapeLimits;

namespace {

QByteArray nested(int depth) { return QByteArray(depth, '[') + QByteArray(depth, ']'); }

// The array values put commas inside members, so objectOf(4096) passes the default limit only if
// the 8192 inner commas are not taken for member separators.
QByteArray objectOf(int members) {
  QByteArray out = "{";
  for (int i = 0; i < members; ++i) out += (i ? "," : "") + QByteArray("\"k") + QByteArray::number(i) + "\":[1,2,3]";
  return out + "}";
}

struct ShapeCase {
  const char* name;
  QByteArray text;
  bool allowed;
};

class JsonShapeGuard : public testing::TestWithParam<ShapeCase> {};

TEST_P(JsonShapeGuard, AllowsOnlyShallowAndNarrowText) {
  EXPECT_EQ(withinJsonShapeLimits(GetParam().text, JsonShapeLimits{4, 3}), GetParam().allowed);
}

// Limits are inclusive. In mixed_depth_above objects and arrays add up: { [ { [ [ makes 5. In
// escaped_backslash_ends_string the second backslash is itself escaped, so the quote after it
// closes the string and the brackets that follow count, giving depth 6.
INSTANTIATE_TEST_SUITE_P(
    Cases, JsonShapeGuard,
    testing::Values(ShapeCase{"depth_at_limit", nested(4), true}, ShapeCase{"depth_above_limit", nested(5), false},
                    ShapeCase{"mixed_depth_above", R"({"a":[{"b":[[1]]}]})", false},
                    ShapeCase{"siblings_do_not_add_depth", R"([[[1]],[[2]],[[3]]])", true},
                    ShapeCase{"members_at_limit", R"({"a":1,"b":2,"c":3})", true},
                    ShapeCase{"members_above_limit", R"({"a":1,"b":2,"c":3,"d":4})", false},
                    ShapeCase{"array_elements_not_counted", R"([1,2,3,4,5,6,7,8])", true},
                    ShapeCase{"nested_commas_count_for_the_inner", R"({"a":[1,2,3,4,5],"b":{"x":1,"y":2}})", true},
                    ShapeCase{"inner_object_above_limit", R"({"a":{"w":1,"x":2,"y":3,"z":4}})", false},
                    ShapeCase{"brackets_and_commas_in_strings", R"({"a":"[[[[[,,,,{{{{","b":"\"],[,"})", true},
                    ShapeCase{"escaped_backslash_ends_string", R"({"a":"\\","b":[[[[[1]]]]]})", false},
                    ShapeCase{"empty", "", true}, ShapeCase{"malformed_passes", "]]]}}},,,", true}),
    [](const auto& info) { return std::string(info.param.name); });

// Pins the defaults at 4096 members and 512 levels from both sides.
TEST(JsonShapeGuardDefaults, TakeRealisticFramesAndRefuseTheHostileOnes) {
  EXPECT_TRUE(withinJsonShapeLimits(objectOf(4096)));
  EXPECT_FALSE(withinJsonShapeLimits(objectOf(4097)));
  EXPECT_TRUE(withinJsonShapeLimits(nested(512)));
  EXPECT_FALSE(withinJsonShapeLimits(nested(513)));
  EXPECT_FALSE(withinJsonShapeLimits(nested(4 * 1024 * 1024)));
}

}  // namespace
