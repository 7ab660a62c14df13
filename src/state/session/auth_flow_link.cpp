// The session's calls of the sign-in submitter.
#include "state/session/auth_flow_link.h"

#include "data/auth_flow.h"
#include "data/http_api.h"
#include "state/kivora_state.h"
#include "state/session/session_area.h"

namespace kivora {

// Connects the session area to the sign-in submitter and to the rules that go with it. The
// submitter is created once, on the first submission, and sends each request as a POST to "/auth/"
// plus the mode. After a sign-in, _finishAuthSession passes the accept, persist and bootstrap
// steps to finishAuthSession and reduces the outcome to two pending flags. The two failure
// functions only forward to their counterparts in the data layer.
QCoro::Task<Json> SessionArea::_authSubmit(QString step, Json form, QString locale) {
  if (!_authFlow_) {
    QPointer<KivoraState> state(&root());
    // Captures nothing and takes the state as a parameter: parameters are copied into the
    // coroutine's frame, whereas captures would stay in the lambda object and could be gone after
    // a suspension.
    auto submit = [](QPointer<KivoraState> state, QString mode, Json body) -> QCoro::Task<Json> {
      // The flow may outlive the root, so this is tested on every call. Closing is reported as an
      // ApiError with status 0, the same type a failed request throws.
      if (!state) throw ApiError(QStringLiteral("offline"), QStringLiteral("The application is closing"), 0);
      const Json reply =
          co_await state->api().request(QStringLiteral("POST"), QStringLiteral("/auth/") + mode, std::move(body));
      co_return object(reply);
    };
    _authFlow_ = std::make_shared<AuthFlow>(
        [submit, state](QString mode, Json body) { return submit(state, std::move(mode), std::move(body)); });
  }
  // The flow outlives this area while its submission runs.
  std::shared_ptr<AuthFlow> keep = _authFlow_;
  QCoro::Task<Json> submitting = keep->submit(std::move(step), std::move(form), std::move(locale));
  co_return co_await std::move(submitting);
}

void SessionArea::_authFlowClear() {
  if (_authFlow_) _authFlow_->clear();
}

QCoro::Task<AuthSessionSetup> _finishAuthSession(std::function<QCoro::Task<void>()> accept,
                                                 std::function<QCoro::Task<void>()> persist,
                                                 std::function<QCoro::Task<void>()> bootstrap,
                                                 std::function<void(QString, std::exception_ptr)> record) {
  // Every argument named first: GCC 12 may destroy temporaries of a co_await
  // expression twice.
  std::function<void(const QString&, std::exception_ptr)> recorder =
      [record](const QString& stage, std::exception_ptr failure) { record(stage, failure); };
  QCoro::Task<AuthSessionOutcome> finishing =
      finishAuthSession(std::move(accept), std::move(persist), std::move(bootstrap), std::move(recorder));
  const AuthSessionOutcome outcome = co_await std::move(finishing);
  co_return AuthSessionSetup{outcome.bootstrapPending, outcome.persistencePending};
}

bool _authOutcomeUncertain(std::exception_ptr failure) { return authOutcomeUncertain(failure); }

QString _authErrorKey(std::exception_ptr failure, const QString& mode) { return authErrorKey(failure, mode); }

}  // namespace kivora
