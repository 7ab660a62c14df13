#pragma once
// What a route handler answers: a status, a body and extra headers. A handler
// that needs to answer later returns Reply::later() after taking the
// request's ReplyHandle (RequestContext::later()).
#include "core/json_value.h"

#include <QByteArray>
#include <QList>
#include <QPair>

namespace kivora::devservice {

struct Reply {
  int status = 200;
  QByteArray body;
  QByteArray contentType = "application/json";
  QList<QPair<QByteArray, QByteArray>> headers;
  bool deferred = false;

  static Reply json(int status, const Json& body);
  static Reply json(const Json& body) { return json(200, body); }
  // The failure body every client reads: {"error": {"code", "message", ...}}.
  // `extra` members are laid into the error object.
  static Reply error(int status, const QString& code, const QString& message, const Json& extra = Json::object());
  // The refusals most handlers give: 400 "bad_request", 403 "forbidden",
  // 404 "not_found".
  static Reply badRequest(const QString& message, const Json& extra = Json::object()) {
    return error(400, QStringLiteral("bad_request"), message, extra);
  }
  static Reply forbidden(const QString& message) { return error(403, QStringLiteral("forbidden"), message); }
  static Reply notFound(const QString& message) { return error(404, QStringLiteral("not_found"), message); }
  static Reply noContent();
  static Reply raw(int status, QByteArray body, QByteArray contentType);
  static Reply later();

  Reply& header(QByteArray name, QByteArray value) {
    headers.append({std::move(name), std::move(value)});
    return *this;
  }
};

QByteArray reasonPhrase(int status);

}  // namespace kivora::devservice
