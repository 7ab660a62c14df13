#pragma once
// Which screen-audio publication belongs to which shared screen. The media
// server repeats to every subscriber the stream name its publisher gave each
// publication; the room client appends a suffix per source, so the main share
// and its audio fall into one group and every extra screen into its own.
#include <QHash>
#include <QString>
#include <vector>

namespace kivora {

enum class TrackSource { Unknown, Camera, Microphone, ScreenShare, ScreenShareAudio };

// What the pairing reads of one publication.
struct PublicationInfo {
  QString sid;
  TrackSource source = TrackSource::Unknown;
  // The stream name the media server signalled; empty when absent.
  QString signalledStream;
  // The id of the media stream of the publication's track; empty without one.
  QString mediaStreamId;
};

// The suffix the room client appends to the publish stream name.
QString streamSuffix(TrackSource source);
// "sdk:" + the publisher's stream name, "signal:" + a name without the
// expected suffix, else the track's media stream id (empty without a track).
QString publicationGroup(const PublicationInfo& publication);
// Screen-video sid -> screen-audio sid, over one participant's publications
// in publication order. An audio paired with two screens is dropped.
QHash<QString, QString> screenAudioBindings(const std::vector<PublicationInfo>& publications);

}  // namespace kivora
