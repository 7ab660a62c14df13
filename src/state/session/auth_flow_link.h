#pragma once
// The session's side of the sign-in submitter: the fixed order of the steps
// after a session was obtained, and the two rules that read a sign-in
// failure. The submitter itself is made on first use by the session area.
#include <QString>
#include <exception>
#include <functional>
#include <qcoro/qcorotask.h>

#include "model/json.h"

namespace kivora {

struct AuthSessionSetup {
  bool bootstrapPending = false;
  bool persistencePending = false;
};

// accept's failure propagates; persist and bootstrap failures are recorded.
QCoro::Task<AuthSessionSetup> _finishAuthSession(std::function<QCoro::Task<void>()> accept,
                                                 std::function<QCoro::Task<void>()> persist,
                                                 std::function<QCoro::Task<void>()> bootstrap,
                                                 std::function<void(QString, std::exception_ptr)> record);
bool _authOutcomeUncertain(std::exception_ptr failure);
QString _authErrorKey(std::exception_ptr failure, const QString& mode);

}  // namespace kivora
