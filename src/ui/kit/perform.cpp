#include "ui/kit/perform.h"

#include <QLabel>
#include <QPointer>
#include "data/api_error.h"
#include "state/media_transfer_required.h"
#include "ui/design/kivora_context.h"
#include "ui/kit/k_button.h"
#include "ui/kit/k_toast.h"
#include "ui/kit/kivora_dialog.h"

namespace kivora {

namespace {

// The failure's transfer action when it is a media hand-over.
KAction transferOf(std::exception_ptr failure) {
  try {
    std::rethrow_exception(failure);
  } catch (const MediaTransferRequired& e) {
    return e.transfer();
  } catch (...) {
  }
  return {};
}

QCoro::Task<bool> askTransfer(QWidget* context) {
  KivoraContext ctx(context);
  const QString title = ctx.t(QStringLiteral("transferCall"));
  const QString hint = ctx.t(QStringLiteral("transferCallHint"));
  std::optional<bool> answer = co_await kivoraDialog<bool>(
      [title, hint](KDialogHost& d) {
        auto* body = new QLabel(hint);
        body->setWordWrap(true);
        body->setTextFormat(Qt::PlainText);
        auto* cancel = new KButton(QStringLiteral("cancel"), [&d] { d.close(std::any(false)); },
                                   KButton::Options{std::nullopt, true});
        auto* transfer = new KButton(QStringLiteral("transferCall"), [&d] { d.close(std::any(true)); });
        return kDialogCard(d, title, true, body, {cancel, transfer});
      },
      context);
  co_return answer.value_or(false);
}

}  // namespace

KFailureToast failureToast(QWidget* context, std::exception_ptr failure) {
  AppContext& app = KivoraContext(context).app();
  // Told apart by exact kind: display message, server error, anything else.
  try {
    std::rethrow_exception(failure);
  } catch (const ApiErrorDisplay& e) {
    return {e.message(), false};
  } catch (const ApiError& e) {
    const bool age = e.code() == QLatin1String("adult_verification_required") && app.signedIn() && !app.teen();
    return {app.errorMessage(e), age};
  } catch (...) {
  }
  return {app.t(QStringLiteral("error")), false};
}

QCoro::Task<void> perform(QWidget* context, KAction action, bool success) {
  QPointer<QWidget> view(context);
  std::exception_ptr failure;
  try {
    co_await action();
  } catch (...) {
    failure = std::current_exception();
  }
  if (!failure) {
    if (success && view) showKToast(view, KivoraContext(view).t(QStringLiteral("saved")));
    co_return;
  }
  if (KAction transfer = transferOf(failure)) {
    if (view) {
      const bool yes = co_await askTransfer(view);
      if (yes && view) co_await perform(view, transfer, success);
      // A hand-over question never ends in an error toast, whatever the answer.
      co_return;
    }
  }
  if (!view) co_return;
  const KFailureToast toast = failureToast(view, failure);
  if (toast.ageOffer) {
    AppContext* app = &KivoraContext(view).app();
    showKToast(view, toast.text, app->t(QStringLiteral("ageVerifyNow")), true, [app] { app->verifyAge(); });
  } else {
    showKToast(view, toast.text, {}, true);
  }
}

}  // namespace kivora
