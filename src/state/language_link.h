#pragma once
// The state's side of the language-pack manager: the few calls the state
// makes of it, kept in one place so the manager can be swapped in without
// touching the operations.
#include <QString>
#include <optional>
#include <qcoro/qcorotask.h>

namespace kivora {

class KivoraState;

// The manager's chosen language, none without a manager.
std::optional<QString> _languageOf(const KivoraState& state);
// The manager's text for key with fallback; none without a manager.
std::optional<QString> _translate(const KivoraState& state, const QString& key, const QString& fallback);
// The background refresh of the language list. A coroutine that outlives its
// caller, so the state comes by pointer; it is read only before the first
// wait, and the manager is kept in the coroutine's frame.
QCoro::Task<void> _refreshLanguages(KivoraState* state);
// Stops listening and disposes the manager.
void _disposeLanguage(KivoraState& state);

}  // namespace kivora
