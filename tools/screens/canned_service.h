#pragma once
// A loopback HTTP server for the screens that show a service's answer: it
// gives every request the same reply, or none at all, so the state reaches
// the shown situation through its own operations.
#include <QByteArray>
#include <QHostAddress>
#include <QObject>
#include <QString>
#include <QTcpServer>
#include <QHash>
#include <QTcpSocket>
#include <QUrl>
#include <QUrlQuery>
#include <memory>
#include <optional>

namespace kivora {

class CannedService {
 public:
  // status and body of every reply; no status: requests are never answered.
  CannedService(std::optional<int> status, QByteArray body) : status_(status), body_(std::move(body)) {
    server_.listen(QHostAddress::LocalHost, 0);
    QObject::connect(&server_, &QTcpServer::newConnection, [this] {
      while (QTcpSocket* socket = server_.nextPendingConnection()) {
        auto buffer = std::make_shared<QByteArray>();
        QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket, buffer] {
          *buffer += socket->readAll();
          answer(socket, *buffer);
        });
        QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
      }
    });
  }

  QString apiBase() const { return QStringLiteral("http://127.0.0.1:%1/api/v1").arg(server_.serverPort()); }

  // A file answered at `path` ("/api/v1/files/1", any query) instead of the
  // one reply.
  void file(QByteArray path, QByteArray contentType, QByteArray bytes) {
    files_.insert(path, {std::move(contentType), std::move(bytes)});
  }
  // The preview answered by "/api/v1/link-preview" for the address `url`.
  void preview(const QString& url, QByteArray json) { previews_.insert(url, json); }

 private:
  void answer(QTcpSocket* socket, QByteArray& buffer) {
    const qsizetype end = buffer.indexOf("\r\n\r\n");
    if (end < 0) return;
    qint64 length = 0;
    const QByteArray requestLine = buffer.left(buffer.indexOf("\r\n"));
    const QByteArray target = requestLine.split(' ').value(1);
    for (const QByteArray& line : buffer.left(end).split('\n')) {
      const qsizetype colon = line.indexOf(':');
      if (colon > 0 && line.left(colon).trimmed().compare("Content-Length", Qt::CaseInsensitive) == 0)
        length = line.mid(colon + 1).trimmed().toLongLong();
    }
    if (buffer.size() < end + 4 + length) return;
    buffer.remove(0, end + 4 + length);
    const QByteArray path = target.left(target.indexOf('?') < 0 ? target.size() : target.indexOf('?'));
    if (const auto it = files_.constFind(path); it != files_.cend()) {
      send(socket, 200, it->first, it->second);
      return;
    }
    if (path == "/api/v1/link-preview") {
      const QUrlQuery query(QUrl(QString::fromUtf8(target)).query());
      const QString url = query.queryItemValue(QStringLiteral("url"), QUrl::FullyDecoded);
      if (const auto it = previews_.constFind(url); it != previews_.cend())
        send(socket, 200, "application/json", *it);
      else
        send(socket, 404, "application/json", R"({"code":"not_found","message":"none"})");
      return;
    }
    if (!status_) return;
    socket->write("HTTP/1.1 " + QByteArray::number(*status_) + " Status\r\nContent-Type: application/json\r\n" +
                  "Content-Length: " + QByteArray::number(body_.size()) + "\r\n\r\n" + body_);
    socket->flush();
  }

  static void send(QTcpSocket* socket, int status, const QByteArray& type, const QByteArray& body) {
    socket->write("HTTP/1.1 " + QByteArray::number(status) + " Status\r\nContent-Type: " + type +
                  "\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body);
    socket->flush();
  }

  QTcpServer server_;
  QHash<QByteArray, std::pair<QByteArray, QByteArray>> files_;
  QHash<QString, QByteArray> previews_;
  std::optional<int> status_;
  QByteArray body_;
};

}  // namespace kivora
