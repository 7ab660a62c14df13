// Fuzz target for the gateway's frame reader: a session's worth of text
// frames from the service, one per line, over the test transport on
// FakeClock, exactly as the WebSocket hands them over. A line "!end <code>"
// ends the connection with that close code and lets the back-off reconnect,
// "!tick <ms>" moves time on (heartbeats, deadlines). Any crash, an event
// delivered without its type, an event delivered again or out of order
// (its "s" not above the last one, READY aside), or a frame written that is
// not an op object is a finding.
#include <cstddef>
#include <cstdint>
#include <algorithm>
#include <cmath>
#include <limits>
#include <cstdlib>
#include <optional>

#include <QByteArray>
#include <QCoreApplication>
#include <QList>

#include "data/socket_gateway.h"
#include "fuzz_check.h"
#include "model/async/clock.h"
#include "model/json.h"
#include "platform/fake/fake_network_interfaces.h"
#include "support/fakes/fake_gateway_transport.h"

using namespace kivora;
using kivora::test::FakeGatewayConnection;
using kivora::test::FakeGatewayTransport;

namespace {

// The frames a session may carry before the fuzzer's time per input is
// spent on repetition rather than on new states.
constexpr int kMaxLines = 256;

void checkWritten(const FakeGatewayConnection* connection) {
  if (!connection) return;
  for (const Json& frame : connection->sent()) {
    KIVORA_FUZZ_FAIL_IF(!frame.is_object() || !field(frame, "op").is_string());
  }
}

// The gateway's own reading of a sequence number: towards zero, saturated.
qint64 seqOf(const Json& number) {
  if (number.is_number_unsigned()) {
    const auto u = number.get<quint64>();
    return u > static_cast<quint64>(std::numeric_limits<qint64>::max()) ? std::numeric_limits<qint64>::max()
                                                                        : static_cast<qint64>(u);
  }
  if (number.is_number_integer()) return number.get<qint64>();
  const double d = std::trunc(number.get<double>());
  if (d >= 9.2e18) return std::numeric_limits<qint64>::max();
  if (d <= -9.2e18) return std::numeric_limits<qint64>::min();
  return static_cast<qint64>(d);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static int argc = 1;
  static char name[] = "gateway_frame_fuzz";
  static char* argv[] = {name, nullptr};
  static QCoreApplication app(argc, argv);
  FakeClock clock;
  FakeGatewayTransport transport(nullptr, clock);
  FakeNetworkInterfaces interfaces;
  SocketGatewayDependencies deps;
  deps.clock = &clock;
  deps.transport = &transport;
  deps.networkInterfaces = &interfaces;
  deps.randomBelow = [](qint64 bound) { return bound / 2; };
  SocketGateway gateway(QStringLiteral("ws://127.0.0.1:9/gateway"), deps);

  std::optional<qint64> lastSeq;
  QObject::connect(&gateway, &SocketGateway::events, [&lastSeq](const Json& event) {
    const Json& t = field(event, "t");
    KIVORA_FUZZ_FAIL_IF(t.is_null());
    if (isText(t, "SESSION_REVOKED")) return;
    const Json& s = field(event, "s");
    if (!s.is_number()) return;
    const qint64 seq = seqOf(s);
    KIVORA_FUZZ_FAIL_IF(!isText(t, "READY") && lastSeq && seq <= *lastSeq);
    lastSeq = seq;
  });

  gateway.connect(QStringLiteral("web:u1"));
  if (FakeGatewayConnection* c = transport.last()) c->accept();

  const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
  const QList<QByteArray> lines = bytes.split('\n');
  int count = 0;
  for (const QByteArray& line : lines) {
    if (++count > kMaxLines) break;
    FakeGatewayConnection* c = transport.last();
    if (line.startsWith("!end ")) {
      if (c && !c->isClosed()) {
        checkWritten(c);
        c->end(line.mid(5).trimmed().toInt());
      }
      // Past the longest back-off, so the next connection is asked for.
      clock.advance(SocketGateway::kBackoffCapMs * 2);
      if (FakeGatewayConnection* next = transport.last(); next && next != c) next->accept();
      continue;
    }
    if (line.startsWith("!tick ")) {
      clock.advance(std::clamp<qint64>(line.mid(6).trimmed().toLongLong(), 0, 60'000));
      continue;
    }
    if (c && !c->isClosed()) c->deliver(QString::fromUtf8(line));
  }
  checkWritten(transport.last());
  return 0;
}
