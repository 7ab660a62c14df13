/*
 * Builds the replies handlers return and maps status codes to their phrases. JSON answers, errors
 * included, go through Reply::json and so through dump(), which tolerates invalid UTF-8 in
 * strings. The other builders set only the fields that differ from the defaults in Reply.
 */
#include "core/reply.h"

namespace kivora::devservice {

Reply Reply::json(int status, const Json& body) {
  Reply r;
  r.status = status;
  r.body = dump(body);
  return r;
}

Reply Reply::error(int status, const QString& code, const QString& message, const Json& extra) {
  Json err = {{"code", utf8(code)}, {"message", utf8(message)}};
  if (extra.is_object()) {
    // Copied after code and message, so an extra member with either name overwrites it: extra
    // {"code": "x"} replaces the code given. An extra that is not an object is ignored.
    for (auto it = extra.begin(); it != extra.end(); ++it) err[it.key()] = it.value();
  }
  return json(status, Json{{"error", err}});
}

Reply Reply::noContent() {
  Reply r;
  r.status = 204;
  // The default type is application/json, which would describe a body that a 204 does not have.
  r.contentType.clear();
  return r;
}

Reply Reply::raw(int status, QByteArray body, QByteArray contentType) {
  Reply r;
  r.status = status;
  r.body = std::move(body);
  r.contentType = std::move(contentType);
  return r;
}

Reply Reply::later() {
  Reply r;
  // Only the flag matters here; status stays at its default 200 with an empty body, so deferred
  // must be checked before the reply is used.
  r.deferred = true;
  return r;
}

QByteArray reasonPhrase(int status) {
  switch (status) {
    case 200:
      return "OK";
    case 201:
      return "Created";
    case 202:
      return "Accepted";
    case 204:
      return "No Content";
    case 206:
      return "Partial Content";
    case 301:
      return "Moved Permanently";
    case 302:
      return "Found";
    case 304:
      return "Not Modified";
    case 400:
      return "Bad Request";
    case 401:
      return "Unauthorized";
    case 403:
      return "Forbidden";
    case 404:
      return "Not Found";
    case 405:
      return "Method Not Allowed";
    case 408:
      return "Request Timeout";
    case 409:
      return "Conflict";
    case 410:
      return "Gone";
    case 413:
      return "Payload Too Large";
    case 415:
      return "Unsupported Media Type";
    case 416:
      return "Range Not Satisfiable";
    case 422:
      return "Unprocessable Entity";
    case 426:
      return "Upgrade Required";
    case 429:
      return "Too Many Requests";
    case 500:
      return "Internal Server Error";
    case 501:
      return "Not Implemented";
    case 502:
      return "Bad Gateway";
    case 503:
      return "Service Unavailable";
    case 504:
      return "Gateway Timeout";
    default:
      // A code not listed above, such as 418, still gets a non-empty phrase.
      return "Status";
  }
}

}  // namespace kivora::devservice
