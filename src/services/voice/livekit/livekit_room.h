#pragma once
// A room of the media server: the signalling link and two peer connections
// of the media module, the publisher (we offer the tracks we send) and the
// subscriber (the server offers what we receive). It keeps the participants
// and their publications as the server describes them, one object each for
// as long as the server keeps them, publishes the microphone, asks for the
// publications the engine wants and plays each received voice at its own
// volume.
//
// Nothing of the address, token, SDP or ICE credentials is ever logged; a
// failure is told by what failed, never by what was sent.
#include <QHash>
#include <QPointer>
#include <QSet>
#include <functional>
#include <map>
#include <memory>

#include "model/async/clock.h"
#include "platform/media/media_engines.h"
#include "services/voice/livekit/livekit_signal.h"
#include "services/voice/livekit/media_room.h"

namespace kivora {

struct LiveKitRoomSetup {
  Clock* clock = nullptr;
  // A new peer connection of the media module; none: the module beside the
  // program, opened on the first connect.
  std::function<std::unique_ptr<PeerConnection>(WebrtcPeerOptions)> peerFactory;
  // Adds 127.0.0.1 to the ICE agents: a media server inside a network with
  // loopback only (the tests).
  bool loopbackCandidates = false;
  // Plays received voices on the sound server; otherwise the subscriber
  // keeps them for takeReceivedAudio() (the tests).
  bool playToDevice = true;
  // Sends a tone of this frequency instead of the microphone (the tests).
  std::optional<double> microphoneToneHz;
  // Sends a tone of this frequency as the screen's audio instead of what
  // other applications play (the tests).
  std::optional<double> screenAudioToneHz;
  // Captures every camera and screen from a moving test pattern (the
  // tests, which have neither).
  bool videoTestPattern = false;
  // Tests: once set, the test pattern's captures fail as an unplugged
  // camera does.
  std::shared_ptr<std::atomic<bool>> videoFailure;
};

struct RoomWaiter;

class LiveKitRoom final : public MediaRoom {
  Q_OBJECT
 public:
  LiveKitRoom(LiveKitRoomSetup setup, RoomOptions options, QObject* parent = nullptr);
  ~LiveKitRoom() override;

  RoomConnection connection() const override { return connection_; }
  ParticipantRef localParticipant() const override { return local_; }
  std::vector<ParticipantRef> remoteParticipants() const override;

  QCoro::Task<void> prepareConnection(QString url) override;
  QCoro::Task<void> connect(QString url, QString token, RoomConnectOptions options) override;
  QCoro::Task<void> disconnect() override;
  QCoro::Task<void> dispose() override;

  QCoro::Task<PublicationRef> setMicrophoneEnabled(bool enabled, MicrophoneCaptureOptions capture) override;
  QCoro::Task<void> mute(PublicationRef publication, bool stopCapture) override;
  QCoro::Task<void> unpublish(QString sid) override;
  QCoro::Task<PublicationRef> publishVideo(VideoPublishOptions options) override;
  QCoro::Task<PublicationRef> publishScreenAudio(QString streamName) override;
  QCoro::Task<void> setMicrophoneGain(TrackRef track, double gain) override;
  QCoro::Task<void> setSubscribed(ParticipantRef participant, PublicationRef publication, bool subscribed) override;
  QCoro::Task<void> setVideoQuality(PublicationRef publication, bool high) override;
  void cancelPendingSubscription(ParticipantRef participant, PublicationRef publication) override;
  QCoro::Task<void> setTrackVolume(TrackRef track, double volume) override;
  QCoro::Task<void> switchAudioInput(QString deviceId) override;
  QCoro::Task<void> switchAudioOutput(QString deviceId) override;
  QCoro::Task<void> publishData(QByteArray payload, QString topic) override;
  QCoro::Task<std::optional<QByteArray>> captureScreenPreview(TrackRef track) override;
  QCoro::Task<std::vector<ConnectionStat>> trackStatistics(TrackRef track, bool local) override;
  std::unique_ptr<VideoFrameTap> tapVideo(const QString& trackId) override;

  // The connections themselves, for the tests and the benchmark.
  PeerConnection* publisher() const { return publisher_.get(); }
  PeerConnection* subscriber() const { return subscriber_.get(); }
  // The received track playing on a mid of the subscriber ("" for none).
  QString midOf(const TrackRef& track) const;
  double microphoneLevel() const;
  // The layers a local camera or screen sends now: its rids (simulcast),
  // or "" for one encoder that sends; empty while nothing is sent.
  std::vector<QString> sentLayers(const PublicationRef& publication) const;
  const RoomOptions& options() const { return options_; }

 private:
  struct LocalTrack {
    int index = -1;
    QString cid;
    PublicationRef publication;
    std::optional<QString> device;
    // A camera or screen: what it was published with, for a rejoin.
    std::optional<VideoPublishOptions> video;
    // The screen's audio: the stream it was published in, for a rejoin.
    std::optional<QString> screenAudioStream;
    // Simulcast: the rids it offered (full size first), whether the answer
    // took them all, and the layers the server's subscribers want (none
    // until it says: all).
    std::vector<QString> layers;
    bool simulcastAnswered = false;
    std::optional<std::vector<QString>> wantedLayers;
    bool paused = false;
  };

