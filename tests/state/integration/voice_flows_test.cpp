// Voice and calls between real states and the development service: two
// devices of one account hand the one media session over, two accounts see
// each other in a voice channel and call each other, and an account that
// signs out leaves nothing of its media behind.
#include <gtest/gtest.h>

#include "data/api_error.h"
#include "data/media_transfer_required.h"
#include "state/navigation/navigation_area.h"
#include "state/session/session_area.h"
#include "state/voice/voice_area.h"
#include "support/dev_service_admin.h"
#include "support/fixtures/state_fixture.h"

namespace kivora::test {
namespace {

// The ids are kept as text because channel and guild ids are compared as strings.
constexpr const char* kVoiceLounge = "200000000000000001";
constexpr const char* kLoungeVoice = "300000000000000105";
constexpr const char* kTownHall = "300000000000000108";
constexpr const char* kDemoAndMarina = "300000000000000901";

// Guild channels are searched first, then direct messages. A guild channel is wrapped again with
// the signed-in user's id, or an empty id when nobody is signed in, while a direct message is
// returned as it is. The tests dereference the result without a check, so the state must already
// hold the channel.
std::optional<Channel> voiceFlowChannel(const KivoraState& s, const char* id) {
  for (const Guild& g : s.community().guilds())
    for (const Channel& c : g.channels())
      if (c.id() == QLatin1String(id))
        return Channel(c.shared(), s.session().user() ? s.session().user()->id() : QString());
  for (const Channel& c : s.community().dms())
    if (c.id() == QLatin1String(id)) return c;
  return std::nullopt;
}

void openVoiceLounge(KivoraState& s) { await(s.navigation().selectGuild(QString::fromLatin1(kVoiceLounge)), 10000); }

// Several clients share the one service of a test, which is how they see each other. The service
// is a fixture member, so it outlives the clients held in the test body.
class VoiceFlows : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(service.started()) << service.error().toStdString(); }

  // Waiting for READY means the gateway is live before the test goes on, so events caused by
  // another client are not missed. A failed wait is reported, but the client is returned all the
  // same.
  std::unique_ptr<StateFixture> signedIn(const char* email, const char* password) {
    auto h = std::make_unique<StateFixture>(StateFixture::Options{.service = &service});
    h->initialize();
    h->signIn(email, password);
    EXPECT_TRUE(h->waitForReady());
    return h;
  }

  // A join still in progress counts as not in voice, even when the channel is already set, so the
  // tests can poll this until the join has settled.
  static bool inVoice(const KivoraState& s, const char* channelId) {
    const std::optional<Channel>& joined = s.voice().voiceChannel();
    return joined && joined->id() == QLatin1String(channelId) && !s.voice().joiningVoice();
  }

  DevServiceProcess service;
};

// The second join does not simply fail: it throws an exception that carries the function to carry
// out the move. Running that function stands for the person's consent, so both devices are checked
// before it runs and again after.
TEST_F(VoiceFlows, AnotherDeviceOfTheAccountTakesTheVoiceSessionOverAndTheFirstLetsGo) {
  auto first = signedIn(demo::kEmail, demo::kPassword);
  auto second = signedIn(demo::kEmail, demo::kPassword);
  KivoraState& a = *first->state;
  KivoraState& b = *second->state;
  ASSERT_NE(a.session().sessionFamily(), b.session().sessionFamily()) << "two devices, two sign-ins";
  openVoiceLounge(a);
  openVoiceLounge(b);
  await(a.voice().joinVoice(*voiceFlowChannel(a, kLoungeVoice)), 10000);
  ASSERT_TRUE(inVoice(a, kLoungeVoice));
  const std::optional<QString> firstOwnership = a.voice().heldMediaOwnership();
  ASSERT_TRUE(firstOwnership.has_value());

  // Declared outside the try block, because the function is needed after the exception object is
  // gone.
  std::function<QCoro::Task<void>()> transfer;
  try {
    await(b.voice().joinVoice(*voiceFlowChannel(b, kLoungeVoice)), 10000);
    ADD_FAILURE() << "the second device joined beside the first";
  } catch (const MediaTransferRequired& required) {
    transfer = required.transfer();
  }
  ASSERT_TRUE(transfer);
  EXPECT_FALSE(b.voice().voiceChannel().has_value()) << "the refused join is undone";
  EXPECT_TRUE(inVoice(a, kLoungeVoice)) << "nothing moved before the person confirmed";

  await(transfer(), 10000);
  EXPECT_TRUE(waitUntil([&] { return inVoice(b, kLoungeVoice); }, 10000));
  // The first device learns of the move through the gateway, so its side is waited for instead of
  // checked at once.
  EXPECT_TRUE(waitUntil([&] { return !a.voice().voiceChannel().has_value(); }, 10000)) << "MEDIA_SESSION_TRANSFER";
  EXPECT_NE(b.voice().heldMediaOwnership(), firstOwnership);
  // The first device let go locally only: the second keeps the session.
  const QStringList asked = first->requests();
  EXPECT_EQ(asked.count(QStringLiteral("POST /voice/leave")), 0);
  // A further state report from the second device must be answered without throwing it out of the
  // channel, which shows that its new ownership holds.
  await(b.voice()._voiceState(), 10000);
  EXPECT_TRUE(inVoice(b, kLoungeVoice));
}

