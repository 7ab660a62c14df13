#pragma once
// A gateway transport whose connections never open: for state tests that
// need a gateway object but no service behind it.
#include "data/gateway_transport.h"

namespace kivora::test {

class IdleGatewayConnection final : public GatewayConnection {
 public:
  void open(const QUrl& url) override { opened = url; }
  bool sendText(const QString&) override { return false; }
  void close() override {}
  QUrl opened;
};

class IdleGatewayTransport final : public GatewayTransport {
 public:
  GatewayConnection* createConnection() override {
    ++created;
    return new IdleGatewayConnection;
  }
  int created = 0;
};

}  // namespace kivora::test
