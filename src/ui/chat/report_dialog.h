#pragma once
// The report dialog: a reason from the fixed list and optional details,
// sent to the service and confirmed with a toast. Messages pass "message"
// and the message's id.
#include <QList>
#include <QPair>
#include <QString>
#include <optional>

#include "model/json.h"
#include <qcoro/qcorotask.h>

class QWidget;

namespace kivora {

class HttpApi;
class SessionArea;

// What a report carries beside its target, and whose it is.
struct ReportOptions {
  // The voice channel of a reported stream; sent only when given.
  std::optional<QString> channelId = std::nullopt;
  // The account the dialog opens for: once another account (or another
  // sign-in of it) is signed in, the dialog refuses to send
  // ("sessionRevoked") instead of reporting as somebody else.
  SessionArea* session = nullptr;
};

// The reasons in their order, each the value sent and its label key.
const QList<QPair<QString, QString>>& reportReasons();

// The body POST "/reports" carries.
Json reportBody(const QString& targetType, const QString& targetId, const QString& reason, const QString& details,
                const std::optional<QString>& channelId = std::nullopt);

QCoro::Task<void> reportDialog(QWidget* context, HttpApi* api, QString targetType, QString targetId,
                               ReportOptions options = {});
// A screen stream of a voice channel ("stream", with "channel_id").
QCoro::Task<void> reportStreamDialog(QWidget* context, HttpApi* api, QString streamId, QString channelId,
                                     SessionArea* session = nullptr);

}  // namespace kivora
