// Gateway traffic between real states and the development service: what one
// session does reaches the others as events, the sender's own message is
// merged by id, and nothing meant for one account reaches the next.
#include <gtest/gtest.h>

#include "model/api_path.h"
#include "state/messages/messages_area.h"
#include "state/navigation/navigation_area.h"
#include "state/session/session_area.h"
#include "support/dev_service_admin.h"
#include "support/fixtures/state_fixture.h"

namespace kivora::test {
namespace {

// Also serves as a role id below, where the role bears the id of its guild.
constexpr const char* kLounge = "200000000000000001";
constexpr const char* kGeneral = "300000000000000102";
constexpr const char* kTomasId = "100000000000000003";

// Counts instead of stopping at the first match, so that a duplicate shows up as 2. A channel that
// is not cached gives an empty list and so 0.
int copiesOf(const KivoraState& s, const QString& channelId, const QString& messageId) {
  int n = 0;
  for (const Message& m : s.messages().messageCache().value(channelId))
    if (m.id() == messageId) ++n;
  return n;
}

// Returns a pointer into the cache itself, which is why it uses constFind(): value() would give a
// temporary copy. The pointer holds only until the cache changes, so callers ask again on each
// poll. It is null both for an unknown channel and for an unknown message.
const Message* held(const KivoraState& s, const QString& channelId, const QString& messageId) {
  const auto list = s.messages().messageCache().constFind(channelId);
  if (list == s.messages().messageCache().cend()) return nullptr;
  for (const Message& m : *list)
    if (m.id() == messageId) return &m;
  return nullptr;
}

// Reads the copy in the guild list, which is separate from the open channel that navigation holds.
// A channel found in no guild gives a null Json.
Json channelCopy(const KivoraState& s, const QString& channelId) {
  for (const Guild& g : s.community().guilds())
    for (const Channel& c : g.channels())
      if (c.id() == channelId) return c.json();
  return nullptr;
}

// The guild is selected before its channel, and the channel object is taken from the guild list.
// If either is absent, no channel is selected and nothing is reported here.
void openLounge(KivoraState& s) {
  await(s.navigation().selectGuild(QString::fromLatin1(kLounge)), 10000);
  for (const Guild& g : s.community().guilds())
    if (g.id() == QLatin1String(kLounge))
      for (const Channel& c : g.channels())
        if (c.id() == QLatin1String(kGeneral)) await(s.navigation().selectChannel(c), 10000);
}

// Sends a call with the session's own API client and returns the reply. Nothing here writes that
// reply into the state, so the tests can watch for the change to arrive as an event.
Json request(KivoraState& s, const char* method, const QStringList& path, std::optional<Json> body = std::nullopt) {
  return await(s.api().request(QString::fromLatin1(method), apiPath(path), std::move(body)), 10000);
}

// Each test has its own service process, so messages, roles and members changed by one test need
// no cleanup.
class DispatchFlows : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(service.started()) << service.error().toStdString(); }

  // Each call builds a separate state, so two calls give two clients that share only the service.
  std::unique_ptr<StateFixture> signedIn(const char* email, const char* password) {
    auto h = std::make_unique<StateFixture>(StateFixture::Options{.service = &service});
    h->initialize();
    h->signIn(email, password);
    EXPECT_TRUE(h->waitForReady());
    return h;
  }

  DevServiceProcess service;
};

