// The chat page's arrangement by width, thread, direct message and compact
// flag, and the thread pane's divider drag.
#include <gtest/gtest.h>

#include "support/cases/case_table.h"
#include "ui/chat/chat_page_rules.h"

namespace kivora::test {
namespace {

// Feeds rows of two case tables to the page's layout and divider functions. A layout row holds an
// `in` and an `out` object and needs to name only what differs from the defaults here: a desktop
// guild text channel with members wanted and no thread, and a result with nothing beside the
// conversation. `flag` also falls back when the value is there but is no boolean.
bool flag(const Json& row, const char* key, bool fallback) {
  const Json& v = field(row, key);
  return v.is_boolean() ? v.get<bool>() : fallback;
}

class ChatPageLayoutCases : public testing::TestWithParam<CaseRow> {};

TEST_P(ChatPageLayoutCases, ArrangesThePage) {
  const Json& row = GetParam().row;
  ASSERT_FALSE(row.contains("unreadable"));
  const Json& in = row["in"];
  ChatPageInput input;
  // Unlike `flag`, value() falls back only for a missing key; a value of the wrong type throws and
  // fails the row.
  input.width = in.value("width", 0.0);
  input.desktop = flag(in, "desktop", true);
  input.compact = flag(in, "compact", false);
  input.channelOpen = flag(in, "channel", true);
  input.channelType = QString::fromStdString(in.value("type", std::string("text")));
  input.guildOpen = flag(in, "guild", true);
  input.threadOpen = flag(in, "thread", false);
  input.threadFocused = flag(in, "focused", false);
  input.showMembers = flag(in, "showMembers", true);
  input.dmProfilePreference = flag(in, "dmProfile", true);
  // The input pane width defaults to 360 but the expected one to 0, so a row that expects an open
  // pane must state its width in `out`.
  input.threadPaneWidth = in.value("paneWidth", 360.0);
  const Json& out = row["out"];
  ChatPageLayout expected;
  expected.paneOnly = flag(out, "paneOnly", false);
  expected.pane = flag(out, "pane", false);
  expected.paneWidth = out.value("paneWidth", 0.0);
  expected.dmProfile = flag(out, "dmProfile", false);
  expected.memberList = flag(out, "memberList", false);
  expected.narrow = flag(out, "narrow", false);
  const ChatPageLayout got = chatPageLayout(input);
  EXPECT_EQ(got.paneOnly, expected.paneOnly);
  EXPECT_EQ(got.pane, expected.pane);
  // Compared even when no pane is expected, so a closed pane has to report the width 0 unless the
  // row says otherwise.
  EXPECT_DOUBLE_EQ(got.paneWidth, expected.paneWidth);
  EXPECT_EQ(got.dmProfile, expected.dmProfile);
  EXPECT_EQ(got.memberList, expected.memberList);
  EXPECT_EQ(got.narrow, expected.narrow);
  // The member list and the thread pane never stand together.
  EXPECT_FALSE(got.memberList && (got.pane || got.paneOnly));
}

INSTANTIATE_TEST_SUITE_P(ChatPage, ChatPageLayoutCases, testing::ValuesIn(loadCases("ui", "chat_page_layout")),
                         rowName);

class ChatPageDividerDrags : public testing::TestWithParam<CaseRow> {};

TEST_P(ChatPageDividerDrags, KeepThePaneWithinItsBounds) {
  const Json& row = GetParam().row;
  ASSERT_FALSE(row.contains("unreadable"));
  EXPECT_DOUBLE_EQ(
      draggedThreadPaneWidth(row["paneWidth"].get<double>(), row["drag"].get<double>(), row["width"].get<double>()),
      row["expected"].get<double>());
}

// Both suites use the prefix ChatPage; their class names keep the full test names apart, and
// rowName tells the rows apart.
INSTANTIATE_TEST_SUITE_P(ChatPage, ChatPageDividerDrags, testing::ValuesIn(loadCases("ui", "chat_pane_drag")), rowName);

}  // namespace
}  // namespace kivora::test
