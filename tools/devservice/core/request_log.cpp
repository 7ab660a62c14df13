#include "core/request_log.h"

namespace kivora::devservice {

namespace {
constexpr size_t kMaxEntries = 5000;
}

void RequestLog::record(const QString& method, const QString& path, const QUrlQuery& query,
                        const QList<QPair<QByteArray, QByteArray>>& headers) {
  Json q = Json::object();
  for (const auto& [k, v] : query.queryItems(QUrl::FullyDecoded)) q[utf8(k)] = utf8(v);
  Json h = Json::object();
  for (const auto& [name, value] : headers) {
    const QByteArray lower = name.toLower();
    if (lower == "authorization") {
      // Only the scheme: enough to tell a bearer request from an anonymous one.
      const qsizetype space = value.indexOf(' ');
      h["authorization"] = (space > 0 ? value.left(space) : QByteArray("?")).toStdString() + " [redacted]";
      continue;
    }
    h[lower.toStdString()] = QString::fromUtf8(value).toStdString();
  }
  entries_.push_back({{"method", utf8(method)}, {"path", utf8(path)}, {"query", q}, {"headers", h}});
  if (entries_.size() > kMaxEntries) entries_.erase(entries_.begin());
}

}  // namespace kivora::devservice
