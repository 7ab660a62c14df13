#pragma once
// A SocketGateway on the real WebSocket transport against the development
// service, with what it delivered and when it asked for connections recorded.
#include <QElapsedTimer>
#include <gtest/gtest.h>
#include <memory>
#include <vector>

#include "data/socket_gateway.h"
#include "data/web_socket_transport.h"
#include "model/async/detach.h"
#include "platform/fake/fake_network_interfaces.h"
#include "support/await.h"
#include "support/dev_service_process.h"
#include "support/fakes/fake_gateway_transport.h"

namespace kivora::test {

class GatewayClient {
 public:
  explicit GatewayClient(DevServiceProcess& service) : service_(service), transport_(&real_) {
    SocketGatewayDependencies deps;
    deps.transport = &transport_;
    // The machine's own interfaces must not start reconnections mid-test.
    deps.networkInterfaces = &interfaces;
    gateway = std::make_unique<SocketGateway>(service.gatewayUrl(), deps);
    QObject::connect(gateway.get(), &SocketGateway::events, gateway.get(),
                     [this](const Json& e) { events.push_back(e); });
    QObject::connect(gateway.get(), &SocketGateway::online, gateway.get(), [this](bool live) {
      onlines.push_back(live);
      (live ? onlineTimes : lossTimes).push_back(Clock::system().monotonicMs());
      // Read before the gateway counts this loss: the back-off step it takes.
      if (!live) lossAttempts.push_back(gateway->attempt());
    });
  }
  ~GatewayClient() {
    if (gateway) detach(gateway->close(), "test gateway close");
  }

  // Waits until the gateway has been online `times` times in all.
  bool waitOnline(int times = 1, int ms = 10000) {
    return waitUntil(
        [&] { return std::count(onlines.begin(), onlines.end(), true) >= times && gateway->isConnected(); }, ms);
  }
  // The moment of every connection the gateway asked for.
  const std::vector<qint64>& connectionTimes() const { return transport_.created(); }
  int countOf(const char* type) const {
    return static_cast<int>(
        std::count_if(events.begin(), events.end(), [&](const Json& e) { return e.contains("t") && e["t"] == type; }));
  }
  // The "s" of every delivered event of this type, in order.
  std::vector<qint64> seqsOf(const char* type) const {
    std::vector<qint64> out;
    for (const Json& e : events)
      if (e.contains("t") && e["t"] == type && e.contains("s") && e["s"].is_number_integer())
        out.push_back(e["s"].get<qint64>());
    return out;
  }
  // The "d"."n" of every delivered event of this type, in order.
  std::vector<qint64> numbersOf(const char* type) const {
    std::vector<qint64> out;
    for (const Json& e : events)
      if (e.contains("t") && e["t"] == type) out.push_back(e["d"].value("n", qint64(-1)));
    return out;
  }

  // One admin exchange that must succeed.
  DevServiceProcess::Json admin(const QByteArray& method, const QString& path, const Json& body = nullptr,
                                int timeoutMs = 10000) {
    auto r = service_.request(method, path, body.is_null() ? nullptr : &body,
                              {{QByteArrayLiteral("X-Dev-Admin-Token"), service_.adminToken().toUtf8()}}, timeoutMs);
    EXPECT_TRUE(r.status >= 200 && r.status < 300)
        << method.toStdString() << " " << path.toStdString() << " -> " << r.status << " " << r.body.toStdString();
    return r.json;
  }
  void drop(std::optional<int> closeCode = std::nullopt) {
    Json body = Json::object();
    if (closeCode) body["close_code"] = *closeCode;
    admin("POST", "/_dev/gateway/drop", body);
  }
  // The service answers once it has written the frames: a large one takes
  // long on a busy machine.
  void sendRaw(const Json& frames, int timeoutMs = 10000) {
    admin("POST", "/_dev/gateway/send", Json{{"frames", frames}}, timeoutMs);
  }

  FakeNetworkInterfaces interfaces;
  std::vector<Json> events;
  std::vector<bool> onlines;
  std::vector<qint64> onlineTimes;
  std::vector<qint64> lossTimes;
  std::vector<int> lossAttempts;
  std::unique_ptr<SocketGateway> gateway;

 private:
  DevServiceProcess& service_;
  WebSocketTransport real_;
  FakeGatewayTransport transport_;
};

inline QString accessOf(const DevServiceProcess::Json& session) {
  return session.is_object() ? QString::fromStdString(session.value("access", std::string())) : QString();
}

}  // namespace kivora::test
