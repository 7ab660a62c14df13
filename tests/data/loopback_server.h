#pragma once
// A tiny HTTP/1.1 server on 127.0.0.1 for the REST client's unit tests: it
// records every request it receives and lets the test answer each one now,
// later, in pieces, or not at all, or drop the connection. Time limits of the
// client run on FakeClock, so a test says "the head arrives after 19 s" by
// advancing the clock, not by waiting.
#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QPair>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <functional>
#include <optional>
#include <sys/socket.h>
#include <memory>
#include <vector>

namespace kivora::test {

struct LoopbackRequest {
  QByteArray method;
  QByteArray target;  // path and query as sent
  QList<QPair<QByteArray, QByteArray>> headers;
  QByteArray body;

  QByteArray header(const QByteArray& name) const {
    for (const auto& [n, v] : headers)
      if (n.compare(name, Qt::CaseInsensitive) == 0) return v;
    return {};
  }
  bool hasHeader(const QByteArray& name) const {
    for (const auto& [n, v] : headers)
      if (n.compare(name, Qt::CaseInsensitive) == 0) return true;
    return false;
  }
  QByteArray path() const {
    const qsizetype q = target.indexOf('?');
    return q < 0 ? target : target.left(q);
  }
  QByteArray query() const {
    const qsizetype q = target.indexOf('?');
    return q < 0 ? QByteArray() : target.mid(q + 1);
  }
};

// The connection one request arrived on; the test answers through it.
class LoopbackExchange {
 public:
  explicit LoopbackExchange(QTcpSocket* socket) : socket_(socket) {}

  static QByteArray head(int status, const QList<QPair<QByteArray, QByteArray>>& headers,
                         std::optional<qint64> length) {
    QByteArray out = "HTTP/1.1 " + QByteArray::number(status) + " Status\r\n";
    for (const auto& [n, v] : headers) out += n + ": " + v + "\r\n";
    if (length) out += "Content-Length: " + QByteArray::number(*length) + "\r\n";
    out += "\r\n";
    return out;
  }

  void respond(int status, const QByteArray& body = {}, QByteArray contentType = "application/json",
               QList<QPair<QByteArray, QByteArray>> headers = {}) {
    if (!contentType.isEmpty()) headers.prepend({"Content-Type", contentType});
    send(head(status, headers, body.size()) + body);
  }
  void send(const QByteArray& bytes) {
    if (socket_) {
      socket_->write(bytes);
      socket_->flush();
    }
  }
  // Closes after what was sent (a body shorter than its length is cut).
  void close() {
    if (socket_) socket_->disconnectFromHost();
  }
  // Drops the connection with a reset, as a crashed peer would.
  void reset() {
    if (!socket_) return;
    // SO_LINGER with a zero time makes close() send a reset instead of FIN.
    const struct linger hard { 1, 0 };
    ::setsockopt(static_cast<int>(socket_->socketDescriptor()), SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
    socket_->abort();
  }
  bool connected() const { return socket_ && socket_->state() == QAbstractSocket::ConnectedState; }

 private:
  QPointer<QTcpSocket> socket_;
};

class LoopbackServer {
 public:
  using Handler = std::function<void(const LoopbackRequest&, std::shared_ptr<LoopbackExchange>)>;

  LoopbackServer() {
    server_.listen(QHostAddress::LocalHost, 0);
    QObject::connect(&server_, &QTcpServer::newConnection, [this] {
      while (QTcpSocket* socket = server_.nextPendingConnection()) {
        auto buffer = std::make_shared<QByteArray>();
        QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket, buffer] {
          *buffer += socket->readAll();
          parse(socket, *buffer);
        });
        QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
      }
    });
  }

  quint16 port() const { return server_.serverPort(); }
  QString origin() const { return QStringLiteral("http://127.0.0.1:%1").arg(port()); }
  QString apiBase() const { return origin() + QStringLiteral("/api/v1"); }

  // Called for every request; without one, requests are answered 200 {}.
  void onRequest(Handler handler) { handler_ = std::move(handler); }
  const std::vector<LoopbackRequest>& requests() const { return requests_; }
  int count() const { return static_cast<int>(requests_.size()); }
  int count(const QByteArray& method, const QByteArray& path) const {
    int n = 0;
    for (const auto& r : requests_)
      if (r.method == method && r.path() == path) ++n;
    return n;
  }

 private:
  void parse(QTcpSocket* socket, QByteArray& buffer) {
    for (;;) {
      const qsizetype end = buffer.indexOf("\r\n\r\n");
      if (end < 0) return;
      const QList<QByteArray> lines = buffer.left(end).split('\n');
      LoopbackRequest req;
      const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
      req.method = first.value(0);
      req.target = first.value(1);
      qint64 length = 0;
      for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines[i].trimmed();
        const qsizetype colon = line.indexOf(':');
        if (colon <= 0) continue;
        const QByteArray name = line.left(colon).trimmed();
        const QByteArray value = line.mid(colon + 1).trimmed();
        req.headers.append({name, value});
        if (name.compare("Content-Length", Qt::CaseInsensitive) == 0) length = value.toLongLong();
      }
      if (buffer.size() < end + 4 + length) return;
      req.body = buffer.mid(end + 4, length);
      buffer.remove(0, end + 4 + length);
      requests_.push_back(req);
      auto exchange = std::make_shared<LoopbackExchange>(socket);
      if (handler_) {
        handler_(req, exchange);
      } else {
        exchange->respond(200, "{}");
      }
    }
  }

  QTcpServer server_;
  Handler handler_;
  std::vector<LoopbackRequest> requests_;
};

}  // namespace kivora::test
