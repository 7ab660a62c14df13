// The shell body's decision, the notices under the bar and the channel
// header's content, each a table over the values they are built from.
#include <gtest/gtest.h>

#include "support/cases/case_table.h"
#include "ui/shell/channel_header_rules.h"
#include "ui/shell/main_shell_layout.h"
#include "ui/shell/shell_notice_rules.h"

namespace kivora::test {
namespace {

// A missing key gives a null QString, which compares equal to an empty one, so a row can leave out
// text that it expects to be empty. The contains() check has to come first, because operator[] on
// a const Json needs the key to exist.
QString textOf(const Json& o, const char* key) {
  return o.contains(key) ? QString::fromStdString(o[key].get<std::string>()) : QString();
}

// The names must match the spelling used in the case table. There is no default label, so
// compilers that check enum switches can point out an enumerator without a name; a value outside
// the enum falls through to "?".
const char* overlayName(ShellOverlay o) {
  switch (o) {
    case ShellOverlay::none:
      return "none";
    case ShellOverlay::settings:
      return "settings";
    case ShellOverlay::createServer:
      return "createServer";
    case ShellOverlay::joinServer:
      return "joinServer";
  }
  return "?";
}

const char* sidebarName(ShellSidebar s) {
  switch (s) {
    case ShellSidebar::channels:
      return "channels";
    case ShellSidebar::discovery:
      return "discovery";
    case ShellSidebar::empty:
      return "empty";
  }
  return "?";
}

class MainShellLayout : public testing::TestWithParam<CaseRow> {};

TEST_P(MainShellLayout, DecidesWhatTheBodyShows) {
  const Json& c = GetParam().row;
  // A row carrying "unreadable" stops here, before the lookups of "in" and "out", which are only
  // valid on a const Json when those keys exist.
  ASSERT_FALSE(c.contains("unreadable"));
  const Json& in = c["in"];
  ShellLayoutInputs i;
  // value() uses its fallback when the key is absent, so a row without a width is laid out at
  // width 0 and a row without a flag has it off.
  i.width = in.value("width", 0.0);
  i.page = textOf(in, "page");
  // Assigned only when the row has the key. An unconditional textOf() would replace the struct's
  // own default with a null string.
  if (in.contains("basePage")) i.basePage = textOf(in, "basePage");
  i.guildOpen = in.value("guildOpen", false);
  i.channelOpen = in.value("channelOpen", false);
  i.channelGuildId = textOf(in, "channelGuildId");
  i.capturePrivacy = in.value("capturePrivacy", false);
  i.connectionLost = in.value("connectionLost", false);
  i.welcomeCommunity = in.value("welcomeCommunity", false);
  i.phoneTheme = in.value("phoneTheme", false);
  // The channel stands beside "in" in the row, not inside it; a row without one passes a null
  // string.
  const ShellLayout l = layoutShell(i, textOf(c, "channel"));
  const Json& out = c["out"];
  // Only the outputs a row names are compared, so a row can state just the fields it is about. A
  // new layout field needs its own check here before rows can use it.
  auto expectBool = [&](const char* key, bool value) {
    if (out.contains(key)) {
      EXPECT_EQ(value, out[key].get<bool>()) << key;
    }
  };
  expectBool("phone", l.phone);
  expectBool("rowInteractive", l.rowInteractive);
  expectBool("admin", l.admin);
  expectBool("railOnly", l.railOnly);
  expectBool("header", l.header);
  expectBool("pageShown", l.pageShown);
  expectBool("offlineStrip", l.offlineStrip);
  expectBool("welcomeStrip", l.welcomeStrip);
  if (out.contains("basePage")) {
    EXPECT_EQ(l.basePage, textOf(out, "basePage"));
  }
  if (out.contains("shownPage")) {
    EXPECT_EQ(l.shownPage, textOf(out, "shownPage"));
  }
  if (out.contains("pageKey")) {
    EXPECT_EQ(l.pageKey, textOf(out, "pageKey"));
  }
  if (out.contains("overlay")) {
    // EXPECT_STREQ compares the characters; EXPECT_EQ on two const char* would compare their
    // addresses.
    EXPECT_STREQ(overlayName(l.overlay), out["overlay"].get<std::string>().c_str());
  }
  if (out.contains("sidebar")) {
    EXPECT_STREQ(sidebarName(l.sidebar), out["sidebar"].get<std::string>().c_str());
  }
  if (out.contains("sideWidth")) {
    EXPECT_EQ(l.sideWidth, out["sideWidth"].get<int>());
  }
  if (out.contains("scrim")) {
    // The expected opacity is parsed from decimal text, so the comparison allows the few units of
    // rounding that EXPECT_DOUBLE_EQ accepts.
    EXPECT_DOUBLE_EQ(l.scrimOpacity, out["scrim"].get<double>());
  }
}

// rowName supplies the test names, and gtest requires them to be unique within a suite, so two
// rows of the table must not yield the same name.
INSTANTIATE_TEST_SUITE_P(Cases, MainShellLayout, testing::ValuesIn(loadCases("ui", "main_shell_layout")), rowName);

TEST(MainShellLayoutRules, TheKeptPageFollowsEveryPageButTheOverlays) {
  ShellLayoutInputs i;
  i.width = 1280;
  i.page = QStringLiteral("chat");
  ShellLayout l = layoutShell(i);
  // The caller carries the kept page from one layout to the next. Without this line the overlay
  // rounds would start from the struct's default instead of from "chat".
  i.basePage = l.basePage;
  for (const char* overlay : {"settings", "createServer", "joinServer"}) {
    i.page = QString::fromLatin1(overlay);
    l = layoutShell(i);
    EXPECT_EQ(l.basePage, QStringLiteral("chat")) << overlay;
    EXPECT_EQ(l.shownPage, QStringLiteral("chat")) << overlay;
  }
  // basePage still holds "chat" from above, so getting "help" back shows that an ordinary page
  // replaces the kept one.
  i.page = QStringLiteral("help");
  EXPECT_EQ(layoutShell(i).basePage, QStringLiteral("help"));
}

class ShellNotices : public testing::TestWithParam<CaseRow> {};

// Flags a row leaves out count as off: nothing pending, no retry running and no call active. As in
// the layout table, only the outputs named in "out" are compared.
TEST_P(ShellNotices, ShowWhatIsPending) {
  const Json& c = GetParam().row;
  ASSERT_FALSE(c.contains("unreadable"));
  const Json& in = c["in"];
  ShellNoticeInputs i;
  i.persistencePending = in.value("persistencePending", false);
  i.bootstrapPending = in.value("bootstrapPending", false);
  i.retryRunning = in.value("retryRunning", false);
  i.callActive = in.value("callActive", false);
  i.page = textOf(in, "page");
  i.width = in.value("width", 0.0);
  const ShellNoticeLayout l = layoutNotices(i);
  const Json& out = c["out"];
  if (out.contains("sessionSetup")) {
    EXPECT_EQ(l.sessionSetup, out["sessionSetup"].get<bool>());
  }
  if (out.contains("messageKey")) {
    EXPECT_EQ(l.messageKey, textOf(out, "messageKey"));
  }
  if (out.contains("retryEnabled")) {
    EXPECT_EQ(l.retryEnabled, out["retryEnabled"].get<bool>());
  }
  if (out.contains("retryBelow")) {
    EXPECT_EQ(l.retryBelow, out["retryBelow"].get<bool>());
  }
  if (out.contains("callReturn")) {
    EXPECT_EQ(l.callReturn, out["callReturn"].get<bool>());
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, ShellNotices, testing::ValuesIn(loadCases("ui", "shell_notices")), rowName);

const char* kindName(ChannelHeaderKind k) {
  switch (k) {
    case ChannelHeaderKind::phone:
      return "phone";
    case ChannelHeaderKind::friends:
      return "friends";
    case ChannelHeaderKind::bar:
      return "bar";
  }
  return "?";
}

class ChannelHeader : public testing::TestWithParam<CaseRow> {};

TEST_P(ChannelHeader, ShowsTheConversationOrThePage) {
  const Json& c = GetParam().row;
  ASSERT_FALSE(c.contains("unreadable"));
  const Json& in = c["in"];
  ChannelHeaderInputs i;
  i.page = textOf(in, "page");
  // A row needs "currentPage" only when it differs from "page"; otherwise both inputs carry the
  // same value.
  i.currentPage = in.contains("currentPage") ? textOf(in, "currentPage") : i.page;
  i.channelOpen = in.value("channelOpen", false);
  i.channelType = textOf(in, "channelType");
  i.channelName = textOf(in, "channelName");
  i.channelGuildId = textOf(in, "channelGuildId");
  i.channelIcon = textOf(in, "channelIcon");
  i.topic = textOf(in, "topic");
  i.guildName = textOf(in, "guildName");
  // Unlike the other flags, this one and dmProfile default to true, so a row about either being
  // off has to say false.
  i.showMembers = in.value("showMembers", true);
  i.dmProfile = in.value("dmProfile", true);
  i.width = in.value("width", 0.0);
  const ChannelHeaderLayout l = layoutChannelHeader(i);
  const Json& out = c["out"];
  if (out.contains("kind")) {
    EXPECT_STREQ(kindName(l.kind), out["kind"].get<std::string>().c_str());
  }
  if (out.contains("hasChannel")) {
    EXPECT_EQ(l.hasChannel, out["hasChannel"].get<bool>());
  }
  if (out.contains("icon")) {
    EXPECT_EQ(l.icon, textOf(out, "icon"));
  }
  if (out.contains("groupPicture")) {
    EXPECT_EQ(l.groupPicture, out["groupPicture"].get<bool>());
  }
  if (out.contains("title")) {
    EXPECT_EQ(l.title, textOf(out, "title"));
  }
  if (out.contains("titleIsKey")) {
    EXPECT_EQ(l.titleIsKey, out["titleIsKey"].get<bool>());
  }
  if (out.contains("topic")) {
    EXPECT_EQ(l.topic, textOf(out, "topic"));
  }
  if (out.contains("searchName")) {
    EXPECT_EQ(l.searchName, textOf(out, "searchName"));
  }
  if (out.contains("buttons")) {
    // "key*" marks a button shown active.
    QStringList shown;
    // The whole lists are compared, so a missing, extra or reordered button fails just as a wrong
    // active mark does. An active button with key "x" becomes "x*", an inactive one stays "x".
    for (const ChannelHeaderButton& b : l.buttons) shown << b.key + (b.active ? QStringLiteral("*") : QString());
    QStringList expected;
    for (const Json& b : out["buttons"]) expected << QString::fromStdString(b.get<std::string>());
    EXPECT_EQ(shown, expected);
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, ChannelHeader, testing::ValuesIn(loadCases("ui", "channel_header")), rowName);

}  // namespace
}  // namespace kivora::test
