#pragma once
// The listening socket of the service. Each connection gets a GuardedSocket
// that watches the bytes before Qt's HTTP parser sees them: a request larger
// than the cap is answered 413 without being buffered, and a connection the
// parser gave up on (garbage bytes) is answered 400 and closed instead of
// lingering.
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

namespace kivora::devservice {

class GuardedSocket : public QTcpSocket {
  Q_OBJECT
 public:
  // `uploadBytes`: the larger cap of a file upload, a POST to
  // "/api/v1/channels/<id>/attachments".
  GuardedSocket(qint64 maxRequestBytes, qint64 uploadBytes, QObject* parent);
  // A complete request reached the service: the next bytes start a new one.
  void requestArrived();

 private:
  void inspect();
  void checkAbandoned();
  void refuse(int status, const char* code, const char* message);

  qint64 maxRequestBytes_;
  qint64 uploadBytes_;
  qint64 cap_;
  qint64 received_ = 0;
  QByteArray head_;
  bool headDone_ = false;
  bool refused_ = false;
  QTimer quiet_;
};

class GuardedTcpServer : public QTcpServer {
  Q_OBJECT
 public:
  GuardedTcpServer(qint64 maxRequestBytes, qint64 uploadBytes, QObject* parent)
      : QTcpServer(parent), maxRequestBytes_(maxRequestBytes), uploadBytes_(uploadBytes) {}

 protected:
  void incomingConnection(qintptr descriptor) override;

 private:
  qint64 maxRequestBytes_;
  qint64 uploadBytes_;
};

// Whether a request line or path is a file upload to a channel.
bool isAttachmentUpload(const QByteArray& method, const QByteArray& path);

// Writes status line, headers and body straight to the socket.
QByteArray responseHead(int status, const QByteArray& contentType, qsizetype bodySize,
                        const QList<QPair<QByteArray, QByteArray>>& headers, bool closeAfter);
// Resets the connection (RST), as a crashed peer or a middlebox would.
void resetConnection(QTcpSocket* socket);

}  // namespace kivora::devservice
