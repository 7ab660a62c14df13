/*
 * Delivers a later start's messages to the running instance over a Unix stream socket. The
 * hand-over opens one connection, then sends a frame at a time and waits for its one-byte answer
 * before the next: activation ids first, then the links, or a single activate message when no
 * argument is a link. A false result tells the caller that the hand-over did not succeed.
 */
#include "platform/linux/instance_client.h"

#include <QFile>
#include <cerrno>
#include <cstring>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include "platform/instance_message.h"

namespace kivora {

namespace {

// Owns one blocking socket. Any failure in the constructor leaves fd_ at -1, so callers must check
// open() before send().
class Connection {
 public:
  Connection(const QString& path, int limitMs) : limitMs_(limitMs) {
    const QByteArray native = QFile::encodeName(path);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // The path must be shorter than sun_path so that a NUL from the zeroed struct still ends it:
    // with 108 bytes, at most 107 may be used.
    if (native.isEmpty() || native.size() >= static_cast<qsizetype>(sizeof(addr.sun_path))) return;
    std::memcpy(addr.sun_path, native.constData(), native.size());
    fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd_ < 0) return;
    // Milliseconds are split into seconds and microseconds: 1500 gives 1 s and 500000 us. The
    // limits are set before connect() because the send limit bounds that call too.
    timeval tv{limitMs / 1000, (limitMs % 1000) * 1000};
    ::setsockopt(fd_, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof(tv));
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof(tv));
    if (::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0 || !peerIsThisUser()) {
      ::close(fd_);
      fd_ = -1;
    }
  }
  ~Connection() {
    if (fd_ >= 0) ::close(fd_);
  }
  bool open() const { return fd_ >= 0; }

  // The answer byte, or -1 when the message could not be sent or was not
  // answered in time.
  int send(const QByteArray& frame) {
    qsizetype sent = 0;
    // A stream socket may take only part of the frame, so the loop continues from the first unsent
    // byte.
    while (sent < frame.size()) {
      const ssize_t n = ::send(fd_, frame.constData() + sent, frame.size() - sent, MSG_NOSIGNAL);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return -1;
      sent += n;
    }
    pollfd p{fd_, POLLIN, 0};
    int ready;
    do {
      ready = ::poll(&p, 1, limitMs_);
    } while (ready < 0 && errno == EINTR);
    if (ready <= 0) return -1;
    char answer = 0;
    ssize_t n;
    do {
      n = ::recv(fd_, &answer, 1, 0);
    } while (n < 0 && errno == EINTR);
    // The cast keeps bytes from 128 up positive, so -1 stays reserved for failure. A peer that
    // closed without answering gives n == 0 and also ends as -1.
    return n == 1 ? static_cast<unsigned char>(answer) : -1;
  }

 private:
  bool peerIsThisUser() const {
    struct ucred cred {};
    socklen_t len = sizeof(cred);
    return ::getsockopt(fd_, SOL_SOCKET, SO_PEERCRED, &cred, &len) == 0 && cred.uid == ::geteuid();
  }

  int fd_ = -1;
  int limitMs_;
};

}  // namespace

QList<ActivationId> activationIdsFromEnvironment() {
  QList<ActivationId> ids;
  const QByteArray startupId = qgetenv("DESKTOP_STARTUP_ID");
  if (instance::isActivationId(startupId)) ids.push_back({ActivationId::Kind::StartupId, startupId});
  const QByteArray token = qgetenv("XDG_ACTIVATION_TOKEN");
  if (instance::isActivationId(token)) ids.push_back({ActivationId::Kind::ActivationToken, token});
  return ids;
}

bool handOverToRunningInstance(const QString& socketPath, const QStringList& arguments,
                               const QList<ActivationId>& activation, HandOverLimits limits) {
  Connection connection(socketPath, limits.replyMs);
  if (!connection.open()) return false;
  for (const ActivationId& id : activation) {
    const QByteArray frame = id.kind == ActivationId::Kind::StartupId ? instance::encodeStartupId(id.value)
                                                                      : instance::encodeActivationToken(id.value);
    if (frame.isEmpty()) continue;
    // A refusal is a byte of 0 or more and passes here; only a missing answer stops the hand-over.
    if (connection.send(frame) < 0) return false;
  }
  bool delivered = false;
  for (const QString& argument : arguments) {
    if (!instance::isHandOverLink(argument)) continue;
    const QByteArray frame = instance::encodeLink(argument);
    if (frame.isEmpty()) return false;
    if (connection.send(frame) != instance::kAccepted) return false;
    delivered = true;
  }
  // Accepted links are enough; the activate message is sent only when there were none.
  if (delivered) return true;
  // Only an explicit refusal means the instance is shutting down; an
  // activation that is not answered in time still leaves it running.
  return connection.send(instance::encodeActivate()) != instance::kRefused;
}

}  // namespace kivora
