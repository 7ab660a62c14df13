#pragma once
// A loopback HTTP server for the screens that show a service's answer: it
// gives every request the same reply, or none at all, so the state reaches
// the shown situation through its own operations.
#include <QByteArray>
#include <QHostAddress>
#include <QObject>
#include <QString>
#include <QTcpServer>
#include <QTcpSocket>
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

 private:
  void answer(QTcpSocket* socket, QByteArray& buffer) {
    const qsizetype end = buffer.indexOf("\r\n\r\n");
    if (end < 0) return;
    qint64 length = 0;
    for (const QByteArray& line : buffer.left(end).split('\n')) {
      const qsizetype colon = line.indexOf(':');
      if (colon > 0 && line.left(colon).trimmed().compare("Content-Length", Qt::CaseInsensitive) == 0)
        length = line.mid(colon + 1).trimmed().toLongLong();
    }
    if (buffer.size() < end + 4 + length) return;
    buffer.remove(0, end + 4 + length);
    if (!status_) return;
    socket->write("HTTP/1.1 " + QByteArray::number(*status_) + " Status\r\nContent-Type: application/json\r\n" +
                  "Content-Length: " + QByteArray::number(body_.size()) + "\r\n\r\n" + body_);
    socket->flush();
  }

  QTcpServer server_;
  std::optional<int> status_;
  QByteArray body_;
};

}  // namespace kivora
