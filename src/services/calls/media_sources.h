#pragma once
// The announcement of a call peer's media sources: which of its tracks is the
// microphone, the camera, the screen and the screen's audio, and which of the
// other side's screens it watches. It travels inside every SDP the engine
// sends, as the session attribute "a=x-kivora-sources:" with base64url JSON,
// and on the "kivora" data channel as JSON text.
#include <QSet>
#include <QString>
#include <QStringList>
#include <optional>

#include "model/json.h"
#include "services/capture/screen_demand.h"

namespace kivora {

// The local side of the announcement.
struct LocalMediaSources {
  // The remote screen track ids the local user watches.
  QStringList watchedScreens;
  // The voice option "stream_data_saver".
  bool saveData = false;
  // The local tracks by kind, in the order they are announced.
  QStringList cameraVideo;
  QStringList screenVideo;
  QStringList screenAudio;
  QStringList microphone;
};

namespace media_sources {

inline constexpr const char* kSdpPrefix = "a=x-kivora-sources:";
// The whole attribute line, prefix included, and a data-channel text.
inline constexpr int kMaxText = 4096;
inline constexpr int kMaxSources = 8;
inline constexpr int kMaxMicrophoneTracks = 2;
inline constexpr int kMaxIdLength = 128;

// {"screen_watch_protocol": 1, "screen_watch", "screen_save_data",
// "media_sources": {track id: kind}, "microphone_tracks"}, in that order.
Json object(const LocalMediaSources& local);

// The SDP with the attribute line as its last session-level line (before
// the first "m=" line), or appended after CR LF when it has none.
QString sdpWithSources(const QString& sdp, const Json& sources);

// The object of the SDP's first attribute line; none without one, for a
// line longer than the limit, or when it does not decode to an object.
std::optional<Json> announcedInSdp(const QString& sdp);

// The track ids of the msid lines of the SDP's first audio section: the
// microphone's, since the microphone is the first stream added.
QStringList msidTracksOfFirstAudio(const QString& sdp);

// Whether an announcement may be taken: at most 8 sources with ids of 1 to
// 128 characters and a known kind, at most 2 microphone tracks of 1 to 128
// characters. A refused one is refused whole.
bool acceptable(const Json& announcement);

// What a text message on the data channel carries; messages over the limit
// or that do not parse carry nothing.
struct ChannelMessage {
  std::optional<Json> sources;
  // "good", "medium" or "bad".
  std::optional<QString> quality;
};
ChannelMessage readChannelText(const QString& text);

}  // namespace media_sources

// What one remote peer announced of its sources, and the screens it asked
// to receive of ours.
class PeerMediaSources {
 public:
  struct Accepted {
    bool accepted = false;
    // The peer's screen demand changed: our senders are tuned again.
    bool demandChanged = false;
    // It was the peer's first demand: our own demand goes to it.
    bool firstDemand = false;
  };

  // Applies an announcement from the data channel or an SDP; nothing
  // changes when it is refused.
  Accepted accept(const Json& announcement);
  // Reads the announcement of a remote offer or answer. Without a usable
  // one, the first audio section's msid lines name the microphone. True
  // when anything was learnt.
  bool readSdp(const QString& sdp);

  bool known() const { return known_; }
  const QSet<QString>& microphoneTracks() const { return microphoneTracks_; }
  // "camera", "screen" or "screen_audio" as announced, "microphone" for a
  // microphone track, none for a track nobody announced.
  std::optional<QString> kindOf(const QString& trackId) const;
  // The track ids announced as "screen".
  QSet<QString> screens() const;
  // Whether any track is announced as this kind.
  bool announces(const QString& kind) const;
  const ScreenDemand& demand() const { return demand_; }

 private:
  bool known_ = false;
  QSet<QString> microphoneTracks_;
  Json sources_ = Json::object();
  ScreenDemand demand_;
};

}  // namespace kivora
