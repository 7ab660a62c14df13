// Every way an account leaves this computer (logout, revocation, a switch to
// another account) over every area: what an area held of the old account is
// gone afterwards, including work still queued when it left.
#include <gtest/gtest.h>

#include <functional>

#include "state/dispatch_harness.h"
#include "state/messages/messages_area.h"
#include "state/navigation/navigation_area.h"
#include "state/voice/voice_area.h"
#include "support/await.h"

namespace kivora::test {
namespace {

Json callWith(const char* id, const char* myState) {
  return {{"id", id},
          {"participants", Json::array({{{"user", {{"id", "1"}}}, {"state", myState}}, {{"user_id", "2"}, {"state", "joined"}}})}};
}

// The call-event chain stays busy this long after the scene, so the steps
// queued behind it run only after the account has gone.
constexpr qint64 kChainHeldMs = 60'000;

struct ExitHarness : DispatchHarness {
  ExitHarness()
      : DispatchHarness(nullptr, [this](KivoraServices& services) {
          services.activityService = [this](ActivityService::OnActivity) {
            auto a = std::make_unique<RecordingActivity>();
            activity = a.get();
            return a;
          };
        }) {}
  RecordingActivity* activity = nullptr;
};

// Everything the voice side can hold of account "1": voice states, the
// joined channel and its media ownership, a current and a ringing call, an
// early call signal, a handled call, a live, stored volumes, the game scan,
// and call events still waiting on the chain.
void voiceScene(ExitHarness& h) {
  VoiceArea& voice = h.state->voice();
  h.send("VOICE_STATE_UPDATE", {{"channel_id", "v1"}, {"user_id", "1"}});
  h.send("VOICE_STATE_UPDATE", {{"channel_id", "v1"}, {"user_id", "2"}});
  voice.enterVoiceChannel(h.state->guilds[0].channels()[2]);
  voice.holdMediaOwnership(QStringLiteral("own-1"));
  ASSERT_TRUE(voice.makeCallCurrent(callWith("k1", "joined")));
  voice.ring(callWith("k2", "ringing"));
  h.send("CALL_SIGNAL", {{"call_id", "k1"}, {"sdp", "early"}});
  h.send("CALL_END", {{"call_id", "k9"}});
  h.send("LIVE_STATE", {{"user_id", "2"}, {"live", true}, {"live_id", "L1"}});
  voice.restoreParticipantVolumes(Json{{"volumes", {{"2", 0.5}}}});
  await(voice.startActivity());
  await(voice.setActivityScanning(true));
  Clock* clock = &h.clock;
  voice.queueCallEvent([clock]() -> QCoro::Task<void> {
    QCoro::Task<void> held = clock->sleep(kChainHeldMs);
    co_await std::move(held);
  });
  h.send("CALL_SIGNAL", {{"call_id", "k1"}, {"sdp", "queued"}});
  h.send("CALL_UPDATE", {{"id", "k1"}, {"topic", "queued"}});
  h.frame();

  ASSERT_TRUE(voice.call() && voice.incomingCall() && voice.voiceChannel() && voice.heldMediaOwnership());
  ASSERT_EQ(voice.voiceStates().value("v1").size(), 2u);
  ASSERT_EQ(voice.pendingCallSignals().size(), 1u);
  ASSERT_TRUE(voice.handledCalls().contains("k9"));
  ASSERT_EQ(voice.liveNow().size(), 1);
  ASSERT_FALSE(voice.participantVolumes().empty());
  ASSERT_EQ(h.activity->switches, QList<bool>{true});
}

void expectNoVoiceOfTheOldAccount(ExitHarness& h) {
  VoiceArea& voice = h.state->voice();
  EXPECT_FALSE(voice.call().has_value());
  EXPECT_FALSE(voice.incomingCall().has_value());
  EXPECT_FALSE(voice.voiceChannel().has_value());
  EXPECT_FALSE(voice.heldMediaOwnership().has_value());
  EXPECT_TRUE(voice.voiceStates().isEmpty());
  EXPECT_TRUE(voice.pendingCallSignals().empty());
  EXPECT_TRUE(voice.handledCalls().isEmpty());
  EXPECT_TRUE(voice.liveNow().isEmpty());
  EXPECT_TRUE(voice.participantVolumes().empty());
  ASSERT_FALSE(h.activity->switches.isEmpty());
  EXPECT_FALSE(h.activity->switches.last()) << "the game scan goes with the account";

  // The ring timer went with the ringing call: nothing of the voice side
  // moves when its time would have come.
  h.frame();
  const int revision = voice.revision().value();
  h.clock.advance(VoiceArea::kRingMs);
  EXPECT_EQ(voice.revision().value(), revision);

  // What was still queued on the call-event chain finds nothing to act on.
  h.clock.advance(kChainHeldMs);
  h.frame();
  EXPECT_FALSE(voice.call().has_value());
  EXPECT_TRUE(voice.pendingCallSignals().empty());
}

// Where account "1" was and what it read: the open guild and channel, a
// group invitation, a notification and a link kept for it, the official
// community's welcome; the history of two channels (one already in the
// preference store, one still waiting for the frame's write), a context
// window, a discarded history, the unread summary and a draft.
void placeAndMessagesScene(ExitHarness& h) {
  h.usePreferences();
  NavigationArea& navigation = h.state->navigation();
  MessagesArea& messages = h.state->messages();
  await(navigation.handleLink(QStringLiteral("kivora://group-invite/") + QString(43, QLatin1Char('a'))));
  navigation.keepNotification(Json{{"kind", "message"}, {"channel_id", "c1"}});
  navigation.keepLink(QStringLiteral("kivora://message/c1/10"));
  h.send("GUILD_CREATE", {{"id", "g9"}, {"official", true}});
  h.send("MESSAGE_CREATE", message("10", "c1", "2", "2024-05-01T09:00:00Z"));
  h.frame();
  h.send("MESSAGE_CREATE", message("20", "c2", "2", "2024-05-01T09:01:00Z"));
  messages.beginMessageContext(QStringLiteral("c1"), QStringLiteral("10"));
  messages.showMessageContext(MessageContextWindow(
      QStringLiteral("c1"), Json{{"messages", Json::array({message("10", "c1", "2", "2024-05-01T09:00:00Z")})}}));
  h.send("CHANNEL_RECIPIENT_REMOVE", {{"channel_id", "d2"}, {"user_id", "1"}});
  messages.setUnreadSummary(Json{{"badge_count", 2}});
  messages.saveDraft(messages.drafts().generation(), QStringLiteral("c1"), QStringLiteral("draft"));

  ASSERT_EQ(navigation.channelId(), QStringLiteral("c1"));
  ASSERT_TRUE(navigation.guild() && navigation.channel());
  ASSERT_TRUE(navigation.pendingGroupInvite() && navigation.pendingNotification() && navigation.pendingLink());
  ASSERT_TRUE(navigation.welcomeCommunity());
  ASSERT_EQ(messages.messageCache().size(), 2);
  ASSERT_TRUE(messages.knownMessageIds().contains(QStringLiteral("20")));
  ASSERT_TRUE(messages.messageContext() && messages.jumpMessageId() && messages.messageContextTarget());
  ASSERT_TRUE(messages.historyDiscarded(QStringLiteral("d2")));
  ASSERT_TRUE(messages.unreadSummary());
  ASSERT_FALSE(messages.drafts().empty());
  ASSERT_TRUE(h.state->preferences->keys().contains(QStringLiteral("messages.1.c1")));
}

void expectNoPlaceOrMessagesOfTheOldAccount(ExitHarness& h, qint64 accessBefore) {
  const NavigationArea& navigation = h.state->navigation();
  EXPECT_TRUE(navigation.guildId().isEmpty());
  EXPECT_TRUE(navigation.channelId().isEmpty());
  EXPECT_FALSE(navigation.guild().has_value());
  EXPECT_FALSE(navigation.channel().has_value());
  EXPECT_FALSE(navigation.pendingGroupInvite().has_value());
  EXPECT_FALSE(navigation.pendingNotification().has_value());
  EXPECT_FALSE(navigation.pendingLink().has_value());
  EXPECT_FALSE(navigation.pendingProfile().has_value());
  EXPECT_FALSE(navigation.welcomeCommunity());

  const MessagesArea& messages = h.state->messages();
  EXPECT_TRUE(messages.messageCache().isEmpty());
  EXPECT_TRUE(messages.knownMessageIds().isEmpty());
  EXPECT_FALSE(messages.messageContext().has_value());
  EXPECT_FALSE(messages.messageContextTarget().has_value());
  EXPECT_FALSE(messages.jumpMessageId().has_value());
  EXPECT_FALSE(messages.loadingMessageContext());
  EXPECT_FALSE(messages.historyDiscarded(QStringLiteral("d2")));
  EXPECT_FALSE(messages.unreadSummary().has_value());
  EXPECT_TRUE(messages.drafts().empty());
  EXPECT_GT(messages.messageAccessGeneration(), accessBefore) << "message work of the old account drops its answer";

  // The history write that was waiting for the frame finds nothing of the
  // old account to write, and what it had written is gone.
  h.frame();
  for (const QString& key : h.state->preferences->keys())
    EXPECT_FALSE(key.startsWith(QStringLiteral("messages.1."))) << key.toStdString();
}

QCoro::Task<void> leaveQuietly(QCoro::Task<void> exit) {
  try {
    co_await std::move(exit);
  } catch (const ApiError&) {
    // The service is unreachable here; the local end completes regardless.
  }
}

struct ExitCase {
  const char* name;
  std::function<void(ExitHarness&)> leave;
};

void PrintTo(const ExitCase& c, std::ostream* os) { *os << c.name; }

class AccountExit : public ::testing::TestWithParam<ExitCase> {};

TEST_P(AccountExit, LeavesNothingOfTheVoiceSide) {
  ExitHarness h;
  voiceScene(h);
  if (HasFatalFailure()) return;
  GetParam().leave(h);
  expectNoVoiceOfTheOldAccount(h);
}

TEST_P(AccountExit, LeavesNothingOfWhereTheUserWasOrWhatTheyRead) {
  ExitHarness h;
  placeAndMessagesScene(h);
  if (HasFatalFailure()) return;
  const qint64 accessBefore = h.state->messages().messageAccessGeneration();
  GetParam().leave(h);
  expectNoPlaceOrMessagesOfTheOldAccount(h, accessBefore);
}

INSTANTIATE_TEST_SUITE_P(
    State, AccountExit,
    ::testing::Values(ExitCase{"logout", [](ExitHarness& h) { await(leaveQuietly(h.state->logout())); }},
                      ExitCase{"revocation", [](ExitHarness& h) { await(leaveQuietly(h.state->sessionRevoked())); }},
                      ExitCase{"account_switch",
                               [](ExitHarness& h) {
                                 await(leaveQuietly(h.state->logout()));
                                 h.signIn(QStringLiteral("2"));
                               }}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace kivora::test
