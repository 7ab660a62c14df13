#pragma once
// The framed videos of the call screens: a peer's stream (RtcCallMedia) and
// a participant's camera or screen (ParticipantMedia), each a CallVideoFrame
// around the call's video view, keyed so that the frame starts afresh when
// the stream, the person or the screen choice changes.
#include <QString>

#include "services/voice/adaptive_voice_interface.h"
#include "ui/call/call_video_frame.h"

namespace kivora {

struct CallDeps;

// Key "rtc-" + stream id + "-" + screen flag.
CallVideoFrame* rtcCallMedia(const CallDeps& deps, QString stream, QString trackKey, bool screen, bool mirrorable,
                             QWidget* parent = nullptr);
// The person's screen when asked and there is one, else the camera; key
// "media-" + person id + "-" + shown screen flag.
CallVideoFrame* participantMedia(const CallDeps& deps, const VoicePerson& person, bool preferScreen,
                                 bool mirrorable, QWidget* parent = nullptr);
// Whether a participant tile shows the connection badge at this height.
bool tileShowsConnectionBadge(double tileHeight);
// The avatar of a participant tile: 0.4 of its height within 28 to 96.
double tileAvatarSize(double tileHeight);

}  // namespace kivora