TEST_F(DispatchFlows, WhatOneSessionDoesReachesTheOthersAsEvents) {
  // The variable does not hide the namespace of the same name: in demo::kEmail, the lookup before
  // :: skips variables.
  auto demo = signedIn(demo::kEmail, demo::kPassword);
  auto marina = signedIn(demo::kFriendMarinaEmail, demo::kFriendMarinaPassword);
  KivoraState& a = *demo->state;
  KivoraState& b = *marina->state;
  // Only the receiving side opens the channel, since its cache and its open channel are what the
  // checks below read.
  openLounge(b);
  const QString general = QString::fromLatin1(kGeneral);

  const Json sent = request(a, "POST", {"channels", general, "messages"},
                            Json{{"content", "hello <@100000000000000002>"}, {"nonce", "n1"}});
  const QString id = stringAt(sent, "id");
  ASSERT_FALSE(id.isEmpty());
  // Fatal, because the edit, the reaction and the deletion below are all observed on this held
  // message.
  ASSERT_TRUE(waitUntil([&] { return held(b, general, id) != nullptr; }, 5000)) << "MESSAGE_CREATE";

  request(a, "PATCH", {"channels", general, "messages", id}, Json{{"content", "edited"}});
  EXPECT_TRUE(waitUntil([&] { return held(b, general, id) && held(b, general, id)->content() == "edited"; }, 5000))
      << "MESSAGE_UPDATE";

  request(a, "PUT", {"channels", general, "messages", id, "reactions", "+1", "@me"});
  EXPECT_TRUE(waitUntil(
      [&] {
        // Fetched anew on each poll, since an event handled in between may replace the list the
        // pointer leads into.
        const Message* m = held(b, general, id);
        if (!m) return false;
        const std::vector<Json> reactions = objects(field(m->json(), "reactions"));
        // Checks both numbers: one kind of reaction, given by one person.
        return reactions.size() == 1 && whole(field(reactions[0], "count")) == 1;
      },
      5000))
      << "REACTION_ADD";

  // Typing and presence are sent over the gateway connection, not as HTTP requests like the other
  // steps.
  a.gateway().send(QStringLiteral("typing"), Json{{"channel_id", kGeneral}});
  EXPECT_TRUE(waitUntil([&] { return b.community().typingPeople().contains(demo::kUserId); }, 5000)) << "TYPING_START";

  a.gateway().send(QStringLiteral("presence"), Json{{"status", "dnd"}});
  EXPECT_TRUE(waitUntil([&] { return stringAt(b.community().presence(demo::kUserId), "status") == "dnd"; }, 5000))
      << "PRESENCE_UPDATE";

  request(a, "PATCH", {"channels", general}, Json{{"topic", "Fresh topic"}});
  EXPECT_TRUE(waitUntil(
      [&] {
        const std::optional<Channel> open = b.navigation().channel();
        return open && open->topic() == "Fresh topic";
      },
      5000))
      << "CHANNEL_UPDATE";
  // Checked without another wait: once the open channel shows the new topic, the copy in the guild
  // list must show it too.
  EXPECT_EQ(stringAt(channelCopy(b, general), "topic"), QStringLiteral("Fresh topic"));

  // Permissions travel as a decimal string, so they are sent and compared as text.
  request(a, "PATCH", {"guilds", kLounge, "roles", kLounge}, Json{{"permissions", "66043"}});
  EXPECT_TRUE(waitUntil(
      [&] {
        for (const Json& r : field(b.navigation().guild()->json(), "roles"))
          if (stringAt(r, "id") == kLounge) return stringAt(r, "permissions") == "66043";
        return false;
      },
      5000))
      << "ROLE_UPDATE";

  // Member events concern the open guild's list only.
  await(b.navigation().selectGuild(QStringLiteral("200000000000000002")), 10000);
  // Empties the list, so that finding the new member afterwards does not rest on an earlier load.
  b.community().forgetMembers();
  const Json member = {{"user_id", kTomasId}};
  // Goes through the admin route with the admin token, so neither session adds the member itself.
  const auto added = service.request("POST", QStringLiteral("/_dev/guilds/200000000000000002/members"), &member,
                                     {{"X-Dev-Admin-Token", service.adminToken().toUtf8()}});
  EXPECT_EQ(added.status, 204);
  EXPECT_TRUE(waitUntil(
      [&] {
        for (const Json& m : b.community().members())
          if (stringAt(field(m, "user"), "id") == kTomasId) return true;
        return false;
      },
      5000))
      << "GUILD_MEMBER_ADD";

  // Here the receiver acts and is checked on its own list: whoever sends the request sees it as
  // "outgoing".
  request(b, "POST", {"relationships"}, Json{{"user_id", kTomasId}});
  EXPECT_TRUE(waitUntil(
      [&] {
        for (const Json& r : b.community().relationships())
          if (stringAt(field(r, "user"), "id") == kTomasId) return stringAt(r, "type") == "outgoing";
        return false;
      },
      5000))
      << "RELATIONSHIP_ADD";

  // The read marker belongs to the reader, so this one is checked on the acting session.
  request(a, "POST", {"channels", general, "messages", id, "ack"});
  EXPECT_TRUE(waitUntil([&] { return stringAt(channelCopy(a, general), "last_read_id") == id; }, 5000))
      << "READ_STATE_UPDATE";

  // Comes last because the earlier steps need the message to exist.
  request(a, "DELETE", {"channels", general, "messages", id});
  EXPECT_TRUE(waitUntil([&] { return held(b, general, id) == nullptr; }, 5000)) << "MESSAGE_DELETE";
}

TEST_F(DispatchFlows, TheSendersOwnMessageIsMergedByIdWithoutADuplicate) {
  auto demo = signedIn(demo::kEmail, demo::kPassword);
  KivoraState& a = *demo->state;
  openLounge(a);
  const QString general = QString::fromLatin1(kGeneral);
  // The test waits for the count to rise above this value, so events received earlier do not
  // matter.
  const int before = demo->countEvents("MESSAGE_CREATE");
  // The channel has to start unread, or the later check for false would show no change.
  ASSERT_EQ(field(channelCopy(a, general), "unread"), true) << "the seed leaves general unread";

  const Json reply = request(a, "POST", {"channels", general, "messages"}, Json{{"content", "mine"}, {"nonce", "n2"}});
  // What the send path does with the reply: into the history by id.
  a.messages()._upsert(Message(Json(reply)));
  const QString id = stringAt(reply, "id");
  // One copy is expected whether the event has already arrived or not, since both ways in merge by
  // id.
  ASSERT_EQ(copiesOf(a, general, id), 1);
  // Without this wait the second count could run before the event came and would prove nothing
  // about merging.
  ASSERT_TRUE(waitUntil([&] { return demo->countEvents("MESSAGE_CREATE") > before; }, 5000));
  EXPECT_EQ(copiesOf(a, general, id), 1);
  EXPECT_EQ(field(channelCopy(a, general), "unread"), false)
      << "the user's own message never marks the channel unread: it reads it";
  EXPECT_EQ(stringAt(channelCopy(a, general), "last_read_id"), id);
  // Written as a comparison with false: the marker must differ from the new message's id, whatever
  // it holds.
  EXPECT_EQ(stringAt(channelCopy(a, general), "last_message_id") == id, false) << "nor moves its last message marker";
}

