// A signed-in state against the development service: opening channels,
// paging a long history to its first message, windows around one message,
// sending, the service's refusals, message actions and the unread summary,
// with the service's own answers and gateway events.
#include <gtest/gtest.h>

#include <QDateTime>
#include <QSet>
#include <algorithm>

#include "data/api_error.h"
#include "state/community/community_area.h"
#include "state/messages/messages_area.h"
#include "state/navigation/navigation_area.h"
#include "state/session/session_area.h"
#include "state/voice/voice_area.h"
#include "support/await.h"
#include "support/dev_service_process.h"
#include "support/fixtures/state_fixture.h"

namespace kivora::test {
namespace {

namespace seed {
// Drives a signed-in state through navigation and messages, then compares three things: what the
// state holds, which requests the service logged and which gateway events arrived. The ids below
// name records in the service's seed data, and the expected counts depend on them. Tests open a
// channel through openIn or openDm, act, and await the returned task. Effects that come through
// the gateway or a background request are polled with waitUntil instead, because the awaited task
// does not cover them.
constexpr const char* kLounge = "200000000000000001";
constexpr const char* kGeneral = "300000000000000102";
constexpr const char* kArt = "300000000000000103";
constexpr const char* kLongHistory = "300000000000000106";  // 600 messages
constexpr const char* kLoungeVoice = "300000000000000105";
constexpr const char* kAfterDark = "300000000000000107";  // age-restricted
constexpr const char* kPainters = "200000000000000002";
constexpr const char* kCurators = "300000000000000205";    // hidden from the demo account
constexpr const char* kOpenStudio = "200000000000000004";  // previewable, demo is no member
constexpr const char* kOpenStudioLobby = "300000000000000401";
constexpr const char* kMarinaDm = "300000000000000901";   // one mention unread
constexpr const char* kBlockedDm = "300000000000000903";  // the other person blocked demo
constexpr const char* kFriendsOnlyDm = "300000000000000904";
}  // namespace seed

// Each test starts signed in, with the gateway ready and an empty request log, so request counts
// start at zero.
class MessagingFlows : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(service.started()) << service.error().toStdString();
    h = std::make_unique<StateFixture>(StateFixture::Options{.service = &service});
    h->initialize();
    h->signIn(demo::kEmail, demo::kPassword);
    ASSERT_TRUE(h->waitForReady());
    service.clearRequestLog();
  }

  KivoraState& s() { return *h->state; }
  // Returns a copy, which does not follow later changes to the held guild. Call it again after an
  // action to see the new fields.
  std::optional<Channel> guildChannel(const char* guildId, const char* channelId) {
    for (const Guild& g : s().community().guilds())
      if (g.id() == QLatin1String(guildId))
        for (const Channel& c : g.channels())
          if (c.id() == QLatin1String(channelId)) return c;
    return std::nullopt;
  }
  std::optional<Channel> dm(const char* channelId) {
    for (const Channel& c : s().community().dms())
      if (c.id() == QLatin1String(channelId)) return c;
    return std::nullopt;
  }
  // The guild is selected before the channel is looked up and opened. The function returns void
  // because ASSERT_TRUE leaves it with a plain return.
  void openIn(const char* guildId, const char* channelId, ChannelSelection options = {}) {
    await(s().navigation().selectGuild(QString::fromLatin1(guildId)), 10000);
    const std::optional<Channel> c = guildChannel(guildId, channelId);
    ASSERT_TRUE(c) << channelId;
    await(s().navigation().selectChannel(*c, options), 10000);
  }
  // An empty guild id selects the direct messages.
  void openDm(const char* channelId) {
    await(s().navigation().selectGuild(QString()), 10000);
    const std::optional<Channel> c = dm(channelId);
    ASSERT_TRUE(c) << channelId;
    await(s().navigation().selectChannel(*c), 10000);
  }
  int requestsOf(const QString& line) { return int(h->requests().count(line)); }
  // A channel that is not in the cache also gives an empty list here. Tests that must tell
  // "absent" from "empty" ask the cache with contains.
  QList<Message> held(const char* channelId) {
    return s().messages().messageCache().value(QString::fromLatin1(channelId));
  }
  // An empty result means that nothing was thrown, so a send that wrongly succeeds fails the
  // comparison with the expected code. Exceptions other than ApiError pass through to the test.
  static QString failureCode(const std::function<void()>& run) {
    try {
      run();
    } catch (const ApiError& e) {
      return e.code();
    }
    return QString();
  }

  DevServiceProcess service;
  // Declared last so that the state is destroyed before the service it points to.
  std::unique_ptr<StateFixture> h;
};

