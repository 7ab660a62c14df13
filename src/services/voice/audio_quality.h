#pragma once
// The microphone's publish settings and the level of a PCM chunk.
#include <QByteArray>
#include <QString>

#include "model/json.h"

namespace kivora {

// The session's "audio_bitrate" limit in bit/s (a fraction dropped), 64000
// when it is no number, kept within 32000..384000.
int voiceAudioBitrate(const Json& limits);

struct MicrophonePublishOptions {
  int maxBitrate = 64000;
  bool dtx = true;
  bool red = true;
  bool preConnectBuffer = false;
  QString streamName;
};

MicrophonePublishOptions microphonePublishOptions(const Json& limits);

// The stream name every default publication carries, so that the screen and
// its audio of one share fall into one group at the subscribers.
inline const QString kPrimaryStreamName = QStringLiteral("kivora-primary-");
// Extra screens each get a group of their own: this prefix, the media track
// id and "-".
inline const QString kSilentScreenStreamPrefix = QStringLiteral("kivora-silent-screen-");

// The level of signed 16-bit little-endian samples in dBFS, -160..0; -160 for
// an empty or silent chunk. A trailing odd byte is ignored.
double pcm16Decibels(const QByteArray& bytes);

}  // namespace kivora
