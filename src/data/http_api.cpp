/*
 * Sends JSON requests to the service and turns each answer into a decoded value or an exception.
 * request() and requestForSession() both run perform(), which applies the standing and session
 * checks, resends once after a renewed session and hands the answer to decode(). Below it,
 * attempt() adds the transport retry and sendOnce() makes one exchange within time and size
 * limits. The token and callbacks are members that can change while a request is suspended, and
 * perform() and attempt() hold a QPointer because the object itself may be destroyed meanwhile.
 */
#include "data/http_api.h"

#include <QNetworkRequest>
#include <QRegularExpression>
#include <stdexcept>
#include "data/api_error.h"
#include "data/client_version.h"
#include "data/http_exchange.h"
#include "data/json_body.h"
#include "data/one_shot_body.h"
#include "data/transport_error.h"
#include "model/build_settings.h"
#include "model/format_error.h"

namespace kivora {

namespace {

// Head and body are timed apart: a head that took 19 s still leaves the body its full 20 s.
constexpr qint64 kHeadLimitMs = 20000;
constexpr qint64 kBodyLimitMs = 20000;
constexpr qint64 kRetryDelayMs = 200;
// Qt keeps reading the socket only while its buffer has room: what a slow
// reader holds in memory stays bounded.
constexpr qint64 kReadBufferBytes = qint64{1024} * 1024;

// Paths are compared whole, so a path that carries its own query text is refused.
bool allowedWhileStandingOnly(const QString& method, const QString& path) {
  if (method == QLatin1String("GET"))
    return path == QLatin1String("/users/@me/standing") || path == QLatin1String("/client/version");
  if (method == QLatin1String("POST"))
    return path == QLatin1String("/appeals") || path == QLatin1String("/auth/refresh") ||
           path == QLatin1String("/auth/logout");
  return false;
}

// Tells whether a 401 may start a session refresh. Most "/auth/" calls are left out: a refresh
// request that itself met a 401 could otherwise end up waiting for the refresh it belongs to.
// Listing sessions and deleting a single one are ordinary signed-in calls, so "/auth/sessions/42"
// qualifies for DELETE while "/auth/sessions/42/x" does not.
bool refreshEligible(const QString& method, const QString& path) {
  static const QRegularExpression oneSession(QStringLiteral("^/auth/sessions/[^/\\n]+$"));
  if (!path.startsWith(QLatin1String("/auth/"))) return true;
  if (method == QLatin1String("GET") && path == QLatin1String("/auth/sessions")) return true;
  return method == QLatin1String("DELETE") && oneSession.match(path).hasMatch();
}

// The whole-exchange limit of the few long-running calls; 0 for the split
// head-then-body limits of every other request.
qint64 wholeExchangeLimit(const QString& method, const QString& path) {
  static const QRegularExpression linkListRefresh(QStringLiteral("^/admin/link-lists/[^/\\n]+/refresh$"));
  // A preview card is worth a short wait only: the service fetches the page.
  if (method == QLatin1String("GET") && path == QLatin1String("/link-preview")) return 10000;
  if (method != QLatin1String("POST")) return 0;
  if (linkListRefresh.match(path).hasMatch()) return 120000;
  if (path == QLatin1String("/help/bolto/intake")) return 120000;
  if (path == QLatin1String("/help/bolto/relatos")) return 60000;
  return 0;
}

// The largest body a request takes: a preview card is a few fields, so a
// larger answer is none rather than held.
qint64 responseLimit(const QString& method, const QString& path) {
  if (method == QLatin1String("GET") && path == QLatin1String("/link-preview")) return qint64{64} * 1024;
  return HttpApi::kMaxResponseBytes;
}

// Built outside the coroutine: GCC 12 cannot keep a braced list alive across
// a co_await.
QueryMap productQuery() { return {{QStringLiteral("produto"), QStringLiteral("kivora")}}; }

// A line break inside a value could begin another header. sendOnce() leaves such a header out and
// still sends the request.
bool safeHeaderValue(const QByteArray& value) {
  for (const char c : value)
    if (c == '\r' || c == '\n' || c == '\0') return false;
  return true;
}

}  // namespace

HttpApi::HttpApi(QString baseUrl, Clock& clock, QObject* parent)
    : QObject(parent),
      baseUrl_(std::move(baseUrl)),
      clock_(clock),
      client_(new QNetworkAccessManager(this)),
      compressor_(passThroughCompressor()) {
  while (baseUrl_.endsWith(QLatin1Char('/'))) baseUrl_.chop(1);
  // Checked at construction because every request built by uri() starts with this base, and the
  // bearer token travels with it.
  if (!isAllowedServiceUrl(QUrl(baseUrl_)))
    throw std::invalid_argument("HttpApi: the API base must be https (plain http only on loopback)");
  // A redirect is returned as the answer instead of being followed, so the request headers are not
  // sent on to another address.
  client_->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
  client_->setCookieJar(nullptr);
}

HttpApi::~HttpApi() = default;

void HttpApi::dispose() {
  // Set before the aborts, so that a request started by resumed code is refused in dispatch().
  disposed_ = true;
  // Aborting resumes the awaiting requests, which may start others (and
  // fail them): work on a copy.
  const auto replies = std::exchange(inFlight_, {});
  // Code resumed by one abort may delete another reply in this copy; its QPointer then reads null
  // and is skipped.
  for (const QPointer<QNetworkReply>& reply : replies) {
    if (reply && !reply->isFinished()) reply->abort();
  }
}

// Built anew for each send, so a resend after a refresh carries the new token. The channel and
// Authorization headers are left out entirely when there is no value for them.
HeaderList HttpApi::headers() const {
  HeaderList h;
  h.append({"Accept-Language", language_.toUtf8()});
  h.append({"X-Kivora-Version", clientVersion().toUtf8()});
  h.append({"X-Kivora-Platform", platformWord().toUtf8()});
  if (auto channel = clientVersionChannel(distributionChannel())) h.append({"X-Kivora-Channel", channel->toUtf8()});
  if (accessToken_) h.append({"Authorization", "Bearer " + accessToken_->toUtf8()});
  return h;
}

QUrl HttpApi::uri(const QString& path, const std::optional<QueryMap>& query) const {
  // The path is joined as plain text: it must begin with a slash and have its segments encoded
  // already.
  QUrl url(baseUrl_ + path);
  if (!query) return url;
  // Each key and value is encoded on its own ("+" as "%2B", "&" as "%26"), so
  // a value can never add a parameter or change another.
  QByteArray encoded;
  // For example, key "q" with value "a+b&c" becomes "q=a%2Bb%26c".
  for (const auto& [key, value] : *query) {
    if (!encoded.isEmpty()) encoded += '&';
    encoded += QUrl::toPercentEncoding(key);
    encoded += '=';
    encoded += QUrl::toPercentEncoding(value);
  }
  // StrictMode takes the text as already encoded.
  url.setQuery(QString::fromLatin1(encoded), QUrl::StrictMode);
  return url;
}

QNetworkRequest HttpApi::baseRequest(const QUrl& url) const {
  QNetworkRequest req(url);
  req.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
  req.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
  req.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
  req.setAttribute(QNetworkRequest::AuthenticationReuseAttribute, QNetworkRequest::Manual);
  return req;
}

QNetworkReply* HttpApi::dispatch(const QByteArray& method, QNetworkRequest request, const QByteArray& body) {
  if (disposed_) throw std::logic_error("HttpApi: request after dispose");
  // See OneShotBody: the body device cannot be rewound, so Qt never resends
  // the request behind the client's back.
  request.setAttribute(QNetworkRequest::DoNotBufferUploadDataAttribute, true);
  // Qt needs the length up front when it does not buffer the upload.
  request.setHeader(QNetworkRequest::ContentLengthHeader, body.size());
  auto* device = new OneShotBody(body);
  QNetworkReply* reply = client_->sendCustomRequest(request, method, device);
  // The device must last as long as the upload, so the reply owns it and deletes it with itself.
  device->setParent(reply);
  reply->setReadBufferSize(kReadBufferBytes);
  // Dropping finished replies here keeps the list from growing over the life of the client;
  // dispose() needs only the live ones.
  inFlight_.removeIf([](const QPointer<QNetworkReply>& r) { return r.isNull() || r->isFinished(); });
  inFlight_.append(reply);
  return reply;
}

QCoro::Task<HttpApi::Answer> HttpApi::sendOnce(QString method, QString path, QByteArray body, bool hasBody,
                                               std::optional<QueryMap> query) {
  QNetworkRequest req = baseRequest(uri(path, query));
  for (const auto& [name, value] : headers()) {
    if (safeHeaderValue(value)) req.setRawHeader(name, value);
  }
  if (hasBody) req.setRawHeader("Content-Type", "application/json");
  HttpExchange ex(dispatch(method.toLatin1(), req, body), clock_);

  const qint64 whole = wholeExchangeLimit(method, path);
  const qint64 started = clock_.monotonicMs();
  co_await ex.waitHead(whole > 0 ? whole : kHeadLimitMs);
  Answer answer;
  answer.status = ex.status();
  // A HEAD answer has no body, whatever its headers declare.
  if (method == QLatin1String("HEAD")) {
    ex.abort();
    co_return answer;
  }
  const qint64 maxBytes = responseLimit(method, path);
  // Refuses a body by its declared length before reading it. An absent or too small declaration is
  // caught by readBody(), which gets the same maximum. A body of exactly maxBytes passes.
  if (auto declared = ex.declaredLength(); declared && *declared > maxBytes) {
    ex.abort();
    throw ApiError(QStringLiteral("response_too_large"), QStringLiteral("Response too large"), answer.status);
  }
  qint64 bodyLimit = kBodyLimitMs;
  if (whole > 0) {
    // With a whole limit of 120000 ms and a head that took 90000 ms, the body gets the remaining
    // 30000 ms.
    bodyLimit = whole - (clock_.monotonicMs() - started);
    if (bodyLimit <= 0) {
      ex.abort();
      throw TimeoutError(whole);
    }
  }
  std::optional<QByteArray> bytes;
  try {
    bytes = co_await ex.readBody(bodyLimit, maxBytes);
  } catch (const TimeoutError&) {
    // Reports the full limit, not the remainder the body was given: 120000 rather than 30000 in
    // the case above.
    throw TimeoutError(whole > 0 ? whole : kBodyLimitMs);
  }
  if (!bytes) throw ApiError(QStringLiteral("response_too_large"), QStringLiteral("Response too large"), answer.status);
  answer.body = std::move(*bytes);
  co_return answer;
}

// Sends up to twice. The retried flag belongs to perform() and is shared by both of its calls, so
// a request resent after a 401 does not gain a second transport retry.
QCoro::Task<HttpApi::Answer> HttpApi::attempt(QString method, QString path, QByteArray body, bool hasBody,
                                              std::optional<QueryMap> query, std::function<bool()> sessionActive,
                                              std::shared_ptr<bool> retried) {
  QPointer<HttpApi> self(this);
  for (;;) {
    if (sessionActive && !sessionActive())
      throw ApiError(QStringLiteral("session_changed"), QStringLiteral("The active account changed."), 0);
    try {
      co_return co_await sendOnce(method, path, body, hasBody, query);
    } catch (const TransportError& e) {
      const bool idempotent = method == QLatin1String("GET") || method == QLatin1String("HEAD");
      // Only GET and HEAD are repeated: another method may have taken effect on the service before
      // the connection broke.
      if (!idempotent || *retried || !e.connectionFailure() || !self) throw;
    }
    *retried = true;
    // The wait stands after the handler because co_await is not allowed inside one. The loop then
    // asks sessionActive again, as the account may have changed meanwhile.
    co_await clock_.sleep(kRetryDelayMs);
    if (!self) throw std::logic_error("HttpApi: destroyed during a request");
  }
}

QCoro::Task<bool> HttpApi::sharedRefresh() {
  // A copy, so that replacing onRefresh_ during the refresh cannot destroy the function being run.
  auto refresh = onRefresh_;
  // Named before the co_await: GCC 12 destroys a std::function temporary of a
  // co_await expression twice.
  std::function<QCoro::Task<bool>()> start = [refresh]() { return refresh(); };
  // Requests that meet a 401 while a refresh is running join it instead of starting their own.
  QCoro::Task<bool> flight = sharedRefresh_.run(std::move(start));
  co_return co_await std::move(flight);
}

QCoro::Task<Json> HttpApi::perform(QString method, QString path, std::optional<Json> body,
                                   std::optional<QueryMap> query, std::function<bool()> sessionActive) {
  QPointer<HttpApi> self(this);
  auto checkSession = [&sessionActive] {
    if (sessionActive && !sessionActive())
      throw ApiError(QStringLiteral("session_changed"), QStringLiteral("The active account changed."), 0);
  };
  checkSession();
  if (standingOnly_ && !allowedWhileStandingOnly(method, path))
    throw ApiError(QStringLiteral("standing_only"),
                   QStringLiteral("This session only allows account standing and appeals."), 403);
  const bool refreshable = refreshEligible(method, path);
  // Serialised once, so that both sends carry the same bytes.
  const QByteArray bytes = body ? QByteArray::fromStdString(dumpJson(*body)) : QByteArray();
  auto retried = std::make_shared<bool>(false);

  // The token this request goes out with: a 401 that answers an older token
  // than the one held now arrived after a refresh had already run, and the
  // request is sent again with the new token instead of starting another.
  const std::optional<QString> sentToken = accessToken_;
  Answer answer = co_await attempt(method, path, bytes, body.has_value(), query, sessionActive, retried);
  if (!self) throw std::logic_error("HttpApi: destroyed during a request");
  if (answer.status == 401 && refreshable && onRefresh_) {
    checkSession();
    // A token that was cleared also differs from the one sent, but it is no renewal, hence the
    // has_value() test.
    bool renewed = accessToken_.has_value() && accessToken_ != sentToken;
    if (!renewed) renewed = co_await sharedRefresh();
    if (!self) throw std::logic_error("HttpApi: destroyed during a request");
    // One resend at most: a second 401 goes to decode() and becomes an ApiError, as does the first
    // when the refresh yields false.
    if (renewed) {
      answer = co_await attempt(method, path, bytes, body.has_value(), query, sessionActive, retried);
      if (!self) throw std::logic_error("HttpApi: destroyed during a request");
    }
  }
  // Asked before decoding, so an answer for an account that is no longer active is dropped, errors
  // included.
  checkSession();
  // Deleting what is already gone counts as success and yields null.
  if (method == QLatin1String("DELETE") && answer.status == 404) co_return Json();
  co_return decode(answer.status, answer.body);
}

QCoro::Task<Json> HttpApi::request(QString method, QString path, std::optional<Json> body,
                                   std::optional<QueryMap> query) {
  const bool signIn = method == QLatin1String("POST") && path.startsWith(QLatin1String("/auth/"));
  try {
    co_return co_await perform(method, path, std::move(body), std::move(query), {});
  } catch (const TimeoutError&) {
    // A sign-in caller thus gets an ApiError for lost connections and timeouts too. Transport
    // errors that are not connection failures pass through unchanged.
    if (signIn) throw ApiError(QStringLiteral("offline"), QStringLiteral("Request timed out"), 0);
    throw;
  } catch (const TransportError& e) {
    if (signIn && e.connectionFailure())
      throw ApiError(QStringLiteral("offline"), QStringLiteral("Connection unavailable"), 0);
    throw;
  }
}

QCoro::Task<Json> HttpApi::requestForSession(QString method, QString path, std::optional<Json> body,
                                             std::function<bool()> sessionActive) {
  co_return co_await perform(std::move(method), std::move(path), std::move(body), productQuery(),
                             std::move(sessionActive));
}

QCoro::Task<void> HttpApi::deleteIfExists(QString path, std::optional<Json> body) {
  try {
    co_await request(QStringLiteral("DELETE"), std::move(path), std::move(body));
  } catch (const ApiError& e) {
    if (!e.notFound()) throw;
  }
}

// An empty body decodes to null. Malformed JSON fails only below 400; for an error status it is
// ignored, so a 502 with an HTML page becomes code "http_error" with the message "HTTP 502".
Json HttpApi::decode(int status, const QByteArray& body) const {
  Json value;
  if (!body.isEmpty()) {
    if (auto parsed = parseJsonBody(body)) {
      value = std::move(*parsed);
    } else if (status < 400) {
      throw FormatError("Invalid JSON in the answer (HTTP " + std::to_string(status) + ")");
    }
  }
  if (status < 400) return value;

  const Json error = object(field(value, "error"));
  if (status == 426 && string(field(error, "code")) == QLatin1String("client_outdated") && onClientOutdated_) {
    try {
      onClientOutdated_(error);
    } catch (...) {
      // The 426 itself is what the caller must see.
    }
  }
  const QString fallback = QStringLiteral("HTTP %1").arg(status);
  // A 404 is "not_found" whatever code the body carries, so callers can rely on that one word.
  const QString code =
      status == 404 ? QStringLiteral("not_found") : string(field(error, "code"), QStringLiteral("http_error"));
  throw ApiError(code, string(field(error, "message"), fallback), status, object(value));
}

}  // namespace kivora
