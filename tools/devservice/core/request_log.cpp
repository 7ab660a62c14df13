#include "core/request_log.h"

namespace kivora::devservice {

namespace {
constexpr size_t kMaxEntries = 5000;

// The member names of a map, those of its maps after their own name and a
// dot, in the body's order.
void collectKeys(const Json& map, const std::string& prefix, Json& out) {
  for (auto it = map.begin(); it != map.end(); ++it) {
    out.push_back(prefix + it.key());
    if (it.value().is_object()) collectKeys(it.value(), prefix + it.key() + ".", out);
  }
}
}  // namespace

void RequestLog::record(const QString& method, const QString& path, const QUrlQuery& query,
                        const QList<QPair<QByteArray, QByteArray>>& headers, const QByteArray& body,
                        const QString& encodedPath) {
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
  Json entry = {{"method", utf8(method)}, {"path", utf8(path)}, {"query", q}, {"headers", h}};
  // The path as it came, so a test sees how each segment was encoded.
  if (!encodedPath.isEmpty() && encodedPath != path) entry["encoded_path"] = utf8(encodedPath);
  if (!body.isEmpty()) {
    const Json parsed = Json::parse(body.constBegin(), body.constEnd(), nullptr, false);
    if (parsed.is_object()) {
      Json keys = Json::array();
      collectKeys(parsed, std::string(), keys);
      entry["body_keys"] = std::move(keys);
    }
  }
  entries_.push_back(std::move(entry));
  if (entries_.size() > kMaxEntries) entries_.erase(entries_.begin());
}

}  // namespace kivora::devservice
