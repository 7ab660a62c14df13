#include "ui/kivora_state_context.h"

#include "state/community/community_area.h"
#include "state/desktop/desktop_area.h"
#include "state/kivora_state.h"
#include "state/session/session_area.h"

namespace kivora {

QString KivoraStateContext::t(const QString& key) const { return state_.t(key); }
QString KivoraStateContext::language() const { return state_.language(); }
QString KivoraStateContext::themeMode() const { return state_.desktop().themeMode(); }
Json KivoraStateContext::setting(const QString& key) const { return state_.desktop().setting(key); }
QString KivoraStateContext::textSize() const { return state_.desktop().textSize(); }
QString KivoraStateContext::errorMessage(const ApiError& failure) const { return state_.errorMessage(failure); }
bool KivoraStateContext::signedIn() const { return state_.session().signedIn(); }
bool KivoraStateContext::teen() const { return state_.session().teen(); }
void KivoraStateContext::verifyAge() { state_.session().verifyAge(); }
Json KivoraStateContext::presence(const QString& userId) const { return state_.community().presence(userId); }
QObject* KivoraStateContext::notifier() { return &state_; }
QObject* KivoraStateContext::presenceNotifier() { return state_.presenceSignal(); }
Clock& KivoraStateContext::clock() { return state_.clock(); }

}  // namespace kivora