TEST_F(MessagingFlows, ALongHistoryPagesBackToItsFirstMessageAndEndsOnTheEmptyPage) {
  openIn(seed::kLounge, seed::kLongHistory);
  ASSERT_EQ(held(seed::kLongHistory).size(), MessagesArea::kPageSize) << "the newest page";
  EXPECT_EQ(s().messages().messages().size(), MessagesArea::kPageSize);
  int pages = 0;
  // The cap of 20 ends the loop if the history never reports itself complete.
  while (!s().messages().historyComplete(QString::fromLatin1(seed::kLongHistory)) && pages < 20) {
    await(s().messages().history(), 10000);
    ++pages;
  }
  // Opening the channel already fetched 50 of the 600 messages. The other 550 take eleven pages,
  // and only the empty twelfth shows that the start has been reached.
  EXPECT_EQ(pages, 12) << "eleven pages of 50, then the empty one";
  const QList<Message> all = held(seed::kLongHistory);
  ASSERT_EQ(all.size(), 600);
  QSet<QString> ids;
  for (qsizetype i = 0; i < all.size(); ++i) {
    ids.insert(all[i].id());
    if (i > 0) {
      // The list runs from oldest to newest, and neighbours may share a time.
      EXPECT_LE(all[i - 1].time(), all[i].time()) << i;
    }
  }
  EXPECT_EQ(ids.size(), 600) << "every message once";
  // One request for opening the channel plus the twelve pages above.
  EXPECT_EQ(requestsOf(QStringLiteral("GET /channels/%1/messages").arg(QLatin1String(seed::kLongHistory))), 13);
  await(s().messages().history(), 10000);
  EXPECT_EQ(requestsOf(QStringLiteral("GET /channels/%1/messages").arg(QLatin1String(seed::kLongHistory))), 13)
      << "a complete history asks for nothing";
}

TEST_F(MessagingFlows, AWindowAroundOneMessagePagesBothWays) {
  const QString target = QStringLiteral("410000000000000300");
  // Opening around message 300 loads a window that does not end at the newest message, so there is
  // something to page in both directions.
  openIn(seed::kLounge, seed::kLongHistory, ChannelSelection{.aroundMessageId = target});
  MessagesArea& m = s().messages();
  ASSERT_TRUE(m.browsingMessageContext());
  EXPECT_FALSE(m.loadingMessageContext());
  EXPECT_EQ(m.jumpMessageId(), target);
  const QList<Message> window = m.messages();
  ASSERT_FALSE(window.isEmpty());
  EXPECT_TRUE(std::any_of(window.cbegin(), window.cend(), [&](const Message& x) { return x.id() == target; }));
  ASSERT_TRUE(m.hasNewerContext());
  // Passing true pages towards newer messages; the default pages towards older ones.
  await(m.history(true), 10000);
  const QList<Message> newer = m.messages();
  EXPECT_GT(newer.size(), window.size());
  EXPECT_EQ(newer.first().id(), window.first().id()) << "newer messages go at the end";
  await(m.history(), 10000);
  const QList<Message> older = m.messages();
  EXPECT_GT(older.size(), newer.size());
  EXPECT_EQ(older.last().id(), newer.last().id()) << "older messages go at the front";
  // The window is kept apart from the cache. If it were stored there, the cached history would
  // have a gap between the window and the newest page.
  EXPECT_TRUE(m.messageCache().value(QString::fromLatin1(seed::kLongHistory)).isEmpty())
      << "the window leaves the channel's own history alone";
}

TEST_F(MessagingFlows, ASentMessageAndItsGatewayCopyAreHeldOnce) {
  openIn(seed::kLounge, seed::kGeneral);
  const std::optional<Message> sent = await(s().messages().sendMessage(QStringLiteral("hello from the state")), 10000);
  ASSERT_TRUE(sent);
  // The message comes back twice, as the answer to the POST and as a gateway event. Counting
  // before the event has arrived and a frame has run would pass without testing the merge.
  ASSERT_TRUE(waitUntil([&] { return h->sawEvent("MESSAGE_CREATE"); }, 5000));
  h->frame();
  int copies = 0;
  for (const Message& x : held(seed::kGeneral)) {
    if (x.id() == sent->id()) ++copies;
  }
  EXPECT_EQ(copies, 1);
  EXPECT_EQ(held(seed::kGeneral).constLast().id(), sent->id());
  EXPECT_EQ(requestsOf(QStringLiteral("POST /channels/%1/messages").arg(QLatin1String(seed::kGeneral))), 1);
}

