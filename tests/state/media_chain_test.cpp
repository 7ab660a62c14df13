// The account's one media session: the media chain's order and counting,
// the admission that finds the session on another device, the take-over of
// a call named by the service, and the media session key.
#include <gtest/gtest.h>

#include <QJsonDocument>
#include <stdexcept>

#include "data/api_error.h"
#include "data/media_transfer_required.h"
#include "state/voice/voice_area.h"
#include "support/fixtures/state_fixture.h"
#include "../data/loopback_server.h"

namespace kivora::test {
namespace {

// One operation for the chain. It notes its name before it may fail, so a failing operation still
// shows in the order. The name is taken by value and lives in the coroutine's frame; the list
// behind the pointer must outlive the task.
QCoro::Task<void> step(QStringList* seen, QString name, bool fail) {
  *seen << name;
  // Thrown inside a coroutine, the error is kept in the task and surfaces where that task is
  // awaited, not where the operation was queued.
  if (fail) throw std::runtime_error("step failed");
  co_return;
}

// Turns a request into the Task<void> the chain works with: the answer is dropped, an error passes
// on through co_await. The task is taken by value so that this frame owns it while it is
// suspended.
QCoro::Task<void> finishRequest(QCoro::Task<Json> request) { co_await std::move(request); }

QCoro::Task<void> countRetry(int* times) {
  ++*times;
  co_return;
}

struct ChainCase {
  int failing;  // -1: none
};

class MediaChainOrder : public testing::TestWithParam<ChainCase> {};

TEST_P(MediaChainOrder, AFailingOperationStopsNothingQueuedAfterIt) {
  StateFixture h;
  VoiceArea& voice = h.state->voice();
  QStringList seen;
  std::vector<QCoro::Task<void>> queued;
  // All three are queued before the first is awaited, so a failure happens with others already in
  // the chain.
  for (int i = 0; i < 3; ++i) {
    const QString name = QStringLiteral("op%1").arg(i);
    const bool fail = i == GetParam().failing;
    // The name and the flag are captured by value, because the operation may run after this turn
    // of the loop has ended; the list outlives the loop.
    queued.push_back(voice._serializeMedia([&seen, name, fail] { return step(&seen, name, fail); }));
  }
  // A failure belongs to its own task. With failing = 1, op0 finishes, awaiting op1 throws, op2
  // finishes, and all three names are in the list.
  for (int i = 0; i < 3; ++i) {
    if (i == GetParam().failing) {
      EXPECT_THROW(await(std::move(queued[i])), std::runtime_error);
    } else {
      EXPECT_NO_THROW(await(std::move(queued[i])));
    }
  }
  EXPECT_EQ(seen, (QStringList{"op0", "op1", "op2"}));
  // A failed operation must be counted down like a finished one, or the number would never return
  // to zero.
  EXPECT_EQ(voice.pendingMediaOperations(), 0);
}

INSTANTIATE_TEST_SUITE_P(Failing, MediaChainOrder,
                         testing::Values(ChainCase{-1}, ChainCase{0}, ChainCase{1}, ChainCase{2}),
                         [](const testing::TestParamInfo<ChainCase>& info) {
                           // The value -1 needs a name of its own: its minus sign is not allowed
                           // in a GoogleTest name.
                           return info.param.failing < 0 ? std::string("none_fails")
                                                         : "operation_" + std::to_string(info.param.failing) + "_fails";
                         });

TEST(MediaChain, CountsTheOperationsThatWaitBehindARunningOne) {
  LoopbackServer service;
  std::shared_ptr<LoopbackExchange> held;
  StateFixture u({.apiBase = service.apiBase()});
  // The handler keeps the exchange and does not answer, which leaves the first operation running
  // for as long as the test wants.
  service.onRequest([&](const LoopbackRequest&, std::shared_ptr<LoopbackExchange> exchange) { held = exchange; });
  VoiceArea& v = u.state->voice();
  auto first = v._serializeMedia(
      [&] { return finishRequest(u.state->api().request(QStringLiteral("POST"), QStringLiteral("/slow"))); });
  QStringList seen;
  auto second = v._serializeMedia([&seen] { return step(&seen, QStringLiteral("second"), false); });
  // The running operation counts as well: one that waits for its answer and one behind it.
  EXPECT_EQ(v.pendingMediaOperations(), 2);
  // Once the request has arrived the first operation is surely under way, so an empty list now
  // means that the second waits and not that nothing has started.
  ASSERT_TRUE(waitUntil([&] { return held != nullptr; }, 5000));
  EXPECT_TRUE(seen.isEmpty());
  // The answer has to come before the await below, which could not finish without it.
  held->respond(200, "{}");
  await(std::move(first));
  await(std::move(second));
  EXPECT_EQ(seen, QStringList{"second"});
  EXPECT_EQ(v.pendingMediaOperations(), 0);
}

// A reply of the service, and whether it must become a MediaTransferRequired (transfer) or stay an
// ApiError.
struct ConflictCase {
  const char* name;
  int status;
  const char* body;
  bool transfer;
};

class MediaChainAdmission : public testing::TestWithParam<ConflictCase> {};

TEST_P(MediaChainAdmission, OnlyATransferRequiredConflictAsksToMoveTheSession) {
  LoopbackServer service;
  const ConflictCase c = GetParam();
  service.onRequest(
      [c](const LoopbackRequest&, std::shared_ptr<LoopbackExchange> exchange) { exchange->respond(c.status, c.body); });
  StateFixture h({.apiBase = service.apiBase()});
  int retries = 0;
  // Handed to the admission, which must not run it by itself. The count stays at 0 until somebody
  // agrees to the transfer.
  auto retry = [&retries] { return countRetry(&retries); };
  try {
    await(h.state->voice()._admitMedia(QStringLiteral("/voice/join"), Json{{"channel_id", "v1"}}, retry));
    ADD_FAILURE() << "admitted";
  } catch (const MediaTransferRequired& required) {
    EXPECT_TRUE(c.transfer);
    // The first call fetches the transfer function, the second starts it. These replies name no
    // call to take over, so it runs the retry.
    await(required.transfer()());
    EXPECT_EQ(retries, 1);
  } catch (const ApiError& error) {
    EXPECT_FALSE(c.transfer);
    EXPECT_EQ(error.status(), c.status);
    EXPECT_EQ(retries, 0);
  }
  // The retry merely counts and sends nothing, so a second POST here could only come from the
  // admission repeating itself.
  EXPECT_EQ(service.count("POST", "/api/v1/voice/join"), 1);
}

// The mark counts inside "error" as well as at the top, but only together with status 409: a 409
// without it and a 403 with it both stay plain errors.
INSTANTIATE_TEST_SUITE_P(
    Replies, MediaChainAdmission,
    testing::Values(ConflictCase{"nested", 409, R"({"error": {"code": "conflict", "transfer_required": true}})", true},
                    ConflictCase{"top", 409, R"({"transfer_required": true, "active_call": {}})", true},
                    ConflictCase{"plain", 409, R"({"error": {"code": "conflict"}})", false},
                    ConflictCase{"otherStatus", 403, R"({"transfer_required": true})", false}),
    [](const testing::TestParamInfo<ConflictCase>& info) { return std::string(info.param.name); });

TEST(MediaChain, ANamedCallIsTakenOverHereWithTransfer) {
  LoopbackServer service;
  // Any path but the accept and the ICE servers gets the conflict, so POST /calls is refused with
  // k9 named as the call to take over.
  service.onRequest([](const LoopbackRequest& request, std::shared_ptr<LoopbackExchange> exchange) {
    if (request.path() == "/api/v1/calls/k9/accept")
      exchange->respond(200, R"({"id": "k9", "media_ownership_id": "own-9", "peers": ["2", "3"]})");
    else if (request.path() == "/api/v1/calls/ice")
      exchange->respond(200, R"({"ice_servers": []})");
    else
      exchange->respond(409,
                        R"({"error": {"transfer_required": true, "active_call": {"kind": "call", "target": "k9"}}})");
  });
  StateFixture h({.apiBase = service.apiBase()});
  VoiceArea& voice = h.state->voice();
  try {
    // No retry is needed here: the reply names k9, and the transfer accepts that call instead of
    // repeating the refused request.
    await(voice._admitMedia(QStringLiteral("/calls"), Json{{"recipient_id", "2"}}, nullptr));
    ADD_FAILURE() << "admitted";
  } catch (const MediaTransferRequired& required) {
    await(required.transfer()());
  }
  ASSERT_EQ(service.count("POST", "/api/v1/calls/k9/accept"), 1);
  // The service also saw other requests, so the accept is picked out by its path. Its body is
  // compared as parsed Json, which leaves spacing out of it.
  for (const auto& request : service.requests()) {
    if (request.path() == "/api/v1/calls/k9/accept") {
      EXPECT_EQ(Json::parse(request.body.toStdString()), Json({{"transfer", true}}));
    }
  }
  ASSERT_TRUE(voice.call().has_value());
  EXPECT_EQ(stringAt(*voice.call(), "id"), QStringLiteral("k9"));
  // The ownership id comes from the reply to the accept, as do the peers joined on the next line.
  EXPECT_EQ(voice.heldMediaOwnership(), std::optional<QString>(QStringLiteral("own-9")));
  EXPECT_TRUE(h.calls->calls.contains("joined:2,3"));
  EXPECT_EQ(voice.pendingMediaOperations(), 0);
}

TEST(MediaChain, ATakeOverFailsWithoutACallIdOrWhenSignedOut) {
  StateFixture h;
  try {
    // A call without an id cannot be accepted. The same error code answers a voice channel that is
    // not known, below.
    await(h.state->voice()._transferExistingMedia(Json{{"kind", "call"}}));
    ADD_FAILURE() << "taken over";
  } catch (const ApiError& error) {
    EXPECT_EQ(error.code(), QStringLiteral("not_found"));
    EXPECT_EQ(error.status(), 404);
  }
  try {
    await(h.state->voice()._transferExistingMedia(Json{{"kind", "voice"}, {"channel_id", "nowhere"}}));
    ADD_FAILURE() << "taken over";
  } catch (const ApiError& error) {
    EXPECT_EQ(error.code(), QStringLiteral("not_found"));
  }
  StateFixture out({.signedIn = false});
  try {
    // This one does carry a call id, so being signed out is what is left to refuse it. Status 0 is
    // no HTTP status: the error does not stem from a reply.
    await(out.state->voice()._transferExistingMedia(Json{{"kind", "call"}, {"call_id", "k1"}}));
    ADD_FAILURE() << "taken over";
  } catch (const ApiError& error) {
    EXPECT_EQ(error.code(), QStringLiteral("forbidden"));
    EXPECT_EQ(error.status(), 0);
  }
}

TEST(MediaChain, TheSessionKeyNamesTheCallOrTheVoiceChannelAndTheOwnership) {
  StateFixture h({.guilds = true});
  VoiceArea& voice = h.state->voice();
  EXPECT_FALSE(voice.mobileCallSession().has_value());
  voice.enterVoiceChannel(Channel(h.channelMap(QStringLiteral("v1"))));
  // The key has four parts joined by colons. The ownership comes last, and its colon stays while
  // none is held.
  EXPECT_EQ(voice.mobileCallSession(), std::optional<QString>(QStringLiteral("1:voice:v1:")));
  voice.holdMediaOwnership(QStringLiteral("own-1"));
  EXPECT_EQ(voice.mobileCallSession(), std::optional<QString>(QStringLiteral("1:voice:v1:own-1")));
  // The voice channel was entered before and not left, yet the key now names the call: a current
  // call goes before the channel. The ownership part stays as it was.
  ASSERT_TRUE(voice.makeCallCurrent(Json{{"id", "k1"}}));
  EXPECT_EQ(voice.mobileCallSession(), std::optional<QString>(QStringLiteral("1:call:k1:own-1")));
}

}  // namespace
}  // namespace kivora::test
