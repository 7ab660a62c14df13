/*
 * Sends one GET over a socket of its own and hands what arrives to the response parser. get()
 * checks the address, builds the request and starts the connection; the request is written once
 * the connection, or for https the TLS handshake, is up. From then on the socket's signals drive
 * response_, and changed() tells the owner to look again. A failure is either set here through
 * failWith() or found by response_; failure() joins the two, the one set here first.
 */
#include "services/desktop/update_http_reader.h"

#include <algorithm>

#include "model/build_settings.h"

namespace kivora {

namespace {

QNetworkReply::NetworkError networkErrorOf(QAbstractSocket::SocketError error) {
  switch (error) {
    case QAbstractSocket::ConnectionRefusedError:
      return QNetworkReply::ConnectionRefusedError;
    case QAbstractSocket::RemoteHostClosedError:
      return QNetworkReply::RemoteHostClosedError;
    case QAbstractSocket::HostNotFoundError:
      return QNetworkReply::HostNotFoundError;
    case QAbstractSocket::SocketTimeoutError:
      return QNetworkReply::TimeoutError;
    case QAbstractSocket::ProxyConnectionRefusedError:
      return QNetworkReply::ProxyConnectionRefusedError;
    case QAbstractSocket::ProxyConnectionClosedError:
      return QNetworkReply::ProxyConnectionClosedError;
    case QAbstractSocket::ProxyNotFoundError:
      return QNetworkReply::ProxyNotFoundError;
    case QAbstractSocket::ProxyConnectionTimeoutError:
      return QNetworkReply::ProxyTimeoutError;
    case QAbstractSocket::ProxyAuthenticationRequiredError:
      return QNetworkReply::ProxyAuthenticationRequiredError;
    case QAbstractSocket::ProxyProtocolError:
      return QNetworkReply::UnknownProxyError;
    // All three become one code, which onSocketError() tests to tell a TLS failure from a failed
    // connection.
    case QAbstractSocket::SslHandshakeFailedError:
    case QAbstractSocket::SslInternalError:
    case QAbstractSocket::SslInvalidUserDataError:
      return QNetworkReply::SslHandshakeFailedError;
    default:
      return QNetworkReply::UnknownNetworkError;
  }
}

// Printable ASCII without spaces: what a request target and a host may be.
// QUrl's encoded forms are; the check keeps an address from ever adding a
// line to the request.
bool isRequestText(QByteArrayView text) {
  // all_of is true for an empty text, so emptiness is refused on its own. CR (0x0d), LF (0x0a) and
  // the space (0x20) fail the range test.
  return !text.isEmpty() && std::all_of(text.begin(), text.end(), [](char c) {
    const auto u = static_cast<unsigned char>(c);
    return u > 0x20 && u < 0x7f;
  });
}

}  // namespace

UpdateHttpReader::UpdateHttpReader(QObject* parent) : QObject(parent) {}

// The socket is a child, deleted only after the members here are gone, so its signals are cut
// first.
UpdateHttpReader::~UpdateHttpReader() { abort(); }

void UpdateHttpReader::failWith(Failure failure, QNetworkReply::NetworkError code, QString text) {
  // The first failure stands: a later socket error cannot replace its code or text.
  if (failure_ != Failure::none) return;
  failure_ = failure;
  code_ = code;
  text_ = std::move(text);
}

void UpdateHttpReader::get(const QUrl& url, qint64 from) {
  const QString scheme = url.scheme().toLower();
  const bool tls = scheme == QLatin1String("https");
  const QString host = url.host(QUrl::FullyEncoded);
  const int defaultPort = tls ? 443 : 80;
  // The same rule as every address of the client: TLS always, plain http
  // only to a loopback host that names its port.
  const bool allowed = url.isValid() && !host.isEmpty() &&
                       (tls || (scheme == QLatin1String("http") && isLoopbackHost(host) && url.port() > 0));
  // The target is the path and the query, without the fragment: an address with no path and the
  // query x=1 gives "/?x=1".
  QByteArray target = url.path(QUrl::FullyEncoded).toLatin1();
  if (target.isEmpty()) target = "/";
  if (url.hasQuery()) target += '?' + url.query(QUrl::FullyEncoded).toLatin1();
  QByteArray hostField = host.toLatin1();
  // QUrl gives an IPv6 host without its brackets, and the port needs them to stand apart: ::1 with
  // port 8080 becomes [::1]:8080. A default port is left out.
  if (hostField.contains(':')) hostField = '[' + hostField + ']';
  if (url.port() > 0 && url.port() != defaultPort) hostField += ':' + QByteArray::number(url.port());
  if (!allowed || !isRequestText(target) || !isRequestText(hostField)) {
    // No signal goes out for a refused address: the caller sees it in failure() or finished() once
    // get() returns.
    failWith(Failure::address, QNetworkReply::ProtocolUnknownError,
             QStringLiteral("the address may not serve an update"));
    return;
  }

  request_ = "GET " + target + " HTTP/1.1\r\nHost: " + hostField +
             "\r\nUser-Agent: Mozilla/5.0\r\nAccept-Encoding: identity\r\n";
  // With `from` at 1000 the field reads "bytes=1000-", everything from the 1001st byte on; at 0
  // the whole package is asked for without a range.
  if (from > 0) request_ += "Range: bytes=" + QByteArray::number(from) + "-\r\n";
  // The parser relies on this close: it takes bytes behind the body's end as a fault, not as
  // another answer.
  request_ += "Connection: close\r\n\r\n";

  if (tls) {
    auto* socket = new QSslSocket(this);
    // Settings are read here, as is the proxy below, so both setters count only when called before
    // get().
    QSslConfiguration configuration = tls_.value_or(QSslConfiguration::defaultConfiguration());
    // Whatever the configuration says: an update comes only from a peer
    // whose certificate and host name check out.
    configuration.setPeerVerifyMode(QSslSocket::VerifyPeer);
    socket->setSslConfiguration(configuration);
    // Waits for encrypted, not connected: the request must not leave before the handshake is done.
    connect(socket, &QSslSocket::encrypted, this, &UpdateHttpReader::sendRequest);
    connect(socket, qOverload<const QList<QSslError>&>(&QSslSocket::sslErrors), this, &UpdateHttpReader::onTlsErrors);
    socket_ = socket;
  } else {
    socket_ = new QTcpSocket(this);
    connect(socket_, &QTcpSocket::connected, this, &UpdateHttpReader::sendRequest);
  }
  socket_->setReadBufferSize(kSocketBufferBytes);
  if (proxy_) socket_->setProxy(*proxy_);
  connect(socket_, &QTcpSocket::readyRead, this, &UpdateHttpReader::onReadable);
  connect(socket_, &QTcpSocket::disconnected, this, &UpdateHttpReader::onEnded);
  connect(socket_, &QTcpSocket::errorOccurred, this, &UpdateHttpReader::onSocketError);
  const auto port = static_cast<quint16>(url.port(defaultPort));
  if (tls)
    static_cast<QSslSocket*>(socket_.data())->connectToHostEncrypted(host, port);
  else
    socket_->connectToHost(host, port);
}

void UpdateHttpReader::abort() {
  if (!socket_) return;
  // Signals are cut before the close; otherwise the disconnected signal would reach onEnded() and
  // pass for the peer's own close.
  socket_->disconnect(this);
  socket_->abort();
}

void UpdateHttpReader::sendRequest() {
  if (socket_) socket_->write(request_);
}

void UpdateHttpReader::onReadable() {
  if (!socket_ || failure_ != Failure::none) return;
  // Takes only the head and the framing; body bytes stay in the socket until read() fetches them.
  response_.advance(*socket_);
  emit changed();
}

void UpdateHttpReader::onEnded() {
  if (!socket_ || failure_ != Failure::none) return;
  // The socket keeps what it received after the close: it is read before
  // the answer counts as ended.
  response_.sourceEnded(*socket_);
  emit changed();
}

void UpdateHttpReader::onTlsErrors(const QList<QSslError>& errors) {
  // Never ignored: the handshake fails after this, with the first reason.
  if (!errors.isEmpty() && tlsText_.isEmpty()) tlsText_ = errors.first().errorString();
}

void UpdateHttpReader::onSocketError(QAbstractSocket::SocketError error) {
  if (!socket_ || failure_ != Failure::none) return;
  const QNetworkReply::NetworkError code = networkErrorOf(error);
  // The certificate's reason, kept by onTlsErrors(), says more than the socket's general text.
  const QString text =
      code == QNetworkReply::SslHandshakeFailedError && !tlsText_.isEmpty() ? tlsText_ : socket_->errorString();
  // With a declared length of 1000 and 600 bytes received, a timeout here still lets the 600 be
  // read; then the answer fails as closed and networkError() gives TimeoutError. Had all 1000
  // arrived, it would end without a failure.
  if (error == QAbstractSocket::RemoteHostClosedError || response_.headComplete()) {
    // What the socket holds is still the answer's: the body's framing then
    // says whether it was complete.
    lateCode_ = code;
    // onEnded() may call this again when the socket then disconnects; that does no harm, as it
    // sets the same flag and parses on.
    response_.sourceEnded(*socket_);
  } else {
    failWith(code == QNetworkReply::SslHandshakeFailedError ? Failure::tls : Failure::connection, code, text);
    socket_->disconnect(this);
    socket_->abort();
  }
  emit changed();
}

qint64 UpdateHttpReader::bodyAvailable() const {
  // The socket object outlives the connection, so bytes received before the peer closed still
  // count here.
  return socket_ && failure_ == Failure::none ? response_.bodyAvailable(*socket_) : 0;
}

qint64 UpdateHttpReader::read(char* into, qint64 max) {
  // Reading also moves the parser on, so the last piece can complete or fail the answer without a
  // changed() signal: check finished() after reading too.
  return socket_ && failure_ == Failure::none ? response_.read(*socket_, into, max) : 0;
}

UpdateHttpReader::Failure UpdateHttpReader::failure() const {
  // Worked out anew at each call, since the parser's fault may appear only once the remaining
  // bytes are read.
  if (failure_ != Failure::none) return failure_;
  switch (response_.fault()) {
    case UpdateHttpResponse::Fault::none:
      return Failure::none;
    case UpdateHttpResponse::Fault::head:
      return Failure::head;
    case UpdateHttpResponse::Fault::framing:
      return Failure::framing;
    case UpdateHttpResponse::Fault::encoding:
      return Failure::encoding;
    case UpdateHttpResponse::Fault::overlong:
      return Failure::overlong;
    case UpdateHttpResponse::Fault::closed:
      return Failure::closed;
  }
  return Failure::none;
}

QNetworkReply::NetworkError UpdateHttpReader::networkError() const {
  switch (failure()) {
    case Failure::none:
      return QNetworkReply::NoError;
    case Failure::address:
    case Failure::connection:
    case Failure::tls:
      return code_;
    case Failure::closed:
      // A close that came without a socket error left no late code, so it is told as the remote
      // host closing.
      return lateCode_ != QNetworkReply::NoError ? lateCode_ : QNetworkReply::RemoteHostClosedError;
    case Failure::head:
    case Failure::framing:
    case Failure::encoding:
    case Failure::overlong:
      return QNetworkReply::ProtocolFailure;
  }
  return QNetworkReply::UnknownNetworkError;
}

QString UpdateHttpReader::errorText() const {
  if (failure_ != Failure::none) return text_;
  return response_.faultText();
}

}  // namespace kivora
