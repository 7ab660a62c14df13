/*
 * Wraps one WebSocket so that the hub deals in Json frames and not in text. Incoming messages are
 * parsed and emitted as frameReceived, while sendOp and sendEvent shape outgoing frames and pass
 * them to send. Both send and close do nothing unless the socket is connected, so callers need not
 * check first.
 */
#include "gateway/gateway_session.h"

namespace kivora::devservice {

namespace {
constexpr qint64 kMaxFrameBytes = qint64(1024) * 1024;
}

GatewaySession::GatewaySession(std::unique_ptr<QWebSocket> socket, QObject* parent)
    : QObject(parent), socket_(std::move(socket)) {
  // A message may be split over several frames, so the frame limit alone would not bound its size.
  socket_->setMaxAllowedIncomingMessageSize(kMaxFrameBytes);
  socket_->setMaxAllowedIncomingFrameSize(kMaxFrameBytes);
  connect(socket_.get(), &QWebSocket::textMessageReceived, this, [this](const QString& message) {
    const Json frame = parse(message.toUtf8());
    // Frames that are not JSON objects carry nothing a handler could use.
    if (frame.is_object()) emit frameReceived(frame);
  });
  connect(socket_.get(), &QWebSocket::disconnected, this, &GatewaySession::ended);
}

GatewaySession::~GatewaySession() {
  // The socket is destroyed after this body and may still report disconnected then; without this
  // line that would emit ended from a session already being torn down.
  if (socket_) socket_->disconnect(this);
}

void GatewaySession::send(const Json& frame) {
  if (open()) socket_->sendTextMessage(QString::fromUtf8(dump(frame)));
}

void GatewaySession::sendOp(const char* op, const Json& d) {
  Json frame = {{"op", op}};
  if (!d.is_null()) frame["d"] = d;
  send(frame);
}

void GatewaySession::sendEvent(const GatewayEvent& event) {
  send(Json{{"t", utf8(event.type)}, {"s", event.seq}, {"d", event.data}});
}

void GatewaySession::close(int code, const QString& reason) {
  if (open()) socket_->close(QWebSocketProtocol::CloseCode(code), reason);
}

bool GatewaySession::open() const { return socket_ && socket_->state() == QAbstractSocket::ConnectedState; }

}  // namespace kivora::devservice
