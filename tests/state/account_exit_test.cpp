// Every way an account leaves this computer (logout, revocation, a switch to
// another account, a session the service refuses) over every area: what an area held of the old account is
// gone afterwards, including work still queued when it left, and the area's
// generations have moved on so that a late answer for it is dropped.
#include <gtest/gtest.h>

#include <functional>
#include <map>

#include "data/loopback_server.h"
#include "state/community/community_area.h"
#include "state/desktop/desktop_area.h"
#include "state/messages/messages_area.h"
#include "state/navigation/navigation_area.h"
#include "state/session/session_area.h"
#include "state/voice/voice_area.h"
#include "support/await.h"
#include "support/fixtures/state_fixture.h"

namespace kivora::test {
namespace {

Json callWith(const char* id, const char* myState) {
  return {{"id", id},
          {"participants",
           Json::array({{{"user", {{"id", "1"}}}, {"state", myState}}, {{"user_id", "2"}, {"state", "joined"}}})}};
}

// The call-event chain stays busy this long after the scene, so the steps
// queued behind it run only after the account has gone.
constexpr qint64 kChainHeldMs = 60'000;

// The service of the account scenes: each path answers as `replies` says,
// everything else with 503.
struct ScriptedService {
  ScriptedService() {
    server.onRequest([this](const LoopbackRequest& request, std::shared_ptr<LoopbackExchange> exchange) {
      const auto reply = replies.find(request.method + ' ' + request.path());
      if (reply == replies.end())
        exchange->respond(503, R"({"error": {"code": "unavailable", "message": "down"}})");
      else
        exchange->respond(reply->second.first, reply->second.second);
    });
  }
  void answer(const QByteArray& call, int status, const QByteArray& body) { replies[call] = {status, body}; }
  int count(const QByteArray& method, const QByteArray& path) const { return server.count(method, path); }

