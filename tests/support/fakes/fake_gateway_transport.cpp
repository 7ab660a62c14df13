/*
 * Keeps what the client writes as parsed JSON and creates the connections, either hand-driven or
 * from the real transport.
 */
#include "support/fakes/fake_gateway_transport.h"

namespace kivora::test {

bool FakeGatewayConnection::sendText(const QString& text) {
  // A refused write is not added to sent().
  if (!writable_ || closed_) return false;
  sent_.push_back(parseJson(text.toUtf8()));
  return true;
}

std::vector<Json> FakeGatewayConnection::sentOps(const char* op) const {
  std::vector<Json> out;
  for (const Json& f : sent_) {
    // The type is tested first because value() throws on JSON that is not an object.
    if (f.is_object() && f.value("op", "") == op) out.push_back(f);
  }
  return out;
}

GatewayConnection* FakeGatewayTransport::createConnection() {
  created_.push_back(clock_->monotonicMs());
  if (real_) return real_->createConnection();
  auto* c = new FakeGatewayConnection;
  connections_.emplace_back(c);
  return c;
}

}  // namespace kivora::test
