// Bad input must never take the service down: oversized bodies, bytes that
// are not HTTP, connections dropped half-way. After each case the service
// still answers a normal request.
#include "support/dev_service_process.h"
#include "support/dev_service_suite.h"

#include <QTcpSocket>
#include <gtest/gtest.h>

namespace kivora::test {
namespace {

using Json = DevServiceProcess::Json;

// Not reset between tests: each checks that the service still answers
// after what the one before sent it.
class DevServiceRobustness : public DevServiceSuite {
 protected:
  void SetUp() override { ASSERT_TRUE(service->started()) << service->error().toStdString(); }
  // Runs after each test, even one stopped by a failed ASSERT. The process check notices a crash,
  // the request notices a service that is alive but stuck.
  void TearDown() override {
    EXPECT_TRUE(service->running());
    const auto r = service->api("GET", "/client/version");
    EXPECT_EQ(r.status, 200) << "the service stopped answering: " << r.error.toStdString();
  }

  // Sends raw bytes, then reads until the service closes or goes quiet.
  static QByteArray exchange(const QByteArray& bytes, bool halfClose = false) {
    QTcpSocket socket;
    socket.connectToHost(QStringLiteral("127.0.0.1"), service->port());
    // This text is not empty and does not begin with HTTP/1.1, so callers that accept a silent
    // close still fail when no connection was made.
    if (!socket.waitForConnected(5000)) return "connect failed";
    socket.write(bytes);
    // write() only fills a buffer, and without a running event loop the data goes out inside the
    // waitFor calls.
    socket.waitForBytesWritten(5000);
    // Leaves the connected state, so the loop below is not entered and the answer is at most what
    // had already arrived. For such cases the real check is the one in TearDown.
    if (halfClose) socket.disconnectFromHost();
    QByteArray answer;
    while (socket.state() == QAbstractSocket::ConnectedState && socket.waitForReadyRead(3000))
      answer += socket.readAll();
    answer += socket.readAll();
    return answer;
  }
};

TEST_F(DevServiceRobustness, BodyOverTheCapIs413) {
  // 6 MiB against the 3 MiB accepted further down, so the two tests place the cap between those
  // sizes. The cast makes the multiplication run in qsizetype instead of int.
  QByteArray big(qsizetype(6) * 1024 * 1024, 'a');
  QTcpSocket socket;
  socket.connectToHost(QStringLiteral("127.0.0.1"), service->port());
  ASSERT_TRUE(socket.waitForConnected(5000));
  socket.write("POST /api/v1/auth/login HTTP/1.1\r\nHost: x\r\nContent-Type: application/json\r\nContent-Length: " +
               QByteArray::number(big.size()) + "\r\n\r\n");
  socket.write(big);
  QByteArray answer;
  while (!answer.contains("\r\n\r\n") && socket.waitForReadyRead(5000)) answer += socket.readAll();
  EXPECT_TRUE(answer.startsWith("HTTP/1.1 413")) << answer.left(200).toStdString();
}

TEST_F(DevServiceRobustness, DeclaredHugeLengthIsRefusedBeforeTheBodyArrives) {
  const QByteArray answer =
      exchange("POST /api/v1/auth/login HTTP/1.1\r\nHost: x\r\nContent-Length: 10000000000\r\n\r\n{\"email\":");
  EXPECT_TRUE(answer.startsWith("HTTP/1.1 413")) << answer.toStdString();
  EXPECT_TRUE(answer.contains("payload_too_large"));
}

TEST_F(DevServiceRobustness, BodyJustUnderTheCapIsParsed) {
  // A valid JSON object padded to about 3 MiB reaches the handler.
  Json body = {{"email", demo::kEmail},
               {"password", demo::kPassword},
               {"padding", std::string(std::size_t(3) * 1024 * 1024, 'x')}};
  // 200 instead of 400 or 413 shows that the full body was read and parsed, and that the login
  // ignores a field it does not know.
  const auto r = service->api("POST", "/auth/login", &body);
  EXPECT_EQ(r.status, 200) << r.body.left(200).toStdString();
}

// One case: name becomes part of the test's name and so must be unique and made of letters, digits
// or underscores; halfClose is handed to exchange().
struct Garbage {
  const char* name;
  QByteArray bytes;
  bool halfClose;
};
// googletest finds this through the argument's namespace and prints the name in its messages;
// without it, it would fall back to its own dump of the value.
void PrintTo(const Garbage& g, std::ostream* os) { *os << g.name; }

// Inherits TearDown, so each kind of garbage is followed by the check that the service still
// answers.
class DevServiceGarbage : public DevServiceRobustness, public testing::WithParamInterface<Garbage> {};

TEST_P(DevServiceGarbage, DoesNotKillTheService) {
  const QByteArray answer = exchange(GetParam().bytes, GetParam().halfClose);
  // Either a 4xx answer or a closed connection; never a success.
  if (!answer.isEmpty()) {
    EXPECT_TRUE(answer.startsWith("HTTP/1.1 4")) << answer.left(200).toStdString();
  }
}

// NotHttp gives its length, 7 + 1 + 2 + 4 = 14, because a QByteArray made from a plain literal
// would stop at the zero byte. BodyShorterThanDeclared promises 50 bytes and sends 5. EndlessHead
// sends 200 KiB of one header without the blank line that would end the head. The lambda at the
// end turns each name into the suffix of its test.
INSTANTIATE_TEST_SUITE_P(
    Cases, DevServiceGarbage,
    testing::Values(
        Garbage{"NotHttp", QByteArray("GARBAGE\x00\xff\xfe\r\n\r\n", 14), false},
        Garbage{"BinaryNoise", QByteArray(4096, '\xfa'), false}, Garbage{"BrokenRequestLine", "GET\r\n\r\n", false},
        Garbage{"HeaderWithoutColon", "GET / HTTP/1.1\r\nHost x\r\n\r\n", false},
        Garbage{"HalfAHeadThenClose", "GET /api/v1/guilds HTTP/1.1\r\nHost: 127", true},
        Garbage{"BodyShorterThanDeclared",
                "POST /api/v1/auth/login HTTP/1.1\r\nHost: x\r\nContent-Length: 50\r\n\r\n{\"a\":", true},
        Garbage{"BadChunkedBody",
                "POST /api/v1/auth/login HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\nZZZ\r\n", false},
        Garbage{"NegativeLength", "POST /api/v1/auth/login HTTP/1.1\r\nHost: x\r\nContent-Length: -5\r\n\r\n", false},
        Garbage{"EndlessHead", "GET / HTTP/1.1\r\nX-Long: " + QByteArray(qsizetype(200) * 1024, 'h'), false},
        Garbage{"InvalidUtf8Path", "GET /api/v1/\xff\xfe/x HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n", false},
        Garbage{"WebSocketUpgradeOnAnotherPath",
                "GET /elsewhere HTTP/1.1\r\nHost: x\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n",
                true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(DevServiceRobustness, TwoRequestsOnOneKeptAliveConnectionBothGetAnswers) {
  QTcpSocket socket;
  socket.connectToHost(QStringLiteral("127.0.0.1"), service->port());
  ASSERT_TRUE(socket.waitForConnected(5000));
  // Reads up to a field of the body, because on a connection that stays open there is no end of
  // stream to wait for. HTTP/1.1 keeps a connection open unless one side asks to close it.
  auto oneExchange = [&] {
    socket.write("GET /api/v1/client/version HTTP/1.1\r\nHost: x\r\n\r\n");
    QByteArray answer;
    while (!answer.contains("\"latest\"") && socket.waitForReadyRead(5000)) answer += socket.readAll();
    return answer;
  };
  EXPECT_TRUE(oneExchange().startsWith("HTTP/1.1 200"));
  // Uses the same socket: had the service hung up after the first answer, this one would be empty
  // and fail.
  EXPECT_TRUE(oneExchange().startsWith("HTTP/1.1 200"));
}

}  // namespace
}  // namespace kivora::test
