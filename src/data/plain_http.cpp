/*
 * Runs one GET at a time limit shared by head and body: the address is checked, the request sent
 * with cookies and redirects off, then HttpExchange waits for the head and reads the capped body.
 * The replies are remembered so that close() can abort them.
 */
#include "data/plain_http.h"

#include <QNetworkReply>
#include <QNetworkRequest>
#include <stdexcept>
#include "data/http_exchange.h"
#include "data/one_shot_body.h"
#include "model/build_settings.h"
#include "model/format_error.h"

namespace kivora {

QByteArray PlainResponse::header(const QByteArray& name) const {
  for (const auto& [n, v] : headers)
    if (n.compare(name, Qt::CaseInsensitive) == 0) return v;
  return {};
}

PlainHttp::PlainHttp(Clock& clock, QObject* parent)
    : QObject(parent), clock_(clock), client_(new QNetworkAccessManager(this)) {
  client_->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
  client_->setCookieJar(nullptr);
}

void PlainHttp::close() {
  closed_ = true;
  // The list is emptied before aborting, because abort() emits signals whose handlers may run
  // other code of this object. The QPointers skip replies deleted meanwhile.
  const auto replies = std::exchange(inFlight_, {});
  for (const QPointer<QNetworkReply>& reply : replies)
    if (reply && !reply->isFinished()) reply->abort();
}

QCoro::Task<PlainResponse> PlainHttp::get(QUrl url, qint64 limitMs, HeaderList headers, qint64 maxBytes) {
  if (closed_) throw std::logic_error("PlainHttp: closed");
  if (!url.isValid() || !url.userInfo().isEmpty() ||
      (url.scheme() != QLatin1String("https") && url.scheme() != QLatin1String("http")) || !isAllowedServiceUrl(url))
    throw FormatError("Unsafe document URL");
  QNetworkRequest req(url);
  req.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
  req.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
  req.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
  req.setAttribute(QNetworkRequest::DoNotBufferUploadDataAttribute, true);
  // Qt needs an explicit length when a sequential body is sent unbuffered.
  req.setHeader(QNetworkRequest::ContentLengthHeader, 0);
  for (const auto& [name, value] : headers) req.setRawHeader(name, value);
  auto* device = new OneShotBody(QByteArray());
  QNetworkReply* reply = client_->sendCustomRequest(req, "GET", device);
  // The reply reads from the device, so the device must live as long as the reply does.
  device->setParent(reply);
  reply->setReadBufferSize(qint64{1024} * 1024);
  inFlight_.removeIf([](const QPointer<QNetworkReply>& r) { return r.isNull() || r->isFinished(); });
  inFlight_.append(reply);

  HttpExchange ex(reply, clock_);
  const qint64 started = clock_.monotonicMs();
  co_await ex.waitHead(limitMs);
  PlainResponse out;
  out.status = ex.status();
  for (const auto& pair : reply->rawHeaderPairs()) out.headers.append(pair);
  // A missing length counts as 0 here and is left to the cap in readBody().
  if (ex.declaredLength().value_or(0) > maxBytes) {
    ex.abort();
    throw FormatError("Document too large");
  }
  // The body gets what the head left over: of 10000 ms, a head that took 3000 leaves 7000.
  const qint64 left = limitMs - (clock_.monotonicMs() - started);
  if (left <= 0) {
    ex.abort();
    throw TimeoutError(limitMs);
  }
  std::optional<QByteArray> body;
  try {
    body = co_await ex.readBody(left, maxBytes);
  } catch (const TimeoutError&) {
    // The inner error would name only the remaining time; callers get the limit they asked for.
    throw TimeoutError(limitMs);
  }
  if (!body) throw FormatError("Document too large");
  out.body = std::move(*body);
  co_return out;
}

}  // namespace kivora
