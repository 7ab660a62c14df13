// The composer's completions only answer a trigger at the very end of the
// text; a chosen one replaces that trigger; a refused direct message comes
// back ahead of whatever was typed since.
#include <gtest/gtest.h>

#include "ui/composer/composer_rules.h"

namespace kivora::test {
namespace {

// Feeds plain text and lists to the composer's rule functions and compares what they return, with
// no widget, service or event loop involved. Completions get the text plus the members and
// channels in the service's own shape and return pairs of a label to show and a value to insert.
// applySuggestion() then puts such a value into the text, and restoredComposerText() joins a
// refused message with newer text. Nothing is shared between cases, so a new one is just another
// row in a table.
std::vector<Json> members() {
  return {
      Json{{"user", {{"id", "21"}, {"username", "marta"}, {"display_name", "Marta Reis"}}}},
      Json{{"user", {{"id", "22"}, {"username", "bob"}, {"display_name", "Bob"}}}},
      Json{{"user", {{"id", "23"}, {"username", "AMANDA"}}}},
      Json{{"user", {{"id", "24"}, {"username", "carl"}, {"display_name", nullptr}}}},
  };
}

// The category's name also begins with "g", so only its type keeps it out of the answer to "#g".
// The first channel has no type at all and must still be offered.
QList<Channel> channels() {
  return {Channel(Json{{"id", "31"}, {"name", "general"}}),
          Channel(Json{{"id", "32"}, {"name", "Voice Room"}, {"type", "voice"}}),
          Channel(Json{{"id", "33"}, {"name", "General Talk"}, {"type", "category"}}),
          Channel(Json{{"id", "34"}, {"name", "games"}, {"type", "forum"}})};
}

// The expected pairs are label and value, in the order they are offered. Without inServer the
// function gets empty lists, as in a conversation outside a server.
struct CompletionCase {
  const char* name;
  const char* text;
  bool inServer;
  std::vector<std::pair<const char*, const char*>> expected;
};

class ComposerCompletions : public testing::TestWithParam<CompletionCase> {};

TEST_P(ComposerCompletions, OfferWhatTheTriggerAtTheEndAsksFor) {
  const CompletionCase& c = GetParam();
  const QList<Suggestion> got =
      composerSuggestions(QString::fromUtf8(c.text), c.inServer ? members() : std::vector<Json>{},
                          c.inServer ? channels() : QList<Channel>{});
  QList<Suggestion> want;
  // The pairs become the function's own type so that the lists can be compared whole: a wrong
  // order or an extra entry fails as much as a missing one.
  for (const auto& [label, value] : c.expected) want.append({QString::fromUtf8(label), QString::fromUtf8(value)});
  EXPECT_EQ(got, want);
}

// The query is looked for anywhere in the name and in any case: "Ma" finds "Marta Reis" at the
// start and "AMANDA" in the middle. The label is the display name, or the username when that is
// missing or null. A blank after the trigger ends it, so "@ma " offers nothing, while a trigger
// with no query offers everything of its kind up to the limit.
INSTANTIATE_TEST_SUITE_P(
    Cases, ComposerCompletions,
    testing::Values(CompletionCase{"MentionInAnyCase", "hi @Ma", true, {{"Marta Reis", "<@21>"}, {"AMANDA", "<@23>"}}},
                    CompletionCase{"MentionNotAtTheEnd", "hi @ma more", true, {}},
                    CompletionCase{"MentionOfAnyoneWithoutQuery",
                                   "@",
                                   true,
                                   {{"Marta Reis", "<@21>"}, {"Bob", "<@22>"}, {"AMANDA", "<@23>"}, {"carl", "<@24>"}}},
                    CompletionCase{"UsernameWhenDisplayNameIsNull", "@car", true, {{"carl", "<@24>"}}},
                    CompletionCase{"ChannelsButNotCategories", "#g", true, {{"general", "<#31>"}, {"games", "<#34>"}}},
                    CompletionCase{"VoiceChannelsToo", "see #voice", true, {{"Voice Room", "<#32>"}}},
                    CompletionCase{"NoChannelsOutsideAServer", "#g", false, {}},
                    CompletionCase{"NoMembersOutsideAServer", "@ma", false, {}},
                    CompletionCase{"EmojiByShortName", "hot :fi", true, {{"\U0001F525 fire", "\U0001F525"}}},
                    CompletionCase{"EveryQuickEmoji",
                                   ":",
                                   true,
                                   {{"\u2728 sparkles", "\u2728"},
                                    {"\U0001F49B heart", "\U0001F49B"},
                                    {"\U0001F44B wave", "\U0001F44B"},
                                    {"\U0001F525 fire", "\U0001F525"},
                                    {"\U0001F33F leaf", "\U0001F33F"}}},
                    CompletionCase{"NoTrigger", "plain words", true, {}},
                    CompletionCase{"TriggerThenBlank", "@ma ", true, {}}),
    [](const testing::TestParamInfo<CompletionCase>& info) { return std::string(info.param.name); });

TEST(ComposerCompletionLimit, OffersAtMostFive) {
  std::vector<Json> many;
  many.reserve(12);
  for (int i = 0; i < 12; ++i)
    many.push_back(Json{{"user", {{"id", std::to_string(100 + i)}, {"username", "anna" + std::to_string(i)}}}});
  const QList<Suggestion> got = composerSuggestions(QStringLiteral("@ann"), many, {});
  // Stops here on a wrong count, since front() and back() may not be called on an empty list.
  ASSERT_EQ(got.size(), kMaxSuggestions);
  EXPECT_EQ(got.front().value, QStringLiteral("<@100>"));
  // All twelve names match, so the five kept are the first in the order given, ids 100 to 104, and
  // the others are cut off.
  EXPECT_EQ(got.back().value, QStringLiteral("<@104>"));
}

struct ApplyCase {
  const char* name;
  const char* text;
  const char* value;
  const char* expected;
};

class ComposerApplySuggestion : public testing::TestWithParam<ApplyCase> {};

TEST_P(ComposerApplySuggestion, ReplacesTheTriggerAtTheEnd) {
  const ApplyCase& c = GetParam();
  EXPECT_EQ(applySuggestion(QString::fromUtf8(c.text), QString::fromUtf8(c.value)), QString::fromUtf8(c.expected));
}

// The value replaces everything from the last trigger on and gets a blank after it: "hello @ma"
// becomes "hello <@21> ". That blank also ends the trigger, so the completions do not open again
// at once. Without a trigger nothing changes, not even by a blank.
INSTANTIATE_TEST_SUITE_P(Cases, ComposerApplySuggestion,
                         testing::Values(ApplyCase{"Mention", "hello @ma", "<@21>", "hello <@21> "},
                                         ApplyCase{"OnlyTheLastTrigger", "@bo and @ma", "<@21>", "@bo and <@21> "},
                                         ApplyCase{"Emoji", "so :fi", "\U0001F525", "so \U0001F525 "},
                                         ApplyCase{"NoTriggerLeavesTheText", "plain", "<@21>", "plain"}),
                         [](const testing::TestParamInfo<ApplyCase>& info) { return std::string(info.param.name); });

struct RestoreCase {
  const char* name;
  const char* refused;
  const char* current;
  const char* expected;
};

class ComposerRestoredText : public testing::TestWithParam<RestoreCase> {};

TEST_P(ComposerRestoredText, PutsTheRefusedTextFirst) {
  const RestoreCase& c = GetParam();
  EXPECT_EQ(restoredComposerText(QString::fromUtf8(c.refused), QString::fromUtf8(c.current)),
            QString::fromUtf8(c.expected));
}

// The line break is only put in when both texts have something in them, so an empty field gains no
// stray line. Neither side is trimmed: "  hi " and " x" keep all their blanks around the break.
INSTANTIATE_TEST_SUITE_P(Cases, ComposerRestoredText,
                         testing::Values(RestoreCase{"FieldEmpty", "hello", "", "hello"},
                                         RestoreCase{"NewerTextAfterALineBreak", "hello", "and more",
                                                     "hello\nand more"},
                                         RestoreCase{"NothingRefused", "", "typed", "typed"},
                                         RestoreCase{"BlanksKeptAsTyped", "  hi ", " x", "  hi \n x"}),
                         [](const testing::TestParamInfo<RestoreCase>& info) { return std::string(info.param.name); });

TEST(ComposerRefusalCodes, OnlyTheDirectMessageRefusalsCloseTheConversation) {
  for (const char* code : {"dm_friends_only", "dm_server_members_only", "dm_blocked", "dm_teen_friends_only"})
    EXPECT_TRUE(isDmRefusalCode(QString::fromLatin1(code))) << code;
  // A bare "dm_" is not enough, so the rule cannot be a simple test of the prefix. The empty code
  // must not count as a refusal either.
  for (const char* code : {"link_forbidden", "messageMuted", "dm_", "", "unauthorized"})
    EXPECT_FALSE(isDmRefusalCode(QString::fromLatin1(code))) << code;
  // The nonce is the id, a dash and the number in full. A count of microseconds like this one has
  // 16 digits and needs a 64-bit integer.
  EXPECT_EQ(messageNonce(QStringLiteral("7"), 1700000000000123), QStringLiteral("7-1700000000000123"));
}

}  // namespace
}  // namespace kivora::test
