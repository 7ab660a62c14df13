#pragma once
// One HTTP request as a handler sees it, and the handle through which a
// handler answers later than its return.
#include "core/json_value.h"
#include "core/reply.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QPair>
#include <QPointer>
#include <QString>
#include <QTcpSocket>
#include <QUrlQuery>
#include <memory>
#include <optional>

namespace kivora::devservice {

class DevService;
struct HttpFault;

// Answers one request exactly once, whenever the handler is ready; copies
// share the request. Sending after the client went away does nothing.
class ReplyHandle {
 public:
  void send(const Reply& reply) const;
  bool connected() const;  // the client is still there
  // Hands the connection itself to a handler that writes a long answer piece
  // by piece (a streamed download). Counts as the answer; null when one was
  // already sent or the client went away. closeAfter: the client asked to
  // close the connection after this answer.
  QPointer<QTcpSocket> takeSocket(bool* closeAfter) const;

 private:
  friend class DevService;
  struct State;
  std::shared_ptr<State> state_;
};

struct RequestContext {
  explicit RequestContext(DevService& s) : service(s) {}
  DevService& service;
  QString method;  // upper case: "GET", "POST" ...
  QString path;    // the decoded path, "/api/v1/..."
  QUrlQuery query;
  QHash<QString, QString> params;  // ":name" captures of the route pattern, decoded
  QList<QPair<QByteArray, QByteArray>> headers;
  QByteArray rawBody;
  Json body;              // the decoded JSON body; null when the body was empty
  QString userId;         // the authenticated user; empty on public routes without a valid token
  QString sessionFamily;  // the sign-in lineage of the bearer token

  QByteArray header(const QByteArray& name) const;  // case-insensitive; empty when absent
  QString param(const QString& name) const { return params.value(name); }
  QString queryValue(const QString& name) const { return query.queryItemValue(name, QUrl::FullyDecoded); }
  // Takes the answer over: the handler then returns Reply::later() and calls
  // send() on the handle when it is ready.
  ReplyHandle later();

  ReplyHandle handle_;  // filled by the service
  bool tookOver_ = false;
};

// Reads the bearer token of "Authorization: Bearer <token>"; empty otherwise.
QString bearerToken(const QByteArray& authorizationHeader);

}  // namespace kivora::devservice