// The first account never joins; it just watches. What it sees of the other one therefore comes
// from the service, and an empty voice state means that the account is in no channel.
TEST_F(VoiceFlows, TwoAccountsSeeEachOtherInAVoiceChannelAndTheirStateChanges) {
  // A name in front of :: is looked up among namespaces and types, so the local variable demo does
  // not hide the namespace demo on the next line.
  auto demo = signedIn(demo::kEmail, demo::kPassword);
  auto marina = signedIn(demo::kFriendMarinaEmail, demo::kFriendMarinaPassword);
  KivoraState& a = *demo->state;
  KivoraState& b = *marina->state;
  openVoiceLounge(a);
  openVoiceLounge(b);
  await(b.voice().joinVoice(*voiceFlowChannel(b, kLoungeVoice)), 10000);
  ASSERT_TRUE(inVoice(b, kLoungeVoice));
  EXPECT_TRUE(
      waitUntil([&] { return !a.voice().voiceStateFor(QString::fromLatin1(demo::kFriendMarinaId)).empty(); }, 5000));
  await(b.voice().toggleMute(), 10000);
  EXPECT_TRUE(waitUntil(
      [&] { return isTrue(a.voice().voiceStateFor(QString::fromLatin1(demo::kFriendMarinaId)), "self_mute"); }, 5000));
  await(b.voice().leaveVoice(), 10000);
  EXPECT_TRUE(
      waitUntil([&] { return a.voice().voiceStateFor(QString::fromLatin1(demo::kFriendMarinaId)).empty(); }, 5000));
}

// The steps depend on each other: request, invite, accept. Each side waits until the other's step
// has shown up in its own voice states before it acts. The last check runs when the account
// already speaks, and inviting others is still refused.
TEST_F(VoiceFlows, AModeratorMakesTheStageListenerASpeakerByInvitation) {
  auto marina = signedIn(demo::kFriendMarinaEmail, demo::kFriendMarinaPassword);
  auto tomas = signedIn(demo::kFriendTomasEmail, demo::kFriendTomasPassword);
  KivoraState& moderator = *marina->state;
  KivoraState& listener = *tomas->state;
  const QString listenerId = QString::fromLatin1(demo::kFriendTomasId);
  openVoiceLounge(moderator);
  openVoiceLounge(listener);
  await(listener.voice().joinVoice(*voiceFlowChannel(listener, kTownHall)), 10000);
  ASSERT_TRUE(inVoice(listener, kTownHall));
  EXPECT_TRUE(listener.voice().stageAudience());
  EXPECT_TRUE(listener.voice().selfMute());
  await(moderator.voice().joinVoice(*voiceFlowChannel(moderator, kTownHall)), 10000);
  EXPECT_FALSE(moderator.voice().stageAudience()) << "the Lounge's moderator speaks";

  await(listener.voice().stageAction(QStringLiteral("request")), 10000);
  ASSERT_TRUE(waitUntil(
      [&] { return !field(moderator.voice().voiceStateFor(listenerId), "stage_requested_at").is_null(); }, 5000));
  await(moderator.voice().stageAction(QStringLiteral("invite"), std::nullopt, listenerId), 10000);
  ASSERT_TRUE(waitUntil(
      [&] { return !field(listener.voice().voiceStateFor(listenerId), "stage_invited_at").is_null(); }, 5000));
  // The accept sends back the time of the invitation, so it has to be read after the invitation
  // has arrived.
  const QString invitedAt = stringAt(listener.voice().voiceStateFor(listenerId), "stage_invited_at");
  await(listener.voice().stageAction(QStringLiteral("accept"), invitedAt), 10000);
  EXPECT_FALSE(listener.voice().stageAudience());
  EXPECT_FALSE(listener.voice().selfMute());
  EXPECT_TRUE(waitUntil(
      [&] { return isText(field(moderator.voice().voiceStateFor(listenerId), "stage_role"), "speaker"); }, 5000));
  // A listener may not invite anyone.
  EXPECT_THROW(await(listener.voice().stageAction(QStringLiteral("invite"), std::nullopt,
                                                  QString::fromLatin1(demo::kFriendMarinaId)),
                     10000),
               ApiError);
}

