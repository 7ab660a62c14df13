#pragma once
// The state's side of the sign-in submitter: submitting a form, forgetting a
// remembered registration, the fixed order of the steps after a session was
// obtained, and the two rules that read a sign-in failure.
#include <QString>
#include <exception>
#include <functional>
#include <qcoro/qcorotask.h>

#include "model/json.h"

namespace kivora {

class KivoraState;

struct AuthSessionSetup {
  bool bootstrapPending = false;
  bool persistencePending = false;
};

// POSTs "/auth/" + mode with body (for "register" with "locale") and checks
// the reply's shape; throws FormatError("auth response") for a reply that
// fits none of the accepted shapes.
QCoro::Task<Json> _authSubmit(KivoraState& state, QString mode, Json body, QString locale);
void _authFlowClear(KivoraState& state);
// accept's failure propagates; persist and bootstrap failures are recorded.
QCoro::Task<AuthSessionSetup> _finishAuthSession(std::function<QCoro::Task<void>()> accept,
                                                 std::function<QCoro::Task<void>()> persist,
                                                 std::function<QCoro::Task<void>()> bootstrap,
                                                 std::function<void(QString, std::exception_ptr)> record);
bool _authOutcomeUncertain(std::exception_ptr failure);
QString _authErrorKey(std::exception_ptr failure, const QString& mode);

}  // namespace kivora
