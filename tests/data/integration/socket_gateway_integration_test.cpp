// The gateway protocol against the development service over loopback: the
// real QWebSocket transport, the service's own sessions, sequence numbers and
// replay after a resume.
#include <gtest/gtest.h>

#include <QFile>
#include <atomic>
#include <cstddef>
#include <numeric>

#include "gateway_client.h"

using kivora::Json;
using kivora::test::accessOf;
using kivora::test::DevServiceProcess;
using kivora::test::GatewayClient;
using kivora::test::waitUntil;
namespace demo = kivora::test::demo;

#if defined(__SANITIZE_ADDRESS__)
// From the sanitizer's allocator interface (GCC ships the library, not its
// header).
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*malloc)(const volatile void*, size_t),
                                                         void (*free)(const volatile void*));
extern "C" size_t __sanitizer_get_allocated_size(const volatile void* block);
#endif

namespace {

class GatewayOverLoopback : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(service.started()) << service.error().toStdString();
    session = service.login(demo::kEmail, demo::kPassword);
    ASSERT_FALSE(accessOf(session).isEmpty());
  }

  // Connects and waits for READY.
  void connectDemo(GatewayClient& client) {
    client.gateway->connect(accessOf(session));
    ASSERT_TRUE(client.waitOnline());
    ASSERT_TRUE(waitUntil([&] { return client.countOf("READY") >= 1; }));
  }

  DevServiceProcess service;
  DevServiceProcess::Json session;
};

TEST_F(GatewayOverLoopback, IdentifiesThenResumesAndGetsWhatItMissed) {
  GatewayClient client(service);
  connectDemo(client);
  const Json& ready = client.events.front();
  EXPECT_EQ(ready["d"]["user"]["id"], demo::kUserId);
  ASSERT_TRUE(ready["d"]["gateway_session_id"].is_string());
  const QString gatewaySession = QString::fromStdString(ready["d"]["gateway_session_id"].get<std::string>());
  EXPECT_EQ(client.gateway->sessionId(), gatewaySession);

  const qint64 live = service.dispatch("DEV_NOTE", {{"n", 1}}, {demo::kUserId});
  ASSERT_TRUE(waitUntil([&] { return client.countOf("DEV_NOTE") == 1; }));
  EXPECT_EQ(client.gateway->seq(), live);

  client.drop();
  ASSERT_TRUE(waitUntil([&] { return !client.gateway->isConnected(); }));
  // Sent while the client waits to reconnect: only a resume can bring them.
  std::vector<qint64> missed;
  for (int i = 2; i <= 4; ++i) missed.push_back(service.dispatch("DEV_NOTE", {{"n", i}}, {demo::kUserId}));
  ASSERT_TRUE(client.waitOnline(2));
  ASSERT_TRUE(waitUntil([&] { return client.countOf("DEV_NOTE") == 4; }));
  EXPECT_EQ(client.countOf("READY"), 1) << "a resume gets no second READY";
  EXPECT_EQ(client.seqsOf("DEV_NOTE"), (std::vector<qint64>{live, missed[0], missed[1], missed[2]}));
  EXPECT_EQ(client.gateway->sessionId(), gatewaySession);
  EXPECT_EQ(client.connectionTimes().size(), 2u);
}

TEST_F(GatewayOverLoopback, DuplicateAndOlderSequenceNumbersAreDropped) {
  GatewayClient client(service);
  connectDemo(client);
  const qint64 a = service.dispatch("DEV_NOTE", {{"n", 1}});
  const qint64 b = service.dispatch("DEV_NOTE", {{"n", 2}});
  client.sendRaw(Json::array({{{"event_seq", b}}, {{"event_seq", a}}, {{"event_seq", b}}}));
  const qint64 c = service.dispatch("DEV_NOTE", {{"n", 3}});
  ASSERT_TRUE(waitUntil([&] { return client.seqsOf("DEV_NOTE").size() >= 3 && client.gateway->seq() == c; }));
  EXPECT_EQ(client.seqsOf("DEV_NOTE"), (std::vector<qint64>{a, b, c}));
  EXPECT_EQ(client.numbersOf("DEV_NOTE"), (std::vector<qint64>{1, 2, 3}));
}

struct RevokeCase {
  const char* name;
  bool viaLogout;
};

