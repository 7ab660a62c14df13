// The people who are live now, as the gateway reports them.
#include "state/dispatch/dispatch_internal.h"
#include "state/voice/voice_area.h"

namespace kivora {

void VoiceArea::applyLiveState(const Json& payload) {
  const QString userId = stringAt(payload, "user_id");
  if (userId.isEmpty()) return;
  if (isTrue(payload, "live")) {
    liveNow_.insert(userId, dispatch::mergedOver(liveNow_.value(userId, Json::object()), payload));
  } else if (const Json* entry = liveNow_.find(userId)) {
    const Json& liveId = field(payload, "live_id");
    const Json& held = dispatch::idOr(*entry, "live_id", "id");
    if (liveId.is_null() || dispatch::sameText(liveId, held)) liveNow_.remove(userId);
  }
  ++liveNowRevision_;
  publish();
}

// Comes with the live list's fetch.
QCoro::Task<void> VoiceArea::refreshLiveNow() { co_return; }

// Comes with the live list's fetch.
QCoro::Task<void> VoiceArea::refreshLiveNowIfStale(qint64) { co_return; }

}  // namespace kivora
