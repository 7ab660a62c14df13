// Entering communities from outside the guild list: invite codes, group
// invitations, the directory, previews, profile and message links, free
// library items and the community welcome; and the races where the user or
// the account moved on before the answer came.
#include <gtest/gtest.h>

#include "platform/preferences.h"
#include "state/community/community_area.h"
#include "state/messages/messages_area.h"
#include "state/messaging_scene.h"
#include "state/navigation/navigation_area.h"
#include "state/session/session_area.h"

namespace kivora::test {
namespace joining_tests {

Json joinedGuild(const char* id, const char* name) {
  return Json{
      {"id", id},
      {"name", name},
      {"roles", Json::array({everyoneRole(id, "3")})},
      {"channels",
       Json::array({{{"id", std::string(id) + "-c"}, {"guild_id", id}, {"type", "text"}, {"name", "general"}}})}};
}

// ---- invite codes ---------------------------------------------------------------------

TEST(Joining, AnEmptyCodeSendsNothingAndACodeIsOnePathSegment) {
  MessagingScene m;
  await(m.community().acceptInvite(QString()));
  EXPECT_EQ(m.rest.total(), 0);
  m.rest.on("POST", "/invites/a/b?c", joinedGuild("g7", "Seven"));
  await(m.community().acceptInvite(QStringLiteral("a/b?c")));
  ASSERT_FALSE(m.rest.rawTargets().isEmpty());
  EXPECT_EQ(m.rest.rawTargets().front(), QByteArray("/api/v1/invites/a%2Fb%3Fc"));
}

TEST(Joining, AnAcceptedInviteReplacesTheListedGuildOpensItAndForgetsThePendingCode) {
  MessagingScene m;
  m.h.prefs().setString(QStringLiteral("pending_invite"), QStringLiteral("abc"));
  m.nav().resumeInvite(QStringLiteral("abc"), false);
  Json again = joinedGuild("g2", "Second again");
  m.rest.on("POST", "/invites/abc", again);
  bool asked = false;
  await(m.community().acceptInvite(QStringLiteral("abc"), [&] {
    asked = true;
    return true;
  }));
  m.settle();
  EXPECT_TRUE(asked);
  int copies = 0;
  for (const Guild& g : m.community().guilds())
    if (g.id() == "g2") {
      ++copies;
      EXPECT_EQ(g.name(), "Second again");
    }
  EXPECT_EQ(copies, 1);
  EXPECT_EQ(m.nav().guildId(), "g2");
  EXPECT_EQ(m.nav().channelId(), "g2-c");
  EXPECT_FALSE(m.nav().pendingInvite().has_value());
  EXPECT_FALSE(m.h.prefs().contains(QStringLiteral("pending_invite")));
}

struct InviteRace {
  const char* name;
  int status;
  // What happens while the request waits.
  std::function<void(MessagingScene&, bool& wanted)> meanwhile;
  bool throws;
};

class JoiningInviteRaces : public ::testing::TestWithParam<InviteRace> {};

TEST_P(JoiningInviteRaces, ALateAnswerNeitherOpensTheGuildNorShowsTheFailure) {
  const InviteRace& c = GetParam();
  MessagingScene m;
  if (c.status == 200) {
    m.rest.on("POST", "/invites/abc", joinedGuild("g7", "Seven"));
  } else {
    m.rest.fail("POST", "/invites/abc", c.status, "invite_expired");
  }
  m.rest.hold("POST", "/invites/abc");
  bool wanted = true;
  bool threw = false;
  auto run = [](CommunityArea* area, bool* wanted, bool* threw) -> QCoro::Task<void> {
    try {
      QCoro::Task<void> joining = area->acceptInvite(QStringLiteral("abc"), [wanted] { return *wanted; });
      co_await std::move(joining);
    } catch (const ApiError&) {
      *threw = true;
    }
  };
  QCoro::Task<void> joining = run(&m.community(), &wanted, &threw);
  ASSERT_TRUE(m.arrived("POST", "/invites/abc"));
  c.meanwhile(m, wanted);
  m.rest.release("POST", "/invites/abc");
  await(std::move(joining));
  m.settle();
  EXPECT_EQ(threw, c.throws);
  EXPECT_NE(m.nav().guildId(), "g7");
  EXPECT_FALSE(std::any_of(m.community().guilds().cbegin(), m.community().guilds().cend(),
                           [](const Guild& g) { return g.id() == "g7"; }));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, JoiningInviteRaces,
    ::testing::Values(InviteRace{"refused_while_still_wanted", 410, [](MessagingScene&, bool&) {}, true},
                      InviteRace{"refused_after_the_screen_closed", 410,
                                 [](MessagingScene&, bool& wanted) { wanted = false; }, false},
                      InviteRace{"joined_after_the_screen_closed", 200,
                                 [](MessagingScene&, bool& wanted) { wanted = false; }, false},
                      InviteRace{"joined_after_the_user_moved_on", 200,
                                 [](MessagingScene& m, bool&) { m.nav().open(QStringLiteral("friends")); }, false},
                      InviteRace{"refused_after_the_user_moved_on", 500,
                                 [](MessagingScene& m, bool&) { m.nav().open(QStringLiteral("friends")); }, false},
                      InviteRace{"joined_after_another_account_signed_in", 200,
                                 [](MessagingScene& m, bool&) {
                                   m.h.signInLocally("5", Json{{"username", "b"}}, QStringLiteral("family-b"));
                                 },
                                 false},
                      InviteRace{"joined_after_a_new_session_family", 200,
                                 [](MessagingScene& m, bool&) {
                                   m.h.signInLocally("1", Json{{"username", "me"}}, QStringLiteral("family-z"));
                                 },
                                 false}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- group invitations and the directory ------------------------------------------------------

TEST(Joining, AnAcceptedGroupInviteIsListedFirstAndOpened) {
  MessagingScene m;
  const QString code(43, QLatin1Char('a'));
  await(m.nav().handleLink(QStringLiteral("kivora://group-invite/") + code));
  ASSERT_EQ(m.nav().pendingGroupInvite(), code);
  m.rest.on("POST", QStringLiteral("/dms/group-invites/%1/accept").arg(code),
            Json{{"id", "d9"}, {"type", "group_dm"}, {"recipients", Json::array({{{"id", "1"}}, {{"id", "4"}}})}});
  await(m.community().acceptGroupInvite());
  m.settle();
  EXPECT_FALSE(m.nav().pendingGroupInvite().has_value());
  ASSERT_FALSE(m.community().dms().isEmpty());
  EXPECT_EQ(m.community().dms().front().id(), "d9");
  EXPECT_EQ(m.community().dms().front().viewerId(), "1");
  EXPECT_EQ(m.nav().channelId(), "d9");
}

TEST(Joining, AJoinedGuildOfTheListOpensWithoutARequest) {
  MessagingScene m;
  await(m.community().enterDiscoveredGuild(Json{{"id", "g2"}, {"joined", true}}));
  EXPECT_EQ(m.rest.count("GET", "/guilds/g2"), 0);
  EXPECT_EQ(m.rest.count("POST", "/discovery/guilds/g2/join"), 0);
  EXPECT_EQ(m.nav().guildId(), "g2");
}

TEST(Joining, AGuildThatMayOnlyBeOpenedIsNotAddedToTheList) {
  MessagingScene m;
  m.h.signInLocally("1", Json{{"username", "me"}, {"flags", {{"gm", true}}}}, QStringLiteral("family-a"));
  m.seed();
  m.rest.on("GET", "/guilds/g8", joinedGuild("g8", "Closed"));
  const Json opened = await(m.community().enterDiscoveredGuild(Json{{"id", "g8"}, {"private", true}}));
  m.settle();
  EXPECT_EQ(m.rest.count("GET", "/guilds/g8"), 1);
  EXPECT_FALSE(isTrue(opened, "joined"));
  EXPECT_EQ(m.nav().guildId(), "g8") << "opened from its answer";
  EXPECT_FALSE(std::any_of(m.community().guilds().cbegin(), m.community().guilds().cend(),
                           [](const Guild& g) { return g.id() == "g8"; }));
}

TEST(Joining, AJoinedDirectoryGuildJoinsTheListAndTheEntryShowsIt) {
  MessagingScene m;
  m.rest.on("POST", "/discovery/guilds/g9/join", joinedGuild("g9", "Joined"));
  const Json joined = await(m.community().enterDiscoveredGuild(Json{{"id", "g9"}}));
  m.settle();
  EXPECT_TRUE(isTrue(joined, "joined"));
  EXPECT_EQ(m.community().guilds().back().id(), "g9");
  EXPECT_EQ(m.nav().guildId(), "g9");
  // A closed guild is nothing a plain member may enter.
  const int before = m.rest.total();
  await(m.community().enterDiscoveredGuild(Json{{"id", "g8"}, {"joinable", false}}));
  EXPECT_EQ(m.rest.total(), before);
}

// ---- previews -----------------------------------------------------------------------------

TEST(Joining, OfTwoQuickPreviewsOnlyTheLaterShowsAndAFailedOneShowsItsFailure) {
  MessagingScene m;
  m.open("c1");
  m.rest.on("GET", "/guilds/p1/preview", Json{{"id", "p1"}});
  m.rest.on("GET", "/guilds/p2/preview", Json{{"id", "p2"}});
  m.rest.hold("GET", "/guilds/p1/preview");
  MessagingScene::start(m.community().openGuildPreview("p1"));
  ASSERT_TRUE(m.arrived("GET", "/guilds/p1/preview"));
  await(m.community().openGuildPreview("p2"));
  m.rest.release("GET", "/guilds/p1/preview");
  m.settle();
  EXPECT_EQ(m.community().guildPreview(), (Json{{"id", "p2"}}));
  EXPECT_EQ(m.nav().page(), "guildPreview");
  EXPECT_TRUE(m.nav().guildId().isEmpty());
  EXPECT_TRUE(m.nav().channelId().isEmpty());
  EXPECT_TRUE(m.community().members().empty());
  EXPECT_TRUE(m.nav().canGoBack()) << "the place before the preview is recorded";

  m.rest.fail("GET", "/guilds/p3/preview", 404, "not_found");
  await(m.community().openGuildPreview("p3"));
  EXPECT_EQ(stringAt(*m.community().guildPreview(), "id"), "p3");
  EXPECT_FALSE(stringAt(*m.community().guildPreview(), "preview_error").isEmpty());
}

// ---- profile links ------------------------------------------------------------------------

struct ProfileCase {
  const char* name;
  int status;
  const char* answerId;
  const char* page;
  bool keepsPending;
  bool failure;
};

class JoiningProfileLinks : public ::testing::TestWithParam<ProfileCase> {};

TEST_P(JoiningProfileLinks, ALookupOpensTheProfileOrDecidesWhatIsKept) {
  const ProfileCase& c = GetParam();
  MessagingScene m;
  m.h.prefs().setString(QStringLiteral("pending_profile"), QStringLiteral("ana"));
  if (c.status == 200) {
    m.rest.on("GET", "/profiles/by-username/ana", Json{{"id", c.answerId}, {"username", "ana"}});
  } else {
    m.rest.fail("GET", "/profiles/by-username/ana", c.status, "x");
  }
  m.nav().open(QStringLiteral("friends"));
  await(m.nav().openProfileLink(QStringLiteral("ana")));
  EXPECT_EQ(m.nav().page(), c.page);
  EXPECT_EQ(m.h.prefs().contains(QStringLiteral("pending_profile")), c.keepsPending);
  EXPECT_EQ(m.nav().pendingProfile().has_value(), c.keepsPending);
  EXPECT_EQ(m.s().session().failure().has_value(), c.failure);
}

INSTANTIATE_TEST_SUITE_P(Cases, JoiningProfileLinks,
                         ::testing::Values(ProfileCase{"oneself", 200, "1", "profile", false, false},
                                           ProfileCase{"someone_else", 200, "2", "linkedProfile", false, false},
                                           ProfileCase{"gone", 404, "", "friends", false, false},
                                           ProfileCase{"service_failure", 500, "", "friends", true, true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Joining, AProfileLinkWhileSignedOutIsKeptAndNothingIsAsked) {
  MessagingScene m(StateFixtureOptions{.signedIn = false});
  await(m.nav().openProfileLink(QStringLiteral("ana")));
  EXPECT_EQ(m.rest.total(), 0);
  EXPECT_EQ(m.nav().pendingProfile(), "ana");
  EXPECT_EQ(m.h.prefs().getString(QStringLiteral("pending_profile")), "ana");
}

TEST(Joining, OnlyTheNewestProfileLookupApplies) {
  MessagingScene m;
  m.rest.on("GET", "/profiles/by-username/old", Json{{"id", "2"}, {"username", "old"}});
  m.rest.on("GET", "/profiles/by-username/new", Json{{"id", "3"}, {"username", "new"}});
  m.rest.hold("GET", "/profiles/by-username/old");
  MessagingScene::start(m.nav().openProfileLink(QStringLiteral("old")));
  ASSERT_TRUE(m.arrived("GET", "/profiles/by-username/old"));
  await(m.nav().openProfileLink(QStringLiteral("new")));
  m.rest.release("GET", "/profiles/by-username/old");
  m.settle();
  ASSERT_TRUE(m.nav().linkedProfileUser().has_value());
  EXPECT_EQ(m.nav().linkedProfileUser()->id(), "3");
}

// ---- message links ------------------------------------------------------------------------

TEST(Joining, AMessageLinkIntoAnUnreadableChannelShowsNoPermission) {
  MessagingScene m;
  await(m.msgs().openMessageContext(Json{{"id", "5"}, {"channel_id", "nowhere"}}));
  EXPECT_EQ(m.s().session().failure(), m.s().t(QStringLiteral("noPermission")));
  EXPECT_EQ(m.rest.total(), 0);
}

TEST(Joining, AMessageLinkIntoTheVoiceChannelWhoseChatIsOpenKeepsTheChat) {
  MessagingScene m;
  m.rest.on("GET", "/channels/v1/messages/5/context",
            Json{{"messages", Json::array({message("5", "v1", "2", "2024-01-01T00:00:00Z")})}});
  ChannelSelection chat;
  chat.stayInChat = true;
  await(m.nav().selectGuild("g1"));
  await(m.nav().selectChannel(m.channel("v1"), chat));
  m.settle();
  ASSERT_EQ(m.nav().page(), "chat");
  await(m.msgs().openMessageContext(Json{{"id", "5"}, {"channel_id", "v1"}}));
  EXPECT_EQ(m.nav().page(), "chat");
  m.nav().open(QStringLiteral("friends"));
  await(m.msgs().openMessageContext(Json{{"id", "5"}, {"channel_id", "v1"}}));
  EXPECT_EQ(m.nav().page(), "voice");
}

// ---- library items and the welcome ----------------------------------------------------------

TEST(Joining, AnInstalledIconIsMergedIntoTheListedGuild) {
  MessagingScene m;
  m.rest.on("POST", "/guilds/g1/library/kivora-icon",
            Json{{"installed", Json::array({{{"icon_url", "https://x/i.png"}}})}});
  await(m.community().installFreeLibrary("g1", "kivora-icon"));
  EXPECT_EQ(stringAt(m.guild("g1").json(), "icon_url"), "https://x/i.png");
  EXPECT_EQ(m.guild("g1").name(), "First") << "the other fields stay";
  m.rest.on("POST", "/guilds/g1/library/sticker-pack", Json{{"installed", Json::array({{{"name", "Nope"}}})}});
  await(m.community().installFreeLibrary("g1", "sticker-pack"));
  EXPECT_EQ(m.guild("g1").name(), "First") << "only the icon and banner items carry guild fields";
  m.rest.fail("POST", "/guilds/g1/library/kivora-banner", 403, "forbidden");
  EXPECT_THROW(await(m.community().installFreeLibrary("g1", "kivora-banner")), ApiError);
}

TEST(Joining, DismissingTheWelcomeForOneUserLeavesItDueForAnother) {
  MessagingScene m;
  m.nav().showCommunityWelcome(true);
  m.community().dismissCommunityWelcome();
  EXPECT_FALSE(m.nav().welcomeCommunity());
  EXPECT_EQ(m.h.prefs().getBool(QStringLiteral("community-welcome:1")), true);
  EXPECT_FALSE(m.h.prefs().contains(QStringLiteral("community-welcome:5")));
}

TEST(Joining, SigningOutForgetsThePreviewTheLinkedProfileAndThePendingGroupInvite) {
  MessagingScene m;
  m.rest.on("GET", "/guilds/p1/preview", Json{{"id", "p1"}});
  await(m.community().openGuildPreview("p1"));
  m.rest.on("GET", "/profiles/by-username/ana", Json{{"id", "2"}});
  await(m.nav().openProfileLink(QStringLiteral("ana")));
  await(m.nav().handleLink(QStringLiteral("kivora://group-invite/") + QString(43, QLatin1Char('b'))));
  m.nav().resumeInvite(QStringLiteral("keep"), false);
  const qint64 lookups = m.nav().profileLinkGeneration();
  await(m.s().logout(false));
  EXPECT_FALSE(m.community().guildPreview().has_value());
  EXPECT_FALSE(m.nav().linkedProfileUser().has_value());
  EXPECT_FALSE(m.nav().pendingGroupInvite().has_value());
  EXPECT_GT(m.nav().profileLinkGeneration(), lookups);
  EXPECT_EQ(m.nav().pendingInvite(), "keep") << "the invite code survives sign-out";
}

}  // namespace joining_tests
}  // namespace kivora::test