class GatewayRevocation : public GatewayOverLoopback, public testing::WithParamInterface<RevokeCase> {};

TEST_P(GatewayRevocation, CloseCode4003StopsReconnectingUntilConnect) {
  GatewayClient client(service);
  connectDemo(client);
  if (GetParam().viaLogout) {
    const Json body = {{"refresh", session["refresh"]}};
    ASSERT_EQ(service.api("POST", "/auth/logout", &body).status / 100, 2);
  } else {
    client.drop(4003);
  }
  ASSERT_TRUE(waitUntil([&] { return client.countOf("SESSION_REVOKED") == 1; }));
  EXPECT_EQ(client.events.back().dump(), R"({"t":"SESSION_REVOKED","d":{"close_code":4003}})");
  EXPECT_EQ(client.onlines, (std::vector<bool>{true, false}));
  EXPECT_TRUE(client.gateway->isClosed());
  EXPECT_FALSE(client.gateway->reconnectPending()) << "no timer is left that could reconnect";
  EXPECT_FALSE(client.gateway->networkWatchRunning());
  client.gateway->reconnectNow();
  EXPECT_EQ(client.connectionTimes().size(), 1u);

  const auto fresh = service.login(demo::kEmail, demo::kPassword);
  client.gateway->connect(accessOf(fresh));
  EXPECT_TRUE(client.waitOnline(2));
}

INSTANTIATE_TEST_SUITE_P(Cases, GatewayRevocation,
                         testing::Values(RevokeCase{"service_closes_with_4003", false},
                                         RevokeCase{"logout_revokes_the_session", true}),
                         [](const auto& info) { return std::string(info.param.name); });

struct AccountCase {
  const char* name;
  bool otherAccount;
};

class GatewayAccountSwitch : public GatewayOverLoopback, public testing::WithParamInterface<AccountCase> {};

