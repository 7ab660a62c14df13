/*
 * Sends the head, then all or part of the body, using timers instead of blocking waits. Each
 * delayed step holds its own copies of the bytes it needs and checks the socket again, as the
 * client may have gone meanwhile. The closing step, finish, runs only after the whole body was
 * written.
 */
#include "core/fault_writer.h"

#include "core/guarded_tcp_server.h"

#include <QTimer>

namespace kivora::devservice {

void writeWithFault(QPointer<QTcpSocket> socket, const Reply& reply, const std::optional<HttpFault>& fault,
                    bool closeAfter) {
  if (!socket) return;
  // The declared length is that of the full body even when a cut follows: with 10 bytes cut at 4,
  // the client gets 4 and waits for 6 more.
  const QByteArray head = responseHead(reply.status, reply.contentType, reply.body.size(), reply.headers, closeAfter);
  const QByteArray body = reply.body;
  auto finish = [socket, closeAfter] {
    if (socket && closeAfter) socket->disconnectFromHost();
  };
  auto writeRest = [socket, head, body, fault, finish] {
    if (!socket || socket->state() != QAbstractSocket::ConnectedState) return;
    if (fault && fault->reset && fault->stallAfterBytes < 0) return resetConnection(socket);
    socket->write(head);
    if (!fault || fault->stallAfterBytes < 0) {
      socket->write(body);
      return finish();
    }
    const qsizetype first = qsizetype(qMin<qint64>(fault->stallAfterBytes, body.size()));
    socket->write(body.left(first));
    if (fault->reset) {
      // Let the first bytes leave before the reset, or the peer never sees them.
      socket->flush();
      QTimer::singleShot(20, socket, [socket] {
        if (socket) resetConnection(socket);
      });
      return;
    }
    // finish is skipped here, so the socket stays open even with closeAfter set.
    if (fault->stallMs < 0) return;  // held until the client gives up
    QTimer::singleShot(fault->stallMs, socket, [socket, rest = body.mid(first), finish] {
      if (!socket || socket->state() != QAbstractSocket::ConnectedState) return;
      socket->write(rest);
      finish();
    });
  };
  if (fault && fault->delayHeadMs > 0)
    QTimer::singleShot(fault->delayHeadMs, socket, writeRest);
  else
    writeRest();
}

}  // namespace kivora::devservice