TEST_F(MessagingFlows, ANotificationsReplyGoesToItsChannelWithTheAccountItWasShownFor) {
  openIn(seed::kLounge, seed::kGeneral);
  MessageDraft draft;
  // The draft's target decides where the message goes, whichever channel is open.
  draft.target = guildChannel(seed::kLounge, seed::kArt);
  draft.expectedUserId = QString::fromLatin1(demo::kUserId);
  const std::optional<Message> sent =
      await(s().messages().sendMessage(QStringLiteral("a reply"), std::nullopt, draft), 10000);
  ASSERT_TRUE(sent);
  EXPECT_EQ(sent->channelId(), QString::fromLatin1(seed::kArt));
  EXPECT_EQ(s().navigation().channelId(), QString::fromLatin1(seed::kGeneral)) << "the open channel stays";

  // The signed-in account is still the demo user, so the mismatch must be refused before anything
  // is posted. The count below stays at 1, from the first reply.
  draft.expectedUserId = QStringLiteral("100000000000000002");
  EXPECT_EQ(
      failureCode([&] { await(s().messages().sendMessage(QStringLiteral("not mine"), std::nullopt, draft), 10000); }),
      QStringLiteral("unauthorized"));
  EXPECT_EQ(requestsOf(QStringLiteral("POST /channels/%1/messages").arg(QLatin1String(seed::kArt))), 1)
      << "the other account's reply never reached the service";
}

TEST_F(MessagingFlows, DirectMessageRefusalsCloseTheConversation) {
  openDm(seed::kBlockedDm);
  EXPECT_EQ(failureCode([&] { await(s().messages().sendMessage(QStringLiteral("hi")), 10000); }),
            QStringLiteral("dm_blocked"));
  EXPECT_EQ(requestsOf(QStringLiteral("POST /channels/%1/messages").arg(QLatin1String(seed::kBlockedDm))), 0)
      << "the held send code refuses without a request";

  openDm(seed::kFriendsOnlyDm);
  // Here the client does not know the rule beforehand, so one POST goes out and the refusal comes
  // from the service.
  EXPECT_EQ(failureCode([&] { await(s().messages().sendMessage(QStringLiteral("hi")), 10000); }),
            QStringLiteral("dm_friends_only"));
  EXPECT_EQ(requestsOf(QStringLiteral("POST /channels/%1/messages").arg(QLatin1String(seed::kFriendsOnlyDm))), 1);
  const std::optional<Channel> copy = dm(seed::kFriendsOnlyDm);
  ASSERT_TRUE(copy);
  // The refusal is written into the held conversation, both in the list and in the selected
  // channel.
  EXPECT_EQ(field(copy->json(), "can_send"), false);
  EXPECT_EQ(field(copy->json(), "dm_send_code"), "dm_friends_only");
  ASSERT_TRUE(s().navigation().channel());
  EXPECT_EQ(s().navigation().channel()->dmSendCode(), QStringLiteral("dm_friends_only"));
}

TEST_F(MessagingFlows, AMutedAccountIsSentToTheSafetyPage) {
  openIn(seed::kLounge, seed::kGeneral);
  // The mute is set only after the channel is open, so it is the send that meets it.
  service.setFaults({{"messages.mute", {{"until", "2030-01-01T00:00:00Z"}, {"case_id", "case-7"}}}});
  EXPECT_EQ(failureCode([&] { await(s().messages().sendMessage(QStringLiteral("hi")), 10000); }),
            QStringLiteral("messageMuted"));
  EXPECT_EQ(s().navigation().page(), QStringLiteral("safety"));
  EXPECT_EQ(s().session().failure(), s().t(QStringLiteral("messageMuted")));
}

TEST_F(MessagingFlows, RefusedAndRestrictedChannelsKeepNothing) {
  // A channel is opened first so that the refusal below has something to leave in place.
  openIn(seed::kLounge, seed::kGeneral);
  const std::optional<Channel> adult = guildChannel(seed::kLounge, seed::kAfterDark);
  ASSERT_TRUE(adult);
  await(s().navigation().selectChannel(*adult), 10000);
  EXPECT_EQ(s().session().failure(), s().t(QStringLiteral("ageVerificationRequired")));
  EXPECT_EQ(s().navigation().channelId(), QString::fromLatin1(seed::kGeneral)) << "the open channel stays";
  // The age check happens in the client, before any history is requested.
  EXPECT_EQ(requestsOf(QStringLiteral("GET /channels/%1/messages").arg(QLatin1String(seed::kAfterDark))), 0);

  // This channel is in the held guild, so the lookup succeeds and the refusal comes from the
  // service.
  openIn(seed::kPainters, seed::kCurators);
  const QString curators = QString::fromLatin1(seed::kCurators);
  EXPECT_TRUE(s().messages().historyDiscarded(curators)) << "the service answers 403";
  // Checked with contains, because an empty entry would still count as something kept.
  EXPECT_FALSE(s().messages().messageCache().contains(curators));
  EXPECT_TRUE(s().session().failure().has_value());
}