TEST_P(GatewayAccountSwitch, OtherAccountIdentifiesAfreshSameAccountResumes) {
  GatewayClient client(service);
  connectDemo(client);
  service.dispatch("DEV_NOTE", {{"n", 1}});
  ASSERT_TRUE(waitUntil([&] { return client.countOf("DEV_NOTE") == 1; }));
  client.gateway->send("presence", {{"status", "dnd"}, {"activity", nullptr}});

  QString next;
  if (GetParam().otherAccount) {
    next = accessOf(service.login(demo::kFriendMarinaEmail, demo::kFriendMarinaPassword));
  } else {
    const Json body = {{"refresh", session["refresh"]}};
    const auto refreshed = service.api("POST", "/auth/refresh", &body);
    ASSERT_EQ(refreshed.status, 200);
    next = accessOf(refreshed.json["session"]);
  }
  ASSERT_FALSE(next.isEmpty());
  client.gateway->connect(next);  // shuts the demo account's socket at once
  const qint64 missed = service.dispatch("DEV_NOTE", {{"n", 2}}, {demo::kUserId});
  ASSERT_TRUE(client.waitOnline(2));
  if (GetParam().otherAccount) {
    ASSERT_TRUE(waitUntil([&] { return client.countOf("READY") == 2; }));
    EXPECT_EQ(client.events.back()["t"], "READY");
    EXPECT_EQ(client.events.back()["d"]["user"]["id"], demo::kFriendMarinaId);
    EXPECT_NE(client.gateway->sessionId(), std::nullopt);
    service.dispatch("DEV_MARK", Json::object());
    ASSERT_TRUE(waitUntil([&] { return client.countOf("DEV_MARK") == 1; }));
    EXPECT_EQ(client.countOf("DEV_NOTE"), 1) << "nothing of the previous account's stream is replayed";
  } else {
    ASSERT_TRUE(waitUntil([&] { return client.countOf("DEV_NOTE") == 2; }));
    EXPECT_EQ(client.countOf("READY"), 1);
    EXPECT_EQ(client.seqsOf("DEV_NOTE").back(), missed);
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, GatewayAccountSwitch,
                         testing::Values(AccountCase{"other_account", true}, AccountCase{"refreshed_token", false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(GatewayOverLoopback, RefusedConnectionsBackOffAndThenResume) {
  GatewayClient client(service);
  connectDemo(client);
  service.setFaults({{"gateway.refuse_connections", 2}});
  client.drop();
  ASSERT_TRUE(client.waitOnline(2, 15000));
  ASSERT_EQ(client.connectionTimes().size(), 4u);
  ASSERT_EQ(client.lossTimes.size(), 3u);
  EXPECT_EQ(client.lossAttempts, (std::vector<int>{0, 1, 2}));
  // Each attempt waits at least its base; the upper bounds get slack for a
  // busy machine, the exact windows are checked on the fake clock.
  const qint64 bases[] = {250, 500, 1000};
  for (int i = 0; i < 3; ++i) {
    const qint64 waited = client.connectionTimes()[i + 1] - client.lossTimes[i];
    EXPECT_GE(waited, bases[i]) << "attempt " << i;
    EXPECT_LE(waited, bases[i] + bases[i] / 3 + 500) << "attempt " << i;
  }
  EXPECT_EQ(client.countOf("READY"), 1);
  EXPECT_EQ(client.gateway->attempt(), 0);
}

struct WireCase {
  const char* name;
  Json frame;
};

class GatewayBadFrames : public GatewayOverLoopback, public testing::WithParamInterface<WireCase> {};

TEST_P(GatewayBadFrames, AreIgnoredWithoutLosingTheConnection) {
  GatewayClient client(service);
  connectDemo(client);
  client.sendRaw(Json::array({GetParam().frame}));
  const qint64 s = service.dispatch("DEV_NOTE", {{"n", 1}});
  ASSERT_TRUE(waitUntil([&] { return client.countOf("DEV_NOTE") == 1; }));
  EXPECT_EQ(client.seqsOf("DEV_NOTE"), (std::vector<qint64>{s}));
  EXPECT_EQ(client.onlines, (std::vector<bool>{true}));
  EXPECT_EQ(client.connectionTimes().size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, GatewayBadFrames,
    testing::Values(WireCase{"binary_frame", {{"binary_base64", "eyJ0IjoiREVWX05PVEUiLCJzIjo5OTl9"}}},
                    WireCase{"invalid_json", {{"text", R"({"t":"DEV_NOTE","s":)"}}},
                    WireCase{"json_array", {{"text", R"([{"t":"DEV_NOTE","s":999}])"}}},
                    WireCase{"s_as_text", {{"text", R"({"t":"DEV_NOTE","s":"999","d":{"n":99}})"}}},
                    WireCase{"interval_not_a_number", {{"json", {{"op", "hello"}, {"d", {{"interval", "soon"}}}}}}},
                    WireCase{"frame_just_below_the_limit", {{"text_bytes", 4 * 1024 * 1024}}}),
    [](const auto& info) { return std::string(info.param.name); });

#if defined(__SANITIZE_ADDRESS__)
// AddressSanitizer keeps freed memory in quarantine, resident, so the peak
// resident set counts every buffer a read went through, not what the process
// held at once. Its allocator knows what is live: these hooks follow that
// allocation by allocation.
std::atomic<qint64> heapLive{0};
std::atomic<qint64> heapPeak{0};

void onHeapAlloc(const volatile void*, size_t size) {
  const qint64 now = heapLive.fetch_add(qint64(size)) + qint64(size);
  qint64 seen = heapPeak.load();
  while (now > seen && !heapPeak.compare_exchange_weak(seen, now)) {
  }
}

void onHeapFree(const volatile void* block) {
  if (block) heapLive.fetch_sub(qint64(__sanitizer_get_allocated_size(block)));
}
#else
// The resident set's high-water mark of this process, in KiB.
qint64 peakRssKiB() {
  QFile status(QStringLiteral("/proc/self/status"));
  if (!status.open(QIODevice::ReadOnly)) return -1;
  for (const QByteArray& line : status.readAll().split('\n'))
    if (line.startsWith("VmHWM:")) return line.mid(6).trimmed().split(' ').front().toLongLong();
  return -1;
}
#endif

// How much more memory the process held at its peak since this was made than
// when it was made, in KiB.
class MemoryGrowth {
 public:
#if defined(__SANITIZE_ADDRESS__)
  MemoryGrowth() {
    static const bool hooked = __sanitizer_install_malloc_and_free_hooks(&onHeapAlloc, &onHeapFree) != 0;
    EXPECT_TRUE(hooked) << "the heap cannot be followed";
    start_ = heapLive.load();
    heapPeak.store(start_);
  }
  qint64 kib() const { return (heapPeak.load() - start_) / 1024; }
  // The sanitizer's realloc hands out a new block and copies before it frees
  // the old one, so a text grown by appends up to the socket's 8 MiB message
  // limit (16 MiB of UTF-16) peaks at about 49 MiB of live blocks, where
  // glibc's realloc moves it in place (about 17 MiB resident). The whole
  // 50 MiB frame read in would be 100 MiB of text before any of that.
  static constexpr qint64 limitKiB = 80 * 1024;
#else
  MemoryGrowth() : start_(peakRssKiB()) {}
  qint64 kib() const { return peakRssKiB() - start_; }
  static constexpr qint64 limitKiB = qint64(40) * 1024;
#endif

 private:
  qint64 start_ = 0;
};

struct HugeCase {
  const char* name;
  bool singleFrame;
};

class GatewayHugeFrame : public GatewayOverLoopback, public testing::WithParamInterface<HugeCase> {};

TEST_P(GatewayHugeFrame, FiftyMebibytesEndTheConnectionWithoutGrowingMemory) {
  GatewayClient client(service);
  connectDemo(client);
  const MemoryGrowth growth;
  client.sendRaw(Json::array({{{"text_bytes", 50 * 1024 * 1024}, {"single_frame", GetParam().singleFrame}}}), 60000);
  ASSERT_TRUE(waitUntil([&] { return client.lossTimes.size() == 1; }, 15000));
  const qint64 missed = service.dispatch("DEV_NOTE", {{"n", 1}});
  ASSERT_TRUE(client.waitOnline(2));
  ASSERT_TRUE(waitUntil([&] { return client.countOf("DEV_NOTE") == 1; }));
  EXPECT_EQ(client.seqsOf("DEV_NOTE"), (std::vector<qint64>{missed})) << "the resume brings what came meanwhile";
  EXPECT_EQ(client.countOf("PADDING"), 0);
  const qint64 grownKiB = growth.kib();
  EXPECT_LT(grownKiB, MemoryGrowth::limitKiB) << "the client read the oversized frame into memory";
}

INSTANTIATE_TEST_SUITE_P(Cases, GatewayHugeFrame,
                         testing::Values(HugeCase{"one_frame", true}, HugeCase{"fragmented_message", false}),
                         [](const auto& info) { return std::string(info.param.name); });

// A short soak: every numbered event arrives once and in order although the
// service resets the connection at random moments while it emits.
TEST_F(GatewayOverLoopback, RandomDropsLoseAndRepeatNothing) {
  constexpr qint64 kEvents = 3000;
  constexpr int kDrops = 15;
  GatewayClient client(service);
  connectDemo(client);
  client.admin("POST", "/_dev/gateway/emit",
               {{"count", kEvents}, {"drops", kDrops}, {"seed", 7}, {"per_turn", 20}, {"interval_ms", 1}});
  ASSERT_TRUE(waitUntil(
      [&] {
        return static_cast<qint64>(client.countOf("DEV_NUMBERED")) >= kEvents &&
               client.admin("GET", "/_dev/gateway/emit")["done"] == true;
      },
      45000));
  const Json status = client.admin("GET", "/_dev/gateway/emit");
  EXPECT_EQ(status["drops"], kDrops);
  std::vector<qint64> expected(kEvents);
  std::iota(expected.begin(), expected.end(), 0);
  EXPECT_EQ(client.numbersOf("DEV_NUMBERED"), expected);
  ASSERT_EQ(client.lossTimes.size(), static_cast<size_t>(kDrops));
  ASSERT_EQ(client.connectionTimes().size(), static_cast<size_t>(kDrops + 1));
  for (int i = 0; i < kDrops; ++i) {
    // A reset can hit a connection that was not yet online, whose loss is
    // then the next step of the back-off.
    const qint64 base = kivora::SocketGateway::backoffBaseMs(client.lossAttempts[i]);
    const qint64 waited = client.connectionTimes()[i + 1] - client.lossTimes[i];
    // Never before the base (no storm after a blip); the upper bound allows a
    // loaded machine's late timers.
    EXPECT_GE(waited, base) << "drop " << i;
    EXPECT_LE(waited, base + base / 3 + 500) << "drop " << i;
  }
  EXPECT_EQ(client.countOf("READY"), 1) << "every reconnection resumed";
}

}  // namespace
