// The views around a conversation: the welcome of an empty channel, the
// member panel of a guild and of a group, the direct message's profile and
// the typing dots.
#include <gtest/gtest.h>

#include <QLabel>
#include <QTest>

#include "state/community/community_area.h"
#include "state/messages/messages_area.h"
#include "ui/chat/side_views.h"
#include "ui/design/k_motion.h"
#include "chat_screen.h"
#include "support/await.h"
#include "support/fakes/fake_rest.h"
#include "ui/kit/k_button.h"
#include "ui/kit/k_menu_host.h"
#include "ui/layout/async_content.h"
#include "ui/people/user_profile_card.h"

namespace kivora::test {
namespace {

// Builds the views beside a conversation on top of a ChatScreen's state and reads what they show
// through their accessors. A test typically fills the state with guilds, members or direct
// messages, selects the conversation through openGuildChannel or a restored location, and then
// creates the view. Tests that need server replies start a FakeRest, hand its address to the
// ChatScreen and wait for the result.
TEST(SideViews, TheWelcomeShowsTheVoiceGlyphForAVoiceChannel) {
  ChatScreen s;
  s.root.setGuilds({{"Lounge", {{"general", "text"}, {"Lounge", "voice"}}}});
  s.root.openGuildChannel(0, 1);
  // The window is the parent and deletes the widget, so the test does not. The opened channel is
  // index 1, the voice one; the welcome is checked before index 0 is opened for the second.
  auto* voice = new ChannelWelcome(*s.deps, s.window.get());
  EXPECT_TRUE(voice->voiceGlyph());
  s.root.openGuildChannel(0, 0);
  auto* text = new ChannelWelcome(*s.deps, s.window.get());
  EXPECT_FALSE(text->voiceGlyph());
}

TEST(SideViews, AChannelWhoseHistoryWasRefusedSaysSo) {
  ChatScreen s;
  // The guild is written out as JSON to fix the channel's id: markHistoryDiscarded below needs
  // that same 100.
  s.root.state->community().setGuilds(
      {Guild(Json{{"id", "10"},
                  {"name", "Lounge"},
                  {"owner_id", "1"},
                  {"channels", Json::array({Json{{"id", "100"}, {"guild_id", "10"}, {"name", "general"}}})}})});
  s.root.openGuildChannel(0, 0);
  ChannelWelcome readable(*s.deps);
  EXPECT_EQ(readable.line(), s.t("channelStart"));
  // The channel stays the same and only this mark is added between the two welcomes, so the change
  // of line can come from nothing else.
  s.root.state->messages().markHistoryDiscarded(QStringLiteral("100"));
  ChannelWelcome refused(*s.deps);
  EXPECT_EQ(refused.line(), s.t("noChannelHistory"));
}

TEST(SideViews, AChannelWithoutANameLeavesThePlaceholderEmpty) {
  ChatScreen s;
  s.root.state->community().setGuilds({Guild(
      Json{{"id", "10"}, {"name", "Lounge"}, {"channels", Json::array({Json{{"id", "100"}, {"guild_id", "10"}}})}})});
  s.root.openGuildChannel(0, 0);
  ChannelWelcome welcome(*s.deps);
  // The expected title is made from the translated text itself, with the placeholder replaced by
  // nothing, so the test does not depend on the wording.
  EXPECT_EQ(welcome.title(), s.t("channelWelcome").replace(QStringLiteral("{channel}"), QString()));
}

TEST(SideViews, AGroupListsItsOwnPeopleNotTheLastGuildsMembers) {
  ChatScreen s;
  // This member stands for what an opened guild leaves in the state. The group's list must come
  // from the recipients below and not from here.
  s.root.state->community().setMembers({Json{{"user", {{"id", "77"}, {"username", "guildmember"}}}}});
  s.root.state->community().setDms({Json{
      {"id", "950"},
      {"type", "group_dm"},
      {"name", "Weekend"},
      {"recipients", Json::array({Json{{"id", "5"}, {"username", "zoe"}}, Json{{"id", "6"}, {"username", "Ana"}}})}}});
  s.root.state->navigation()._restoreHistory(
      Location{s.root.state->community().dms().first(), std::nullopt, QStringLiteral("chat")});
  MemberList list(*s.deps);
  EXPECT_EQ(list.objectName(), QStringLiteral("group-dm-members"));
  QStringList names;
  for (const Json& m : list.listed()) names << stringAt(field(m, "user"), "username");
  EXPECT_FALSE(names.contains(QStringLiteral("guildmember")));
  EXPECT_TRUE(names.contains(QStringLiteral("zoe")));
  // Ana is the second recipient, so finding her first shows that the list was sorted and not kept
  // in the order given.
  EXPECT_EQ(names.first(), QStringLiteral("Ana")) << "sorted by lower-cased name";
  // The count comes from the listed entries and not from a fixed 2, so the test makes no claim
  // about whether the user is listed beside the two recipients.
  EXPECT_EQ(list.header(), s.t("members").toUpper() + QStringLiteral(" — ") + QString::number(names.size()))
      << "the header counts every entry";
}

TEST(SideViews, EachGuildGetsItsOwnMemberPanel) {
  ChatScreen s;
  s.root.setGuilds({{"One", {{"a", "text"}}}, {"Two", {{"b", "text"}}}});
  s.root.openGuildChannel(0, 0);
  MemberList list(*s.deps);
  const QString first = list.objectName();
  // The same MemberList lives through the switch, so the new name has to come from its own
  // reaction to the state. settle lets that happen before the comparison.
  s.root.openGuildChannel(1, 0);
  s.settle();
  EXPECT_NE(list.objectName(), first);
}

TEST(SideViews, ADirectMessageWithoutAUsableRecipientHasNoProfilePanel) {
  ChatScreen s;
  // Such a conversation never reaches the list; opened from a link it has
  // no one to show.
  const Channel channel(Json{{"id", "960"}, {"type", "dm"}, {"recipients", Json::array({Json{{"id", "0"}}})}},
                        QStringLiteral("1"));
  s.root.state->navigation()._restoreHistory(Location{channel, std::nullopt, QStringLiteral("chat")});
  DesktopDmProfile profile(*s.deps);
  EXPECT_FALSE(profile.content());
  // Having no content is not enough: the panel must also give up its width, or an empty column
  // would remain beside the conversation.
  EXPECT_EQ(profile.width(), 0);
}

TEST(SideViews, ARecipientWithAnEmptyIdHasNoProfilePanelEither) {
  ChatScreen s;
  const Channel channel(Json{{"id", "962"}, {"type", "dm"}, {"recipients", Json::array({Json{{"id", ""}}})}},
                        QStringLiteral("1"));
  s.root.state->navigation()._restoreHistory(Location{channel, std::nullopt, QStringLiteral("chat")});
  DesktopDmProfile profile(*s.deps);
  EXPECT_FALSE(profile.content());
  EXPECT_EQ(profile.width(), 0);
}

TEST(SideViews, ADirectMessagesProfileIsTheDockedProfileCard) {
  FakeRest rest;
  // Only the reply has a bio; the recipient stored below has none. Finding it on the card later
  // proves that the reply was merged in.
  rest.on("GET", QStringLiteral("/users/5"), Json{{"id", "5"}, {"username", "zoe"}, {"bio", "fetched"}});
  // rest is declared before the screen and so destroyed after it, which keeps the server there for
  // as long as the screen may send requests.
  ChatScreen s(QSize(1280, 800), rest.apiBase());
  CommunityArea& community = s.root.state->community();
  community.setDms(
      {Json{{"id", "961"}, {"type", "dm"}, {"recipients", Json::array({Json{{"id", "5"}, {"username", "zoe"}}})}}});
  s.root.state->navigation()._restoreHistory(Location{community.dms().first(), std::nullopt, QStringLiteral("chat")});
  ASSERT_TRUE(s.root.state->navigation().channel());
  // Without a usable recipient the panel has no content at all, so this is settled before the
  // content is waited for.
  ASSERT_TRUE(s.root.state->navigation().channel()->recipient());
  auto* profile = new DesktopDmProfile(*s.deps, s.window.get());
  s.show(profile);
  ASSERT_TRUE(profile->content());
  // The card is looked up only once the content has loaded, since the reply arrives through the
  // event loop. The wait gives up after 5000 ms and fails the test.
  ASSERT_TRUE(waitUntil([&] { return profile->content()->phase() == AsyncContentBase::Phase::loaded; }, 5000));
  auto* card = profile->findChild<UserProfileCard*>();
  ASSERT_TRUE(card) << "the profile card, in its side-panel layout";
  EXPECT_TRUE(card->layout().docked);
  EXPECT_EQ(card->given().id(), QStringLiteral("5"));
  EXPECT_EQ(stringAt(card->given().json(), "bio"), QStringLiteral("fetched")) << "the fetched fields win";
  bool full = false;
  // Compares the label's key and not its text, so the translation in use does not matter.
  for (KButton* b : profile->findChildren<KButton*>()) full = full || b->labelKey() == QLatin1String("viewFullProfile");
  EXPECT_TRUE(full);
}

TEST(SideViews, TheFetchedProfileWinsOverTheRecipientsCopy) {
  // Covers the three ways a field can go: bio is in both and the second argument wins, username is
  // only in the first and stays, pronouns is only in the second and is added.
  const Json merged = DesktopDmProfile::mergedUser(Json{{"id", "5"}, {"username", "zoe"}, {"bio", "old"}},
                                                   Json{{"bio", "new"}, {"pronouns", "she/her"}});
  EXPECT_EQ(stringAt(merged, "bio"), QStringLiteral("new"));
  EXPECT_EQ(stringAt(merged, "username"), QStringLiteral("zoe"));
  EXPECT_EQ(stringAt(merged, "pronouns"), QStringLiteral("she/her"));
}

TEST(SideViews, ALongTypingLabelShrinksOnTheDotsLine) {
  ChatScreen s;
  // 300 characters need far more than the 200 pixels set below, so the label cannot fit at its
  // natural width.
  auto* dots = new TypingDots(QString(300, QLatin1Char('x')), s.window.get());
  s.window->show();
  dots->setFixedWidth(200);
  dots->adjustSize();
  dots->show();
  s.settle();
  ASSERT_TRUE(dots->isVisible());
  EXPECT_LE(dots->label()->geometry().right(), 200);
  EXPECT_LE(dots->label()->geometry().bottom(), dots->height()) << "on the dots' line, not wrapped below";
  // Being narrower than its own size hint proves that the label was squeezed; a short label would
  // also pass the two bounds above.
  EXPECT_LT(dots->label()->width(), dots->label()->sizeHint().width());
}

TEST(SideViews, AMemberOpensTheProfileByEnterAndItsMessageButtonTheConversation) {
  FakeRest rest;
  rest.on("GET", QStringLiteral("/users/5"), Json{{"id", "5"}, {"username", "zoe"}});
  // The id 970 appears only in this reply, so the screen reaching that channel shows that the
  // created conversation was opened.
  rest.on("POST", QStringLiteral("/dms"), Json{{"id", "970"}, {"type", "dm"}, {"recipients", {{{"id", "5"}}}}});
  ChatScreen s(QSize(1280, 800), rest.apiBase());
  s.root.state->community().setMembers({Json{{"user", {{"id", "5"}, {"username", "zoe"}}}}});
  auto* list = new MemberList(*s.deps, s.window.get());
  s.show(list);
  auto* row = list->findChild<GuildMemberRow*>(QStringLiteral("member-row-5"));
  ASSERT_NE(row, nullptr);
  EXPECT_EQ(row->accessibleName(), QStringLiteral("zoe"));
  EXPECT_EQ(row->focusPolicy(), Qt::StrongFocus) << "the keyboard reaches a member";
  row->setFocus();
  QTest::keyClick(row, Qt::Key_Return);
  // The menu host is tested before it is searched, since there is none until the key press has
  // opened the card; the wait asks again until both hold.
  ASSERT_TRUE(waitUntil([] { return KMenuHost::active() && KMenuHost::active()->findChild<UserProfileCard*>(); }));
  KButton* message = buttonWithKey(KMenuHost::active(), QStringLiteral("message"));
  ASSERT_NE(message, nullptr);
  QTest::mouseClick(message, Qt::LeftButton);
  ASSERT_TRUE(waitUntil([&] { return s.channelId() == QLatin1String("970"); }));
  // dump without arguments writes compact JSON, so the text comparison also rules out extra fields
  // in the body.
  EXPECT_EQ(rest.lastBody("POST", QStringLiteral("/dms")).dump(), R"({"recipients":["5"]})");
}

}  // namespace
}  // namespace kivora::test
