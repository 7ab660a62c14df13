/*
 * Runs an asynchronous action and turns its outcome into something the user sees. perform awaits
 * the action, keeps any exception, and then either asks about a transfer and runs that as a new
 * action, or shows the toast chosen by failureToast. The widget can be destroyed during any wait,
 * so it is held in a QPointer and tested again after each one.
 */
#include "ui/kit/perform.h"

#include <QLabel>
#include <QPointer>
#include "data/api_error.h"
#include "data/media_transfer_required.h"
#include "ui/design/kivora_context.h"
#include "ui/kit/k_button.h"
#include "ui/kit/k_toast.h"
#include "ui/kit/kivora_dialog.h"

namespace kivora {

namespace {

// The failure's transfer action when it is a media hand-over.
KAction transferOf(std::exception_ptr failure) {
  // The failure must not be null, as rethrowing a null pointer is undefined. Other kinds of
  // failure give an empty action, which perform tests as false.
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
  KDialogBuilder builder = [title, hint](KDialogHost& d) {
    auto* body = new QLabel(hint);
    body->setWordWrap(true);
    body->setTextFormat(Qt::PlainText);
    auto* cancel = new KButton(
        QStringLiteral("cancel"), [&d] { d.close(std::any(false)); }, KButton::Options{std::nullopt, true});
    auto* transfer = new KButton(QStringLiteral("transferCall"), [&d] { d.close(std::any(true)); });
    return kDialogCard(d, title, true, body, {cancel, transfer});
  };
  QCoro::Task<std::optional<bool>> shown = kivoraDialog<bool>(std::move(builder), context);
  const std::optional<bool> answer = co_await std::move(shown);
  // Closing the dialog without an answer counts as a refusal, the same as cancel.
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
    // The offer needs a signed-in user who is not marked as a teen; others get the message alone.
    const bool age = e.code() == QLatin1String("adult_verification_required") && app.signedIn() && !app.teen();
    return {app.errorMessage(e), age};
  } catch (...) {
  }
  return {app.t(QStringLiteral("error")), false};
}

// The action is taken by value so that its captures live in this coroutine's frame while the task
// it started is suspended.
QCoro::Task<void> perform(QWidget* context, KAction action, bool success) {
  QPointer<QWidget> view(context);
  std::exception_ptr failure;
  try {
    QCoro::Task<void> running = action();
    co_await std::move(running);
  } catch (...) {
    // The failure is stored because C++ does not allow co_await inside a catch handler.
    failure = std::current_exception();
  }
  if (!failure) {
    if (success && view) showKToast(view, KivoraContext(view).t(QStringLiteral("saved")));
    co_return;
  }
  KAction transfer = transferOf(failure);
  if (transfer && view) {
    bool yes = false;
    {
      QCoro::Task<bool> question = askTransfer(view);
      yes = co_await std::move(question);
    }
    if (yes && view) {
      // The transfer passes through perform as well, so its own failure is reported, or asked
      // about again, in the same way.
      QCoro::Task<void> retry = perform(view, transfer, success);
      co_await std::move(retry);
    }
    // A hand-over question never ends in an error toast, whatever the answer.
    co_return;
  }
  if (!view) co_return;
  const KFailureToast toast = failureToast(view, failure);
  if (toast.ageOffer) {
    // The toast's action may run after the state's context has gone.
    QPointer<AppContext> app(&KivoraContext(view).app());
    showKToast(view, toast.text, app->t(QStringLiteral("ageVerifyNow")), true, [app] {
      if (app) app->verifyAge();
    });
  } else {
    showKToast(view, toast.text, {}, true);
  }
}

}  // namespace kivora
