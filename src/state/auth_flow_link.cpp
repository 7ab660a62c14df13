// The state's calls of the sign-in submitter.
#include "state/auth_flow_link.h"

#include "data/auth_flow.h"
#include "data/http_api.h"
#include "state/kivora_state.h"

namespace kivora {

namespace {

// Creates the flow on first use and keeps it in the state, so later submissions go through the
// same object.
AuthFlow& flowOf(KivoraState& state) {
  if (!state._authFlow) {
    // The callback is stored in a flow that can outlive the state while a submission holds it, so
    // it tracks the state weakly and throws the "offline" error once the state is gone.
    QPointer<KivoraState> self(&state);
    state._authFlow = std::make_shared<AuthFlow>([self](QString mode, Json body) -> QCoro::Task<Json> {
      if (!self) throw ApiError(QStringLiteral("offline"), QStringLiteral("The application is closing"), 0);
      const Json reply =
          co_await self->api->request(QStringLiteral("POST"), QStringLiteral("/auth/") + mode, std::move(body));
      co_return object(reply);
    });
  }
  return *state._authFlow;
}

}  // namespace

QCoro::Task<Json> _authSubmit(KivoraState& state, QString mode, Json body, QString locale) {
  // flowOf runs first so that the pointer copied after the comma is set. The copy keeps the flow
  // alive while submit is suspended, even if the state lets go of it.
  std::shared_ptr<AuthFlow> keep = (flowOf(state), state._authFlow);
  QCoro::Task<Json> submitting = keep->submit(std::move(mode), std::move(body), std::move(locale));
  co_return co_await std::move(submitting);
}

void _authFlowClear(KivoraState& state) {
  // Before the first submission there is no flow, and none is created just to be cleared.
  if (state._authFlow) state._authFlow->clear();
}

// Runs the three steps through finishAuthSession and hands back its outcome as the state's own
// type. The callbacks are taken by value, so they live in the coroutine frame across suspensions.
// An exception leaving finishAuthSession reaches the caller.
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
  // The values are passed by position, so their order has to follow AuthSessionSetup: bootstrap
  // first, then persistence.
  co_return AuthSessionSetup{outcome.bootstrapPending, outcome.persistencePending};
}

bool _authOutcomeUncertain(std::exception_ptr failure) { return authOutcomeUncertain(failure); }

QString _authErrorKey(std::exception_ptr failure, const QString& mode) { return authErrorKey(failure, mode); }

}  // namespace kivora
