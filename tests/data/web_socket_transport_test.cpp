/*
 * Drives a WebSocketConnection through its public calls and records its opened and ended signals
 * with spies. One group needs a failed open to give exactly one ended and no opened; the other
 * needs silence once close has followed open.
 */
#include <gtest/gtest.h>

#include <QSignalSpy>

#include "data/web_socket_transport.h"
#include "support/await.h"

using kivora::WebSocketConnection;

namespace {

struct UrlCase {
  const char* name;
  const char* url;
};

class WebSocketConnectionRefusal : public testing::TestWithParam<UrlCase> {};

// Plain ws:// leaves this machine never: the token would travel in clear.
TEST_P(WebSocketConnectionRefusal, EndsWithoutOpeningForAnUnsafeAddress) {
  WebSocketConnection connection;
  QSignalSpy opened(&connection, &WebSocketConnection::opened);
  QSignalSpy ended(&connection, &WebSocketConnection::ended);
  connection.open(QUrl(QString::fromLatin1(GetParam().url)));
  // Read before the event loop gets a turn, so an ended emitted from inside open itself would fail
  // here.
  EXPECT_TRUE(ended.isEmpty()) << "reported on the next turn of the loop";
  ASSERT_TRUE(kivora::test::waitUntil([&] { return !ended.isEmpty(); }, 5000));
  EXPECT_TRUE(opened.isEmpty());
  EXPECT_EQ(ended.size(), 1);
  EXPECT_FALSE(connection.sendText(QStringLiteral("{}")));
}

// The name becomes part of the test name, where gtest accepts letters, digits and underscores,
// without duplicates.
INSTANTIATE_TEST_SUITE_P(Cases, WebSocketConnectionRefusal,
                         testing::Values(UrlCase{"ws_to_a_remote_name", "ws://gateway.example.com/gateway"},
                                         UrlCase{"ws_to_a_remote_address", "ws://10.0.0.1:9/gateway"},
                                         UrlCase{"http_scheme", "http://127.0.0.1:9/gateway"},
                                         UrlCase{"no_scheme", "127.0.0.1:9/gateway"},
                                         UrlCase{"nothing_listening_on_loopback", "ws://127.0.0.1:1/gateway"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(WebSocketConnectionClose, EmitsNothingAfterClose) {
  WebSocketConnection connection;
  QSignalSpy ended(&connection, &WebSocketConnection::ended);
  connection.open(QUrl(QStringLiteral("ws://127.0.0.1:1/gateway")));
  connection.close();
  // The predicate is never true; the wait is there for its 200 ms, in which a late ended could
  // still arrive.
  kivora::test::waitUntil([] { return false; }, 200);
  EXPECT_TRUE(ended.isEmpty());
}

}  // namespace