TEST_F(DispatchFlows, NoEventOfOneAccountReachesTheNextSignedInAccount) {
  StateFixture h({.service = &service});
  h.initialize();
  h.signIn(demo::kEmail, demo::kPassword);
  ASSERT_TRUE(h.waitForReady());
  KivoraState& s = *h.state;
  // The first account hears its own event.
  service.dispatch("PRESENCE_UPDATE", Json{{"user_id", "first-account-marker"}, {"status", "idle"}}, {demo::kUserId});
  // Shows that an event addressed to this account does arrive, so the absences checked later mean
  // something.
  ASSERT_TRUE(waitUntil([&] { return s.community().presences().contains("first-account-marker"); }, 5000));

  await(s.logout(), 10000);
  h.signIn(demo::kFriendMarinaEmail, demo::kFriendMarinaPassword);
  // Waits for the second READY, because the fixture has already counted the one of the first
  // account.
  ASSERT_TRUE(h.waitForReady(2));
  ASSERT_EQ(s.session().user()->id(), QString::fromLatin1(demo::kFriendMarinaId));
  // The fixture keeps its events across both sign-ins, so this index marks where the check of the
  // second account's events begins.
  const int eventsBefore = static_cast<int>(h.events.size());

  // Events meant for the first account only, of every kind that changes state.
  const QStringList first = {demo::kUserId};
  // Each event carries an id found nowhere else, so a trace of it in the presences, messages,
  // guilds or relationships points to this event.
  service.dispatch("PRESENCE_UPDATE", Json{{"user_id", "leak"}, {"status", "online"}}, first);
  service.dispatch("MESSAGE_CREATE", Json{{"id", "999"}, {"channel_id", "leak-channel"}, {"author", {{"id", "7"}}}},
                   first);
  service.dispatch("GUILD_CREATE", Json{{"id", "leak-guild"}}, first);
  service.dispatch("RELATIONSHIP_ADD", Json{{"type", "incoming"}, {"user", {{"id", "leak-user"}}}}, first);
  // Then one for the second account, to know the first ones had their chance.
  service.dispatch("PRESENCE_UPDATE", Json{{"user_id", "second-account-marker"}, {"status", "idle"}},
                   {demo::kFriendMarinaId});
  ASSERT_TRUE(waitUntil([&] { return s.community().presences().contains("second-account-marker"); }, 5000));

  EXPECT_FALSE(s.community().presences().contains("leak"));
  EXPECT_FALSE(s.community().presences().contains("first-account-marker")) << "READY rebuilt the presences";
  EXPECT_FALSE(s.messages().messageCache().contains("leak-channel"));
  for (const Guild& g : s.community().guilds()) EXPECT_NE(g.id(), QStringLiteral("leak-guild"));
  for (const Json& r : s.community().relationships())
    EXPECT_NE(stringAt(field(r, "user"), "id"), QStringLiteral("leak-user"));
  // Looks at the raw events as well, which would reveal a wrong delivery even if the state had
  // ignored it. Events before the index are skipped because they include those of the first
  // account.
  for (size_t i = eventsBefore; i < h.events.size(); ++i)
    EXPECT_NE(stringAt(field(h.events[i], "d"), "user_id"), QStringLiteral("leak")) << "delivered to the wrong account";
}

TEST_F(DispatchFlows, AMessageToAChannelTheSenderCannotSeeReachesNobody) {
  auto demo = signedIn(demo::kEmail, demo::kPassword);
  auto marina = signedIn(demo::kFriendMarinaEmail, demo::kFriendMarinaPassword);
  // A message to a channel the sender cannot see is refused before anyone
  // hears of it.
  const Json body = {{"content", "x"}};
  // Uses the service helper instead of request(), so that the refusal can be read as a plain
  // status. The token is marina's, which makes her the sender.
  const auto refused = service.api("POST", QStringLiteral("/channels/300000000000000999/messages"), &body,
                                   marina->state->api().accessToken().value_or(QString()));
  // The answer is 404, so the sender is not told that such a channel exists.
  EXPECT_EQ(refused.status, 404);
  // Covers everything the other session has received since it was created; no other message is
  // sent in this test.
  EXPECT_FALSE(demo->sawEvent("MESSAGE_CREATE"));
}

}  // namespace
}  // namespace kivora::test
