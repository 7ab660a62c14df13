#pragma once
// Every request the service received (admin requests excepted), so a test can
// check what the client sent: method, path, query, headers and the names of
// a JSON body's members ("voice.sensitivity" for a member of a member). The
// value of "Authorization" is never kept; the entry only says whether one was
// sent. Body values are never kept either: a body may carry a password.
#include "core/json_value.h"

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QUrlQuery>

namespace kivora::devservice {

class RequestLog {
 public:
  void record(const QString& method, const QString& path, const QUrlQuery& query,
              const QList<QPair<QByteArray, QByteArray>>& headers, const QByteArray& body = QByteArray(),
              const QString& encodedPath = QString());
  Json toJson() const { return entries_; }
  void clear() { entries_ = Json::array(); }

 private:
  Json entries_ = Json::array();
};

}  // namespace kivora::devservice
