#pragma once
// The connection failed: refused, reset, host not found, closed before the
// answer was complete, or the TLS handshake failed. A time-out is not one of
// these (it is kivora::TimeoutError), so retries and the "offline" mapping can
// tell them apart.
#include <QNetworkReply>
#include <QString>
#include <stdexcept>

namespace kivora {

struct TransportError : std::runtime_error {
  TransportError(QNetworkReply::NetworkError code, const QString& detail)
      : std::runtime_error(detail.toStdString()), code(code) {}

  // A connection-level failure that may pass (refused, reset, lost, host not
  // found): an idempotent read may try once more, and sign-in reports it as
  // "offline". A failed TLS handshake is not (it fails the same way again),
  // nor is a request the client itself cancelled (dispose).
  bool connectionFailure() const {
    return code != QNetworkReply::SslHandshakeFailedError && code != QNetworkReply::OperationCanceledError;
  }

  QNetworkReply::NetworkError code;
};

}  // namespace kivora