  LoopbackServer server;
  std::map<QByteArray, std::pair<int, QByteArray>> replies;
};

// Everything the voice side can hold of account "1": voice states, the
// joined channel and its media ownership, a current and a ringing call, an
// early call signal, a handled call, a live, stored volumes, the game scan,
// and call events still waiting on the chain.
void voiceScene(StateFixture& h) {
  VoiceArea& voice = h.state->voice();
  h.send("VOICE_STATE_UPDATE", {{"channel_id", "v1"}, {"user_id", "1"}});
  h.send("VOICE_STATE_UPDATE", {{"channel_id", "v1"}, {"user_id", "2"}});
  voice.enterVoiceChannel(h.state->community().guilds()[0].channels()[2]);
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
  voice.queueCallEvent([clock] { return clock->sleep(kChainHeldMs); });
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

void expectNoVoiceOfTheOldAccount(StateFixture& h) {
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
void placeAndMessagesScene(StateFixture& h) {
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
  messages.saveDraft(QStringLiteral("1"), QStringLiteral("c1"), QStringLiteral("draft"),
                     messages.drafts().generation());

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
  ASSERT_TRUE(h.state->preferences()->keys().contains(QStringLiteral("messages.1.c1")));
}

void expectNoPlaceOrMessagesOfTheOldAccount(StateFixture& h, qint64 accessBefore) {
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
  for (const QString& key : h.state->preferences()->keys())
    EXPECT_FALSE(key.startsWith(QStringLiteral("messages.1."))) << key.toStdString();
}

// Everything the session holds of account "1": its tokens and expiry, the
// session family, a browser sign-in waiting for approval, a kept QR action,
// the tickets and lock of sign-in steps it met, a running social sign-in,
// and a revocation whose refresh could not reach the service, so a retry of
// it waits on the gateway's back-off.
void sessionScene(StateFixture& h, ScriptedService& service) {
  SessionArea& session = h.state->session();
  await(session.acceptSession(Json{{"user", {{"id", "1"}, {"age_group", "adult"}, {"username", "me"}}},
                                   {"access", "access-1"},
                                   {"refresh", "refresh-1"},
                                   {"session_family", "family-a"}},
                              false));
  session.receiveBrowserLogin(QString(43, QLatin1Char('b')));
  session.keepQrAction(QStringLiteral("kivora://qr/login/1"));
  service.answer("POST /api/v1/auth/login", 200, R"({"mfa_required": true, "mfa_ticket": "mfa-of-1"})");
  await(session.auth(QStringLiteral("login"), Json{{"email", "me@kivora.test"}, {"password", "p"}}), 5000);
  service.answer("POST /api/v1/auth/password/forgot", 200,
                 R"({"pending_verification": true, "ticket": "verify-of-1"})");
  await(session.auth(QStringLiteral("password/forgot"), Json{{"email", "me@kivora.test"}}), 5000);
  service.answer("POST /api/v1/auth/mfa", 429,
                 R"({"error": {"code": "mfa_locked", "message": "locked", "retry_after": 900}})");
  await(session.auth(QStringLiteral("mfa"), Json{{"mfa_ticket", "mfa-of-1"}, {"code", "2"}}), 5000);
  service.answer("POST /api/v1/auth/social/start", 200,
                 R"({"provider": "google", "url": "https://kivora.app/social", "state": "s-1", "poll_key": "k-1"})");
  await(session.beginSocial(), 5000);
  h.send("SESSION_REVOKED", {{"close_code", 4003}});
  ASSERT_TRUE(waitUntil([&] { return service.count("POST", "/api/v1/auth/refresh") == 1; }, 5000));

  ASSERT_EQ(session.refreshToken(), std::optional<QString>(QStringLiteral("refresh-1")));
  ASSERT_TRUE(session.accessExpiry() && session.sessionFamily() && session.browserLoginCode() && session.pendingQr());
  ASSERT_TRUE(session.mfaChallenge());
  ASSERT_TRUE(session.verifyTicket());
  ASSERT_TRUE(session.mfaLockedUntil());
  ASSERT_TRUE(session.socialLogin());
  ASSERT_EQ(h.state->api().accessToken(), std::optional<QString>(QStringLiteral("access-1")));
}

void expectNoSessionOfTheOldAccount(StateFixture& h, ScriptedService& service) {
  const SessionArea& session = h.state->session();
  const bool next = session.user().has_value();
  if (next) {
    EXPECT_EQ(session.user()->id(), QStringLiteral("2"));
  }
  EXPECT_NE(session.refreshToken(), std::optional<QString>(QStringLiteral("refresh-1")));
  EXPECT_NE(h.state->api().accessToken(), std::optional<QString>(QStringLiteral("access-1")));
  if (!next) {
    EXPECT_FALSE(h.state->api().accessToken().has_value());
    EXPECT_FALSE(session.accessExpiry().has_value());
    EXPECT_FALSE(session.sessionFamily().has_value());
  }
  EXPECT_FALSE(session.browserLoginCode().has_value());
  EXPECT_FALSE(session.pendingQr().has_value());
  EXPECT_FALSE(session.mfaChallenge().has_value());
  EXPECT_FALSE(session.verifyTicket().has_value());
  EXPECT_FALSE(session.mfaLockedUntil().has_value());
  EXPECT_EQ(session.socialLogin(), nullptr);
  EXPECT_EQ(session.authMode(), QStringLiteral("login"));
  EXPECT_FALSE(session.restricted());
  EXPECT_FALSE(h.state->api().standingOnly());

  // The revocation's retry went with the session: when its time comes,
  // nothing renews the old session and no revocation notice appears.
  if (!next) h.state->session().clearFailure();
  const int refreshes = service.count("POST", "/api/v1/auth/refresh");
  h.clock.advance(qint64(10) * 60'000);
  h.frame();
  if (!next) {
    EXPECT_FALSE(session.failure().has_value()) << session.failure().value_or(QString()).toStdString();
  }
  EXPECT_EQ(service.count("POST", "/api/v1/auth/refresh"), refreshes);
}

// What this computer holds of account "1": the account's settings as READY
// brought them (over this computer's theme and device volume), its
// standing, a presence status, the break reminder and the badge sent for
// its unread summary.
void desktopScene(StateFixture& h, ScriptedService& service) {
  h.usePreferences();
  DesktopArea& desktop = h.state->desktop();
  desktop.setSettings(Json{{"theme", "light"}, {"voice", {{"app_volume", 0.4}}}});
  h.send("READY", Json{{"settings",
                        {{"locale", "pt-BR"},
                         {"learning", {{"step", 3}}},
                         {"family_link_code", "F-1"},
                         {"voice", {{"mode", "push_to_talk"}}},
                         {"presence_status", "idle"}}}});
  h.send("STANDING_UPDATE", {{"action", "warning"}});
  service.answer("PATCH /api/v1/users/@me/presence", 200, R"({"presence_expires_at": "2030-01-01T00:00:00Z"})");
  await(desktop.setStatus(QStringLiteral("dnd"), 3600), 5000);
  h.send("NOTIFICATION", {{"kind", "break_reminder"}});
  h.state->messages().setUnreadSummary(Json{{"badge_count", 3}});
  h.send("GUILD_UPDATE", {{"id", "g2"}});
  h.frame();

  const Json& settings = desktop.settings();
  ASSERT_EQ(settings.value("locale", ""), "pt-BR");
  ASSERT_EQ(settings.value("status", ""), "dnd");
  ASSERT_TRUE(settings.contains("standing") && settings.contains("learning") && settings.contains("family_link_code"));
  ASSERT_TRUE(desktop.breakReminder());
  ASSERT_FALSE(h.alerts->badges.isEmpty());
  ASSERT_EQ(h.alerts->badges.last().first, 3);
}

void expectNoDesktopDataOfTheOldAccount(StateFixture& h) {
  const DesktopArea& desktop = h.state->desktop();
  const Json& settings = desktop.settings();
  for (const char* key : {"locale", "learning", "family_link_code", "standing", "status", "presence_status",
                          "presence_expires_at", "activity_enabled"})
    EXPECT_FALSE(settings.contains(key)) << key;
  EXPECT_FALSE(field(settings, "voice").contains("mode"));
  // This computer's own choices stay.
  EXPECT_EQ(settings.value("theme", ""), "light");
  EXPECT_EQ(field(settings, "voice").value("app_volume", 0.0), 0.4);
  const QString local = h.state->preferences()->getString(QStringLiteral("settings.local")).value_or(QString());
  for (const char* key : {"pt-BR", "standing", "learning", "F-1", "dnd"})
    EXPECT_FALSE(local.contains(QString::fromLatin1(key))) << key;
  EXPECT_FALSE(desktop.breakReminder().has_value());
  ASSERT_FALSE(h.alerts->badges.isEmpty());
  EXPECT_EQ(h.alerts->badges.last().first, 0) << "the taskbar still counts the old account's unread";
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
  // The account leaves; `service` answers the state's requests meanwhile.
  std::function<void(StateFixture&, ScriptedService& service)> leave;
};

Json sessionOf(const char* userId) {
  return Json{{"user", {{"id", userId}, {"age_group", "adult"}}},
              {"access", std::string("access-") + userId},
              {"refresh", "refresh-token"}};
}

// The ways an account leaves: signed out on this computer, revoked by the
// service, signed out and another signed in, another account accepted over
// it, and a stored session the service refuses to renew.
const ExitCase kExits[] = {
    {"logout", [](StateFixture& h, ScriptedService&) { await(leaveQuietly(h.state->logout())); }},
    {"revocation", [](StateFixture& h, ScriptedService&) { await(leaveQuietly(h.state->sessionRevoked())); }},
    {"account_switch",
     [](StateFixture& h, ScriptedService&) {
       await(leaveQuietly(h.state->logout()));
       h.signIn(QStringLiteral("2"));
     }},
    {"another_account_accepted",
     [](StateFixture& h, ScriptedService&) { await(h.state->session().acceptSession(sessionOf("2"), false)); }},
    {"refused_refresh",
     [](StateFixture& h, ScriptedService& service) {
       service.answer("POST /api/v1/auth/refresh", 401, R"({"error": {"code": "invalid_token", "message": "gone"}})");
       await(h.state->session().resume(QStringLiteral("refresh-1")), 5000);
       ASSERT_FALSE(h.state->session().user().has_value()) << "the refusal signed the account out";
     }},
};

void PrintTo(const ExitCase& c, std::ostream* os) { *os << c.name; }

class AccountExit : public ::testing::TestWithParam<ExitCase> {};

TEST_P(AccountExit, LeavesNothingOfTheVoiceSide) {
  ScriptedService service;
  StateFixture h({.guilds = true, .texts = true, .apiBase = service.server.apiBase()});
  voiceScene(h);
  if (HasFatalFailure()) return;
  GetParam().leave(h, service);
  expectNoVoiceOfTheOldAccount(h);
}

TEST_P(AccountExit, LeavesNothingOfWhereTheUserWasOrWhatTheyRead) {
  ScriptedService service;
  StateFixture h({.guilds = true, .texts = true, .apiBase = service.server.apiBase()});
  placeAndMessagesScene(h);
  if (HasFatalFailure()) return;
  const qint64 accessBefore = h.state->messages().messageAccessGeneration();
  GetParam().leave(h, service);
  expectNoPlaceOrMessagesOfTheOldAccount(h, accessBefore);
}

TEST_P(AccountExit, LeavesNothingOfTheSessionOrOfTheAccountOnThisComputer) {
  ScriptedService service;
  StateFixture h({.guilds = true, .texts = true, .apiBase = service.server.apiBase()});
  service.answer("POST /api/v1/auth/logout", 200, "{}");
  sessionScene(h, service);
  if (HasFatalFailure()) return;
  desktopScene(h, service);
  if (HasFatalFailure()) return;
  GetParam().leave(h, service);
  expectNoDesktopDataOfTheOldAccount(h);
  expectNoSessionOfTheOldAccount(h, service);
}

INSTANTIATE_TEST_SUITE_P(State, AccountExit, ::testing::ValuesIn(kExits),
                         [](const auto& info) { return std::string(info.param.name); });

// Everything the community side can hold of account "1": the lists of a
// READY with typing styles on and their controller, a relationship, a
// presence, a member of the open guild, an open thread and a typing person
// with the timer that lets them lapse.
struct CommunityScene {
  qint64 badges = 0;
  qint64 guilds = 0;
  qint64 dms = 0;
  qint64 members = 0;
  qint64 relationships = 0;
  qint64 typingLapseAt = 0;
};

CommunityScene communityScene(StateFixture& h) {
  h.useTypingStyle();
  h.send("RELATIONSHIP_ADD", {{"type", "friend"}, {"user", {{"id", "5"}}}});
  h.send("PRESENCE_UPDATE", {{"user_id", "5"}, {"status", "online"}});
  h.send("GUILD_MEMBER_ADD", {{"guild_id", "g1"}, {"member", {{"user", {{"id", "5"}}}}}});
  h.state->community().setActiveThread(
      std::make_shared<ThreadConversation>(Message(message("10", "c1", "2", "2024-05-01T09:00:00Z"))));
  // An odd moment, so that no other timer falls due with the typing lapse.
  h.clock.advance(123);
  h.send("TYPING_START", {{"channel_id", "c1"}, {"user_id", "5"}});
  CommunityScene scene;
  scene.typingLapseAt = h.clock.nowMs() + CommunityArea::kTypingLapseMs;
  h.frame();
  const CommunityArea& c = h.state->community();
  EXPECT_FALSE(c.guilds().isEmpty());
  EXPECT_FALSE(c.dms().isEmpty());
  EXPECT_FALSE(c.members().empty());
  EXPECT_FALSE(c.relationships().empty());
  EXPECT_FALSE(c.presences().isEmpty());
  EXPECT_FALSE(c.typingPeople().isEmpty());
  EXPECT_TRUE(c._activeThread());
  EXPECT_EQ(h.styleDisposals, 0);
  scene.badges = c.badgeRefreshGeneration();
  scene.guilds = c.guildsRevision();
  scene.dms = c.dmsRevision();
  scene.members = c.membersRevision();
  scene.relationships = c.relationshipsRevision();
  return scene;
}

void expectNoCommunityOfTheOldAccount(StateFixture& h, const CommunityScene& scene) {
  const CommunityArea& c = h.state->community();
  EXPECT_TRUE(c.guilds().isEmpty());
  EXPECT_TRUE(c.dms().isEmpty());
  EXPECT_TRUE(c.members().empty());
  EXPECT_TRUE(c.relationships().empty());
  EXPECT_TRUE(c.presences().isEmpty());
  EXPECT_TRUE(c.typingPeople().isEmpty());
  EXPECT_FALSE(c._activeThread());
  EXPECT_EQ(h.styleDisposals, 1) << "the typing-style controller of the old session was dropped";
  EXPECT_GT(c.badgeRefreshGeneration(), scene.badges) << "a badge refresh still running answers too late";
  EXPECT_GT(c.guildsRevision(), scene.guilds);
  EXPECT_GT(c.dmsRevision(), scene.dms);
  EXPECT_GT(c.membersRevision(), scene.members);
  EXPECT_GT(c.relationshipsRevision(), scene.relationships);
  // The typing person's lapse timer went with them.
  if (h.clock.nowMs() < scene.typingLapseAt) h.clock.advance(scene.typingLapseAt - 1 - h.clock.nowMs());
  EXPECT_NE(h.clock.nextDue(), std::optional<qint64>(scene.typingLapseAt));
}

class CommunityExit : public ::testing::TestWithParam<ExitCase> {};

TEST_P(CommunityExit, LeavesNothingOfTheCommunities) {
  ScriptedService service;
  StateFixture h({.guilds = true, .texts = true, .apiBase = service.server.apiBase()});
  const CommunityScene scene = communityScene(h);
  if (HasFailure()) return;
  GetParam().leave(h, service);
  expectNoCommunityOfTheOldAccount(h, scene);
}

INSTANTIATE_TEST_SUITE_P(State, CommunityExit, ::testing::ValuesIn(kExits),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace kivora::test
