/*
 * Shows a form for a report and posts it when the send button is pressed. reportDialog notes the
 * signed-in account and makes two text controllers, which the input widgets write and the send
 * button reads. A press builds the body and runs submit through perform; submit compares the
 * account, posts through sendReport, then closes the dialog and shows a toast on its parent
 * window. reportStreamDialog takes the same path with a fixed target type. The coroutines hold the
 * dialog and the client by QPointer, since either may go during a wait.
 */
#include "ui/chat/report_dialog.h"

#include <QPointer>
#include <QVBoxLayout>
#include <any>

#include "data/http_api.h"
#include "model/api_path.h"
#include "model/async/detach.h"
#include "model/ordered_map.h"
#include "state/session/session_area.h"
#include "ui/design/kivora_context.h"
#include "ui/kit/k_button.h"
#include "ui/kit/k_field.h"
#include "ui/kit/k_text_controller.h"
#include "ui/kit/k_toast.h"
#include "ui/kit/kivora_dialog.h"
#include "ui/kit/perform.h"
#include "ui/layout/layout_controls.h"

namespace kivora {

namespace {

constexpr int kReportWidth = 430;

QCoro::Task<void> sendReport(QPointer<HttpApi> api, Json body) {
  if (!api) co_return;
  QCoro::Task<Json> sending =
      api->request(QStringLiteral("POST"), apiPath({QStringLiteral("reports")}), std::move(body));
  // The reply is not read: the report counts as taken when the request does not throw.
  co_await std::move(sending);
}

// Sends from inside the dialog; closes it and thanks the user once the
// service took the report.
// The account the dialog was opened for, noted when it opened.
struct ReportAsker {
  QPointer<SessionArea> session;
  QString userId;
  std::optional<QString> family;
  // Tells "no session was given" from "the session is gone"; a null pointer alone would look the
  // same in both cases.
  bool guarded = false;
  // Without a guard this holds for whoever is signed in. With one, the session must still exist
  // and both the user id and the family must match: opened as "u1" with family "f1", it fails once
  // the session says "u1" with "f2". A dialog opened with nobody signed in fails too, because
  // user() is null.
  bool same() const {
    if (!guarded) return true;
    return session && session->user() && session->user()->id() == userId && session->sessionFamily() == family;
  }
};

QCoro::Task<void> submit(QPointer<KDialogHost> dialog, QPointer<HttpApi> api, Json body, ReportAsker asker) {
  // Compared before the request starts, so a refused report sends nothing. The throw is kept in
  // the task and comes out where submit is awaited. With the dialog gone there is no context to
  // translate through, so the bare key serves as the message.
  if (!asker.same())
    throw ApiError(QStringLiteral("session_changed"),
                   dialog ? KivoraContext(dialog).t(QStringLiteral("sessionRevoked")) : QStringLiteral("sessionRevoked"));
  QCoro::Task<void> sending = sendReport(api, std::move(body));
  co_await std::move(sending);
  // The user may have closed the dialog during the wait. The report has been sent by then, but
  // there is nothing left to close and no toast is shown.
  if (!dialog || dialog->closing()) co_return;
  // The window and the text are fetched while the dialog is still usable; after close it can no
  // longer be relied on for either.
  QWidget* window = dialog->parentWidget();
  const QString thanks = KivoraContext(dialog).t(QStringLiteral("reportSent"));
  dialog->close(std::any(true));
  if (window) showKToast(window, thanks);
}

}  // namespace

// Built on the first call and kept for the life of the process, so the reference stays valid.
// Value and label key differ in two entries, "minor_safety" with "minorSafety" and "self_harm"
// with "selfHarm", so one must not be used for the other.
const QList<QPair<QString, QString>>& reportReasons() {
  static const QList<QPair<QString, QString>> reasons = {
      {QStringLiteral("spam"), QStringLiteral("spam")},
      {QStringLiteral("harassment"), QStringLiteral("harassment")},
      {QStringLiteral("hate"), QStringLiteral("hate")},
      {QStringLiteral("sexual"), QStringLiteral("sexual")},
      {QStringLiteral("minor_safety"), QStringLiteral("minorSafety")},
      {QStringLiteral("violence"), QStringLiteral("violence")},
      {QStringLiteral("self_harm"), QStringLiteral("selfHarm")},
      {QStringLiteral("impersonation"), QStringLiteral("impersonation")},
      {QStringLiteral("other"), QStringLiteral("other")},
  };
  return reasons;
}

// An absent channel leaves "channel_id" out rather than sending null, while "details" is sent even
// when empty.
Json reportBody(const QString& targetType, const QString& targetId, const QString& reason, const QString& details,
                const std::optional<QString>& channelId) {
  Json body{{"target_type", targetType.toStdString()}, {"target_id", targetId.toStdString()}};
  if (channelId) body["channel_id"] = channelId->toStdString();
  // The details as typed: no trimming.
  body["reason"] = reason.toStdString();
  body["details"] = details.toStdString();
  return body;
}

QCoro::Task<void> reportDialog(QWidget* context, HttpApi* api, QString targetType, QString targetId,
                               ReportOptions options) {
  if (!context) co_return;
  const QString title = KivoraContext(context).t(QStringLiteral("reportReason"));
  QPointer<HttpApi> service(api);
  ReportAsker asker;
  if (options.session) {
    asker.guarded = true;
    asker.session = options.session;
    asker.userId = options.session->user() ? options.session->user()->id() : QString();
    asker.family = options.session->sessionFamily();
  }
  const std::optional<QString> channelId = options.channelId;
  KDialogBuilder builder = [title, service, targetType, targetId, channelId, asker](KDialogHost& d) -> QWidget* {
    // Both live with the dialog.
    auto* reason = new KTextController(QStringLiteral("spam"), &d);
    auto* details = new KTextController(QString(), &d);
    auto* body = new QWidget;
    body->setFixedWidth(kReportWidth);
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    OrderedMap<QString, QString> options;
    for (const auto& [value, label] : reportReasons()) options[value] = label;
    // Starts on the controller's text, "spam", and writes a new choice back to it, so the send
    // button finds the current reason there.
    auto* choice = new ChoiceRow(
        QStringLiteral("reportReason"), reason->text(), options, [reason](const QString& v) { reason->setText(v); },
        true, body);
    column->addWidget(choice);
    KField::Options fo;
    fo.lines = 4;
    column->addWidget(new KField(QStringLiteral("reportDetails"), details, fo, body));
    QPointer<KDialogHost> dialog(&d);
    auto* cancel = new KButton(
        QStringLiteral("cancel"), [&d] { d.close(std::nullopt); }, KButton::Options{std::nullopt, true});
    auto* send = new KButton(QStringLiteral("sendReport"), [dialog, service, targetType, targetId, channelId, asker,
                                                            reason, details] {
      if (!dialog) return;
      // Read at the press, so typing during the request does not alter what is sent. The action
      // captures a copy and passes on copies, which lets it run more than once.
      const Json payload = reportBody(targetType, targetId, reason->text(), details->text(), channelId);
      KAction action = [dialog, service, payload, asker] { return submit(dialog, service, payload, asker); };
      detach(perform(dialog, std::move(action)), "report");
    });
    return kDialogCard(d, title, false, body, {cancel, send});
  };
  QCoro::Task<std::optional<bool>> shown = kivoraDialog<bool>(std::move(builder), context);
  co_await std::move(shown);
}

// The channel becomes a set optional even when the string is empty, so "channel_id" is always in
// the body of a stream report.
QCoro::Task<void> reportStreamDialog(QWidget* context, HttpApi* api, QString streamId, QString channelId,
                                     SessionArea* session) {
  QCoro::Task<void> shown = reportDialog(context, api, QStringLiteral("stream"), std::move(streamId),
                                         ReportOptions{std::move(channelId), session});
  co_await std::move(shown);
}

}  // namespace kivora
