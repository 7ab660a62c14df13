#pragma once
// A state with nobody signed in and no service behind it (unless `apiBase`
// names one), on a FakeClock, speaking the built-in texts of `localeTag`'s
// language.
#include <QString>
#include <functional>
#include <memory>

#include "model/async/clock.h"
#include "services/voice/adaptive_voice_interface.h"
#include "state/kivora_state.h"

namespace kivora {

// `services` fills in what a picture needs beyond the standby services (an
// updater in a given stage).
// `voice`: the voice facade of the picture; the standby one when none.
std::unique_ptr<KivoraState> offlineState(FakeClock& clock, const QString& prefsPath, const QString& localeTag,
                                          const QString& apiBase = QStringLiteral("http://127.0.0.1:9/api/v1"),
                                          std::function<void(KivoraServices&)> services = {},
                                          std::unique_ptr<AdaptiveVoice> voice = nullptr);

}  // namespace kivora
