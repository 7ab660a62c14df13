#pragma once
// The voice page's pure rules: the two value records it rebuilds on (the
// page's inputs and the participants without their preview pictures), the
// re-selection key, the chat panel's width and the control bar's table.
#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

#include "services/voice/adaptive_voice_interface.h"

namespace kivora {

// Everything of the state the page reads; a change of anything else does
// not rebuild it.
struct VoicePageInputs {
  qint64 languageRevision = 0;
  QString channelId;
  QString voiceChannelId;
  std::optional<QString> voicePreviewId;
  bool connected = false;
  bool joiningVoice = false;
  QString quality;
  bool speakerphone = false;
  qint64 voiceStatesRevision = 0;
  qint64 settingsRevision = 0;
  QString userId;
  QString userName;
  bool selfMute = false;
  bool selfDeaf = false;
  bool video = false;
  bool screen = false;
  bool broadcasting = false;
  bool videoAllowed = false;
  bool browsingMessageContext = false;
  std::optional<QString> jumpMessageId;
  bool operator==(const VoicePageInputs&) const = default;
};

// One participant as the page compares it: every field but the preview
// pictures, so a new preview alone rebuilds nothing.
struct VoicePublicationKey {
  QString sid;
  QString track;
  bool watched = false;
  bool screen = false;
  std::optional<QString> audioSid;
  QString name;
  bool operator==(const VoicePublicationKey&) const = default;
};

struct VoiceParticipantKey {
  QString id;
  QString name;
  bool speaking = false;
  double level = 0;
  bool muted = false;
  QString cameraTrack;
  QString cameraStream;
  QString screenTrack;
  QString stream;
  QString streamId;
  std::optional<QString> screenId;
  bool screenWatched = false;
  bool screenAudio = false;
  QString quality;
  std::vector<VoicePublicationKey> publications;
  std::vector<VoicePublicationKey> pending;
  bool operator==(const VoiceParticipantKey&) const = default;
};

std::vector<VoiceParticipantKey> voiceParticipantSnapshot(const std::vector<VoicePerson>& people);

// The open guild, open channel and room channel ids joined by ":", an
// absent id written "null".
QString voiceSelectKey(const QString& guildId, const QString& channelId, const QString& roomId);

// The chat panel beside the room: 0.38 of the page, 280..360; under 600 the
// panel takes the whole page and the room is not shown.
struct VoiceChatLayout {
  int chatWidth = 0;
  bool roomShown = true;
};
VoiceChatLayout voiceChatLayout(int pageWidth);

// The control bar, in its order. Each row says whether the control is
// shown, whether it is enabled and whether its function is on.
struct VoiceBarInputs {
  bool microphoneError = false;
  bool teen = false;
  bool videoAllowed = false;
  QString streamerId;
  QString selfId;
  bool stageAudience = false;
  bool phoneTheme = false;
  bool muted = false;
  bool deafened = false;
  bool video = false;
  bool sharing = false;
};

struct VoiceBarControl {
  QString id;
  bool shown = false;
  bool enabled = true;
  bool active = false;
  // The text key of the control's state; empty when it has none.
  QString value;
  bool operator==(const VoiceBarControl&) const = default;
};

// Ids: "microphoneUnavailable", "guardian", "reportStream", "popOutCall",
// "audioOptions", "mute", "deafen", "camera", "switchCamera", "share",
// "sources", "goLive", "leaveCall".
std::vector<VoiceBarControl> voiceControlBar(const VoiceBarInputs& in);

// The streamer: the first participant with a screen track or stream, else
// the live state's user; empty when none.
QString voiceStreamerId(const std::vector<VoicePerson>& people, const std::optional<Json>& liveState);

}  // namespace kivora