  void onMessage(const livekit::SignalResponse& response);
  void onClosed(const QString& reason);
  void applyParticipant(const livekit::ParticipantInfo& info);
  void applyLocal(const livekit::ParticipantInfo& info);
  void removeParticipant(const QString& sid);
  void bindReceived(const QString& mid, bool video);
  void bindKnownMids();
  void sendTrickle(livekit::SignalTarget target, int mline, const QString& mid, const QString& candidate);
  void addRemoteCandidate(const livekit::TrickleRequest& trickle);
  void setConnection(RoomConnection state);
  void teardown();
  void announce() { emit changed(); }
  std::unique_ptr<PeerConnection> newPeer();
  QCoro::Task<void> answerSubscriber(QString sdp, std::map<std::string, std::string> midToTrack);
  QCoro::Task<void> negotiatePublisher();
  QCoro::Task<void> publisherRound(qint64 generation);
  // Offers a track just added at `index`. A failed offer drops the track
  // again, so a failed publish leaves no capture running and no m-line
  // sending; a room closed meanwhile throws.
  QCoro::Task<void> negotiateNewTrack(int index, qint64 generation);
  // `muted`: published behind a closed valve, so nothing leaves before the
  // first unmute.
  QCoro::Task<PublicationRef> publishMicrophone(MicrophoneCaptureOptions capture, bool muted = false);
  QCoro::Task<void> republishMicrophone(MicrophoneCaptureOptions capture);
  // Sends an add-track request and waits for the server's publication.
  QCoro::Task<livekit::TrackInfo> requestTrack(livekit::AddTrackRequest request);
  void dropLocalTrack(int index);
  // After each answer: a track whose m-line the answer took without
  // a=simulcast sends its full-size layer only.
  void applyAnswerLayers(const QString& answer);
  // Dynacast: the server names the qualities its subscribers receive.
  void onSubscribedQualities(const livekit::SubscribedQualityUpdate& update);
  void applyLayers(LocalTrack& track);
  // A lost link is a new join, then what was published is published again
  // and what was subscribed is asked for again.
  static QCoro::Task<void> rejoinOf(QPointer<LiveKitRoom> room);
  QCoro::Task<void> rejoin();
  void sendMute(const QString& sid, bool muted);
  LocalTrack* localTrackOf(const MediaTrack* track);
  LocalTrack* microphoneTrack();
  static QCoro::Task<void> answerOf(QPointer<LiveKitRoom> room, QString sdp,
                                    std::map<std::string, std::string> midToTrack);

  LiveKitRoomSetup setup_;
  RoomOptions options_;
  std::unique_ptr<LiveKitSignal> signal_;
  std::unique_ptr<PeerConnection> publisher_;
  std::unique_ptr<PeerConnection> subscriber_;
  RoomConnection connection_ = RoomConnection::Disconnected;
  // Bumped by every disconnect: a connect that resumes into another
  // generation ends without touching the room.
  qint64 generation_ = 0;
  bool disposed_ = false;
  ParticipantRef local_;
  QString localSid_;
  // participant sid -> participant, in the order they came.
  std::vector<std::pair<QString, ParticipantRef>> remotes_;
  std::vector<LocalTrack> localTracks_;
  // cid -> the server's answer to an add-track request.
  std::map<QString, std::shared_ptr<RoomWaiter>> pendingPublishes_;
  std::shared_ptr<RoomWaiter> pendingAnswer_;
  std::shared_ptr<RoomWaiter> subscriberUp_;
  bool publisherBusy_ = false;
  bool publisherAgain_ = false;
  bool subscriberDescribed_ = false;
  bool publisherDescribed_ = false;
  std::vector<livekit::TrickleRequest> heldCandidates_;
  // The subscriber's mids: which track sid each carries, which have media.
  QHash<QString, QString> midTracks_;
  QHash<QString, bool> receivedMids_;
  QHash<const MediaTrack*, QString> trackMids_;
  QString subscriberSdp_;
  QString publisherSdp_;
  std::vector<QString> stunServers_;
  bool loopbackServer_ = false;
  quint32 offerId_ = 0;
  // What the last connect was made with; the token is the newest the
  // server handed out (memory only).
  QString url_;
  QString token_;
  RoomConnectOptions connectOptions_;
  // Published and subscribed before the link was lost, for the rejoin.
  struct Republish {
    MicrophoneCaptureOptions capture;
    std::optional<VideoPublishOptions> video;
    std::optional<QString> screenAudioStream;
    bool muted = false;
  };
  std::vector<Republish> republish_;
  std::vector<QString> resubscribe_;
};

// The subscriber's a=msid stream and track ids per a=mid of a description
// (the stream id is "publisher sid|track sid" at this media server).
QHash<QString, std::pair<QString, QString>> msidByMid(const QString& sdp);
// The first a=ssrc of each a=mid of a description.
QHash<QString, qint64> ssrcByMid(const QString& sdp);
// The a=mid sections of an offer that send nothing (a=inactive or
// a=recvonly): the media server took the track off them.
QSet<QString> idleMids(const QString& sdp);
// Whether the a=mid section `mid` of a description holds an a=simulcast line.
bool sectionHasSimulcast(const QString& sdp, const QString& mid);

}  // namespace kivora
