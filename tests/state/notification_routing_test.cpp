// Where a pressed notification leads, signed in and signed out, and what the
// press does once the conversation really opened.
#include <gtest/gtest.h>

#include <functional>

#include "state/messages/messages_area.h"
#include "state/voice/voice_area.h"
#include "state/messaging_scene.h"

namespace kivora::test {
namespace notification_routing_tests {

// Feeds notification payloads to routeNotification and checks the page, server, channel, requests
// and voice state that result. A table of payloads runs against a signed-in scene that starts on
// channel c1, so a route that leads nowhere shows up as still being there. Separate tests cover
// the signed-out case, where the target is held instead of opened, and the follow-up of a press,
// such as a reply or joining a call. REST answers are registered before the route is awaited,
// because routing may already ask for them.
struct RoutingCase {
  const char* name;
  Json routing;
  const char* page;
  // Null means the server is not checked for this row, not that none is expected; channel and
  // request work the same way.
  const char* guild;
  const char* channel;
  // A request the press must make ("METHOD /path"), or none.
  const char* request;
  // Runs last, after the route has settled, for state the other columns can't express; an empty
  // function is skipped.
  std::function<void(MessagingScene&)> check;
};

// GoogleTest finds this overload by argument-dependent lookup and prints the row's name in
// failures; without it the struct would be printed as raw bytes.
void PrintTo(const RoutingCase& c, std::ostream* os) { *os << c.name; }

class NotificationRouting : public ::testing::TestWithParam<RoutingCase> {};

TEST_P(NotificationRouting, OpensWhatTheNotificationIsAbout) {
  const RoutingCase& c = GetParam();
  MessagingScene m;
  m.rest.on("GET", "/guilds/p9/preview", Json{{"id", "p9"}, {"name", "Far"}});
  // Message 22 is the one that rows with a message_id point at, so it must be in the history of c2
  // for the jump, the acknowledgement and the reply.
  m.rest.on("GET", "/channels/c2/messages", Json::array({message("22", "c2", "2", "2024-05-01T09:00:00Z")}));
  m.rest.on("POST", "/channels/c2/messages", message("23", "c2", "1", "2024-05-01T10:00:00Z"));
  // Starting on c1 of g1 gives the refused and do-nothing rows a known place to remain, and makes
  // a move to c2 visible.
  m.open(QStringLiteral("c1"));
  await(m.nav().routeNotification(c.routing));
  m.settle();
  EXPECT_EQ(m.nav().page(), QString::fromUtf8(c.page));
  if (c.guild) {
    EXPECT_EQ(m.nav().guildId(), QString::fromUtf8(c.guild));
  }
  if (c.channel) {
    EXPECT_EQ(m.nav().channelId(), QString::fromUtf8(c.channel));
  }
  if (c.request) {
    const QString request = QString::fromUtf8(c.request);
    // Splits at the first space: "GET /guilds/p9/preview" has it at index 3, so left(3) is the
    // method and mid(4) the path.
    const qsizetype space = request.indexOf(QLatin1Char(' '));
    // At least one rather than exactly one, so a channel that loads its messages more than once
    // still passes. On failure the list of requests made is printed.
    EXPECT_GE(m.rest.count(request.left(space).toUtf8().constData(), request.mid(space + 1)), 1)
        << m.rest.requests().join(QLatin1Char('\n')).toStdString();
  }
  if (c.check) c.check(m);
}

// Row names become part of the test names, so they must be unique and use only letters, digits and
// underscores. Some rows pin precedence: a case_id sends a message to safety even though it also
// names channel c2, and an unknown channel leads to a server preview only when a server is named
// with it.
INSTANTIATE_TEST_SUITE_P(
    Kinds, NotificationRouting,
    ::testing::Values(
        RoutingCase{"a_message_opens_its_channel", Json{{"kind", "message"}, {"channel_id", "c2"}}, "chat", "g1", "c2",
                    "GET /channels/c2/messages", nullptr},
        RoutingCase{"a_message_of_another_server_opens_that_server", Json{{"kind", "mention"}, {"channel_id", "c3"}},
                    "chat", "g2", "c3", nullptr, nullptr},
        RoutingCase{"a_held_message_is_scrolled_to",
                    Json{{"kind", "mention"}, {"channel_id", "c2"}, {"message_id", "22"}}, "chat", "g1", "c2", nullptr,
                    [](MessagingScene& m) {
                      EXPECT_EQ(m.msgs().jumpMessageId(), std::optional<QString>(QStringLiteral("22")));
                    }},
        RoutingCase{"a_press_on_read_reads_the_channel",
                    Json{{"kind", "mention"}, {"channel_id", "c2"}, {"message_id", "22"}, {"action", "read"}}, "chat",
                    "g1", "c2", "POST /channels/c2/messages/22/ack", nullptr},
        RoutingCase{"a_typed_reply_answers_the_message",
                    Json{{"kind", "mention"},
                         {"channel_id", "c2"},
                         {"message_id", "22"},
                         {"action", "reply"},
                         {"input", "  on my way "}},
                    "chat", "g1", "c2", "POST /channels/c2/messages",
                    [](MessagingScene& m) {
                      // The reply's body shows the typed text with its outer spaces trimmed, and
                      // the notification's message_id sent on as reply_to.
                      const Json body = m.rest.lastBody("POST", "/channels/c2/messages");
                      EXPECT_EQ(field(body, "content"), "on my way");
                      EXPECT_EQ(field(body, "reply_to"), "22");
                    }},
        RoutingCase{"a_missed_call_leaves_its_strip", Json{{"kind", "missed_call"}, {"channel_id", "d1"}}, "chat", nullptr,
                    "d1", nullptr,
                    [](MessagingScene& m) {
                      // The channel id is left as the pending thread in addition to the channel
                      // being opened.
                      EXPECT_EQ(m.nav().pendingThread(), std::optional<QString>(QStringLiteral("d1")));
                    }},
        RoutingCase{"an_unknown_channel_of_a_named_server_shows_its_preview",
                    Json{{"kind", "message"}, {"channel_id", "x9"}, {"guild_id", "p9"}}, "guildPreview", nullptr,
                    nullptr, "GET /guilds/p9/preview", nullptr},
        RoutingCase{"a_server_without_a_channel_shows_its_preview", Json{{"kind", "message"}, {"guild", {{"id", "p9"}}}},
                    "guildPreview", nullptr, nullptr, "GET /guilds/p9/preview", nullptr},
        RoutingCase{"an_unknown_channel_is_refused", Json{{"kind", "message"}, {"channel_id", "x9"}}, "chat", "g1",
                    "c1", nullptr,
                    [](MessagingScene& m) { EXPECT_TRUE(m.s().session().failure().has_value()); }},
        RoutingCase{"an_event_start_opens_the_servers_events", Json{{"kind", "event_start"}, {"guild_id", "g2"}},
                    "events", "g2", nullptr, nullptr, nullptr},
        RoutingCase{"a_friend_request_opens_the_pending_tab", Json{{"kind", "friend_request"}}, "friends", nullptr,
                    nullptr, nullptr,
                    [](MessagingScene& m) {
                      // The two friend notices open the same page and differ only in which flag
                      // they raise, so both flags are checked here and in the next row.
                      EXPECT_TRUE(m.nav().friendRequestsRequested());
                      EXPECT_FALSE(m.nav().friendAcceptedRequested());
                    }},
        RoutingCase{"an_accepted_friend_opens_the_friends", Json{{"kind", "friend_accept"}}, "friends", nullptr,
                    nullptr, nullptr,
                    [](MessagingScene& m) {
                      EXPECT_FALSE(m.nav().friendRequestsRequested());
                      EXPECT_TRUE(m.nav().friendAcceptedRequested());
                    }},
        RoutingCase{"a_report_desk_notice_opens_the_reports", Json{{"kind", "bolto_relato"}, {"case_id", "k1"}},
                    "help", nullptr, nullptr, nullptr,
                    [](MessagingScene& m) { EXPECT_TRUE(m.nav().takeHelpReportsRequest()); }},
        RoutingCase{"a_message_with_a_case_opens_safety",
                    Json{{"kind", "message"}, {"channel_id", "c2"}, {"case_id", "k1"}}, "safety", nullptr, nullptr,
                    nullptr, nullptr},
        RoutingCase{"a_safety_notice_opens_safety", Json{{"kind", "safety"}}, "safety", nullptr, nullptr, nullptr,
                    nullptr},
        RoutingCase{"signed_in_the_code_comes_first",
                    Json{{"kind", "invite"}, {"code", "first"}, {"invite_code", "second"}}, "joinServer", nullptr,
                    nullptr, nullptr,
                    [](MessagingScene& m) {
                      // With both keys present, "code" wins while signed in; signed out, the same
                      // payload resolves to "invite_code" instead.
                      EXPECT_EQ(m.nav().pendingInvite(), std::optional<QString>(QStringLiteral("first")));
                    }},
        RoutingCase{"a_live_without_anyone_does_nothing", Json{{"kind", "live"}}, "chat", "g1", "c1", nullptr,
                    nullptr}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(NotificationRoutingSignedOut, KeepsTheTargetForTheNextSignIn) {
  MessagingScene m({.signedIn = false});
  const Json routing = {{"kind", "mention"}, {"channel_id", "c2"}, {"message_id", "22"}};
  await(m.nav().routeNotification(routing));
  // An ASSERT, because the next line dereferences the optional, which is undefined when it is
  // empty.
  ASSERT_TRUE(m.nav().pendingNotification().has_value());
  EXPECT_EQ(*m.nav().pendingNotification(), routing);
  await(m.nav().routeNotification(Json{{"kind", "invite"}, {"invite_id", "invite-7"}, {"author", "x"}}));
  // A later press replaces the held one, and only the routing keys are kept: "author" is dropped.
  // The expected value stands in parentheses because the macro would otherwise split it at the
  // commas inside the braces.
  EXPECT_EQ(*m.nav().pendingNotification(), (Json{{"kind", "invite"}, {"invite_id", "invite-7"}}));
}

TEST(NotificationRoutingSignedOut, AnInviteKeepsTheInviteCodeFirst) {
  MessagingScene m({.signedIn = false});
  // An invite that carries a code is kept as a pending invite, in memory and in the preferences,
  // and not as a pending notification. The invite of the test above had only an invite_id and took
  // the other way.
  await(m.nav().routeNotification(Json{{"kind", "invite"}, {"code", "first"}, {"invite_code", "second"}}));
  EXPECT_EQ(m.nav().pendingInvite(), std::optional<QString>(QStringLiteral("second")));
  EXPECT_EQ(m.h.prefs().getString(QStringLiteral("pending_invite")), std::optional<QString>(QStringLiteral("second")));
  EXPECT_FALSE(m.nav().pendingNotification().has_value());
}

TEST(NotificationRoutingConversation, AReplyIntoAChannelThatDidNotOpenSendsNothing) {
  MessagingScene m;
  m.open(QStringLiteral("c1"));
  // x9 is unknown and no server is named, so c1 stays the open channel. The reply must then go to
  // neither: posting it to whatever happens to be open would put the text in the wrong
  // conversation.
  await(m.nav().routeNotification(
      Json{{"kind", "mention"}, {"channel_id", "x9"}, {"action", "reply"}, {"input", "hello"}}));
  EXPECT_EQ(m.rest.count("POST", "/channels/x9/messages"), 0);
  EXPECT_EQ(m.rest.count("POST", "/channels/c1/messages"), 0);
}

TEST(NotificationRoutingConversation, AGoLiveInAVoiceChannelJoinsItMuted) {
  MessagingScene m;
  // Everyone may also join calls and speak in the first server.
  Json first = m.guild(QStringLiteral("g1")).json();
  // Changes a copy of the server's JSON; it takes effect only once setGuilds hands the rebuilt
  // list to the community area, before the channel is opened.
  first["roles"] = Json::array({everyoneRole("g1", "195")});
  m.community().setGuilds({Guild(first), m.guild(QStringLiteral("g2"))});
  m.open(QStringLiteral("c1"));
  // The baseline: muting seen after the route must come from the route itself.
  EXPECT_FALSE(m.s().voice().selfMute());
  await(m.nav().routeNotification(Json{{"kind", "golive"}, {"channel_id", "v1"}, {"guild_id", "g1"}}));
  m.settle();
  EXPECT_EQ(m.nav().channelId(), QStringLiteral("v1"));
  EXPECT_TRUE(m.s().voice().selfMute());
  // Exactly one join is required, and as an ASSERT, so the body read next belongs to a request
  // that was made.
  ASSERT_EQ(m.rest.count("POST", "/voice/join"), 1);
  EXPECT_EQ(field(m.rest.lastBody("POST", "/voice/join"), "channel_id"), "v1");
}

TEST(NotificationRoutingConversation, AGoLiveInATextChannelOnlyOpensIt) {
  MessagingScene m;
  m.open(QStringLiteral("c1"));
  // The same kind of notification as above, but c2 is a text channel: it is opened and the
  // microphone state is left alone.
  await(m.nav().routeNotification(Json{{"kind", "golive"}, {"channel_id", "c2"}}));
  EXPECT_EQ(m.nav().channelId(), QStringLiteral("c2"));
  EXPECT_FALSE(m.s().voice().selfMute());
}

}  // namespace notification_routing_tests
}  // namespace kivora::test