TEST_F(MessagingFlows, AGuildOpensWithItsMembersEmojisAndEventsAndAVoiceChannelWithItsPeople) {
  await(s().navigation().selectGuild(QString::fromLatin1(seed::kLounge)), 10000);
  const QString guild = QString::fromLatin1(seed::kLounge);
  EXPECT_EQ(s().navigation().guildId(), guild);
  EXPECT_FALSE(s().navigation().channelId().isEmpty()) << "the entry channel";
  for (const char* rest : {"/members", "/emojis"})
    EXPECT_EQ(requestsOf(QStringLiteral("GET /guilds/") + guild + QLatin1String(rest)), 1) << rest;
  // The events are polled for, while members and emojis must already have been requested once when
  // selectGuild finishes.
  EXPECT_TRUE(waitUntil(
      [&] { return requestsOf(QStringLiteral("GET /guilds/") + guild + QStringLiteral("/events")) == 1; }, 5000));
  EXPECT_FALSE(s().community().members().empty());

  const std::optional<Channel> voice = guildChannel(seed::kLounge, seed::kLoungeVoice);
  ASSERT_TRUE(voice);
  // Opening the guild loads its voice channels' states; the selection then
  // asks for the channel's own once more.
  const QString voiceStates = QStringLiteral("GET /channels/%1/voice-states").arg(QLatin1String(seed::kLoungeVoice));
  // Waiting for the guild's own load first keeps a late request from being counted as the
  // selection's.
  ASSERT_TRUE(waitUntil([&] { return requestsOf(voiceStates) == 1; }, 5000));
  const int loaded = requestsOf(voiceStates);
  await(s().navigation().selectChannel(*voice), 10000);
  EXPECT_EQ(s().navigation().page(), QStringLiteral("voice"));
  EXPECT_EQ(s().navigation().voicePreviewId(), QString::fromLatin1(seed::kLoungeVoice));
  EXPECT_EQ(requestsOf(voiceStates), loaded + 1);
  // The key must be present even with no one in the channel: an empty entry means the states were
  // loaded.
  EXPECT_TRUE(s().voice().voiceStates().contains(QString::fromLatin1(seed::kLoungeVoice))) << "nobody there yet";
}

// The list still holds a guild the service no longer counts the user in.
TEST_F(MessagingFlows, AChannelOfAGuildTheUserIsNotInIsRefusedAsNotAMember) {
  openIn(seed::kLounge, seed::kGeneral);
  const Json lobbyJson = {{"id", seed::kOpenStudioLobby}, {"guild_id", seed::kOpenStudio}, {"type", "text"}};
  QList<Guild> guilds = s().community().guilds();
  // The guild is added to a copy of the held list and handed back through setGuilds, which gives
  // the client a guild it lists but does not belong to.
  guilds.push_back(
      Guild(Json{{"id", seed::kOpenStudio}, {"name", "Open Studio"}, {"channels", Json::array({lobbyJson})}}));
  s().community().setGuilds(std::move(guilds));
  await(s().navigation().selectChannel(Channel(lobbyJson)), 10000);
  const QString id = QString::fromLatin1(seed::kOpenStudioLobby);
  // One request went out, so the refusal is the service's answer and not a check in the client.
  EXPECT_EQ(requestsOf(QStringLiteral("GET /channels/") + id + QStringLiteral("/messages")), 1);
  EXPECT_TRUE(s().messages().historyDiscarded(id));
  EXPECT_FALSE(s().messages().messageCache().contains(id));
  // The refusal names the guild, whose preview replaces the refusal's text.
  EXPECT_EQ(s().navigation().page(), QStringLiteral("guildPreview"));
  ASSERT_TRUE(s().community().guildPreview().has_value());
  EXPECT_EQ(stringAt(*s().community().guildPreview(), "id"), QString::fromLatin1(seed::kOpenStudio));
}

