// The channel sidebar's rules: the sidebar order, the rows with collapsed
// categories, what a channel row shows at its end, the occupancy text, the
// home pages, the narrow width, the shape the rows are laid out from, and
// the collapsed categories kept per server on this device across a restart
// and an account switch.
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "platform/preferences.h"
#include "support/cases/case_table.h"
#include "ui/sidebar/channel_sidebar_rules.h"

namespace kivora::test {
namespace {

// Checks the rules behind the channel sidebar, mostly as plain functions fed with JSON channels.
// Order, rows and layout shape run over case files, where each row holds the input and the
// expected result; helpers turn channels and rows into string lists so the two can be compared.
// The row endings come from a table written here. The collapse tests at the end go through a
// preferences file, closing it and opening it again to stand for a restart.
QStringList ids(const QList<Channel>& channels) {
  QStringList out;
  for (const Channel& c : channels) out << c.id();
  return out;
}

// Rows as "C" for a category, the id for a channel and "roster:" + id for a
// voice roster.
QStringList rowNames(const std::vector<SidebarRow>& rows) {
  QStringList out;
  for (const SidebarRow& r : rows) {
    switch (r.kind) {
      case SidebarRowKind::category:
        // A category comes out as category: and its id, for example category:C, so it cannot be
        // confused with a channel row of the same id.
        out << QStringLiteral("category:") + r.channel.id();
        break;
      case SidebarRowKind::channel:
        out << r.channel.id();
        break;
      case SidebarRowKind::voiceRoster:
        out << QStringLiteral("roster:") + r.channel.id();
        break;
    }
  }
  return out;
}

// Anything but an array gives an empty list, so a value that is no list reads as no rows expected
// or nothing collapsed.
QStringList strings(const Json& list) {
  QStringList out;
  if (list.is_array())
    for (const Json& v : list) out << string(v);
  return out;
}

class ChannelSidebarOrder : public testing::TestWithParam<CaseRow> {};

TEST_P(ChannelSidebarOrder, ShowsTheRowsTheCaseNames) {
  const Json& row = GetParam().row;
  // A row marked unreadable fails here by name; going on would compare fields that such a row does
  // not have.
  ASSERT_FALSE(row.contains("unreadable")) << "unreadable case file";
  const Guild guild(Json{{"id", "g"}, {"channels", field(row, "channels")}});
  EXPECT_EQ(ids(orderedChannels(guild)), strings(field(row, "ordered")));
  const QStringList collapsed = strings(field(row, "collapsed"));
  // The list is kept in a variable because begin() and end() must come from the same object to
  // build the set.
  EXPECT_EQ(rowNames(guildChannelRows(guild, QSet<QString>(collapsed.begin(), collapsed.end()))),
            strings(field(row, "rows")));
}

INSTANTIATE_TEST_SUITE_P(Cases, ChannelSidebarOrder, testing::ValuesIn(loadCases("ui", "channel_sidebar")), rowName);

struct TrailingCase {
  const char* name;
  Json channel;
  bool narrow;
  ChannelTrailing trailing;
};
// GoogleTest finds this by its name and argument type and prints the case name in a failure, where
// it would otherwise dump the struct's bytes.
void PrintTo(const TrailingCase& c, std::ostream* os) { *os << c.name; }

class ChannelSidebarTrailing : public testing::TestWithParam<TrailingCase> {};

TEST_P(ChannelSidebarTrailing, TakesTheFirstRuleThatApplies) {
  EXPECT_EQ(channelTrailing(Channel(GetParam().channel), GetParam().narrow), GetParam().trailing);
}

using T = ChannelTrailing;
// The order of the rules shows in the cases that match two of them. An unread stage gives
// occupancy, so the voice rule comes before the unread one. Mentions beat occupancy in a narrow
// sidebar and not in a wide one, and a text channel with 4 mentions and unread gets the pill, not
// the dot. A count given as the text "4" is no count, so that row ends with nothing.
INSTANTIATE_TEST_SUITE_P(
    Table, ChannelSidebarTrailing,
    testing::Values(
        TrailingCase{"voice_shows_its_occupancy", {{"id", "v"}, {"type", "voice"}}, false, T::occupancy},
        TrailingCase{"stage_too", {{"id", "s"}, {"type", "stage"}, {"unread", true}}, false, T::occupancy},
        TrailingCase{"narrow_voice_with_mentions_shows_the_badge",
                     {{"id", "v"}, {"type", "voice"}, {"mention_count", 2}},
                     true,
                     T::phoneBadge},
        TrailingCase{"desktop_voice_with_mentions_keeps_the_occupancy",
                     {{"id", "v"}, {"type", "voice"}, {"mention_count", 2}},
                     false,
                     T::occupancy},
        TrailingCase{"mentions_read_or_not", {{"id", "t"}, {"mention_count", 4}}, false, T::mentionPill},
        TrailingCase{
            "mentions_and_unread", {{"id", "t"}, {"mention_count", 4}, {"unread", true}}, false, T::mentionPill},
        TrailingCase{"unread_shows_a_dot", {{"id", "t"}, {"unread", true}}, false, T::unreadDot},
        TrailingCase{"narrow_unread_shows_nothing", {{"id", "t"}, {"unread", true}}, true, T::none},
        TrailingCase{"a_mention_count_that_is_text_is_none", {{"id", "t"}, {"mention_count", "4"}}, false, T::none},
        TrailingCase{"zero_mentions", {{"id", "t"}, {"mention_count", 0}}, false, T::none}),
    [](const testing::TestParamInfo<TrailingCase>& info) { return std::string(info.param.name); });

// A shape taken from "before" (a fixed server, nothing collapsed, voice
// revision 1) against the row's "after", "collapsedAfter" and "voiceAfter".
class ChannelSidebarShape : public testing::TestWithParam<CaseRow> {};

// Tests when a remembered shape still matches, which is what tells a caller whether the rows need
// laying out again. The shape goes through its whole life here: empty, taken from the first state,
// compared with the second, taken again and cleared.
TEST_P(ChannelSidebarShape, ChangesOnlyWithWhatTheRowsAreLaidOutFrom) {
  const Json& row = GetParam().row;
  ASSERT_FALSE(row.contains("unreadable")) << "unreadable case file";
  const Json before = Json::array({Json{{"id", "a"}, {"type", "text"}, {"name", "a"}},
                                   Json{{"id", "C"}, {"type", "category"}, {"name", "Cat"}},
                                   Json{{"id", "v"}, {"type", "voice"}, {"name", "v"}, {"parent_id", "C"}},
                                   Json{{"id", "c"}, {"type", "text"}, {"name", "c"}, {"parent_id", "C"}}});
  const Json& after = field(row, "after");
  const QStringList collapsedList = strings(field(row, "collapsedAfter"));
  const QSet<QString> collapsed(collapsedList.begin(), collapsedList.end());
  const Json& voice = field(row, "voiceAfter");
  // A row without a whole number in voiceAfter keeps revision 1, the one taken first, so any
  // difference it finds comes from the channels or the collapsed set.
  const qint64 voiceAfter = voice.is_number_integer() ? voice.get<qint64>() : 1;

  SidebarChannelShape shape;
  EXPECT_FALSE(shape.sameAs(before, {}, 1)) << "nothing taken yet";
  shape.take(before, {}, 1);
  EXPECT_EQ(shape.sameAs(after, collapsed, voiceAfter), isTrue(row, "same"));
  // Taking again replaces the earlier shape entirely, so the state that may just have differed
  // must now match.
  shape.take(after, collapsed, voiceAfter);
  EXPECT_TRUE(shape.sameAs(after, collapsed, voiceAfter)) << "the shape just taken";
  shape.clear();
  EXPECT_FALSE(shape.sameAs(after, collapsed, voiceAfter)) << "cleared";
}

INSTANTIATE_TEST_SUITE_P(Cases, ChannelSidebarShape, testing::ValuesIn(loadCases("ui", "channel_sidebar_shape")),
                         rowName);

TEST(ChannelSidebarRules, OccupancyHomePagesAndTheNarrowWidth) {
  EXPECT_EQ(voiceOccupancy(3, 10), QStringLiteral("3/10"));
  // The limit is shown just when it is a number above zero; zero, null, a negative number and text
  // all leave the bare count.
  EXPECT_EQ(voiceOccupancy(3, 0), QStringLiteral("3"));
  EXPECT_EQ(voiceOccupancy(3, Json()), QStringLiteral("3"));
  EXPECT_EQ(voiceOccupancy(3, -2), QStringLiteral("3"));
  EXPECT_EQ(voiceOccupancy(3, "10"), QStringLiteral("3")) << "a limit that is text is no limit";
  // A limit that arrives as a fraction type still counts and is written as a whole number, and a
  // count of zero is shown when there is a limit.
  EXPECT_EQ(voiceOccupancy(0, 5.0), QStringLiteral("0/5"));
  // The two lists differ in the last page alone: missions in the wide sidebar, inbox in the narrow
  // one.
  EXPECT_EQ(sidebarHomePages(false), (QStringList{"home", "friends", "learn", "store", "missions"}));
  EXPECT_EQ(sidebarHomePages(true), (QStringList{"home", "friends", "learn", "store", "inbox"}));
  // The edge is exclusive: 899 is still narrow, 900 is not.
  EXPECT_TRUE(sidebarNarrow(899));
  EXPECT_FALSE(sidebarNarrow(900));
  EXPECT_EQ(mentionCount(Channel(Json{{"mention_count", 7}})), 7);
  EXPECT_EQ(mentionCount(Channel(Json::object())), 0);
}

TEST(ChannelSidebarCollapse, EachServerKeepsItsOwnCategoriesAcrossARestart) {
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("prefs.json"));
  {
    // The inner block ends the first store's life before the same path is opened again, so what is
    // read later comes from the file and not from memory.
    Preferences prefs(path);
    SidebarCollapse collapse;
    // follow() has to come first, as it sets which server the later toggles belong to.
    collapse.follow(QStringLiteral("g1"), &prefs);
    collapse.toggle(QStringLiteral("C"), &prefs);
    EXPECT_TRUE(collapse.isCollapsed(QStringLiteral("C")));
    collapse.follow(QStringLiteral("g2"), &prefs);
    EXPECT_TRUE(collapse.collapsed().isEmpty()) << "another server, its own set";
    collapse.toggle(QStringLiteral("D"), &prefs);
    collapse.toggle(QStringLiteral("E"), &prefs);
    // The second toggle of D opens it again, so g2 goes from D to D and E and ends with E alone.
    collapse.toggle(QStringLiteral("D"), &prefs);
    collapse.follow(std::nullopt, &prefs);
    EXPECT_TRUE(collapse.collapsed().isEmpty()) << "the home view has none";
    // Coming back to g1 brings its own set back, untouched by the toggles made under g2 or by the
    // home view.
    collapse.follow(QStringLiteral("g1"), &prefs);
    EXPECT_EQ(collapse.collapsed(), QSet<QString>{QStringLiteral("C")});
  }
  // The store outlives the program and any account: the key names no user.
  Preferences again(path);
  EXPECT_EQ(again.getStringList(QStringLiteral("collapsed:g1")), QStringList{"C"});
  EXPECT_EQ(again.getStringList(QStringLiteral("collapsed:g2")), QStringList{"E"});
  // A new object has no memory of the toggles, so E can reach it only through the store.
  SidebarCollapse later;
  later.follow(QStringLiteral("g2"), &again);
  EXPECT_EQ(later.collapsed(), QSet<QString>{QStringLiteral("E")});
}

TEST(ChannelSidebarCollapse, WithoutAStoreTogglesWorkForTheViewOnly) {
  SidebarCollapse collapse;
  collapse.follow(QStringLiteral("g1"), nullptr);
  collapse.toggle(QStringLiteral("C"), nullptr);
  EXPECT_TRUE(collapse.isCollapsed(QStringLiteral("C")));
  // Following the server already shown must not reset the set: with no store there is nothing to
  // load C from again.
  collapse.follow(QStringLiteral("g1"), nullptr);
  EXPECT_TRUE(collapse.isCollapsed(QStringLiteral("C"))) << "the same server keeps its set";
}

}  // namespace
}  // namespace kivora::test
