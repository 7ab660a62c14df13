#pragma once
// The report dialog: a reason from the fixed list and optional details,
// sent to the service and confirmed with a toast. Messages pass "message"
// and the message's id.
#include <QList>
#include <QPair>
#include <QString>

#include "model/json.h"
#include <qcoro/qcorotask.h>

class QWidget;

namespace kivora {

class HttpApi;

// The reasons in their order, each the value sent and its label key.
const QList<QPair<QString, QString>>& reportReasons();

// The body POST "/reports" carries.
Json reportBody(const QString& targetType, const QString& targetId, const QString& reason, const QString& details);

QCoro::Task<void> reportDialog(QWidget* context, HttpApi* api, QString targetType, QString targetId);

}  // namespace kivora
