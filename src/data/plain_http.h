#pragma once
// A plain HTTP client for documents outside the service's REST API (the
// language list and packs, the product site's static documents): none of the
// REST client's headers or tokens, no redirects, no cookies, one limit for
// the whole exchange on Clock, and a cap on what it keeps in memory.
#include <QByteArray>
#include <QNetworkAccessManager>
#include <QObject>
#include <QUrl>
#include <optional>
#include <qcoro/qcorotask.h>
#include "data/http_api.h"
#include "model/async/clock.h"

namespace kivora {

struct PlainResponse {
  int status = 0;
  QByteArray body;
  HeaderList headers;
  QByteArray header(const QByteArray& name) const;
};

class PlainHttp : public QObject {
  Q_OBJECT
 public:
  static constexpr qint64 kDefaultMaxBytes = qint64{8} * 1024 * 1024;

  explicit PlainHttp(Clock& clock = Clock::system(), QObject* parent = nullptr);

  // Throws TimeoutError when limitMs passes, TransportError when the
  // connection fails, FormatError for an address that is neither https nor
  // plain http on loopback, or when the body passes maxBytes.
  QCoro::Task<PlainResponse> get(QUrl url, qint64 limitMs, HeaderList headers = {}, qint64 maxBytes = kDefaultMaxBytes);
  // Aborts what is in flight; later calls fail.
  void close();

 private:
  Clock& clock_;
  QNetworkAccessManager* client_;
  bool closed_ = false;
  QList<QPointer<QNetworkReply>> inFlight_;
};

}  // namespace kivora
