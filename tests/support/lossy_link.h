#pragma once
// A lossy stretch of network between two ends of a call on loopback, for the
// adaptation tests. Every UDP candidate the two give each other is rewritten
// to a port of this link on the same address; the link hands each datagram
// on from the port that stands for its sender, so each end sees only the
// link's ports and the two never reach each other directly. On request it
// drops one RTP packet in N of those going to one end; ICE, DTLS, the data
// channel and RTCP pass untouched. TCP candidates are withheld: they would
// go around it.
#include <QHostAddress>
#include <QNetworkDatagram>
#include <QRegularExpression>
#include <QStringList>
#include <QUdpSocket>
#include <map>
#include <memory>
#include <optional>
#include <utility>

#include "model/json.h"

namespace kivora::test {

class LossyLink {
 public:
  // The two ends, by the ids the signals name them with.
  LossyLink(QString first, QString second) : first_(std::move(first)), second_(std::move(second)) {}

  // From now on one RTP packet in `every` going to `userId` is lost (0:
  // none).
  void dropTo(const QString& userId, int every) {
    lossyTo_ = userId;
    every_ = every;
  }
  int dropped() const { return dropped_; }
  int forwarded() const { return forwarded_; }

  // Rewrites the candidates of a signal from `from` (an offer's or answer's
  // description, or a trickled candidate); false: the signal is withheld.
  bool rewrite(const QString& from, Json& signal) {
    if (from != first_ && from != second_) return true;
    const std::string type = signal.value("type", "");
    if (type == "ice") {
      Json& candidate = signal["candidate"];
      if (!candidate.is_object() || !candidate.contains("candidate")) return true;
      const std::optional<QString> line =
          rewriteCandidate(QString::fromStdString(candidate.value("candidate", "")), from);
      if (!line) return false;
      candidate["candidate"] = line->toStdString();
      return true;
    }
    if ((type == "offer" || type == "answer") && signal.contains("sdp")) {
      QStringList kept;
      const QString sdp = QString::fromStdString(signal.value("sdp", ""));
      for (const QString& raw : sdp.split(QStringLiteral("\r\n"))) {
        if (!raw.startsWith(QLatin1String("a=candidate:"))) {
          kept << raw;
          continue;
        }
        if (const std::optional<QString> line = rewriteCandidate(raw.mid(2), from))
          kept << QStringLiteral("a=") + *line;
      }
      signal["sdp"] = kept.join(QStringLiteral("\r\n")).toStdString();
    }
    return true;
  }

 private:
  struct Port {
    std::unique_ptr<QUdpSocket> socket;
    // The end's own address this port stands for.
    QHostAddress address;
    quint16 port = 0;
    QString owner;
  };

  QString otherOf(const QString& id) const { return id == first_ ? second_ : first_; }

  // "candidate:F C udp P ADDRESS PORT typ T ..." with the link's port in
  // place of the end's own; none for a candidate that cannot go through it.
  std::optional<QString> rewriteCandidate(const QString& candidate, const QString& owner) {
    static const QRegularExpression pattern(
        QStringLiteral("^(candidate:\\S+ \\d+ )(\\S+)( \\d+ )(\\S+) (\\d+)( typ .*)$"));
    const QRegularExpressionMatch m = pattern.match(candidate);
    if (!m.hasMatch() || m.captured(2).compare(QLatin1String("udp"), Qt::CaseInsensitive) != 0) return std::nullopt;
    const QHostAddress address(m.captured(4));
    if (address.isNull()) return std::nullopt;
    Port* port = portFor(address, static_cast<quint16>(m.captured(5).toUInt()), owner);
    if (!port) return std::nullopt;
    return m.captured(1) + m.captured(2) + m.captured(3) + port->socket->localAddress().toString() + QLatin1Char(' ') +
           QString::number(port->socket->localPort()) + m.captured(6);
  }

  Port* portFor(const QHostAddress& address, quint16 port, const QString& owner) {
    const std::pair<QString, quint16> key{address.toString(), port};
    if (auto found = ports_.find(key); found != ports_.end()) return found->second.get();
    auto made = std::make_unique<Port>();
    made->socket = std::make_unique<QUdpSocket>();
    made->address = address;
    made->port = port;
    made->owner = owner;
    if (!made->socket->bind(address, 0)) return nullptr;
    Port* raw = made.get();
    QObject::connect(raw->socket.get(), &QUdpSocket::readyRead, [this, raw] { forward(raw); });
    ports_[key] = std::move(made);
    return raw;
  }

  // RTP, told from RTCP by its payload type (RFC 5761), and from STUN and
  // DTLS by its first byte (RFC 7983).
  static bool isRtp(const QByteArray& data) {
    if (data.size() < 12) return false;
    const auto first = static_cast<unsigned char>(data[0]);
    const auto second = static_cast<unsigned char>(data[1]);
    return first >= 128 && first <= 191 && !(second >= 192 && second <= 223);
  }

  // What arrived at the port standing for one end goes to that end, from the
  // port standing for its sender.
  void forward(Port* to) {
    while (to->socket->hasPendingDatagrams()) {
      const QNetworkDatagram datagram = to->socket->receiveDatagram();
      Port* from = portFor(datagram.senderAddress(), static_cast<quint16>(datagram.senderPort()), otherOf(to->owner));
      if (!from || from == to) continue;
      if (every_ > 0 && to->owner == lossyTo_ && isRtp(datagram.data()) && ++counted_ % every_ == 0) {
        ++dropped_;
        continue;
      }
      ++forwarded_;
      from->socket->writeDatagram(datagram.data(), to->address, to->port);
    }
  }

  QString first_;
  QString second_;
  QString lossyTo_;
  int every_ = 0;
  int counted_ = 0;
  int dropped_ = 0;
  int forwarded_ = 0;
  std::map<std::pair<QString, quint16>, std::unique_ptr<Port>> ports_;
};

}  // namespace kivora::test