TEST_F(MessagingFlows, ALateFirstPageOfAChannelTheUserLeftIsDropped) {
  openIn(seed::kLounge, seed::kGeneral);
  // Only the art channel's messages are held back, by 800 ms, so the general channel can be opened
  // while that answer is on its way.
  service.setFaults(
      {{"http", {{"path_prefix", "/api/v1/channels/300000000000000103/messages"}, {"delay_head_ms", 800}}}});
  const std::optional<Channel> art = guildChannel(seed::kLounge, seed::kArt);
  const std::optional<Channel> general = guildChannel(seed::kLounge, seed::kGeneral);
  ASSERT_TRUE(art && general);
  // The task is kept and not awaited. It runs up to its first suspension, which is already enough
  // to change the selected channel.
  QCoro::Task<void> first = s().navigation().selectChannel(*art);
  EXPECT_EQ(s().navigation().channelId(), QString::fromLatin1(seed::kArt))
      << "the selection is made before its request";
  await(s().navigation().selectChannel(*general), 10000);
  // Awaiting the first task makes sure that its late answer has been handled before the cache is
  // checked, and that it ends without throwing.
  await(std::move(first), 10000);
  EXPECT_EQ(s().navigation().channelId(), QString::fromLatin1(seed::kGeneral));
  EXPECT_FALSE(s().messages().messageCache().contains(QString::fromLatin1(seed::kArt)))
      << "the late page painted nothing";
  EXPECT_FALSE(s().session().failure().has_value());
}

TEST_F(MessagingFlows, PinsFavouritesAndRemindersReachTheService) {
  openIn(seed::kLounge, seed::kGeneral);
  ASSERT_FALSE(held(seed::kGeneral).isEmpty());
  // This is a copy from before the pin, so its own fields do not change with the held message.
  const Message newest = held(seed::kGeneral).constLast();
  await(s().messages().messageAction(newest, QStringLiteral("pin")), 10000);
  EXPECT_TRUE(isTrue(held(seed::kGeneral).constLast().json(), "pinned"));
  ASSERT_TRUE(waitUntil([&] { return h->sawEvent("MESSAGE_UPDATE"); }, 5000)) << "the pin is told to every session";
  // The event must be applied before the next check, which shows that the gateway copy did not
  // undo the pin.
  h->frame();
  EXPECT_TRUE(isTrue(held(seed::kGeneral).constLast().json(), "pinned"));
  // The same action takes the pin off again, this time given the held message that carries the
  // pinned mark.
  await(s().messages().messageAction(held(seed::kGeneral).constLast(), QStringLiteral("pin")), 10000);
  EXPECT_FALSE(isTrue(held(seed::kGeneral).constLast().json(), "pinned"));

  await(s().messages().messageAction(newest, QStringLiteral("favorite")), 10000);
  EXPECT_EQ(requestsOf(QStringLiteral("PUT /inbox/favorites/") + newest.id()), 1);
  // The due time is the present moment, so the event can arrive within the five-second wait.
  await(s().messages().messageAction(newest, QStringLiteral("remind"), QDateTime::currentDateTimeUtc()), 10000);
  EXPECT_EQ(requestsOf(QStringLiteral("POST /inbox/reminders")), 1);
  EXPECT_TRUE(waitUntil([&] { return h->sawEvent("REMINDER_DUE"); }, 5000)) << "a reminder due now is delivered";
}

TEST_F(MessagingFlows, TheUnreadSummaryFollowsAnAcknowledgement) {
  MessagesArea& m = s().messages();
  await(m.refreshUnreadSummary(), 10000);
  ASSERT_TRUE(m.unreadSummary().has_value());
  const qint64 before = whole(field(*m.unreadSummary(), "badge_count"));
  // The seed leaves one mention unread, so there is at least one to take away.
  EXPECT_GE(before, 1);
  const std::optional<Channel> marina = dm(seed::kMarinaDm);
  ASSERT_TRUE(marina);
  // The channel is passed in because it was never opened.
  await(m.acknowledge(false, marina), 10000);
  EXPECT_EQ(requestsOf(QStringLiteral("GET /channels/%1/messages").arg(QLatin1String(seed::kMarinaDm))), 1)
      << "nothing held: the newest id is looked up";
  // The acknowledgement leads to a new summary, so the count is read only once no load is running.
  ASSERT_TRUE(waitUntil([&] { return m.unreadSummary().has_value() && !m.loadingUnreadSummary(); }, 5000));
  // Acknowledging the conversation removes its single mention: a badge of 3 would become 2.
  EXPECT_EQ(whole(field(*m.unreadSummary(), "badge_count")), before - 1);
  EXPECT_EQ(field(dm(seed::kMarinaDm)->json(), "mention_count"), 0);
}

}  // namespace
}  // namespace kivora::test
