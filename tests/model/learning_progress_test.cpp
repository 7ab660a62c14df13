// The learning progress as the settings keep it: whatever is stored reads as
// a valid progress, and the written form is the one read back.
#include <gtest/gtest.h>

#include "model/learning_progress.h"

namespace kivora {
namespace {

// One row: the name becomes the test's suffix, stored is the JSON text to read, and expected is
// the complete JSON it must be written back as.
struct ProgressRow {
  const char* name;
  const char* stored;
  const char* expected;
};

class LearningProgressRead : public testing::TestWithParam<ProgressRow> {};

TEST_P(LearningProgressRead, ReadsLeniently) {
  const Json stored = parseJson(QByteArray(GetParam().stored));
  const Json expected = parseJson(QByteArray(GetParam().expected));
  // The comparison goes through toJson, so expected has to spell out all seven fields, defaults
  // included. Both sides are parsed values, so spacing and key order in the row texts don't
  // matter.
  EXPECT_EQ(LearningProgress::fromJson(stored).toJson(), expected);
}

// The written form of a progress with nothing in it. Rows whose input is refused outright, or
// falls back field by field to the defaults, share it.
constexpr const char* kEmpty =
    R"({"profile":"","invited":false,"simple":false,"active":false,"cursor":0,"done":[],"skipped":[]})";

INSTANTIATE_TEST_SUITE_P(
    LearningProgress, LearningProgressRead,
    testing::Values(
        ProgressRow{"not_an_object", "[1,2]", kEmpty}, ProgressRow{"null", "null", kEmpty},
        ProgressRow{"unknown_profile", R"({"profile":"expert","active":true})", kEmpty},
        ProgressRow{"active_needs_a_profile", R"({"active":true,"invited":true})",
                    R"({"profile":"","invited":true,"simple":false,"active":false,"cursor":0,"done":[],"skipped":[]})"},
        ProgressRow{
            "whole_record",
            R"({"profile":"amigos","invited":true,"simple":true,"active":true,"cursor":3,"done":["b","a","b"],"skipped":["z"]})",
            R"({"profile":"amigos","invited":true,"simple":true,"active":true,"cursor":3,"done":["a","b"],"skipped":["z"]})"},
        ProgressRow{
            "cursor_clamped_high", R"({"profile":"criador","cursor":40})",
            R"({"profile":"criador","invited":false,"simple":false,"active":false,"cursor":6,"done":[],"skipped":[]})"},
        ProgressRow{"profile_case_exact", R"({"profile":"Amigos","active":true})", kEmpty},
        ProgressRow{"cursor_nine_reads_six", R"({"profile":"amigos","cursor":9})",
                    R"({"profile":"amigos","invited":false,"simple":false,"active":false,"cursor":6,"done":[],"skipped":[]})"},
        ProgressRow{"done_written_sorted", R"({"done":["iniciante:guide","basic:help","basic:friends"]})",
                    R"({"profile":"","invited":false,"simple":false,"active":false,"cursor":0,"done":["basic:friends","basic:help","iniciante:guide"],"skipped":[]})"},
        ProgressRow{"cursor_clamped_low", R"({"cursor":-3})", kEmpty},
        ProgressRow{"cursor_not_whole", R"({"cursor":2.5})", kEmpty},
        ProgressRow{"cursor_as_text", R"({"cursor":"4"})", kEmpty},
        ProgressRow{"booleans_only_as_booleans", R"({"invited":"true","simple":1})", kEmpty},
        ProgressRow{
            "steps_only_texts", R"({"done":[1,"x",null,{"a":1},"y"]})",
            R"({"profile":"","invited":false,"simple":false,"active":false,"cursor":0,"done":["x","y"],"skipped":[]})"}),
    [](const testing::TestParamInfo<ProgressRow>& info) { return std::string(info.param.name); });

TEST(LearningProgress, KeepsAtMostTheFirstTwentyStepsOfEach) {
  Json done = Json::array();
  // Counting from 100 keeps the names equally long, so their text order is also their number order
  // and sorting can't change which twenty come first: s100 to s119 out of s100 to s124.
  for (int i = 0; i < 25; ++i) done.push_back("s" + std::to_string(100 + i));
  const LearningProgress p = LearningProgress::fromJson(Json{{"done", done}, {"skipped", done}});
  // An ASSERT, since front() and back() below need a list that isn't empty.
  ASSERT_EQ(p.done.size(), 20);
  EXPECT_EQ(p.done.front(), "s100");
  EXPECT_EQ(p.done.back(), "s119");
  EXPECT_EQ(p.skipped, p.done);
}

TEST(LearningProgress, WhatIsWrittenReadsBackTheSame) {
  LearningProgress p;
  // A known profile has to be set here, because active would read back as false without one.
  p.profile = QStringLiteral("comunidade");
  p.active = true;
  p.cursor = 5;
  // Deliberately out of order: the written form is sorted, so the list read back is a, b and is
  // compared with that rather than with p.done.
  p.done = {QStringLiteral("b"), QStringLiteral("a")};
  const LearningProgress back = LearningProgress::fromJson(p.toJson());
  EXPECT_EQ(back.profile, p.profile);
  EXPECT_TRUE(back.active);
  EXPECT_EQ(back.cursor, 5);
  EXPECT_EQ(back.done, (QStringList{QStringLiteral("a"), QStringLiteral("b")}));
}

}  // namespace
}  // namespace kivora
