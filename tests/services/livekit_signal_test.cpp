// The signalling link against a scripted media server on loopback: the
// "/rtc" address, the join within its time limit, refusals, pings and their
// deadline, token refreshes and frames that do not parse.
#include <gtest/gtest.h>

#include <limits>

#include <QSignalSpy>
#include <QUrlQuery>
#include <QWebSocket>
#include <QWebSocketServer>

#include "model/async/clock.h"
#include "services/voice/livekit/livekit_signal.h"
#include "support/await.h"

namespace kivora {
namespace {

using test::await;
using test::waitUntil;

// A table of addresses is run through rtcUrl, and the other tests connect a LiveKitSignal to
// ScriptedServer, a real web socket server on loopback. Its onOpen plays the server's opening
// messages and its received list keeps the requests that came in. Two kinds of time meet here:
// frames travel in real time and are polled for with waitUntil, while the join limit, pings and
// ping deadline run on a FakeClock. A test therefore waits for a frame to arrive before it
// advances the clock to the step that depends on it.
struct UrlCase {
  const char* name;
  const char* server;
  const char* expected;  // empty: refused
};

class LiveKitSignalUrl : public testing::TestWithParam<UrlCase> {};

TEST_P(LiveKitSignalUrl, PointsAtRtcWithTheJoinParameters) {
  const UrlCase& c = GetParam();
  // An empty expected address marks a case that must throw.
  if (!*c.expected) {
    EXPECT_THROW(rtcUrl(QString::fromLatin1(c.server), QStringLiteral("t"), {}), SignalError);
    return;
  }
  const QUrl url = rtcUrl(QString::fromLatin1(c.server), QStringLiteral("a.b+c"), {});
  // The address is compared without its query, so the order of the parameters does not matter.
  EXPECT_EQ(url.adjusted(QUrl::RemoveQuery).toString(), QString::fromLatin1(c.expected));
  const QUrlQuery query(url);
  // The token holds a plus sign on purpose. Full decoding turns a percent-encoded plus back into
  // the character, so the value must equal the one passed in.
  EXPECT_EQ(query.queryItemValue(QStringLiteral("access_token"), QUrl::FullyDecoded), QStringLiteral("a.b+c"));
  EXPECT_EQ(query.queryItemValue(QStringLiteral("protocol")), QStringLiteral("16"));
  EXPECT_EQ(query.queryItemValue(QStringLiteral("auto_subscribe")), QStringLiteral("0"));
  EXPECT_EQ(query.queryItemValue(QStringLiteral("adaptive_stream")), QStringLiteral("1"));
}

// Unencrypted addresses pass only for loopback hosts, and https and http become wss and ws. A base
// path is kept and its final slash is not doubled: "/base/" gives "/base/rtc". The last argument
// names each case, and googletest accepts only letters, digits and underscores there.
INSTANTIATE_TEST_SUITE_P(
    Addresses, LiveKitSignalUrl,
    testing::Values(UrlCase{"Tls", "wss://media.example", "wss://media.example/rtc"},
                    UrlCase{"HttpsBecomesWss", "https://media.example/base/", "wss://media.example/base/rtc"},
                    UrlCase{"PlainOnLoopback", "ws://127.0.0.1:7880", "ws://127.0.0.1:7880/rtc"},
                    UrlCase{"PlainHttpOnLoopback", "http://localhost:7880", "ws://localhost:7880/rtc"},
                    UrlCase{"PlainElsewhereRefused", "ws://media.example", ""},
                    UrlCase{"OtherSchemeRefused", "ftp://media.example", ""},
                    UrlCase{"CredentialsRefused", "wss://user:pw@media.example", ""},
                    UrlCase{"NoHostRefused", "wss://", ""}, UrlCase{"EmptyRefused", "", ""}),
    [](const auto& info) { return std::string(info.param.name); });

// A media server that answers as the test says.
struct ScriptedServer {
  QWebSocketServer server{QStringLiteral("sfu"), QWebSocketServer::NonSecureMode};
  // These pointers are not owned here: Qt makes each pending connection a child of the server, so
  // they last no longer than it does.
  QList<QWebSocket*> peers;
  QList<QUrl> requests;
  QList<livekit::SignalRequest> received;
  std::function<void(QWebSocket*)> onOpen;

