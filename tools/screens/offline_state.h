#pragma once
// A state with nobody signed in and no service behind it (unless `apiBase`
// names one), on a FakeClock, speaking the built-in texts of `localeTag`'s
// language.
#include <QString>
#include <memory>

#include "model/async/clock.h"
#include "state/kivora_state.h"

namespace kivora {

std::unique_ptr<KivoraState> offlineState(FakeClock& clock, const QString& prefsPath, const QString& localeTag,
                                          const QString& apiBase = QStringLiteral("http://127.0.0.1:9/api/v1"));

}  // namespace kivora
