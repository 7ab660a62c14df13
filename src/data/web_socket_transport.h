#pragma once
#include "data/gateway_transport.h"

class QWebSocket;

namespace kivora {

// The largest gateway frame (and message) accepted from the service. A larger
// one makes Qt close the connection with code 1009 before reading its payload,
// so a hostile or broken service cannot grow the client's memory with a
// single frame; the gateway treats that like any other lost connection.
inline constexpr qint64 kMaxGatewayFrameBytes = qint64{8} * 1024 * 1024;

class WebSocketConnection final : public GatewayConnection {
  Q_OBJECT
 public:
  explicit WebSocketConnection(QObject* parent = nullptr);
  ~WebSocketConnection() override;

  void open(const QUrl& url) override;
  bool sendText(const QString& text) override;
  void close() override;

 private:
  void finish(int closeCode);

  QWebSocket* socket_;
  bool ended_ = false;
};

class WebSocketTransport final : public GatewayTransport {
 public:
  GatewayConnection* createConnection() override { return new WebSocketConnection; }
};

}  // namespace kivora