  ScriptedServer() {
    // Port 0 lets the system pick a free one, which url() reads back, so tests do not compete for
    // a fixed port.
    server.listen(QHostAddress::LocalHost, 0);
    QObject::connect(&server, &QWebSocketServer::newConnection, [this] {
      QWebSocket* peer = server.nextPendingConnection();
      peers << peer;
      requests << peer->requestUrl();
      // Connected before onOpen runs, so that a request sent in reply to the opening messages is
      // not lost.
      QObject::connect(peer, &QWebSocket::binaryMessageReceived, [this](const QByteArray& frame) {
        livekit::SignalRequest r;
        // Only frames that parse are kept, so the size of the list counts valid requests.
        if (r.ParseFromArray(frame.constData(), static_cast<int>(frame.size()))) received << r;
      });
      // Without a script the connection opens and stays silent, which is what the time limit test
      // needs.
      if (onOpen) onOpen(peer);
    });
  }
  QString url() const { return QStringLiteral("ws://127.0.0.1:%1").arg(server.serverPort()); }
  static void send(QWebSocket* peer, const livekit::SignalResponse& response) {
    const std::string wire = response.SerializeAsString();
    // The length is passed along because the encoded bytes may include zeros, at which a plain C
    // string would end.
    peer->sendBinaryMessage(QByteArray(wire.data(), static_cast<qsizetype>(wire.size())));
  }
  // The ping times are in seconds: join(5, 15) goes with advances of 5,000 and 15,000 ms in the
  // tests.
  static livekit::SignalResponse join(int pingInterval = 0, int pingTimeout = 0) {
    livekit::SignalResponse r;
    r.mutable_join()->mutable_room()->set_name("Lounge");
    r.mutable_join()->mutable_participant()->set_identity("42");
    r.mutable_join()->set_ping_interval(pingInterval);
    r.mutable_join()->set_ping_timeout(pingTimeout);
    return r;
  }
};

TEST(LiveKitSignal, JoinsAndHandsOnLaterMessages) {
  ScriptedServer sfu;
  sfu.onOpen = [](QWebSocket* peer) {
    peer->sendBinaryMessage(QByteArray("\xff\xff\xff", 3));  // dropped
    ScriptedServer::send(peer, ScriptedServer::join());
  };
  FakeClock clock;
  LiveKitSignal signal(clock);
  QSignalSpy messages(&signal, &LiveKitSignal::message);
  const livekit::JoinResponse join = await(signal.connect(sfu.url(), QStringLiteral("secret-token")));
  EXPECT_EQ(join.room().name(), "Lounge");
  EXPECT_TRUE(signal.isOpen());
  ASSERT_EQ(sfu.requests.size(), 1);
  EXPECT_EQ(sfu.requests[0].path(), QStringLiteral("/rtc"));
  EXPECT_EQ(QUrlQuery(sfu.requests[0]).queryItemValue(QStringLiteral("access_token")), QStringLiteral("secret-token"));

  livekit::SignalResponse offer;
  offer.mutable_offer()->set_type("offer");
  offer.mutable_offer()->set_sdp("v=0");
  ScriptedServer::send(sfu.peers[0], offer);
  // The spy has listened since before the connect, so a count of one shows that the join was not
  // handed on as a message: it is only the result of connect().
  ASSERT_TRUE(waitUntil([&] { return messages.size() == 1; }));

  livekit::SignalRequest trickle;
  trickle.mutable_trickle()->set_candidateinit("{}");
  signal.send(trickle);
  ASSERT_TRUE(waitUntil([&] { return sfu.received.size() == 1; }));
  EXPECT_EQ(sfu.received[0].message_case(), livekit::SignalRequest::kTrickle);
}

TEST(LiveKitSignal, AJoinThatNeverComesFailsAtTheTimeLimit) {
  ScriptedServer sfu;
  FakeClock clock;
  LiveKitSignal signal(clock);
  // Kept and not awaited, since it cannot end before the clock is moved.
  auto connecting = signal.connect(sfu.url(), QStringLiteral("t"));
  // Once the server has the connection, what runs out below is the wait for the join and not for
  // the socket.
  ASSERT_TRUE(waitUntil([&] { return sfu.peers.size() == 1; }));
  // One millisecond short of the limit the timer is still pending; the next advance reaches 10,000
  // ms and fires it.
  clock.advance(9'999);
  EXPECT_EQ(clock.pendingTimers(), 1);
  clock.advance(1);
  try {
    await(std::move(connecting));
    ADD_FAILURE() << "joined";
  } catch (const SignalError& e) {
    EXPECT_STREQ(e.what(), "Media server connection timed out");
  }
  EXPECT_FALSE(signal.isOpen());
  // The server sees the disconnect only after it has crossed the socket, so this is polled in real
  // time.
  ASSERT_TRUE(waitUntil([&] { return sfu.peers[0]->state() != QAbstractSocket::ConnectedState; }));
}

TEST(LiveKitSignal, ALeaveOrACloseBeforeTheJoinFailsTheConnect) {
  // With true the server sends a leave message, with false it closes the socket; both must end the
  // connect with the same kind of error.
  for (bool leave : {true, false}) {
    ScriptedServer sfu;
    sfu.onOpen = [leave](QWebSocket* peer) {
      if (!leave) {
        peer->close();
        return;
      }
      livekit::SignalResponse r;
      r.mutable_leave()->set_reason(livekit::JOIN_FAILURE);
      ScriptedServer::send(peer, r);
    };
    FakeClock clock;
    LiveKitSignal signal(clock);
    EXPECT_THROW(await(signal.connect(sfu.url(), QStringLiteral("t"))), SignalError) << leave;
    // The join's time limit must be cancelled on failure too, or it would fire later for an
    // attempt already over.
    EXPECT_EQ(clock.pendingTimers(), 0);
  }
}

TEST(LiveKitSignal, PingsAtTheIntervalAndEndsWhenNoPongComes) {
  ScriptedServer sfu;
  sfu.onOpen = [](QWebSocket* peer) { ScriptedServer::send(peer, ScriptedServer::join(5, 15)); };
  FakeClock clock;
  LiveKitSignal signal(clock);
  QSignalSpy closed(&signal, &LiveKitSignal::closed);
  await(signal.connect(sfu.url(), QStringLiteral("t")));
  clock.advance(5'000);
  ASSERT_TRUE(waitUntil([&] { return sfu.received.size() == 1; }));
  EXPECT_EQ(sfu.received[0].message_case(), livekit::SignalRequest::kPingReq);
  livekit::SignalResponse pong;
  // The pong returns the ping's own timestamp, as a well-behaved server does.
  pong.mutable_pong_resp()->set_last_ping_timestamp(sfu.received[0].ping_req().timestamp());
  ScriptedServer::send(sfu.peers[0], pong);
  // The timer that remains is the one for the next ping.
  ASSERT_TRUE(waitUntil([&] { return clock.pendingTimers() == 1; })) << "the pong clears the deadline";
  clock.advance(5'000);
  ASSERT_TRUE(waitUntil([&] { return sfu.received.size() == 2; }));
  // The second ping, sent at 10 s, gets no pong, so its 15 s deadline passes at 25 s. The signal
  // comes during the advance, which is why the next check does not wait.
  clock.advance(15'000);
  ASSERT_EQ(closed.size(), 1);
  EXPECT_EQ(closed[0][0].toString(), QStringLiteral("ping timeout"));
  EXPECT_FALSE(signal.isOpen());
}

// A pong's stamp comes from the server: the lowest or highest one gives no
// overflow and no round-trip time that could not be, in the next ping.
TEST(LiveKitSignal, APongStampFarFromOurClockGivesNoRoundTrip) {
  // With a clock at zero or later, subtracting the lowest stamp would overflow 64 bits, and
  // subtracting the highest would give a negative time. Both have to end as 0.
  for (const qint64 stamp : {std::numeric_limits<qint64>::min(), std::numeric_limits<qint64>::max()}) {
    ScriptedServer sfu;
    sfu.onOpen = [](QWebSocket* peer) { ScriptedServer::send(peer, ScriptedServer::join(5, 15)); };
    FakeClock clock;
    LiveKitSignal signal(clock);
    await(signal.connect(sfu.url(), QStringLiteral("t")));
    clock.advance(5'000);
    ASSERT_TRUE(waitUntil([&] { return sfu.received.size() == 1; }));
    livekit::SignalResponse pong;
    pong.mutable_pong_resp()->set_last_ping_timestamp(stamp);
    ScriptedServer::send(sfu.peers[0], pong);
    // The pong must have been handled before the next ping is due, because that ping carries the
    // round-trip time worked out from it.
    ASSERT_TRUE(waitUntil([&] { return clock.pendingTimers() == 1; })) << stamp;
    clock.advance(5'000);
    ASSERT_TRUE(waitUntil([&] { return sfu.received.size() == 2; })) << stamp;
    ASSERT_EQ(sfu.received[1].message_case(), livekit::SignalRequest::kPingReq);
    EXPECT_EQ(sfu.received[1].ping_req().rtt(), 0) << stamp;
  }
}

TEST(LiveKitSignal, KeepsTheRefreshedTokenAndSaysGoodbyeOnLeave) {
  ScriptedServer sfu;
  sfu.onOpen = [](QWebSocket* peer) {
    ScriptedServer::send(peer, ScriptedServer::join());
    livekit::SignalResponse refresh;
    refresh.set_refresh_token("fresh");
    // Sent straight after the join, so it may arrive before or after connect() returns; the test
    // polls for the token for that reason.
    ScriptedServer::send(peer, refresh);
  };
  FakeClock clock;
  LiveKitSignal signal(clock);
  QSignalSpy messages(&signal, &LiveKitSignal::message);
  await(signal.connect(sfu.url(), QStringLiteral("first")));
  ASSERT_TRUE(waitUntil([&] { return signal.token() == QLatin1String("fresh"); }));
  EXPECT_EQ(messages.size(), 0) << "the refresh is the link's own business";
  signal.leave();
  // The goodbye has to reach the server although the link already counts as closed on this side.
  ASSERT_TRUE(waitUntil([&] { return !sfu.received.isEmpty(); }));
  EXPECT_EQ(sfu.received.last().message_case(), livekit::SignalRequest::kLeave);
  EXPECT_FALSE(signal.isOpen());
}

TEST(LiveKitSignal, TheServerClosingReportsTheEnd) {
  ScriptedServer sfu;
  sfu.onOpen = [](QWebSocket* peer) { ScriptedServer::send(peer, ScriptedServer::join()); };
  FakeClock clock;
  LiveKitSignal signal(clock);
  QSignalSpy closed(&signal, &LiveKitSignal::closed);
  await(signal.connect(sfu.url(), QStringLiteral("t")));
  // After the join there is no connect() left to throw from, so the end is reported by the closed
  // signal with its reason.
  sfu.peers[0]->close();
  ASSERT_TRUE(waitUntil([&] { return closed.size() == 1; }));
  EXPECT_EQ(closed[0][0].toString(), QStringLiteral("closed"));
}

}  // namespace
}  // namespace kivora