// The id taken from the caller's side is followed through the whole call: it must ring at the
// other account, and be listed there as handled after the end.
TEST_F(VoiceFlows, ACallRingsTheOtherAccountIsAnsweredAndEndsForBothWhenOneHangsUp) {
  auto demo = signedIn(demo::kEmail, demo::kPassword);
  auto marina = signedIn(demo::kFriendMarinaEmail, demo::kFriendMarinaPassword);
  KivoraState& caller = *demo->state;
  KivoraState& callee = *marina->state;
  await(caller.voice().startCall(*voiceFlowChannel(caller, kDemoAndMarina)), 10000);
  ASSERT_TRUE(caller.voice().call().has_value());
  const QString callId = stringAt(*caller.voice().call(), "id");
  ASSERT_TRUE(waitUntil([&] { return callee.voice().incomingCall().has_value(); }, 10000)) << "CALL_CREATE";
  EXPECT_EQ(stringAt(*callee.voice().incomingCall(), "id"), callId);
  await(callee.voice().acceptCall(), 10000);
  ASSERT_TRUE(callee.voice().call().has_value());
  EXPECT_FALSE(callee.voice().incomingCall().has_value());
  // Accepting a call also moves the callee to the call page.
  EXPECT_EQ(callee.navigation().page(), QStringLiteral("call"));

  await(caller.voice().hangUp(), 10000);
  EXPECT_FALSE(caller.voice().call().has_value());
  EXPECT_TRUE(waitUntil([&] { return !callee.voice().call().has_value(); }, 10000)) << "CALL_END";
  EXPECT_TRUE(callee.voice().handledCalls().contains(callId));
  // Asking the service directly shows that the call has ended there too, and not just in the two
  // clients.
  const Json active = await(callee.api().request(QStringLiteral("GET"), QStringLiteral("/calls/active")), 10000);
  EXPECT_TRUE(field(active, "calls").empty());
}

// The callee's ringing stops as part of declineCall(), so it is checked at once; the caller hears
// of it by an event and has to be waited for.
TEST_F(VoiceFlows, ADeclinedCallStopsRingingAndEndsForTheCaller) {
  auto demo = signedIn(demo::kEmail, demo::kPassword);
  auto marina = signedIn(demo::kFriendMarinaEmail, demo::kFriendMarinaPassword);
  KivoraState& caller = *demo->state;
  KivoraState& callee = *marina->state;
  await(caller.voice().startCall(*voiceFlowChannel(caller, kDemoAndMarina)), 10000);
  ASSERT_TRUE(waitUntil([&] { return callee.voice().incomingCall().has_value(); }, 10000));
  await(callee.voice().declineCall(), 10000);
  EXPECT_FALSE(callee.voice().incomingCall().has_value());
  EXPECT_TRUE(waitUntil([&] { return !caller.voice().call().has_value(); }, 10000)) << "CALL_END";
}

// Both accounts use the same state object one after the other, so anything the first leaves in the
// voice area would show up for the second.
TEST_F(VoiceFlows, SigningOutInVoiceReleasesTheSessionAndTheNextAccountFindsNothing) {
  auto h = signedIn(demo::kEmail, demo::kPassword);
  KivoraState& s = *h->state;
  openVoiceLounge(s);
  await(s.voice().joinVoice(*voiceFlowChannel(s, kLoungeVoice)), 10000);
  ASSERT_TRUE(inVoice(s, kLoungeVoice));
  await(s.logout(), 15000);
  EXPECT_GE(h->requests().count(QStringLiteral("POST /voice/leave")), 1);
  EXPECT_FALSE(s.voice().voiceChannel().has_value());
  EXPECT_FALSE(s.voice().heldMediaOwnership().has_value());
  EXPECT_TRUE(s.voice().voiceStates().isEmpty());
  EXPECT_TRUE(s.voice().liveNow().isEmpty());

  h->signIn(demo::kFriendMarinaEmail, demo::kFriendMarinaPassword);
  // The count is 2 because the READY of the first sign-in is still among the recorded events.
  EXPECT_TRUE(h->waitForReady(2));
  openVoiceLounge(s);
  // Wait until the channel's voice states are there. Without them the next check would pass on an
  // empty list and prove nothing.
  EXPECT_TRUE(waitUntil([&] { return s.voice().voiceStates().contains(QString::fromLatin1(kLoungeVoice)); }, 5000));
  EXPECT_TRUE(s.voice().voiceStateFor(QString::fromLatin1(demo::kUserId)).empty())
      << "the first account left the channel";
  // Marina may join: the service holds no session of hers.
  await(s.voice().joinVoice(*voiceFlowChannel(s, kLoungeVoice)), 10000);
  EXPECT_TRUE(inVoice(s, kLoungeVoice));
}

