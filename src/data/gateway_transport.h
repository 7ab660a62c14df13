#pragma once
// The seam between SocketGateway and the WebSocket it talks over. Production
// uses QWebSocket (web_socket_transport.h); unit tests drive frames by hand.
#include <QByteArray>
#include <QObject>
#include <QString>
#include <QUrl>

namespace kivora {

// One WebSocket connection. It emits opened() or ended() after open(), then
// frames until ended(); after close() it emits nothing more.
class GatewayConnection : public QObject {
  Q_OBJECT
 public:
  using QObject::QObject;

  virtual void open(const QUrl& url) = 0;
  // Writes one text frame; false when it could not be written.
  virtual bool sendText(const QString& text) = 0;
  virtual void close() = 0;

 Q_SIGNALS:
  void opened();
  void textReceived(const QString& text);
  void binaryReceived(const QByteArray& data);
  // A failure to connect, an error or the end of the stream. closeCode is the
  // peer's close code, 0 when it sent none.
  void ended(int closeCode);
};

class GatewayTransport {
 public:
  virtual ~GatewayTransport() = default;
  // A new, unopened connection; the caller owns it.
  virtual GatewayConnection* createConnection() = 0;
};

}  // namespace kivora
