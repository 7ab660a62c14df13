#pragma once
// The rules voice and call routes share: admitting an account's one media
// session (with the hand-over between devices), the voice-state records and
// the events that tell the others about them, and the call record as the
// wire carries it.
#include "areas/voice/voice_state.h"
#include "core/guards.h"
#include "core/reply.h"

#include <QString>

namespace kivora::devservice {

class DevService;
struct RequestContext;

namespace voice_bits {
inline constexpr quint64 kJoinCall = 0x40;
inline constexpr quint64 kSpeak = 0x80;
inline constexpr quint64 kModeration = 0x200;
}  // namespace voice_bits

VoiceServiceState& voiceService(DevService& service);

// Admits a session of `kind` on `target` for the caller's device. Another
// device of the account holding one answers 409 "transfer_required" (with
// the session it holds as "active_call", in the error or at the top by the
// knob "voice.transfer_top_level") unless `transfer`, which moves it here and
// tells the old device "MEDIA_SESSION_TRANSFER". The device's own previous
// session (another channel, a call) is released first. Returns the new
// session, or the refusal.
using Admission = Checked<MediaSession>;
Admission admitMedia(RequestContext& ctx, const QString& kind, const QString& target, bool transfer);

// Releases the account's session: a voice channel's state is removed (the
// channel hears "left"), a call's participant leaves it.
void releaseMedia(DevService& service, const QString& userId);

// The caller's session when its ownership id is the one given (or none was
// given) and it is of `kind` (and `target` when not empty).
const MediaSession* heldSession(DevService& service, const QString& userId, const Json& ownershipId,
                                const QString& kind, const QString& target = QString());

// A voice-state record and the channel it is in; none when the user is in
// no voice channel.
Json* voiceStateOf(DevService& service, const QString& userId, QString* channelId = nullptr);
// Writes the record and tells the channel's audience "VOICE_STATE_UPDATE"
// (or `eventType`).
void publishVoiceState(DevService& service, const QString& channelId, const Json& record,
                       const QString& eventType = QStringLiteral("VOICE_STATE_UPDATE"));

// The call as the wire carries it: participants with their user objects.
Json callJson(DevService& service, const CallRecord& call);
// The users of a call: every participant.
QStringList callAudience(const CallRecord& call);
// Ends the call when fewer than two participants are in it any more.
void endCallIfOver(DevService& service, CallRecord& call);

Json iceServers();
// The limits of a voice or call session's media.
Json sessionLimits();

}  // namespace kivora::devservice
