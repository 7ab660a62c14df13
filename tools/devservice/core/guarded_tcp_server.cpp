#include "core/guarded_tcp_server.h"

#include "core/json_value.h"
#include "core/reply.h"

#include <QMetaMethod>
#include <algorithm>

#ifdef Q_OS_UNIX
#include <sys/socket.h>
#endif

namespace kivora::devservice {

namespace {
constexpr qsizetype kMaxHeadBytes = qsizetype(64) * 1024;
}

QByteArray responseHead(int status, const QByteArray& contentType, qsizetype bodySize,
                        const QList<QPair<QByteArray, QByteArray>>& headers, bool closeAfter) {
  QByteArray head = "HTTP/1.1 " + QByteArray::number(status) + ' ' + reasonPhrase(status) + "\r\n";
  if (!contentType.isEmpty()) head += "Content-Type: " + contentType + "\r\n";
  // A negative size declares none: the body ends with the connection.
  if (status != 204 && status != 304 && bodySize >= 0)
    head += "Content-Length: " + QByteArray::number(bodySize) + "\r\n";
  for (const auto& [name, value] : headers) {
    // A header value from a test knob must not split the response.
    if (name.contains('\r') || name.contains('\n') || value.contains('\r') || value.contains('\n')) continue;
    head += name + ": " + value + "\r\n";
  }
  head += closeAfter ? "Connection: close\r\n" : "Connection: keep-alive\r\n";
  head += "\r\n";
  return head;
}

void resetConnection(QTcpSocket* socket) {
#ifdef Q_OS_UNIX
  const qintptr fd = socket->socketDescriptor();
  if (fd >= 0) {
    struct linger l {
      1, 0
    };
    ::setsockopt(int(fd), SOL_SOCKET, SO_LINGER, &l, sizeof l);
  }
#endif
  socket->abort();
}

bool isAttachmentUpload(const QByteArray& method, const QByteArray& path) {
  if (method != "POST") return false;
  const QByteArray bare = path.left(path.indexOf('?') < 0 ? path.size() : path.indexOf('?'));
  const QList<QByteArray> parts = bare.split('/');
  // "", "api", "v1", "channels", id, "attachments"
  return parts.size() == 6 && parts[0].isEmpty() && parts[1] == "api" && parts[2] == "v1" && parts[3] == "channels" &&
         !parts[4].isEmpty() && parts[5] == "attachments";
}

GuardedSocket::GuardedSocket(qint64 maxRequestBytes, qint64 uploadBytes, QObject* parent)
    : QTcpSocket(parent), maxRequestBytes_(maxRequestBytes), uploadBytes_(uploadBytes), cap_(maxRequestBytes) {
  quiet_.setSingleShot(true);
  quiet_.setInterval(1000);
  connect(&quiet_, &QTimer::timeout, this, [this] { disconnectFromHost(); });
  // Connected before Qt's HTTP server connects its own slot, so this sees
  // every chunk before the parser reads it.
  connect(this, &QTcpSocket::readyRead, this, &GuardedSocket::inspect);
  connect(this, &QTcpSocket::disconnected, this, &QObject::deleteLater);
}

void GuardedSocket::requestArrived() {
  received_ = 0;
  cap_ = maxRequestBytes_;
  head_.clear();
  headDone_ = false;
}

void GuardedSocket::inspect() {
  if (refused_) return;
  const qint64 fresh = bytesAvailable();
  received_ += fresh;
  if (!headDone_) {
    head_ += peek(qMin<qint64>(fresh, kMaxHeadBytes));
    const qsizetype end = head_.indexOf("\r\n\r\n");
    if (end >= 0) {
      headDone_ = true;
      const QList<QByteArray> requestLine = head_.left(head_.indexOf('\n')).trimmed().split(' ');
      if (requestLine.size() >= 2 && isAttachmentUpload(requestLine[0], requestLine[1]))
        cap_ = std::max(maxRequestBytes_, uploadBytes_);
      for (const QByteArray& line : head_.left(end).split('\n')) {
        const qsizetype colon = line.indexOf(':');
        if (colon <= 0 || line.left(colon).trimmed().toLower() != "content-length") continue;
        bool ok = false;
        const qint64 declared = line.mid(colon + 1).trimmed().toLongLong(&ok);
        if (ok && declared > cap_) return refuse(413, "payload_too_large", "The request body is too large.");
      }
      head_.clear();
    } else if (head_.size() > kMaxHeadBytes) {
      return refuse(431, "headers_too_large", "The request head is too large.");
    }
  }
  if (received_ > cap_ + kMaxHeadBytes) return refuse(413, "payload_too_large", "The request body is too large.");
  QTimer::singleShot(0, this, &GuardedSocket::checkAbandoned);
}

// Qt's HTTP server disconnects every signal of a socket whose bytes it cannot
// parse and then forgets it; such a socket would stay open for good.
void GuardedSocket::checkAbandoned() {
  if (refused_ || state() != ConnectedState) return;
  if (isSignalConnected(QMetaMethod::fromSignal(&QTcpSocket::readyRead))) return;
  refuse(400, "bad_request", "The request could not be parsed.");
}

void GuardedSocket::refuse(int status, const char* code, const char* message) {
  refused_ = true;
  // Take the connection away from the HTTP parser so it buffers nothing more.
  disconnect();
  const QByteArray body = dump(Json{{"error", {{"code", code}, {"message", message}}}});
  write(responseHead(status, "application/json", body.size(), {}, true) + body);
  // Keep reading (and dropping) what the client still sends: closing with
  // unread input would reset the connection and could destroy the answer
  // before the client reads it.
  connect(this, &QTcpSocket::readyRead, this, [this] {
    readAll();
    quiet_.start();
  });
  connect(this, &QTcpSocket::disconnected, this, &QObject::deleteLater);
  quiet_.start();
}

void GuardedTcpServer::incomingConnection(qintptr descriptor) {
  auto* socket = new GuardedSocket(maxRequestBytes_, uploadBytes_, this);
  if (!socket->setSocketDescriptor(descriptor)) {
    delete socket;
    return;
  }
  addPendingConnection(socket);
}

}  // namespace kivora::devservice
