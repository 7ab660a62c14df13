// Until the language-pack manager is part of the data layer, the state runs
// on its built-in tables alone: the language follows the system locale among
// the built-in ones and no pack is fetched.
#include "state/language_link.h"

#include "state/kivora_state.h"

namespace kivora {

std::optional<QString> _languageOf(const KivoraState&) { return std::nullopt; }

std::optional<QString> _translate(const KivoraState&, const QString&, const QString&) { return std::nullopt; }

QCoro::Task<void> _startLanguage(KivoraState&) { co_return; }

QCoro::Task<void> _refreshLanguages(KivoraState&) { co_return; }

void _disposeLanguage(KivoraState&) {}

}  // namespace kivora
