#include "data/web_socket_transport.h"

#include <QWebSocket>

#include "model/build_settings.h"

namespace kivora {

WebSocketConnection::WebSocketConnection(QObject* parent)
    : GatewayConnection(parent), socket_(new QWebSocket(QString(), QWebSocketProtocol::VersionLatest, this)) {
  socket_->setMaxAllowedIncomingFrameSize(kMaxGatewayFrameBytes);
  socket_->setMaxAllowedIncomingMessageSize(kMaxGatewayFrameBytes);
  QObject::connect(socket_, &QWebSocket::connected, this, [this] {
    if (!ended_) Q_EMIT opened();
  });
  QObject::connect(socket_, &QWebSocket::textMessageReceived, this, [this](const QString& text) {
    if (!ended_) Q_EMIT textReceived(text);
  });
  QObject::connect(socket_, &QWebSocket::binaryMessageReceived, this, [this](const QByteArray& data) {
    if (!ended_) Q_EMIT binaryReceived(data);
  });
  // Every way a QWebSocket ends (refused, TLS failure, peer close, reset)
  // passes through the unconnected state, which emits disconnected(); errors
  // are reported before it, so the close code is read there.
  QObject::connect(socket_, &QWebSocket::disconnected, this, [this] {
    const auto code = socket_->closeCode();
    finish(code == QWebSocketProtocol::CloseCodeNormal ? 0 : static_cast<int>(code));
  });
}

WebSocketConnection::~WebSocketConnection() {
  ended_ = true;
  socket_->disconnect(this);
  socket_->abort();
}

void WebSocketConnection::open(const QUrl& url) {
  // TLS always; plain ws:// only towards this machine (the development service).
  if (!isAllowedServiceUrl(url) || (url.scheme() != QLatin1String("ws") && url.scheme() != QLatin1String("wss"))) {
    // Reported on the next turn of the loop, as a refused connection would be.
    QMetaObject::invokeMethod(
        this, [this] { finish(0); }, Qt::QueuedConnection);
    return;
  }
  socket_->open(url);
}

bool WebSocketConnection::sendText(const QString& text) {
  if (ended_ || socket_->state() != QAbstractSocket::ConnectedState) return false;
  return socket_->sendTextMessage(text) > 0 || text.isEmpty();
}

void WebSocketConnection::close() {
  ended_ = true;
  socket_->disconnect(this);
  // A close frame can only go out on an open socket; a handshake in progress
  // is simply cut.
  if (socket_->state() == QAbstractSocket::ConnectedState) {
    socket_->close();
  } else {
    socket_->abort();
  }
}

void WebSocketConnection::finish(int closeCode) {
  if (ended_) return;
  ended_ = true;
  Q_EMIT ended(closeCode);
}

}  // namespace kivora
