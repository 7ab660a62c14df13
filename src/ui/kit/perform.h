#pragma once
// The one runner of user actions: a failure is never silent. A server
// failure becomes a translated error toast, a media session held by another
// device can be moved here after one question, and an action refused for
// want of age verification offers the verification screen.
#include <QWidget>
#include <functional>
#include <qcoro/qcorotask.h>

namespace kivora {

using KAction = std::function<QCoro::Task<void>()>;

// Completes once the action and its follow-up have finished; never fails.
QCoro::Task<void> perform(QWidget* context, KAction action, bool success = false);

// What perform shows for a failure: the text of its toast and whether it
// offers age verification. Exposed for the tests of the failure rules.
struct KFailureToast {
  QString text;
  bool ageOffer = false;
};
KFailureToast failureToast(QWidget* context, std::exception_ptr failure);

}  // namespace kivora
