#pragma once
// One GET of an update package over a connection of its own: https with
// the peer's certificate and host name always verified, or plain http to a
// loopback host (the development service). The body is read from the
// socket as it arrives, through a bounded read buffer, so the memory the
// download holds is a small constant; when the peer closes half-way, every
// byte that reached the socket is still read before the failure shows.
// Made for the update transfer alone: no redirects, no reuse, no cookies.
#include <QByteArray>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QObject>
#include <QPointer>
#include <QSslConfiguration>
#include <QSslError>
#include <QSslSocket>
#include <QString>
#include <QTcpSocket>
#include <QUrl>
#include <optional>

#include "services/desktop/update_http_response.h"

namespace kivora {

class UpdateHttpReader : public QObject {
  Q_OBJECT
 public:
  // What the socket holds before it stops reading from the connection: the
  // sender is held back once the disk is this far behind the network.
  static constexpr qint64 kSocketBufferBytes = qint64{512} * 1024;

  enum class Failure {
    none,
    // Refused before connecting: not https, nor plain http to a loopback
    // host with its port.
    address,
    // Could not connect, or the connection failed before the answer ended.
    connection,
    // The TLS handshake failed, the peer's certificate among the causes.
    tls,
    // The answer's own faults, as UpdateHttpResponse::Fault names them.
    head,
    framing,
    encoding,
    overlong,
    closed,
  };

  explicit UpdateHttpReader(QObject* parent = nullptr);
  ~UpdateHttpReader() override;

  // The proxy the connection goes through; by default the application's,
  // as for any socket.
  void setProxy(const QNetworkProxy& proxy) { proxy_ = proxy; }
  // The TLS settings (the trusted authorities among them); the system's
  // by default. Peer verification stays on whatever they say.
  void setTlsConfiguration(const QSslConfiguration& configuration) { tls_ = configuration; }

  // Connects and sends the GET; `from` > 0 asks for the rest from that
  // byte. Call once.
  void get(const QUrl& url, qint64 from);
  // Closes the connection; the reader says nothing more.
  void abort();

  bool headReceived() const { return response_.headComplete(); }
  int status() const { return response_.status(); }
  QByteArray header(QByteArrayView name) const { return response_.header(name); }
  std::optional<qint64> contentLength() const { return response_.contentLength(); }

  // Body bytes read() gives now.
  qint64 bodyAvailable() const;
  // Up to `max` body bytes into `into`; how many were given.
  qint64 read(char* into, qint64 max);

  // The body is complete, or the exchange failed.
  bool finished() const { return failure() != Failure::none || response_.finished(); }
  Failure failure() const;
  // The failure as a network error (NoError when there is none), and its
  // description: neither holds the address or a header's value.
  QNetworkReply::NetworkError networkError() const;
  QString errorText() const;

 signals:
  // The head arrived, body bytes arrived, or the exchange ended.
  void changed();

 private:
  void sendRequest();
  void onReadable();
  void onEnded();
  void onSocketError(QAbstractSocket::SocketError error);
  void onTlsErrors(const QList<QSslError>& errors);
  void failWith(Failure failure, QNetworkReply::NetworkError code, QString text);

  // A QSslSocket for https, a plain QTcpSocket for loopback http.
  QPointer<QTcpSocket> socket_;
  std::optional<QNetworkProxy> proxy_;
  std::optional<QSslConfiguration> tls_;
  QByteArray request_;
  UpdateHttpResponse response_;
  Failure failure_ = Failure::none;
  QNetworkReply::NetworkError code_ = QNetworkReply::NoError;
  QString text_;
  // A socket error that ended the connection once the head was in: the
  // body's framing decides whether the answer was complete all the same.
  QNetworkReply::NetworkError lateCode_ = QNetworkReply::NoError;
  // Why the peer's certificate was refused, for the failure's text.
  QString tlsText_;
};

}  // namespace kivora
