/*
 * Looks up request headers, the first match winning, hands out the reply handle and extracts
 * bearer tokens.
 */
#include "core/request_context.h"

namespace kivora::devservice {

QByteArray RequestContext::header(const QByteArray& name) const {
  for (const auto& [k, v] : headers)
    if (k.compare(name, Qt::CaseInsensitive) == 0) return v;
  return {};
}

ReplyHandle RequestContext::later() {
  tookOver_ = true;
  return handle_;
}

QString bearerToken(const QByteArray& header) {
  const QByteArray h = header.trimmed();
  // "Bearer " takes seven characters, so eight is the shortest header holding a token.
  if (h.size() < 8 || h.left(7).compare("Bearer ", Qt::CaseInsensitive) != 0) return {};
  return QString::fromLatin1(h.mid(7).trimmed());
}

}  // namespace kivora::devservice
