#pragma once
// Starts a task that nobody awaits. Its failure becomes one debug line naming
// `what` and the error's type-level message; nothing propagates further.
#include <QDebug>
#include <exception>
#include <qcoro/qcorotask.h>

namespace kivora {

namespace detail {
template <typename T>
QCoro::Task<void> detached(QCoro::Task<T> task, const char* what) {
  try {
    co_await std::move(task);
  } catch (const std::exception& e) {
    qDebug().noquote() << "Kivora:" << what << "failed:" << e.what();
  } catch (...) {
    qDebug().noquote() << "Kivora:" << what << "failed";
  }
}
}  // namespace detail

// `what` must be a string literal (it outlives the task).
template <typename T>
void detach(QCoro::Task<T>&& task, const char* what) {
  detail::detached<T>(std::move(task), what);
}

}  // namespace kivora
