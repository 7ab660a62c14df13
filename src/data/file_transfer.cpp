// The file side of HttpApi: guarded file GETs into memory or into a file, and
// multipart uploads.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QNetworkRequest>
#include <filesystem>
#include <system_error>
#include "data/api_error.h"
#include "data/http_api.h"
#include "data/http_exchange.h"
#include "data/mime_type.h"
#include "data/transport_error.h"
#include "model/format_error.h"

#ifdef Q_OS_UNIX
#include <unistd.h>
#endif

namespace kivora {

namespace {

constexpr qint64 kFileHeadLimitMs = 20000;
constexpr qint64 kDownloadChunkWaitMs = 20000;
constexpr qint64 kDownloadToChunkWaitMs = 30000;
constexpr qint64 kUploadHeadLimitMs = 120000;

int httpDefaultPort(const QString& scheme) {
  if (scheme == QLatin1String("https")) return 443;
  if (scheme == QLatin1String("http")) return 80;
  return -1;
}

ApiError standingOnlyFiles() {
  return ApiError(QStringLiteral("standing_only"), QStringLiteral("Account standing and appeals only."), 403);
}

// Multipart names go between quotes in a header: quotes and line breaks are
// escaped as the HTML form encoding does, so a file name cannot end the
// header or add one.
QByteArray quotedFormValue(const QString& text) {
  QByteArray out;
  for (const char c : text.toUtf8()) {
    if (c == '"') {
      out += "%22";
    } else if (c == '\r') {
      out += "%0D";
    } else if (c == '\n') {
      out += "%0A";
    } else {
      out += c;
    }
  }
  return out;
}

// A failed streamed download removes only its partial file.
struct PartialFile {
  QFile file;
  bool keep = false;
  explicit PartialFile(const QString& path) : file(path) {}
  ~PartialFile() {
    if (keep) return;
    if (file.isOpen()) file.close();
    if (file.exists()) file.remove();
  }
};

}  // namespace

QCoro::Task<std::unique_ptr<HttpExchange>> HttpApi::fileResponse(QString url, qint64 limit) {
  QPointer<HttpApi> self(this);
  if (standingOnly_) throw standingOnlyFiles();

  const QUrl base(baseUrl_);
  const QUrl address = base.resolved(QUrl(url));
  const bool sameOrigin =
      address.scheme() == base.scheme() && address.host().compare(base.host(), Qt::CaseInsensitive) == 0 &&
      address.port(httpDefaultPort(address.scheme())) == base.port(httpDefaultPort(base.scheme())) &&
      address.path().startsWith(base.path() + QLatin1Char('/'));
  const bool localDevelopment =
      sameOrigin && (address.host() == QLatin1String("127.0.0.1") ||
                     address.host().compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0);
  if (!address.userInfo().isEmpty() || !address.isValid() ||
      (address.scheme() != QLatin1String("https") && !(address.scheme() == QLatin1String("http") && localDevelopment)))
    throw FormatError("Unsafe file URL");

  auto send = [this, address, sameOrigin]() {
    QNetworkRequest req = baseRequest(address);
    req.setRawHeader("Accept-Language", language_.toUtf8());
    // The token goes to the service's own origin only, never to a file host.
    if (sameOrigin && accessToken_) req.setRawHeader("Authorization", "Bearer " + accessToken_->toUtf8());
    return std::make_unique<HttpExchange>(dispatch("GET", req, {}), clock_);
  };

  auto ex = send();
  co_await ex->waitHead(kFileHeadLimitMs);
  if (!self) throw std::logic_error("HttpApi: destroyed during a download");
  if (ex->status() == 401 && sameOrigin && onRefresh_) {
    ex->abort();
    const bool renewed = co_await sharedRefresh();
    if (!self) throw std::logic_error("HttpApi: destroyed during a download");
    if (!renewed) throw ApiError(QStringLiteral("session_expired"), QStringLiteral("HTTP 401"), 401);
    ex = send();
    co_await ex->waitHead(kFileHeadLimitMs);
    if (!self) throw std::logic_error("HttpApi: destroyed during a download");
  }
  const int status = ex->status();
  if (status == 200 && ex->declaredLength().value_or(0) <= limit) co_return ex;
  ex->abort();
  throw ApiError(QStringLiteral("file_unavailable"), QStringLiteral("HTTP %1").arg(status), status);
}

QCoro::Task<QByteArray> HttpApi::download(QString url, qint64 maxBytes) {
  auto ex = co_await fileResponse(std::move(url), maxBytes);
  QByteArray body;
  for (;;) {
    QByteArray chunk = co_await ex->nextChunk(kDownloadChunkWaitMs);
    if (chunk.isEmpty()) break;
    if (body.size() + chunk.size() > maxBytes) {
      ex->abort();
      throw FormatError("File too large");
    }
    body += chunk;
  }
  co_return body;
}

QCoro::Task<void> HttpApi::downloadTo(QString url, QString file) {
  auto ex = co_await fileResponse(std::move(url), kDownloadToLimit);
  PartialFile partial(file + QStringLiteral(".kivora-partial"));
  if (!partial.file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
    ex->abort();
    throw std::runtime_error("Cannot write the download: " + partial.file.errorString().toStdString());
  }
  qint64 total = 0;
  for (;;) {
    QByteArray chunk = co_await ex->nextChunk(kDownloadToChunkWaitMs);
    if (chunk.isEmpty()) break;
    total += chunk.size();
    if (total > kDownloadToLimit) {
      ex->abort();
      throw FormatError("File too large");
    }
    if (partial.file.write(chunk) != chunk.size()) {
      ex->abort();
      throw std::runtime_error("Cannot write the download: " + partial.file.errorString().toStdString());
    }
  }
  if (!partial.file.flush()) throw std::runtime_error("Cannot write the download");
#ifdef Q_OS_UNIX
  // On disk before it replaces the old file, so a power loss right after the
  // rename cannot leave an empty target.
  ::fsync(partial.file.handle());
#endif
  partial.file.close();
  // One rename replaces the old target atomically: until it succeeds the old
  // file stays as it was, and a failed rename keeps it (only the partial file
  // is removed).
  std::error_code error;
  std::filesystem::rename(std::filesystem::path(partial.file.fileName().toStdU16String()),
                          std::filesystem::path(file.toStdU16String()), error);
  if (error) throw std::runtime_error("Cannot move the download into place: " + error.message());
  partial.keep = true;
}

QCoro::Task<Json> HttpApi::upload(QString path, QString filename, QByteArray bytes, Json fields) {
  QPointer<HttpApi> self(this);
  const std::optional<QString> token = accessToken_;
  if (standingOnly_) throw standingOnlyFiles();

  const auto purpose = mediaPurposeForUpload(path);
  if (purpose && *purpose != QLatin1String("attachment") && compressibleImage(filename)) {
    auto compress = compressor_;
    // Built before the await: GCC 12 mishandles braced temporaries that live
    // across a suspension.
    CompressMediaRequest request{std::move(bytes), filename, *purpose};
    CompressedMedia out = co_await compress(std::move(request));
    if (!self) throw std::logic_error("HttpApi: destroyed during an upload");
    bytes = std::move(out.bytes);
    filename = std::move(out.fileName);
  }
  if (accessToken_ != token)
    throw ApiError(QStringLiteral("unauthorized"), QStringLiteral("Upload session changed"), 401);

  // The form is built here rather than with QHttpMultiPart, whose device Qt
  // could rewind and post again after a dropped connection.
  const QByteArray boundary = "kivora-" + QByteArray::number(QRandomGenerator::system()->generate64(), 16) +
                              QByteArray::number(QRandomGenerator::system()->generate64(), 16);
  QByteArray form;
  auto addPart = [&form, &boundary](const QByteArray& disposition, const QByteArray& type, const QByteArray& body) {
    form += "--" + boundary + "\r\n";
    form += "Content-Disposition: form-data; " + disposition + "\r\n";
    if (!type.isEmpty()) form += "Content-Type: " + type + "\r\n";
    form += "\r\n";
    form += body;
    form += "\r\n";
  };
  if (fields.is_object()) {
    for (auto it = fields.begin(); it != fields.end(); ++it) {
      addPart("name=\"" + quotedFormValue(QString::fromStdString(it.key())) + "\"", {}, string(it.value()).toUtf8());
    }
  }
  const QByteArray fieldName = path == QLatin1String("/help/tickets") ? "screenshot" : "file";
  addPart("name=\"" + fieldName + "\"; filename=\"" + quotedFormValue(filename) + "\"",
          mimeForFilename(filename).toUtf8(), bytes);
  form += "--" + boundary + "--\r\n";

  // An access token that lapsed meets a 401: the session is renewed once and
  // the form, still in memory, goes again with the new token. A token that
  // changed under the upload for any other reason may be another account's,
  // and the file must not reach it.
  for (bool renewed = false;;) {
    const std::optional<QString> sent = accessToken_;
    QNetworkRequest req = baseRequest(uri(path));
    for (const auto& [name, value] : headers()) {
      if (!value.contains('\r') && !value.contains('\n')) req.setRawHeader(name, value);
    }
    req.setRawHeader("Content-Type", "multipart/form-data; boundary=" + boundary);
    QNetworkReply* reply = dispatch("POST", req, form);
    HttpExchange ex(reply, clock_);
    co_await ex.waitHead(kUploadHeadLimitMs);
    const int status = ex.status();
    auto body = co_await ex.readBody(-1, kMaxResponseBytes);
    if (!self) throw std::logic_error("HttpApi: destroyed during an upload");
    if (!body) throw ApiError(QStringLiteral("response_too_large"), QStringLiteral("Response too large"), status);
    if (status == 401 && !renewed && onRefresh_) {
      if (accessToken_ != sent)
        throw ApiError(QStringLiteral("unauthorized"), QStringLiteral("Upload session changed"), 401);
      QCoro::Task<bool> refreshing = sharedRefresh();
      renewed = co_await std::move(refreshing);
      if (!self) throw std::logic_error("HttpApi: destroyed during an upload");
      if (renewed) continue;
    }
    co_return object(decode(status, *body));
  }
}

}  // namespace kivora
