// The poll form's and the poll card's rules as tables: the request body in
// each variant, the duration labels, the time a poll has left and the choice
// each tap sends.
#include <gtest/gtest.h>
#include <vector>

#include "support/cases/case_table.h"
#include "ui/polls/poll_rules.h"

namespace kivora::test {
namespace {

// Turns a table row into the form's input, keeping the options in the row's order. A flag is set
// only by a JSON true; null or a string leaves it off.
PollForm formOf(const Json& row) {
  PollForm f;
  f.question = stringAt(row, "question");
  for (const Json& o : row["options"]) f.options << PollOptionInput{stringAt(o, "text"), stringAt(o, "emoji")};
  f.allowMultiple = row["allow_multiple"] == true;
  f.anonymous = row["anonymous"] == true;
  return f;
}

PollText expectedText(const Json& row) {
  PollText t{stringAt(row, "key"), std::nullopt};
  // The number is taken only when it is an integer. With null there the text is expected to have
  // no number, which differs from a number of 0.
  if (row["n"].is_number_integer()) t.n = row["n"].get<qint64>();
  return t;
}

class PollEditorBodies : public ::testing::TestWithParam<CaseRow> {};

TEST_P(PollEditorBodies, FollowTheTable) {
  const Json& row = GetParam().row;
  // A row marked "unreadable" ends the test here as a failure, before its other members are read.
  ASSERT_FALSE(row.contains("unreadable")) << "unreadable case file";
  // The duration is a bare number whose unit follows from `live`: seconds when it is true, hours
  // when not.
  const Json body = pollBody(formOf(row), row["live"] == true, row["decision"] == true, row["attention"] == true,
                             row["duration"].get<int>(), stringAt(row, "nonce"));
  // The keys in the service's order, not only the same members.
  EXPECT_EQ(dumpJson(body), dumpJson(row["body"]));
}

// The rows are loaded while the tests are being registered, outside any test body. A problem with
// the case file can therefore only be reported through a row, which is what the "unreadable" check
// is for.
INSTANTIATE_TEST_SUITE_P(Tables, PollEditorBodies, ::testing::ValuesIn(loadCases("ui", "poll_bodies")), rowName);

class PollEditorDurations : public ::testing::TestWithParam<CaseRow> {};

TEST_P(PollEditorDurations, FollowTheTable) {
  const Json& row = GetParam().row;
  ASSERT_FALSE(row.contains("unreadable")) << "unreadable case file";
  const bool live = row["live"] == true;
  const int duration = row["duration"].get<int>();
  // Keeps the table honest: a label is tested only for a duration that its variant really offers.
  EXPECT_TRUE(pollDurations(live).contains(duration));
  EXPECT_EQ(pollDurationLabel(duration, live), expectedText(row));
}

INSTANTIATE_TEST_SUITE_P(Tables, PollEditorDurations, ::testing::ValuesIn(loadCases("ui", "poll_durations")), rowName);

// A plain test beside the table of the same name. The table's runs carry the prefix "Tables/", so
// the two are listed as separate suites.
TEST(PollEditorDurations, DefaultsAndChoicesPerVariant) {
  // Chat counts in hours, so 72 is three days and 168 is seven. Live counts in seconds, so 600 is
  // ten minutes.
  EXPECT_EQ(pollDurations(false), (QList<int>{1, 4, 8, 24, 72, 168}));
  EXPECT_EQ(pollDurations(true), (QList<int>{30, 60, 120, 180, 300, 600}));
  // Each default has to be one of the choices above: 24 is the fourth for chat and 60 the second
  // for live.
  EXPECT_EQ(defaultPollDuration(false), 24);
  EXPECT_EQ(defaultPollDuration(true), 60);
}

TEST(PollEditorLimits, ChatAndLiveDiffer) {
  const PollLimits chat = pollLimits(false);
  const PollLimits live = pollLimits(true);
  EXPECT_EQ(chat.questionLength, 300);
  EXPECT_EQ(chat.optionLength, std::optional<int>(55));
  EXPECT_EQ(chat.emojiLength, 8);
  EXPECT_EQ(chat.maxOptions, 10);
  EXPECT_EQ(live.questionLength, 300);
  // Live sets no limit on an option's length, so code that uses it must check that there is a
  // value first.
  EXPECT_FALSE(live.optionLength.has_value());
  EXPECT_EQ(live.maxOptions, 5);
  EXPECT_EQ(chat.minOptions, 2);
  EXPECT_EQ(live.minOptions, 2);
}

// The pointers refer to string literals, which live as long as the program, so copying a case is
// fine.
struct PublishCase {
  const char* name;
  const char* question;
  std::vector<const char*> options;
  bool busy;
  bool publishable;
};

class PollEditorPublishable : public ::testing::TestWithParam<PublishCase> {};

TEST_P(PollEditorPublishable, FollowsTheInput) {
  const PublishCase& c = GetParam();
  PollForm f;
  f.question = QString::fromUtf8(c.question);
  for (const char* o : c.options) f.options << PollOptionInput{QString::fromUtf8(o), QString()};
  // `busy` is passed in beside the form, so the same complete input can be publishable at one
  // moment and not at the next.
  EXPECT_EQ(pollPublishable(f, c.busy), c.publishable);
}

// Each case changes one thing in "filled". Blank means nothing but spaces, and equal option texts
// are allowed. The names become part of the test names, so they keep to letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(Cases, PollEditorPublishable,
                         ::testing::Values(PublishCase{"filled", "Q", {"a", "b"}, false, true},
                                           PublishCase{"busy", "Q", {"a", "b"}, true, false},
                                           PublishCase{"blank_question", "  ", {"a", "b"}, false, false},
                                           PublishCase{"an_option_of_spaces", "Q", {"a", "   "}, false, false},
                                           PublishCase{"an_empty_option", "Q", {"", "b"}, false, false},
                                           PublishCase{"same_texts_are_fine", "Q", {"x", "x"}, false, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// The time is written in full as a decimal number after "poll-", without rounding or separators.
TEST(PollEditorNonce, IsPollAndTheMicroseconds) {
  EXPECT_EQ(pollNonce(1714557600123456), QStringLiteral("poll-1714557600123456"));
}

class PollCardTimeLeft : public ::testing::TestWithParam<CaseRow> {};

TEST_P(PollCardTimeLeft, FollowTheTable) {
  const Json& row = GetParam().row;
  ASSERT_FALSE(row.contains("unreadable")) << "unreadable case file";
  // A fixed time, so the result does not hang on the day the test runs. The trailing Z makes it
  // UTC.
  const QDateTime now = QDateTime::fromString(QStringLiteral("2024-05-01T10:00:00Z"), Qt::ISODate);
  // The end is set relative to `now`: an "ahead_s" of 3600 is a poll that ends in one hour, and a
  // negative one has already ended.
  EXPECT_EQ(pollTimeLeft(now.addSecs(row["ahead_s"].get<qint64>()), now), expectedText(row));
}

INSTANTIATE_TEST_SUITE_P(Tables, PollCardTimeLeft, ::testing::ValuesIn(loadCases("ui", "poll_time_left")), rowName);

class PollCardVoteSets : public ::testing::TestWithParam<CaseRow> {};

TEST_P(PollCardVoteSets, FollowTheTable) {
  const Json& row = GetParam().row;
  ASSERT_FALSE(row.contains("unreadable")) << "unreadable case file";
  QList<qint64> mine;
  for (const Json& i : row["me"]) mine << i.get<qint64>();
  std::vector<int> sent;
  // The order counts too, as the vectors are compared element by element.
  for (const Json& i : row["sent"]) sent.push_back(i.get<int>());
  // Compared as vectors: Qt 6.4's QList<int>::operator== hands memcmp a null
  // pointer when one of two empty lists has no storage, which is undefined.
  const QList<int> after = pollVoteAfterTap(mine, row["multiple"] == true, row["tap"].get<qint64>());
  EXPECT_EQ(std::vector<int>(after.begin(), after.end()), sent);
}

INSTANTIATE_TEST_SUITE_P(Tables, PollCardVoteSets, ::testing::ValuesIn(loadCases("ui", "poll_vote_sets")), rowName);

// Votes come first and voters second. No voters gives 0 even with votes present, so nothing is
// divided by zero. Results are rounded to the nearest whole: 1 of 3 is 33.3 and gives 33, 2 of 3
// is 66.7 and gives 67.
TEST(PollCardShares, AreCountedAgainstTheVoters) {
  EXPECT_EQ(pollShare(0, 0), 0);
  EXPECT_EQ(pollShare(3, 0), 0);
  EXPECT_EQ(pollShare(1, 3), 33);
  EXPECT_EQ(pollShare(2, 3), 67);
  // With multiple choice the shares may add up past 100.
  EXPECT_EQ(pollShare(3, 4) + pollShare(3, 4), 150);
}

}  // namespace
}  // namespace kivora::test
