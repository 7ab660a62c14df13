/*
 * Passes each question and request of the sign-in screens on to one state object and keeps no copy
 * of the answers, so every call reads the state as it is at that moment.
 */
#include "ui/sign_in/sign_in_state_context.h"

#include "state/kivora_state.h"

namespace kivora {

QString SignInStateContext::t(const QString& key) const { return state_.t(key); }
QString SignInStateContext::language() const { return state_.language(); }
QString SignInStateContext::themeMode() const { return state_.themeMode(); }
Json SignInStateContext::setting(const QString& key) const { return state_.setting(key); }
QString SignInStateContext::textSize() const { return state_.textSize; }
QString SignInStateContext::errorMessage(const ApiError& failure) const { return state_.errorMessage(failure); }
bool SignInStateContext::signedIn() const { return state_.signedIn(); }
bool SignInStateContext::teen() const { return state_.teen(); }
void SignInStateContext::verifyAge() { state_.verifyAge(); }
Json SignInStateContext::presence(const QString& userId) const { return state_.presence(userId); }
// The state itself is the object to connect to, while presence has a separate one. Both are lent:
// the receiver must not delete them.
QObject* SignInStateContext::notifier() { return &state_; }
QObject* SignInStateContext::presenceNotifier() { return state_.presenceSignal; }
Clock& SignInStateContext::clock() { return state_.clock(); }

}  // namespace kivora