// The approval is withdrawn while the camera is on, and the client finds out when its next request
// is refused. That one refusal must turn off the camera, update the guardian setting and leave the
// teen in the channel.
TEST_F(VoiceFlows, AGuardianWhoWithdrawsLiveApprovalTurnsTheTeensCameraOffAtTheNextReport) {
  const QString teenId = QString::fromLatin1(demo::kTeenLiaId);
  const Json approved = {{"controls", {{"live_allowed", true}, {"notifications_allowed", true}}},
                         {"requests", Json::array()}};
  patchUser(service, teenId, Json{{"family", approved}});
  auto h = signedIn(demo::kTeenLiaEmail, demo::kTeenLiaPassword);
  KivoraState& s = *h->state;
  ASSERT_TRUE(s.session().teen());
  ASSERT_TRUE(s.session().guardianLiveAllowed());
  openVoiceLounge(s);
  await(s.voice().joinVoice(*voiceFlowChannel(s, kLoungeVoice)), 10000);
  ASSERT_TRUE(inVoice(s, kLoungeVoice));
  await(s.voice().toggleCamera(), 10000);
  ASSERT_TRUE(s.voice().video());

  // Starts from a copy of the approved record, so live_allowed is the one value that differs.
  Json withdrawn = approved;
  withdrawn["controls"]["live_allowed"] = false;
  patchUser(service, teenId, Json{{"family", withdrawn}});
  // The camera is on here; the share is refused by the service.
  try {
    await(s.voice().share(), 10000);
    ADD_FAILURE() << "the service let the teen share a screen";
  } catch (const ApiError& error) {
    // The code is compared because another ApiError, such as a failed connection to the channel,
    // would not prove the guardian rule.
    EXPECT_EQ(error.code(), QStringLiteral("guardian_live_required"));
  }
  EXPECT_FALSE(s.voice().video());
  EXPECT_FALSE(s.voice().screen());
  EXPECT_FALSE(s.session().guardianLiveAllowed());
  EXPECT_FALSE(s.voice().videoAllowed());
  EXPECT_EQ(h->voice->calls.count(QStringLiteral("camera:off")), 1) << "the camera is closed here too";
  // From now on the refusal comes before anything reaches the service.
  const int reports = h->requests().count(QStringLiteral("POST /voice/state"));
  EXPECT_THROW(await(s.voice().toggleCamera(), 10000), ApiError);
  EXPECT_EQ(h->requests().count(QStringLiteral("POST /voice/state")), reports);
  EXPECT_TRUE(inVoice(s, kLoungeVoice)) << "the teen stays in the channel";
  // The others never see the teen's family controls.
  auto demoDevice = signedIn(demo::kEmail, demo::kPassword);
  openVoiceLounge(*demoDevice->state);
  // The teen's voice state has to arrive first, since members missing from an empty record would
  // prove nothing.
  ASSERT_TRUE(waitUntil([&] { return !demoDevice->state->voice().voiceStateFor(teenId).empty(); }, 5000));
  const Json& seen = field(demoDevice->state->voice().voiceStateFor(teenId), "user");
  EXPECT_FALSE(seen.contains("family"));
  EXPECT_FALSE(seen.contains("guardian_link"));
}

// The wait needs both conditions: a finished fetch alone could still mean an empty list, and a
// filled list could be about to be replaced by a running fetch.
TEST_F(VoiceFlows, TheLiveListComesFromTheService) {
  auto h = signedIn(demo::kEmail, demo::kPassword);
  // READY fetched the list already, or is fetching it.
  ASSERT_TRUE(waitUntil(
      [&] { return !h->state->voice().liveFetchInFlight() && !h->state->voice().liveNow().isEmpty(); }, 5000));
  EXPECT_TRUE(h->state->voice().liveForGuild(QString::fromLatin1(kVoiceLounge)).has_value());
}

}  // namespace
}  // namespace kivora::test
