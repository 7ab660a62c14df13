#pragma once
// The one REST client of the service. Every request of the application goes
// through request() (or the file transfers): common headers and the bearer
// token, the standing-only allow-list, one transport retry for GET and HEAD,
// one shared session refresh for every request that meets a 401, and one
// error type, ApiError, for every failure status.
#include <QList>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QObject>
#include <QPair>
#include <QPointer>
#include <QUrl>
#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>
#include "data/media_compression.h"
#include "model/async/clock.h"
#include "model/async/shared_task.h"
#include "model/json.h"

namespace kivora {

class HttpExchange;

// Query parameters in the order they are sent; values are already text.
using QueryMap = QList<QPair<QString, QString>>;
using HeaderList = QList<QPair<QByteArray, QByteArray>>;

class HttpApi : public QObject {
  Q_OBJECT
 public:
  static constexpr qint64 kDefaultDownloadLimit = 26214400;  // 25 MiB
  static constexpr qint64 kDownloadToLimit = 524288000;      // 500 MiB
  // Bodies of ordinary requests are JSON documents: anything larger is refused
  // instead of held in memory.
  static constexpr qint64 kMaxResponseBytes = qint64{64} * 1024 * 1024;

  // baseUrl: scheme, host and "/api/v1", no trailing slash. Plain http is
  // accepted only for a loopback host.
  explicit HttpApi(QString baseUrl, Clock& clock = Clock::system(), QObject* parent = nullptr);
  ~HttpApi() override;

  const QString& baseUrl() const { return baseUrl_; }
  Clock& clock() const { return clock_; }

  const QString& language() const { return language_; }
  void setLanguage(QString code) { language_ = std::move(code); }
  const std::optional<QString>& accessToken() const { return accessToken_; }
  void setAccessToken(std::optional<QString> token) { accessToken_ = std::move(token); }
  bool standingOnly() const { return standingOnly_; }
  void setStandingOnly(bool on) { standingOnly_ = on; }
  // Renews the session; yields true when a new access token is in place.
  void setOnRefresh(std::function<QCoro::Task<bool>()> fn) { onRefresh_ = std::move(fn); }
  // Told about a 426 "client_outdated" answer, with its error object.
  void setOnClientOutdated(std::function<void(const Json&)> fn) { onClientOutdated_ = std::move(fn); }
  // Shrinks images before an upload; the pass-through by default.
  // `shrinks`: the compressor makes images smaller (the pass-through does
  // not), so an image over the upload limit is worth reading at all.
  void setMediaCompressor(MediaCompressor fn, bool shrinks = true) {
    compressor_ = std::move(fn);
    compressorShrinks_ = shrinks;
  }
  const MediaCompressor& mediaCompressor() const { return compressor_; }
  bool mediaCompressorShrinks() const { return compressorShrinks_; }

  // The decoded JSON of the answer (null for none). Throws ApiError for
  // statuses of 400 and above and for the client-side refusals, FormatError
  // for a malformed successful body, TimeoutError and TransportError for the
  // connection (POST under "/auth/" maps both to ApiError "offline").
  QCoro::Task<Json> request(QString method, QString path, std::optional<Json> body = std::nullopt,
                            std::optional<QueryMap> query = std::nullopt);
  // Like request, bound to a session-alive predicate asked before every send,
  // before a refresh and after the answer; always sends {"produto": "kivora"}.
  QCoro::Task<Json> requestForSession(QString method, QString path, std::optional<Json> body,
                                      std::function<bool()> sessionActive);
  // A DELETE that counts "not found" as done.
  QCoro::Task<void> deleteIfExists(QString path, std::optional<Json> body = std::nullopt);

  // The decoded value of a complete answer, or throws.
  Json decode(int status, const QByteArray& body) const;
  // The common request headers, in the order they are sent.
  HeaderList headers() const;
  // The address of a request; a query map replaces the path's own query.
  QUrl uri(const QString& path, const std::optional<QueryMap>& query = std::nullopt) const;

  // Guarded file GET into memory; more than maxBytes fails "File too large".
  QCoro::Task<QByteArray> download(QString url, qint64 maxBytes = kDefaultDownloadLimit);
  // Guarded file GET streamed into file (through file + ".kivora-partial").
  QCoro::Task<void> downloadTo(QString url, QString file);
  // Multipart POST of one file plus form fields; the answer read as a map.
  QCoro::Task<Json> upload(QString path, QString filename, QByteArray bytes, Json fields = Json::object());

  // Aborts what is in flight and refuses every later request.
  void dispose();
  bool disposed() const { return disposed_; }

  QNetworkAccessManager* client() const { return client_; }

 private:
  struct Answer {
    int status = 0;
    QByteArray body;
  };
  QCoro::Task<Json> perform(QString method, QString path, std::optional<Json> body, std::optional<QueryMap> query,
                            std::function<bool()> sessionActive);
  QCoro::Task<Answer> attempt(QString method, QString path, QByteArray body, bool hasBody,
                              std::optional<QueryMap> query, std::function<bool()> sessionActive,
                              std::shared_ptr<bool> retried);
  QCoro::Task<Answer> sendOnce(QString method, QString path, QByteArray body, bool hasBody,
                               std::optional<QueryMap> query);
  QCoro::Task<bool> sharedRefresh();
  QCoro::Task<std::unique_ptr<HttpExchange>> fileResponse(QString url, qint64 limit);
  QNetworkReply* dispatch(const QByteArray& method, QNetworkRequest request, const QByteArray& body);
  QNetworkRequest baseRequest(const QUrl& url) const;

  QString baseUrl_;
  Clock& clock_;
  QNetworkAccessManager* client_;
  QString language_ = QStringLiteral("en");
  std::optional<QString> accessToken_;
  bool standingOnly_ = false;
  bool disposed_ = false;
  std::function<QCoro::Task<bool>()> onRefresh_;
  std::function<void(const Json&)> onClientOutdated_;
  MediaCompressor compressor_;
  bool compressorShrinks_ = false;
  SharedTask<bool> sharedRefresh_;
  QList<QPointer<QNetworkReply>> inFlight_;
};

}  // namespace kivora
