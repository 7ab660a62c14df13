#pragma once
// Writes a long answer straight to the connection, a piece whenever the
// socket has room: optionally throttled to a rate, cut (closed) or held
// (stalled) after some body bytes, or run past the end of the data. Lives as
// a child of the socket, so it ends with the connection.
#include <QByteArray>
#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QTcpSocket>
#include <QTimer>

namespace kivora::devservice {

struct StreamPlan {
  QByteArray head;
  // The data written is data[from, end), then `overrun` bytes more.
  const QByteArray* data = nullptr;
  qint64 from = 0;
  qint64 end = 0;
  qint64 overrun = 0;
  // Body bytes after which the connection closes (cut) or goes silent (stall); < 0: never.
  qint64 cutAfter = -1;
  qint64 stallAfter = -1;
  // Body bytes per second; 0: as fast as the socket takes them.
  qint64 bytesPerSecond = 0;
  bool closeAfter = false;
};

class PackageStream : public QObject {
  Q_OBJECT
 public:
  // Starts writing at once; deletes itself with the socket.
  static void start(QTcpSocket* socket, StreamPlan plan);

 private:
  PackageStream(QTcpSocket* socket, StreamPlan plan);
  void pump();
  qint64 bodyLength() const { return plan_.end - plan_.from + plan_.overrun; }

  QPointer<QTcpSocket> socket_;
  StreamPlan plan_;
  qint64 sent_ = 0;
  bool done_ = false;
  double budget_ = 0;
  QElapsedTimer sinceRefill_;
  QTimer refill_;
};

}  // namespace kivora::devservice
