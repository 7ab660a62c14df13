// The gateway client's rules on FakeClock, over a transport the test drives
// frame by frame: no sockets, no real time.
#include <gtest/gtest.h>

#include <QUrlQuery>
#include <coroutine>
#include <deque>
#include <set>
#include <memory>
#include <stdexcept>

#include "data/socket_gateway.h"
#include "support/fakes/fake_gateway_transport.h"
#include "model/async/clock.h"
#include "model/async/detach.h"
#include "platform/fake/fake_network_interfaces.h"

using kivora::FakeClock;
using kivora::FakeNetworkInterfaces;
using kivora::Json;
using kivora::NetworkAddress;
using kivora::SocketGateway;
using kivora::test::FakeGatewayConnection;
using kivora::test::FakeGatewayTransport;

namespace {

// Exercises SocketGateway without sockets or real waiting: a test connects, opens the fake
// connection, delivers frames by hand and moves the clock itself. The fixture records the
// gateway's two signals, event frames and online changes, and tests compare those lists, and the
// frames the fake connection collected, with what they expect. A reconnection creates a new fake
// connection, so the usual course is to bring it online, end it, advance until the next one
// appears and bring that online. A scripted token provider lets a test act between a request for a
// token and its answer.
Json parse(const char* text) { return Json::parse(text); }

// Without an interval, d stays an empty map, which is a different frame from one whose interval is
// null.
Json hello(std::optional<qint64> interval = 1000) {
  Json f = {{"op", "hello"}, {"d", Json::object()}};
  if (interval) f["d"]["interval"] = *interval;
  return f;
}

// Members go in as t, s, d. A missing s leaves the key out entirely, so the frame carries no
// sequence number; the sequence cases below expect such an event to be delivered without moving
// the stored number.
Json event(const char* name, std::optional<qint64> s, Json d = Json::object()) {
  Json f = Json::object();
  f["t"] = name;
  if (s) f["s"] = *s;
  f["d"] = std::move(d);
  return f;
}

// Passing nullopt gives a READY that names a session but no position in it, a state from which the
// client cannot resume.
Json ready(std::optional<qint64> s, const char* sessionId = "gs-1") {
  return event("READY", s, {{"gateway_session_id", sessionId}, {"user", {{"id", "u1"}}}});
}

// Builds header.payload.signature with unpadded base64url parts. The signature is the fixed text
// sig, so these tokens serve for reading claims and would not pass a signature check.
QString jwt(const Json& claims) {
  const auto part = [](const QByteArray& b) {
    return QString::fromLatin1(b.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
  };
  return part(R"({"alg":"none"})") + "." + part(QByteArray::fromStdString(claims.dump())) + ".sig";
}

// exp is fixed at 1, so the same subject yields the same token text. A row that needs a second
// token for the same account calls jwt() with exp 2 instead.
QString tokenOf(const char* subject) { return jwt({{"sub", subject}, {"exp", 1}}); }

// A token provider whose answers the test gives one by one.
class TokenRequests {
 public:
  // Shared between requests_ and the coroutine waiting on it, so it lasts until both have let go.
  // An empty value with failed false means the provider answered with no token; failed makes it
  // throw instead.
  struct Request {
    std::optional<QString> value;
    bool failed = false;
    bool done = false;
    std::coroutine_handle<> waiter;
  };

  // The returned function keeps a pointer to this object, so it must not be called once the object
  // is gone.
  SocketGateway::TokenProvider provider() {
    return [this] { return next(this); };
  }
  int count() const { return static_cast<int>(requests_.size()); }
  void answer(int i, std::optional<QString> value) { settle(i, std::move(value), false); }
  void fail(int i) { settle(i, std::nullopt, true); }

 private:
  // await_suspend leaves the coroutine's handle in the request, and settle() later resumes it from
  // there. A request that is already done is passed through without suspending.
  struct Gate {
    Request* r;
    bool await_ready() const noexcept { return r->done; }
    void await_suspend(std::coroutine_handle<> h) { r->waiter = h; }
    void await_resume() const noexcept {}
  };
  void settle(int i, std::optional<QString> value, bool failed) {
    // The copied pointer keeps the request valid during resume(): the resumed gateway may ask for
    // another token, and the push_back in next() could then move the vector's elements. An index
    // that was not asked for yet throws.
    auto r = requests_.at(i);
    r->value = std::move(value);
    r->failed = failed;
    r->done = true;
    // done and the result are set before this line because resume() runs the coroutine at once,
    // inside this call, which is why tests can check the outcome right after answer(). The handle
    // is cleared first, so settling the same request again resumes nothing.
    if (auto h = std::exchange(r->waiter, {})) h.resume();
  }
  // The provider's coroutine holds the requests in its own frame.
  static QCoro::Task<std::optional<QString>> next(TokenRequests* self) {
    auto r = std::make_shared<Request>();
    // Stored before suspending, so count() already includes the request when the provider call
    // returns to the gateway.
    self->requests_.push_back(r);
    co_await Gate{r.get()};  // a raw pointer: GCC 12 may destroy the awaiter twice
    if (r->failed) throw std::runtime_error("refresh refused");
    co_return r->value;
  }
  // Indexed in the order the tokens were asked for. Entries are not removed, so an index stays
  // valid for the whole test.
  std::vector<std::shared_ptr<Request>> requests_;
};

// Lowest draws 0 and Highest draws bound - 1, the two ends of the range randomBelow may return.
enum class Jitter { Lowest, Highest };

// gateway is declared last and so destroyed first, while the clock, transport and interfaces it
// points to, and the vectors its signals write to, still exist.
class GatewayTest : public testing::Test {
 protected:
  FakeClock clock;
  FakeGatewayTransport transport;
  FakeNetworkInterfaces interfaces;
  Jitter jitter = Jitter::Lowest;
  std::vector<Json> events;
  std::vector<bool> onlines;
  std::unique_ptr<SocketGateway> gateway;

  void SetUp() override {
    kivora::SocketGatewayDependencies deps;
    deps.clock = &clock;
    deps.transport = &transport;
    deps.networkInterfaces = &interfaces;
    // jitter is read at each draw, so a test may change it after SetUp has built the gateway.
    deps.randomBelow = [this](qint64 bound) { return jitter == Jitter::Highest ? bound - 1 : 0; };
    gateway = std::make_unique<SocketGateway>("ws://127.0.0.1:9/gateway", deps);
    QObject::connect(gateway.get(), &SocketGateway::events, [this](const Json& e) { events.push_back(e); });
    QObject::connect(gateway.get(), &SocketGateway::online, [this](bool live) { onlines.push_back(live); });
  }

  // Points at the newest connection and therefore changes after a reconnection. Tests that need
  // the old one keep its pointer beforehand.
  FakeGatewayConnection* conn() { return transport.last(); }

  // The service greets and readies the current (open) connection.
  void greet(std::optional<qint64> readySeq = 1, const char* sessionId = "gs-1") {
    // hello comes first, so its immediate ping goes out before READY. READY then answers that ping
    // and brings the client online; the pong deadline cases count on this order.
    conn()->deliver(hello(1000));
    conn()->deliver(ready(readySeq, sessionId));
  }
  // The current connection opens, then greet().
  void bringOnline(std::optional<qint64> readySeq = 1, const char* sessionId = "gs-1") {
    conn()->accept();
    greet(readySeq, sessionId);
  }

  // Milliseconds until the transport is asked for another connection.
  qint64 msUntilNextConnection(qint64 limit = 5000) {
    // Moves the clock 1 ms at a time and returns the number of steps until count() grows, so a
    // delay of 250 comes back as exactly 250. Other timers due on the way run as well. -1 means
    // nothing opened within the limit; several callers ignore the result and use the call just to
    // reach the next connection.
    const int before = transport.count();
    for (qint64 ms = 0; ms <= limit; ++ms) {
      if (transport.count() > before) return ms;
      clock.advance(1);
    }
    return -1;
  }

  // Writes an event as its t, then a colon and s as raw JSON: READY:1, E:7.9 or D:null. An event
  // without s is the bare name, and a t that is not text shows as a question mark.
  std::vector<std::string> delivered() const {
    std::vector<std::string> out;
    for (const Json& e : events) {
      std::string s = e.contains("t") && e["t"].is_string() ? e["t"].get<std::string>() : "?";
      if (e.contains("s")) s += ":" + e["s"].dump();
      out.push_back(s);
    }
    return out;
  }
};

// --- Identify and resume --------------------------------------------------------

TEST_F(GatewayTest, FreshConnectIdentifiesWithTokenAndDeviceOnly) {
  gateway->connect(tokenOf("u1"));
  ASSERT_EQ(transport.count(), 1);
  EXPECT_EQ(conn()->url().path(), "/gateway");
  EXPECT_EQ(QUrlQuery(conn()->url()).queryItemValue("v"), "1");
  EXPECT_TRUE(conn()->sent().empty()) << "nothing is written before the socket is open";

  conn()->accept();
  ASSERT_EQ(conn()->sent().size(), 1u);
  Json expected = {{"op", "identify"},
                   {"d", {{"token", tokenOf("u1").toStdString()}, {"device", SocketGateway::gatewayDevice()}}}};
  // Comparing dumps fixes the member order and rules out extras, so a seq or session_id in a first
  // identify would fail here.
  EXPECT_EQ(conn()->sent()[0].dump(), expected.dump());
}

// The position to resume from is the s of the last accepted event, 7, not the 1 of READY, while
// the session id still comes from READY. With the lowest jitter the first retry comes after
// exactly 250 ms.
TEST_F(GatewayTest, DropAfterEventResumesWithSeqAndSessionIdFromReady) {
  gateway->connect(tokenOf("u1"));
  bringOnline(1, "gs-A");
  conn()->deliver(event("MESSAGE_CREATE", 7));
  conn()->end(1006);
  EXPECT_EQ(msUntilNextConnection(), 250);
  conn()->accept();
  Json expected = {{"op", "resume"},
                   {"d",
                    {{"token", tokenOf("u1").toStdString()},
                     {"device", SocketGateway::gatewayDevice()},
                     {"seq", 7},
                     {"session_id", "gs-A"}}}};
  ASSERT_FALSE(conn()->sent().empty());
  EXPECT_EQ(conn()->sent()[0].dump(), expected.dump());
}

// READY has no s here, so the client knows a session but no position. Resuming takes both, so the
// next connection identifies and passes the session id along.
TEST_F(GatewayTest, KnownSessionIdWithoutSeqIsSentInIdentify) {
  gateway->connect("web:u1");
  conn()->accept();
  conn()->deliver(ready(std::nullopt, "gs-B"));
  conn()->end();
  msUntilNextConnection();
  conn()->accept();
  const Json& first = conn()->sent().at(0);
  EXPECT_EQ(first["op"], "identify");
  EXPECT_EQ(first["d"]["session_id"], "gs-B");
  EXPECT_FALSE(first["d"].contains("seq"));
}

// 12.9 is cut to 12, which raises the stored 4. Event 12 then counts as already seen and 13 gets
// through. The resumed frame marks the client online but is not emitted as an event.
TEST_F(GatewayTest, ResumedFrameGivesSessionIdRaisesSeqAndMarksOnline) {
  gateway->connect("web:u1");
  bringOnline(4);
  conn()->end();
  msUntilNextConnection();
  conn()->accept();
  conn()->deliver(parse(R"({"op":"resumed","s":12.9,"d":{"session_id":"gs-2"}})"));
  EXPECT_TRUE(gateway->isConnected());
  EXPECT_EQ(gateway->seq(), 12);
  EXPECT_EQ(gateway->sessionId(), "gs-2");
  EXPECT_EQ(onlines, (std::vector<bool>{true, false, true}));
  conn()->deliver(event("E", 12));
  conn()->deliver(event("E", 13));
  EXPECT_EQ(delivered(), (std::vector<std::string>{"READY:4", "E:13"}));
}

TEST_F(GatewayTest, DeviceObjectHasPlatformThenNameWithMiddleDot) {
  const Json device = SocketGateway::gatewayDevice();
  ASSERT_EQ(device.size(), 2u);
  // Relies on Json keeping insertion order; sorted keys would put name first.
  EXPECT_EQ(device.begin().key(), "platform");
  const QString name = QString::fromStdString(device["name"].get<std::string>());
  EXPECT_TRUE(name.startsWith(QString::fromUtf8("Kivora \u00b7 "))) << name.toStdString();
}

// --- Sequence filtering ------------------------------------------------------------

struct SeqCase {
  // expected uses the notation of delivered(). A finalSeq without a value means that no frame set
  // a sequence number.
  const char* name;
  std::vector<const char*> frames;
  std::vector<std::string> expected;
  std::optional<qint64> finalSeq;
};

// GatewayTest already derives from testing::Test, so the parameter comes through
// WithParamInterface; TestWithParam would add a second Test base.
class GatewaySequence : public GatewayTest, public testing::WithParamInterface<SeqCase> {};

TEST_P(GatewaySequence, DeliversOnlyNewerEvents) {
  gateway->connect("web:u1");
  conn()->accept();
  for (const char* f : GetParam().frames) conn()->deliver(QString::fromUtf8(f));
  EXPECT_EQ(delivered(), GetParam().expected);
  EXPECT_EQ(gateway->seq(), GetParam().finalSeq);
}

// READY replaces the stored number even with a lower one, so after 5, 6 and READY 1 the event 2 is
// new. resumed can raise the number but not lower it. 7.9 is stored as 7, so 7 is dropped and 8
// passes. 1e300 saturates at the qint64 maximum, after which 5 is old. An absent or null s is
// delivered and leaves the number alone, whereas a text s drops the event.
INSTANTIATE_TEST_SUITE_P(
    Cases, GatewaySequence,
    testing::Values(
        SeqCase{"duplicates_and_older_dropped",
                {R"({"t":"E","s":5})", R"({"t":"E","s":5})", R"({"t":"E","s":4})", R"({"t":"E","s":6})"},
                {"E:5", "E:6"},
                6},
        SeqCase{"ready_resets_to_lower",
                {R"({"t":"E","s":5})", R"({"t":"E","s":6})", R"({"t":"READY","s":1})", R"({"t":"E","s":2})"},
                {"E:5", "E:6", "READY:1", "E:2"},
                2},
        SeqCase{"ready_repeated_is_delivered",
                {R"({"t":"READY","s":3})", R"({"t":"READY","s":3})"},
                {"READY:3", "READY:3"},
                3},
        SeqCase{"events_without_s_always_delivered",
                {R"({"t":"A"})", R"({"t":"B","s":3})", R"({"t":"C"})", R"({"t":"D","s":null})"},
                {"A", "B:3", "C", "D:null"},
                3},
        SeqCase{"s_as_text_dropped",
                {R"({"t":"E","s":2})", R"({"t":"E","s":"9"})", R"({"t":"E","s":3})"},
                {"E:2", "E:3"},
                3},
        SeqCase{"s_fraction_truncated",
                {R"({"t":"E","s":7.9})", R"({"t":"E","s":7})", R"({"t":"E","s":8})"},
                {"E:7.9", "E:8"},
                8},
        SeqCase{"null_t_not_delivered", {R"({"t":null,"s":4})", R"({"s":5,"d":{}})"}, {}, std::nullopt},
        SeqCase{"non_text_t_delivered", {R"({"t":5,"s":1})"}, {"?:1"}, 1},
        SeqCase{"resumed_raises_seq",
                {R"({"op":"resumed","s":10})", R"({"t":"E","s":9})", R"({"t":"E","s":11})"},
                {"E:11"},
                11},
        SeqCase{"resumed_never_lowers_seq", {R"({"t":"E","s":20})", R"({"op":"resumed","s":3})"}, {"E:20"}, 20},
        SeqCase{"huge_s_saturates",
                {R"({"t":"E","s":1e300})", R"({"t":"E","s":5})"},
                {"E:1e+300"},
                std::numeric_limits<qint64>::max()}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(GatewayTest, EventIsDeliveredAsReceivedWithEveryMember) {
  gateway->connect("web:u1");
  conn()->accept();
  // The dumps are compared as text, so the member order and the unknown extra member must both
  // survive.
  const char* text = R"({"d":{"z":1,"a":[2,3]},"extra":{"k":true},"t":"MESSAGE_CREATE","s":3})";
  conn()->deliver(QString::fromUtf8(text));
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].dump(), parse(text).dump());
}

// --- Heartbeat -------------------------------------------------------------------

struct IntervalCase {
  const char* name;
  const char* helloFrame;
  qint64 expectedInterval;  // 0: no heartbeat at all
};

class GatewayHeartbeat : public GatewayTest, public testing::WithParamInterface<IntervalCase> {};

// Time is stepped to one ms before the interval and then across it, so an early and a late ping
// both fail. For 150 that means one ping up to 149 ms and the second at 150. An expected 0 instead
// advances two minutes and requires that no ping is sent.
TEST_P(GatewayHeartbeat, PingsAtOnceThenEveryClampedInterval) {
  gateway->connect("web:u1");
  conn()->accept();
  conn()->deliver(event("READY", 1));  // online, so no silence limit applies
  FakeGatewayConnection* c = conn();
  c->deliver(QString::fromUtf8(GetParam().helloFrame));
  const qint64 interval = GetParam().expectedInterval;
  if (interval == 0) {
    clock.advance(120'000);
    EXPECT_TRUE(c->sentOps("ping").empty());
    return;
  }
  ASSERT_EQ(c->sentOps("ping").size(), 1u) << "the first ping goes out at once";
  clock.advance(interval - 1);
  EXPECT_EQ(c->sentOps("ping").size(), 1u);
  clock.advance(1);
  EXPECT_EQ(c->sentOps("ping").size(), 2u);
  c->deliver(parse(R"({"op":"pong"})"));
  clock.advance(interval);
  EXPECT_EQ(c->sentOps("ping").size(), 3u);
}

// A missing or null interval, or a d that is not a map, falls back to 30000. Numbers are cut to an
// integer and clamped to 100..30000: 50 and -5 become 100, 60000 becomes 30000, 150.7 becomes 150.
// Text and booleans take neither path and start no heartbeat.
INSTANTIATE_TEST_SUITE_P(
    Cases, GatewayHeartbeat,
    testing::Values(IntervalCase{"absent_is_30000", R"({"op":"hello"})", 30000},
                    IntervalCase{"null_is_30000", R"({"op":"hello","d":{"interval":null}})", 30000},
                    IntervalCase{"d_not_a_map_is_30000", R"({"op":"hello","d":[1]})", 30000},
                    IntervalCase{"below_minimum_is_100", R"({"op":"hello","d":{"interval":50}})", 100},
                    IntervalCase{"negative_is_100", R"({"op":"hello","d":{"interval":-5}})", 100},
                    IntervalCase{"above_maximum_is_30000", R"({"op":"hello","d":{"interval":60000}})", 30000},
                    IntervalCase{"huge_is_30000", R"({"op":"hello","d":{"interval":1e300}})", 30000},
                    IntervalCase{"fraction_truncated", R"({"op":"hello","d":{"interval":150.7}})", 150},
                    IntervalCase{"in_range_kept", R"({"op":"hello","d":{"interval":4500}})", 4500},
                    IntervalCase{"text_interval_starts_nothing", R"({"op":"hello","d":{"interval":"100"}})", 0},
                    IntervalCase{"bool_interval_starts_nothing", R"({"op":"hello","d":{"interval":true}})", 0}),
    [](const auto& info) { return std::string(info.param.name); });

// hello is not an event, so the ping it triggers has seq null, written out as a member rather than
// left out. After event 3 the ping at 1000 ms carries 3.
TEST_F(GatewayTest, PingCarriesTheLastAcceptedSeq) {
  gateway->connect("web:u1");
  conn()->accept();
  conn()->deliver(hello(1000));
  EXPECT_EQ(conn()->sentOps("ping").back().dump(), R"({"op":"ping","d":{"seq":null}})");
  conn()->deliver(event("E", 3));
  clock.advance(1000);
  EXPECT_EQ(conn()->sentOps("ping").back().dump(), R"({"op":"ping","d":{"seq":3}})");
}

// pings is read after the second hello, so it already includes the immediate ping that hello
// causes. Were the 1000 ms heartbeat still running, it would add pings at 1000, 2000, 3000 and
// 4000 before the check at 4999.
TEST_F(GatewayTest, SecondHelloReplacesTheHeartbeat) {
  gateway->connect("web:u1");
  bringOnline();
  FakeGatewayConnection* c = conn();
  c->deliver(hello(5000));
  const auto pings = c->sentOps("ping").size();
  clock.advance(4999);
  c->deliver(parse(R"({"op":"pong"})"));
  EXPECT_EQ(c->sentOps("ping").size(), pings) << "the 1000 ms heartbeat is gone";
  clock.advance(1);
  EXPECT_EQ(c->sentOps("ping").size(), pings + 1);
}

// Which frames prove the connection alive after a heartbeat ping: the pong
// deadline runs from the first unanswered ping and any parsed frame ends it.
struct PongCase {
  // An answerAt without a value means no further frame is delivered after the greeting. Both times
  // count from hello, not from a ping.
  const char* name;
  std::optional<qint64> answerAt;  // ms after hello
  const char* answer;
  bool binary;
  qint64 lossAt;  // ms after hello
};

class GatewayPongDeadline : public GatewayTest, public testing::WithParamInterface<PongCase> {};

// READY answers the ping sent with hello, so the first unanswered ping goes out at 1000 ms and the
// loss comes at 1000 + 10000 = 11000. The unanswered pings that follow at 2000, 3000 and so on do
// not push the limit back.
TEST_P(GatewayPongDeadline, LosesTheConnectionTenSecondsAfterAnUnansweredPing) {
  gateway->connect("web:u1");
  bringOnline();  // hello with 1000 ms
  FakeGatewayConnection* c = conn();
  const qint64 start = clock.nowMs();
  if (GetParam().answerAt) {
    // Advancing first lets the ping due at 5000 go out before the answer arrives. The answer
    // clears it, the ping at 6000 is the next one left unanswered, and 6000 + 10000 gives 16000.
    // An answer ahead of the 5000 ping would give 15000.
    clock.advance(*GetParam().answerAt);
    if (GetParam().binary) {
      c->deliverBinary(QByteArray(GetParam().answer));
    } else {
      c->deliver(QString::fromUtf8(GetParam().answer));
    }
  }
  while (onlines.size() < 2 && clock.nowMs() - start < 60'000) clock.advance(1);
  ASSERT_EQ(onlines, (std::vector<bool>{true, false}));
  EXPECT_EQ(clock.nowMs() - start, GetParam().lossAt);
  EXPECT_TRUE(c->isClosed());
  EXPECT_TRUE(gateway->reconnectPending());
}

// The binary row carries a well-formed pong, so it is the frame type and not the content that
// disqualifies it.
INSTANTIATE_TEST_SUITE_P(
    Cases, GatewayPongDeadline,
    testing::Values(PongCase{"no_answer", std::nullopt, "", false, 11000},
                    PongCase{"pong_restarts_with_next_ping", 5000, R"({"op":"pong"})", false, 16000},
                    PongCase{"event_counts_as_alive", 5000, R"({"t":"E"})", false, 16000},
                    PongCase{"unknown_op_counts_as_alive", 5000, R"({"op":"whatever"})", false, 16000},
                    PongCase{"array_counts_as_alive", 5000, R"([1,2])", false, 16000},
                    PongCase{"invalid_json_does_not", 5000, R"({"op":"pong")", false, 11000},
                    PongCase{"binary_frame_does_not", 5000, R"({"op":"pong"})", true, 11000}),
    [](const auto& info) { return std::string(info.param.name); });

// --- Connect limit and the silent service -----------------------------------------

TEST_F(GatewayTest, SocketThatNeverOpensIsLostAfterTenSeconds) {
  // The limit also covers the wait for the socket to open. online(false) is emitted although no
  // true came before it, and the retry then uses the first back-off step.
  gateway->connect("web:u1");
  FakeGatewayConnection* first = conn();
  clock.advance(9999);
  EXPECT_TRUE(onlines.empty());
  EXPECT_FALSE(first->isClosed());
  clock.advance(1);
  EXPECT_EQ(onlines, (std::vector<bool>{false}));
  EXPECT_TRUE(first->isClosed());
  EXPECT_EQ(msUntilNextConnection(), 250);
}

struct SilenceCase {
  const char* name;
  std::vector<const char*> frames;
  bool binary;
  bool lostAtTenSeconds;
};

class GatewaySilentService : public GatewayTest, public testing::WithParamInterface<SilenceCase> {};

TEST_P(GatewaySilentService, OpenSocketWithoutHelloOrLifeIsLostAfterTenSeconds) {
  gateway->connect("web:u1");
  FakeGatewayConnection* c = conn();
  c->accept();
  for (const char* f : GetParam().frames) {
    if (GetParam().binary) {
      c->deliverBinary(f);
    } else {
      c->deliver(QString::fromUtf8(f));
    }
  }
  // Counting just the false entries keeps the true that some rows add out of the comparison. The
  // loss must not come within 9999 ms; the next millisecond decides.
  const auto lossesBefore = std::count(onlines.begin(), onlines.end(), false);
  clock.advance(9999);
  EXPECT_EQ(std::count(onlines.begin(), onlines.end(), false), lossesBefore);
  clock.advance(1);
  const bool lost = std::count(onlines.begin(), onlines.end(), false) > lossesBefore;
  EXPECT_EQ(lost, GetParam().lostAtTenSeconds);
  EXPECT_EQ(c->isClosed(), GetParam().lostAtTenSeconds);
  if (lost) {
    EXPECT_TRUE(gateway->reconnectPending()) << "a silent service goes through the usual back-off";
  }
}

// An array or an unknown op does not end this limit, although the same frames count as life once a
// ping awaits its answer. A hello with a bad interval starts no heartbeat and leaves the limit
// running, while a valid hello, an event or a pong lifts it.
INSTANTIATE_TEST_SUITE_P(
    Cases, GatewaySilentService,
    testing::Values(SilenceCase{"nothing_at_all", {}, false, true},
                    SilenceCase{"only_invalid_frames", {"{", "not json", ""}, false, true},
                    SilenceCase{"only_binary_frames", {"\x01\x02"}, true, true},
                    SilenceCase{"hello_with_bad_interval", {R"({"op":"hello","d":{"interval":"x"}})"}, false, true},
                    SilenceCase{"frames_that_prove_nothing", {R"([])", R"({"op":"nope"})"}, false, true},
                    SilenceCase{
                        "hello_starts_the_heartbeat", {R"({"op":"hello","d":{"interval":30000}})"}, false, false},
                    SilenceCase{"event_without_hello_is_online", {R"({"t":"READY","s":1})"}, false, false},
                    SilenceCase{"pong_is_online", {R"({"op":"pong"})"}, false, false}),
    [](const auto& info) { return std::string(info.param.name); });

// --- Online marking, pending and remembered ops ----------------------------------

TEST_F(GatewayTest, HelloAloneIsNotOnlineFirstPongIsAndSendsPendingPresence) {
  // Presence sent before the client is online is held back. hello does not release it, the first
  // pong does. A second pong and an event add no further true.
  gateway->connect("web:u1");
  conn()->accept();
  gateway->send("presence", {{"status", "dnd"}, {"activity", nullptr}});
  conn()->deliver(hello(1000));
  EXPECT_FALSE(gateway->isConnected());
  EXPECT_TRUE(onlines.empty());
  EXPECT_TRUE(conn()->sentOps("presence").empty());
  conn()->deliver(parse(R"({"op":"pong"})"));
  EXPECT_TRUE(gateway->isConnected());
  EXPECT_EQ(onlines, (std::vector<bool>{true}));
  ASSERT_EQ(conn()->sentOps("presence").size(), 1u);
  EXPECT_EQ(conn()->sentOps("presence")[0].dump(), R"({"op":"presence","d":{"status":"dnd","activity":null}})");
  conn()->deliver(parse(R"({"op":"pong"})"));
  conn()->deliver(event("E", 1));
  EXPECT_EQ(onlines, (std::vector<bool>{true})) << "true is emitted once per live connection";
}

TEST_F(GatewayTest, OfflineOpsAreDroppedExceptTheLatestFocusAndPresence) {
  gateway->connect("web:u1");
  bringOnline();
  conn()->end();
  // typing is discarded for good, whereas presence and focus keep one value per op: dnd overwrites
  // idle before the next connection.
  gateway->send("typing", {{"channel_id", "c1"}});
  gateway->send("presence", {{"status", "idle"}});
  gateway->send("focus", {{"active", false}});
  gateway->send("presence", {{"status", "dnd"}});
  msUntilNextConnection();
  bringOnline(2);
  std::vector<std::string> ops;
  for (const Json& f : conn()->sent()) ops.push_back(f["op"].get<std::string>() + f["d"].dump());
  // The resume entry is built from the sent frame itself, so that element checks just the op name
  // and its place. The ping has seq 1 because hello arrives before READY 2 and the number kept
  // from the lost connection still holds.
  EXPECT_EQ(ops, (std::vector<std::string>{R"(resume)" + conn()->sent()[0]["d"].dump(), R"(ping{"seq":1})",
                                           R"(presence{"status":"dnd"})", R"(focus{"active":false})"}));
}

// Remembered ops outlive their sending: the new connection in each round gets focus exactly once,
// though the test sent it a single time. typing, also sent while online, is not repeated.
TEST_F(GatewayTest, RememberedFocusAndPresenceReplayAfterEveryReconnection) {
  gateway->connect("web:u1");
  bringOnline();
  gateway->send("focus", {{"active", true}});
  gateway->send("typing", {{"channel_id", "c1"}});
  EXPECT_EQ(conn()->sentOps("focus").size(), 1u);
  EXPECT_EQ(conn()->sentOps("typing").size(), 1u) << "typing goes out while online";
  for (int round = 0; round < 3; ++round) {
    conn()->end();
    msUntilNextConnection();
    bringOnline(1);
    EXPECT_EQ(conn()->sentOps("focus").size(), 1u) << "round " << round;
    EXPECT_TRUE(conn()->sentOps("typing").empty());
  }
}

TEST_F(GatewayTest, WriteFailureIsIgnoredAndTheOpStaysRemembered) {
  gateway->connect("web:u1");
  bringOnline();
  // This affects the current connection object. The one opened after the loss is a new object that
  // still takes writes, so the presence shows up there.
  conn()->setWritable(false);
  gateway->send("presence", {{"status", "idle"}});
  conn()->end();
  msUntilNextConnection();
  bringOnline(1);
  ASSERT_EQ(conn()->sentOps("presence").size(), 1u);
  EXPECT_EQ(conn()->sentOps("presence")[0]["d"]["status"], "idle");
}

// The first two connections end before opening and both still report false, so false may come
// first and may repeat. True needs a client that got online, and event 2 does not repeat it.
TEST_F(GatewayTest, OnlineIsTrueOncePerLiveConnectionAndFalseAtEveryLoss) {
  gateway->connect("web:u1");
  conn()->end();
  msUntilNextConnection();
  conn()->end();
  msUntilNextConnection();
  bringOnline();
  conn()->deliver(event("E", 2));
  conn()->end();
  EXPECT_EQ(onlines, (std::vector<bool>{false, false, true, false}));
}

// --- Back-off ----------------------------------------------------------------------

struct BackoffCase {
  const char* name;
  Jitter jitter;
  // Expected waits after the first, second and later losses in a row, with no online phase in
  // between.
  std::vector<qint64> delays;
};

class GatewayBackoff : public GatewayTest, public testing::WithParamInterface<BackoffCase> {};

// Ending a connection that was not accepted keeps the client offline, so the attempt count grows
// with each pass. Going online sets it back to 0, and the following delay is the first one again.
TEST_P(GatewayBackoff, DelaysGrowToTheCapAndResetOnceOnline) {
  jitter = GetParam().jitter;
  gateway->connect("web:u1");
  for (qint64 expected : GetParam().delays) {
    conn()->end();
    EXPECT_EQ(msUntilNextConnection(), expected);
  }
  bringOnline();
  EXPECT_EQ(gateway->attempt(), 0);
  conn()->end();
  EXPECT_EQ(msUntilNextConnection(), GetParam().delays.front());
}

// The jitter range is a third of the base in whole numbers, and the highest draw is one below it:
// 250 / 3 = 83 gives 250 + 82 = 332, 500 gives 500 + 165 = 665, and 1000 gives 1000 + 332 = 1332.
// From the third loss on the base stays at 1000.
INSTANTIATE_TEST_SUITE_P(Cases, GatewayBackoff,
                         testing::Values(BackoffCase{"lowest_jitter", Jitter::Lowest, {250, 500, 1000, 1000, 1000}},
                                         BackoffCase{"highest_jitter", Jitter::Highest, {332, 665, 1332, 1332, 1332}}),
                         [](const auto& info) { return std::string(info.param.name); });

// The base doubles twice from 250 and then stays at 1000. Attempt 40 checks that the cap holds far
// beyond the point where it is first reached.
TEST(GatewayBackoffTable, BasesAndJitterBoundsFollowTheAttempt) {
  const std::vector<std::pair<int, qint64>> table = {{0, 250}, {1, 500}, {2, 1000}, {5, 1000}, {40, 1000}};
  for (auto [n, base] : table) EXPECT_EQ(SocketGateway::backoffBaseMs(n), base) << n;
}

TEST_F(GatewayTest, SystemRandomJitterStaysInsideTheWindows) {
  kivora::SocketGatewayDependencies deps;
  deps.clock = &clock;
  deps.transport = &transport;
  deps.networkInterfaces = &interfaces;
  // Shares the transport with the fixture's own gateway. That one is not connected here, so
  // transport.last() belongs to this one.
  SocketGateway real("ws://127.0.0.1:9/gateway", deps);  // default random source
  real.connect("web:u1");
  std::set<qint64> seen;
  for (int i = 0; i < 300; ++i) {
    transport.last()->end();
    const qint64 delay = msUntilNextConnection();
    // The base stops growing at attempt 2, so from i = 2 the allowed range is 1000 to 1332, which
    // is 333 values. 298 draws from it are collected, and more than 50 different ones are
    // expected.
    const qint64 base = SocketGateway::backoffBaseMs(std::min(i, 2));
    ASSERT_GE(delay, base) << i;
    ASSERT_LE(delay, base + base / 3 - 1) << i;
    if (i >= 2) seen.insert(delay);
  }
  EXPECT_GT(seen.size(), 50u) << "the jitter spreads reconnections";
}

// Both refusals count as losses and use the normal back-off, so the provider is asked again after
// 250 and then after 500 ms. An exception from the provider is treated like an empty answer. The
// token finally given replaces the one passed to connect(), both in identify and in token().
TEST_F(GatewayTest, TokenProviderGivingNoneOrFailingIsALoss) {
  TokenRequests tokens;
  gateway->tokenProvider = tokens.provider();
  gateway->connect("web:u1");
  ASSERT_EQ(tokens.count(), 1);
  EXPECT_EQ(transport.count(), 0) << "no socket before the provider answered";
  tokens.answer(0, std::nullopt);
  EXPECT_EQ(onlines, (std::vector<bool>{false}));
  clock.advance(250);
  ASSERT_EQ(tokens.count(), 2);
  tokens.fail(1);
  EXPECT_EQ(onlines, (std::vector<bool>{false, false}));
  clock.advance(500);
  ASSERT_EQ(tokens.count(), 3);
  tokens.answer(2, "web:u1-fresh");
  ASSERT_EQ(transport.count(), 1);
  conn()->accept();
  EXPECT_EQ(conn()->sent()[0]["d"]["token"], "web:u1-fresh");
  EXPECT_EQ(gateway->token(), "web:u1-fresh");
}

// --- Revocation --------------------------------------------------------------------

TEST_F(GatewayTest, CloseCode4003RevokesOnceAndStopsReconnecting) {
  // Code 4003 adds one SESSION_REVOKED event made by the client, without an s. After that neither
  // a changed network, nor two minutes of time, nor reconnectNow() opens a connection; a new
  // connect() does.
  gateway->connect("web:u1");
  bringOnline();
  conn()->end(4003);
  EXPECT_EQ(onlines, (std::vector<bool>{true, false}));
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[1].dump(), R"({"t":"SESSION_REVOKED","d":{"close_code":4003}})");
  EXPECT_TRUE(gateway->isClosed());
  EXPECT_FALSE(gateway->reconnectPending());
  EXPECT_FALSE(gateway->networkWatchRunning());
  // Gives a network watch something to react to, so the unchanged connection count shows that none
  // is running.
  interfaces.addAddress("eth0", "10.0.0.9");
  clock.advance(120'000);
  EXPECT_EQ(transport.count(), 1);
  gateway->send("presence", {{"status", "online"}});
  gateway->reconnectNow();
  EXPECT_EQ(transport.count(), 1);

  gateway->connect("web:u1");
  ASSERT_EQ(transport.count(), 2);
  bringOnline(1);
  EXPECT_EQ(onlines.back(), true);
}

TEST_F(GatewayTest, OtherCloseCodesReconnect) {
  // connect() at the top of each pass replaces the retry left pending by the previous code. 4000
  // and 4004 lie on either side of 4003, so revocation must not cover a whole range of codes.
  for (int code : {0, 1000, 1001, 1006, 1009, 4000, 4004}) {
    gateway->connect("web:u1");
    bringOnline();
    conn()->end(code);
    EXPECT_TRUE(gateway->reconnectPending()) << code;
    EXPECT_FALSE(gateway->isClosed()) << code;
  }
  EXPECT_TRUE(std::none_of(events.begin(), events.end(), [](const Json& e) { return e["t"] == "SESSION_REVOKED"; }));
}

// --- Accounts ----------------------------------------------------------------------

struct AccountCase {
  const char* name;
  QString first;
  QString second;
  // Also decides whether the remembered presence is sent again.
  bool resumes;
};

class GatewayAccounts : public GatewayTest, public testing::WithParamInterface<AccountCase> {};

// The second connect() comes while the first connection is still online, so the old socket must be
// closed and a new one opened without a back-off. Presence, seq and session id belong to the
// account: they carry over together or are dropped together, so the status set for one account is
// not announced for another.
TEST_P(GatewayAccounts, AnotherAccountStartsAfreshTheSameAccountResumes) {
  gateway->connect(GetParam().first);
  bringOnline(3, "gs-first");
  gateway->send("presence", {{"status", "dnd"}});
  conn()->deliver(event("E", 9));
  gateway->connect(GetParam().second);
  ASSERT_EQ(transport.count(), 2);
  EXPECT_TRUE(transport.at(0)->isClosed()) << "the previous socket is told to close first";
  conn()->accept();
  const Json& first = conn()->sent().at(0);
  EXPECT_EQ(first["d"]["token"], GetParam().second.toStdString());
  if (GetParam().resumes) {
    EXPECT_EQ(first["op"], "resume");
    EXPECT_EQ(first["d"]["seq"], 9);
    EXPECT_EQ(first["d"]["session_id"], "gs-first");
  } else {
    EXPECT_EQ(first["op"], "identify");
    EXPECT_FALSE(first["d"].contains("seq"));
    EXPECT_FALSE(first["d"].contains("session_id"));
  }
  greet(1, "gs-second");
  EXPECT_EQ(conn()->sentOps("presence").size(), GetParam().resumes ? 1u : 0u);
}

// The subject is compared, not the token text: different exp values, and the web and JWT forms of
// u1, count as the same account. If either token is unreadable there is no proof of a change, so
// the session is kept.
INSTANTIATE_TEST_SUITE_P(Cases, GatewayAccounts,
                         testing::Values(AccountCase{"same_jwt_subject", tokenOf("u1"),
                                                     jwt({{"sub", "u1"}, {"exp", 2}}), true},
                                         AccountCase{"other_jwt_subject", tokenOf("u1"), tokenOf("u2"), false},
                                         AccountCase{"same_web_subject", "web:u1", "web:u1", true},
                                         AccountCase{"other_web_subject", "web:u1", "web:u2", false},
                                         AccountCase{"web_and_jwt_of_same_subject", "web:u1", tokenOf("u1"), true},
                                         AccountCase{"unreadable_new_token_keeps", tokenOf("u1"), "opaque", true},
                                         AccountCase{"unreadable_old_token_keeps", "opaque", tokenOf("u2"), true}),
                         [](const auto& info) { return std::string(info.param.name); });

// The opaque token continues the session of u1 but does not overwrite the stored subject. Had it
// done so, u2 would be compared with nothing and would resume, as in the
// unreadable_old_token_keeps row.
TEST_F(GatewayTest, UnreadableTokenKeepsTheStoredSubjectForTheNextComparison) {
  gateway->connect(tokenOf("u1"));
  bringOnline(3);
  gateway->connect("opaque");
  bringOnline(4);
  gateway->connect(tokenOf("u2"));
  conn()->accept();
  EXPECT_EQ(conn()->sent().at(0)["op"], "identify") << "u1 is still the stored subject";
}

struct SubjectCase {
  const char* name;
  QString token;
  // No value means the token names no account, which differs from the empty subject that web:
  // gives.
  std::optional<QString> subject;
};

class GatewaySubject : public testing::TestWithParam<SubjectCase> {};

TEST_P(GatewaySubject, ReadsTheAccountOfAToken) {
  EXPECT_EQ(SocketGateway::subjectOf(GetParam().token), GetParam().subject);
}

// After web: the rest is taken whole, dots included. A JWT needs just two parts, a padded payload
// is read too, and a numeric sub becomes text. nope decodes but is not JSON. abcde fails because
// base64 text cannot be one character longer than a multiple of four.
INSTANTIATE_TEST_SUITE_P(
    Cases, GatewaySubject,
    testing::Values(
        SubjectCase{"web_prefix", "web:abc.def", "abc.def"}, SubjectCase{"web_empty", "web:", ""},
        SubjectCase{"jwt_sub", tokenOf("u-17"), "u-17"}, SubjectCase{"jwt_numeric_sub", jwt({{"sub", 42}}), "42"},
        SubjectCase{"jwt_url_alphabet", jwt({{"sub", "a?>"}}), "a?>"},
        SubjectCase{"jwt_padded_payload", "x." + QString::fromLatin1(QByteArray(R"({"sub":"p"})").toBase64()) + ".y",
                    "p"},
        SubjectCase{"two_parts_enough",
                    "x." + QString::fromLatin1(QByteArray(R"({"sub":"q"})").toBase64(QByteArray::Base64UrlEncoding)),
                    "q"},
        SubjectCase{"no_sub", jwt({{"user", "u1"}}), std::nullopt},
        SubjectCase{"null_sub", jwt({{"sub", nullptr}}), std::nullopt},
        SubjectCase{"payload_not_json", "a." + QString::fromLatin1(QByteArray("nope").toBase64()) + ".c", std::nullopt},
        SubjectCase{"payload_not_base64", "a.!!!.c", std::nullopt},
        SubjectCase{"impossible_length", "a.abcde.c", std::nullopt}, SubjectCase{"one_part", "opaque", std::nullopt},
        SubjectCase{"empty", "", std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

// --- Network watch -------------------------------------------------------------------

struct WatchCase {
  const char* name;
  QList<NetworkAddress> before;
  std::optional<QList<NetworkAddress>> after;  // none: the listing fails
  bool reconnects;
};

class GatewayNetworkWatch : public GatewayTest, public testing::WithParamInterface<WatchCase> {};

TEST_P(GatewayNetworkWatch, ChangedInterfacesReconnectAtOnce) {
  interfaces.setAddresses(GetParam().before);
  gateway->connect("web:u1");
  conn()->end();  // waiting: the watch starts, the first retry is due at 250 ms
  EXPECT_TRUE(gateway->networkWatchRunning());
  clock.advance(1000);  // retry in flight; first tick records the signature
  // The retry due at 250 ms opened the second connection, which stays unaccepted, so the client is
  // still offline and the watch goes on to its second tick at 2000 ms.
  ASSERT_EQ(transport.count(), 2);
  if (GetParam().after) {
    interfaces.setAddresses(*GetParam().after);
  } else {
    interfaces.setFailing();
  }
  clock.advance(1000);
  // A change abandons the attempt under way instead of waiting for its limit, and the back-off
  // count starts again from 0.
  EXPECT_EQ(transport.count(), GetParam().reconnects ? 3 : 2);
  if (GetParam().reconnects) {
    EXPECT_EQ(gateway->attempt(), 0);
    EXPECT_TRUE(transport.at(1)->isClosed());
  }
}

const QList<NetworkAddress> kWifi = {{"wlan0", "192.168.1.20"}};

// The first listing is the baseline even when it is empty, so an address that appears later counts
// as a change. Losing all addresses does not trigger a reconnection, nor does a failed listing or
// the same pairs in another order.
INSTANTIATE_TEST_SUITE_P(
    Cases, GatewayNetworkWatch,
    testing::Values(WatchCase{"new_address", kWifi,
                              QList<NetworkAddress>{{"wlan0", "192.168.1.20"}, {"eth0", "10.0.0.2"}}, true},
                    WatchCase{"address_changed", kWifi, QList<NetworkAddress>{{"wlan0", "192.168.7.3"}}, true},
                    WatchCase{"first_address_appears", {}, kWifi, true},
                    WatchCase{"same_addresses_other_order",
                              {{"a", "1.1.1.1"}, {"b", "2.2.2.2"}},
                              QList<NetworkAddress>{{"b", "2.2.2.2"}, {"a", "1.1.1.1"}},
                              false},
                    WatchCase{"unchanged", kWifi, kWifi, false},
                    WatchCase{"every_address_gone", kWifi, QList<NetworkAddress>{}, false},
                    WatchCase{"listing_fails", kWifi, std::nullopt, false}),
    [](const auto& info) { return std::string(info.param.name); });

// After the failure at 2000 ms the old addresses come back at 3000 and must match the signature
// recorded at 1000. The new eth0 at 4000 then causes a reconnection, which shows that the watch is
// still comparing.
TEST_F(GatewayTest, FailedListingKeepsTheLastSignature) {
  interfaces.setAddresses(kWifi);
  gateway->connect("web:u1");
  conn()->end();
  clock.advance(1000);
  interfaces.setFailing();
  clock.advance(1000);
  interfaces.setAddresses(kWifi);
  clock.advance(1000);
  EXPECT_EQ(transport.count(), 2) << "the same signature as before the failure";
  interfaces.addAddress("eth0", "10.1.1.1");
  clock.advance(1000);
  EXPECT_EQ(transport.count(), 3);
}

// The listing started at 1000 ms is held, so the ticks at 2000 and 3000 pass without a second
// call. After the release, the tick at 4000 lists again. Once online, five more seconds bring no
// call and no connection, although eth1 was added.
TEST_F(GatewayTest, WatchTicksDoNotOverlapAndStopOnceOnline) {
  interfaces.setAddresses(kWifi);
  interfaces.hold();
  gateway->connect("web:u1");
  conn()->end();
  clock.advance(3000);
  EXPECT_EQ(interfaces.calls(), 1) << "later ticks skip while the first listing runs";
  interfaces.addAddress("eth0", "10.0.0.2");
  interfaces.release();
  clock.advance(1000);
  EXPECT_EQ(interfaces.calls(), 2);
  bringOnline();
  EXPECT_FALSE(gateway->networkWatchRunning());
  interfaces.addAddress("eth1", "10.0.0.3");
  const int connections = transport.count();
  clock.advance(5000);
  EXPECT_EQ(interfaces.calls(), 2);
  EXPECT_EQ(transport.count(), connections);
}

TEST_F(GatewayTest, ListingThatEndsAfterGoingOnlineChangesNothing) {
  interfaces.setAddresses(kWifi);
  gateway->connect("web:u1");
  conn()->end();
  clock.advance(1000);  // signature recorded, retry in flight
  interfaces.hold();
  clock.advance(1000);  // a tick waits on the listing
  // Going online while the listing is held makes its result outdated. The online state has to be
  // looked at after the wait as well, or the added eth0 would replace a connection that works.
  bringOnline();
  interfaces.addAddress("eth0", "10.0.0.2");
  const int connections = transport.count();
  interfaces.release();
  EXPECT_EQ(transport.count(), connections);
  EXPECT_TRUE(gateway->isConnected());
}

struct SignatureCase {
  const char* name;
  std::optional<QList<NetworkAddress>> listing;
  // A failed listing gives no signature at all, while a listing without addresses gives an empty
  // one.
  std::optional<QString> signature;
};

class GatewaySignature : public testing::TestWithParam<SignatureCase> {};

TEST_P(GatewaySignature, SortsNameAddressPairs) {
  EXPECT_EQ(SocketGateway::interfaceSignature(GetParam().listing), GetParam().signature);
}

INSTANTIATE_TEST_SUITE_P(Cases, GatewaySignature,
                         testing::Values(SignatureCase{"failure", std::nullopt, std::nullopt},
                                         SignatureCase{"empty", QList<NetworkAddress>{}, ""},
                                         SignatureCase{
                                             "sorted",
                                             QList<NetworkAddress>{
                                                 {"wlan0", "192.168.1.2"}, {"eth0", "fd00::5"}, {"eth0", "10.0.0.1"}},
                                             "eth0=10.0.0.1,eth0=fd00::5,wlan0=192.168.1.2"}),
                         [](const auto& info) { return std::string(info.param.name); });

// --- reconnectNow, disconnect, close, generations -----------------------------------

TEST_F(GatewayTest, ReconnectNowSkipsTheBackoffOnlyWhileNotOnline) {
  gateway->connect("web:u1");
  bringOnline();
  // Does nothing while online, so a working connection is not replaced.
  gateway->reconnectNow();
  EXPECT_EQ(transport.count(), 1);
  conn()->end();
  msUntilNextConnection();
  conn()->end();  // attempt 2 now waits about a second
  EXPECT_EQ(gateway->attempt(), 2);
  gateway->reconnectNow();
  EXPECT_EQ(transport.count(), 3);
  EXPECT_FALSE(gateway->reconnectPending());
  EXPECT_EQ(gateway->attempt(), 0);
  // 5000 ms outlasts the longest back-off, 1332 ms, but stays below the 10000 ms after which the
  // unopened third connection would itself be lost and retried.
  clock.advance(5000);
  EXPECT_EQ(transport.count(), 3) << "the cancelled back-off opens nothing later";
}

TEST_F(GatewayTest, DisconnectForgetsTheSessionAndLateCallbacksChangeNothing) {
  gateway->connect(tokenOf("u1"));
  bringOnline(5, "gs-1");
  gateway->send("presence", {{"status", "dnd"}});
  // Kept so that frames and a close can still be delivered through the old connection after the
  // disconnect.
  FakeGatewayConnection* old = conn();
  // The task is detached and its effects are checked on the next lines, so disconnect() must have
  // closed the socket and cleared its state before it waits for anything.
  kivora::detach(gateway->disconnect(), "test");
  EXPECT_TRUE(old->isClosed());
  EXPECT_TRUE(gateway->isClosed());
  EXPECT_EQ(onlines, (std::vector<bool>{true})) << "disconnect emits nothing";
  EXPECT_EQ(gateway->seq(), std::nullopt);
  EXPECT_EQ(gateway->sessionId(), std::nullopt);
  EXPECT_EQ(gateway->token(), "");

  const auto sentBefore = old->sent().size();
  old->deliver(event("E", 6));
  // A late 4003 must not revoke anything, because the gateway has let go of this connection. The
  // two minutes that follow would bring out a heartbeat or retry timer left running.
  old->end(4003);
  clock.advance(120'000);
  EXPECT_EQ(events.size(), 1u);
  EXPECT_EQ(old->sent().size(), sentBefore) << "no heartbeat after disconnect";
  EXPECT_EQ(transport.count(), 1);

  gateway->connect(tokenOf("u1"));
  bringOnline(1);
  // The account is the same, but no seq or session id is left to resume with.
  EXPECT_EQ(conn()->sent()[0]["op"], "identify");
  EXPECT_TRUE(conn()->sentOps("presence").empty()) << "disconnect forgets the remembered presence";
}

// Callbacks count for the connection they came from, and the loss retired this one. Event 2 is not
// delivered, the pong does not bring the client online, and the second close, with 4003, does not
// revoke the session.
TEST_F(GatewayTest, FramesOfALostConnectionAreIgnored) {
  gateway->connect("web:u1");
  bringOnline(1);
  FakeGatewayConnection* lostOne = conn();
  lostOne->end(1006);
  lostOne->deliver(event("E", 2));
  lostOne->deliver(parse(R"({"op":"pong"})"));
  lostOne->end(4003);
  EXPECT_EQ(delivered(), (std::vector<std::string>{"READY:1"}));
  EXPECT_EQ(onlines, (std::vector<bool>{true, false}));
  EXPECT_FALSE(gateway->isClosed());
}

TEST_F(GatewayTest, ASocketOpeningForAnAbandonedAttemptIsClosed) {
  TokenRequests tokens;
  gateway->tokenProvider = tokens.provider();
  gateway->connect("web:u1");
  // Opens the first socket but leaves it unaccepted, so an attempt is still under way when
  // reconnectNow() is called.
  tokens.answer(0, "web:u1-a");
  FakeGatewayConnection* abandoned = conn();
  gateway->reconnectNow();  // a new attempt asks for a token; the old socket still opens
  ASSERT_EQ(tokens.count(), 2);
  abandoned->accept();
  EXPECT_TRUE(abandoned->isClosed());
  // Not even an identify may go out here, since the token web:u1-a belongs to the dropped attempt.
  EXPECT_TRUE(abandoned->sent().empty());
  tokens.answer(1, "web:u1-b");
  ASSERT_EQ(transport.count(), 2);
  conn()->accept();
  EXPECT_EQ(conn()->sent()[0]["d"]["token"], "web:u1-b");
}

// The answer resumes a coroutine that began before the disconnect. It has to notice that its
// attempt is over, and so opens no socket and reports no loss.
TEST_F(GatewayTest, DisconnectWhileTheTokenProviderRunsOpensNothing) {
  TokenRequests tokens;
  gateway->tokenProvider = tokens.provider();
  gateway->connect("web:u1");
  kivora::detach(gateway->disconnect(), "test");
  tokens.answer(0, "web:u1");
  EXPECT_EQ(transport.count(), 0);
  EXPECT_TRUE(onlines.empty());
}

// Unlike disconnect(), close() is final: a later connect() brings back neither events nor online
// changes. The lists keep just the READY and the true from before it.
TEST_F(GatewayTest, CloseEndsBothStreamsForGood) {
  gateway->connect("web:u1");
  bringOnline();
  kivora::detach(gateway->close(), "test");
  gateway->connect("web:u1");
  bringOnline();
  conn()->deliver(event("E", 5));
  conn()->end();
  EXPECT_EQ(delivered(), (std::vector<std::string>{"READY:1"}));
  EXPECT_EQ(onlines, (std::vector<bool>{true}));
}

TEST_F(GatewayTest, ListenerThatDisconnectsOnAnEventStopsTheRestOfTheFrame) {
  gateway->send("presence", {{"status", "dnd"}});  // closed: ignored
  gateway->connect("web:u1");
  conn()->accept();
  // Held back, since the socket is open but the client is not online yet.
  gateway->send("presence", {{"status", "idle"}});
  // online(true) is emitted before the READY is delivered and before the held presence is written.
  // The listener disconnects inside that signal, so once it returns the gateway must check that
  // the connection is still its own before going on.
  QObject::connect(gateway.get(), &SocketGateway::online, gateway.get(), [this](bool live) {
    if (live) kivora::detach(gateway->disconnect(), "test");
  });
  conn()->deliver(event("READY", 1));
  EXPECT_TRUE(gateway->isClosed());
  EXPECT_TRUE(events.empty()) << "the READY belongs to a connection the listener shut";
  EXPECT_TRUE(transport.at(0)->sentOps("presence").empty());
}

// --- Bad input ------------------------------------------------------------------------

struct MalformedCase {
  const char* name;
  QString frame;
  bool binary;
};

class GatewayMalformed : public GatewayTest, public testing::WithParamInterface<MalformedCase> {};

TEST_P(GatewayMalformed, IsIgnoredAndTheConnectionCarriesOn) {
  gateway->connect("web:u1");
  bringOnline(1);
  if (GetParam().binary) {
    conn()->deliverBinary(GetParam().frame.toUtf8());
  } else {
    conn()->deliver(GetParam().frame);
  }
  // Several of the frames carry s 9. Had one of them raised the stored number, event 2 would be
  // dropped as old, so its arrival shows that the ignored frame left the sequence alone.
  conn()->deliver(event("E", 2));
  EXPECT_EQ(delivered(), (std::vector<std::string>{"READY:1", "E:2"}));
  EXPECT_EQ(onlines, (std::vector<bool>{true}));
  EXPECT_TRUE(gateway->isConnected());
}

// The event nested 600 levels deep and the one with 5000 members are well-formed JSON and are
// still ignored, so parsing alone does not make a frame acceptable. The 200000 nested brackets
// must be turned down without bringing the process to an end.
INSTANTIATE_TEST_SUITE_P(
    Cases, GatewayMalformed,
    testing::Values(MalformedCase{"binary", R"({"t":"E","s":9})", true},
                    MalformedCase{"invalid_json", R"({"t":"E","s":)", false},
                    MalformedCase{"trailing_garbage", R"({"t":"E","s":9} x)", false},
                    MalformedCase{"empty_text", "", false}, MalformedCase{"json_array", R"([{"t":"E","s":9}])", false},
                    MalformedCase{"json_text", R"("READY")", false}, MalformedCase{"json_null", "null", false},
                    MalformedCase{"s_as_text", R"({"t":"E","s":"9"})", false},
                    MalformedCase{"s_as_map", R"({"t":"E","s":{"n":9}})", false},
                    MalformedCase{"hello_interval_text", R"({"op":"hello","d":{"interval":"soon"}})", false},
                    MalformedCase{"op_not_text", R"({"op":["hello"]})", false},
                    MalformedCase{"invalid_utf8_escape", QString::fromUtf8("{\"t\":\"\\ud800\",\"s\":9"), false},
                    MalformedCase{"deep_nesting", QString(200'000, '[') + QString(200'000, ']'), false},
                    MalformedCase{"event_nested_too_deep",
                                  R"({"t":"E","s":9,"d":)" + QString(600, '[') + QString(600, ']') + "}", false},
                    MalformedCase{"event_with_too_many_members",
                                  [] {
                                    // Builds a d with members k0 to k4999. The comma is left out
                                    // before the first one so that the JSON stays well-formed.
                                    QString f = R"({"t":"E","s":9,"d":{)";
                                    for (int i = 0; i < 5000; ++i)
                                      f += QString(i ? "," : "") + "\"k" + QString::number(i) + "\":0";
                                    return f + "}}";
                                  }(),
                                  false}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
