/*
 * Feeds a head and then body bytes to a socket through one pump, run once at start and again on
 * written bytes or, when throttled, on timer ticks. A running count of body bytes drives
 * everything, including the end. The stream is the socket's child, so nobody else deletes it.
 */
#include "areas/updates/package_stream.h"

#include <algorithm>

namespace kivora::devservice {

namespace {
// The backlog is checked before a piece is added, so it may reach almost 256 + 64 = 320 KiB.
constexpr qint64 kPiece = qint64(64) * 1024;
// What the socket may hold unsent before the next piece waits.
constexpr qint64 kQueued = qint64(256) * 1024;
}  // namespace

void PackageStream::start(QTcpSocket* socket, StreamPlan plan) {
  if (!socket || socket->state() != QAbstractSocket::ConnectedState) return;
  auto* stream = new PackageStream(socket, std::move(plan));
  stream->pump();
}

PackageStream::PackageStream(QTcpSocket* socket, StreamPlan plan)
    : QObject(socket), socket_(socket), plan_(std::move(plan)) {
  socket->write(plan_.head);
  connect(socket, &QTcpSocket::bytesWritten, this, &PackageStream::pump);
  if (plan_.bytesPerSecond > 0) {
    sinceRefill_.start();
    refill_.setInterval(20);
    connect(&refill_, &QTimer::timeout, this, &PackageStream::pump);
    refill_.start();
  }
}

void PackageStream::pump() {
  if (done_ || !socket_ || socket_->state() != QAbstractSocket::ConnectedState) return;
  if (plan_.bytesPerSecond > 0) {
    // Saved-up budget is capped at a tenth of a second's bytes, so a blocked socket gets no large
    // burst afterwards. It is fractional because a tick at 10 bytes per second earns only 0.2.
    budget_ = std::min<double>(budget_ + plan_.bytesPerSecond * sinceRefill_.restart() / 1000.0,
                               std::max<qint64>(plan_.bytesPerSecond / 10, 1));
  }
  while (socket_->bytesToWrite() < kQueued) {
    qint64 limit = bodyLength();
    if (plan_.cutAfter >= 0) limit = std::min(limit, plan_.cutAfter);
    if (plan_.stallAfter >= 0) limit = std::min(limit, plan_.stallAfter);
    if (sent_ >= limit) break;
    qint64 n = std::min(kPiece, limit - sent_);
    if (plan_.bytesPerSecond > 0) {
      n = std::min<qint64>(n, static_cast<qint64>(budget_));
      // The limit is not reached yet, so this skips the ending checks; the timer pumps again.
      if (n <= 0) return;
      budget_ -= static_cast<double>(n);
    }
    const qint64 dataLeft = plan_.end - plan_.from - sent_;
    if (dataLeft > 0) {
      n = std::min(n, dataLeft);
      socket_->write(plan_.data->constData() + plan_.from + sent_, n);
    } else {
      socket_->write(QByteArray(n, 'Z'));
    }
    sent_ += n;
  }
  const bool cut = plan_.cutAfter >= 0 && sent_ >= plan_.cutAfter && plan_.cutAfter < bodyLength();
  const bool stalled = plan_.stallAfter >= 0 && sent_ >= plan_.stallAfter && plan_.stallAfter < bodyLength();
  // A stall wins over a cut at the same byte and leaves the connection open.
  if (stalled) {
    done_ = true;
    refill_.stop();
    return;
  }
  if (cut || sent_ >= bodyLength()) {
    done_ = true;
    refill_.stop();
    if (cut || plan_.closeAfter || plan_.overrun > 0) socket_->disconnectFromHost();
  }
}

}  // namespace kivora::devservice
