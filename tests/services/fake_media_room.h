/*
 * Stands in for a media server: a fake room keeps its whole state in plain public fields, and a
 * small factory hands such rooms to the code under test. An asynchronous step writes its name into
 * a call list, waits at its gate if it has one, then throws or takes effect, so a test can look at
 * a step while it is still under way. The maker copies its hold and fail settings into a room at
 * creation, so they must be set before the room is asked for. After that the test changes the room
 * itself and calls announce(), the one place that emits changed().
 */
#pragma once
// A media-server room the test drives: it records every call, can hold the
// connect (and any other step) at a gate, fails what the test asks it to,
// and lets the test add people and publications and announce the change.
#include <QEvent>
#include <QStringList>
#include <memory>
#include <stdexcept>
#include <vector>

#include "services/voice/livekit/media_room.h"
#include "support/fakes/fake_gate.h"

namespace kivora::test {

class FakeMediaRoom : public MediaRoom {
 public:
  explicit FakeMediaRoom(RoomOptions options) : options(std::move(options)) {
    local = std::make_shared<RoomParticipant>();
    local->identity = QStringLiteral("me");
    local->name = QStringLiteral("Me");
  }

  RoomConnection connection() const override { return state; }
  // Null until a connect has succeeded. It follows `connected` and not `state`, so the participant
  // is still handed out after disconnect(); a test that needs it earlier reads `local`.
  ParticipantRef localParticipant() const override { return connected ? local : nullptr; }
  std::vector<ParticipantRef> remoteParticipants() const override { return remotes; }

  QCoro::Task<void> prepareConnection(QString url) override {
    calls << QStringLiteral("prepare:") + url;
    // The call is on record before the gate, so a test can see that the step has begun while it is
    // held. The fail flag is read after the gate, so it can still be set during the hold.
    co_await prepareGate.pass();
    if (failPrepare) throw std::runtime_error("prepare refused");
  }
  QCoro::Task<void> connect(QString url, QString token, RoomConnectOptions options) override {
    calls << QStringLiteral("connect:") + url;
    connectOptions = options;
    // The parameter hides the member of the same name, hence `this->`. The token is kept here and
    // does not appear in `calls`, which takes the url alone.
    this->token = token;
    state = RoomConnection::Connecting;
    co_await connectGate.pass();
    if (failConnect) {
      // The state goes back before the throw, so whoever catches the error already finds the room
      // Disconnected and not stuck at Connecting.
      state = RoomConnection::Disconnected;
      throw std::runtime_error("connect refused");
    }
    state = RoomConnection::Connected;
    connected = true;
  }
  QCoro::Task<void> disconnect() override {
    calls << QStringLiteral("disconnect");
    // Just the state changes: people, publications and `connected` stay as they were, so a test
    // can still read them after the call ended.
    state = RoomConnection::Disconnected;
    co_return;
  }
  QCoro::Task<void> dispose() override {
    calls << QStringLiteral("dispose");
    disposed = true;
    co_return;
  }
  QCoro::Task<PublicationRef> setMicrophoneEnabled(bool enabled, MicrophoneCaptureOptions capture) override {
    calls << (enabled ? QStringLiteral("mic:on") : QStringLiteral("mic:off"));
    co_await micGate.pass();
    if (failMicrophone) throw std::runtime_error("no microphone");
    // The publication is made on the first switch-on and reused later. On, off, on gives TR_mic1,
    // the same one muted, then the same one unmuted, with the capture options of the first call.
    // Off before any on creates nothing and returns null.
    PublicationRef pub = microphonePublication();
    if (!pub && enabled) {
      pub = std::make_shared<RoomPublication>();
      pub->sid = QStringLiteral("TR_mic%1").arg(++published);
      pub->source = TrackSource::Microphone;
      pub->track = std::make_shared<MediaTrack>(MediaTrack{QStringLiteral("mic-track"), QString(), false});
      pub->capture = capture;
      local->publications.push_back(pub);
    }
    if (pub) pub->muted = !enabled;
    co_return pub;
  }
  QCoro::Task<void> mute(PublicationRef publication, bool stopCapture) override {
    // The publication must not be null. `stopCapture` shows in the recorded text alone; both forms
    // leave the publication in the list, muted.
    calls << (stopCapture ? QStringLiteral("mute+stop:") : QStringLiteral("mute:")) + publication->sid;
    publication->muted = true;
    co_return;
  }
  QCoro::Task<void> unpublish(QString sid) override {
    calls << QStringLiteral("unpublish:") + sid;
    // An unknown sid removes nothing. Whoever still holds the reference keeps a valid publication,
    // since the list drops just its own share.
    std::erase_if(local->publications, [&](const PublicationRef& p) { return p->sid == sid; });
    co_return;
  }
  QCoro::Task<PublicationRef> publishVideo(VideoPublishOptions options) override {
    // Every source other than ScreenShare is recorded as a camera. A 1280 by 720 camera at 30
    // frames gives "video:camera:1280x720@30".
    const bool screen = options.source == TrackSource::ScreenShare;
    calls << QStringLiteral("video:%1:%2x%3@%4")
                 .arg(screen ? "screen" : "camera")
                 .arg(options.width)
                 .arg(options.height)
                 .arg(options.maxFramerate);
    // Stored before the gate, so the options of a held or refused publish can be read too.
    videoOptions.push_back(options);
    co_await videoGate.pass();
    if (failVideo) throw std::runtime_error("no video");
    auto pub = std::make_shared<RoomPublication>();
    // One counter serves microphone, video and screen audio, which keeps the sids apart: a camera
    // published first is TR_camera1 and a screen after it TR_screen2.
    pub->sid = QStringLiteral("TR_%1%2").arg(screen ? "screen" : "camera").arg(++published);
    pub->name = options.name;
    pub->video = true;
    pub->source = options.source;
    pub->signalledStream = options.streamName + streamSuffix(options.source);
    pub->track = std::make_shared<MediaTrack>(MediaTrack{pub->sid + QStringLiteral("-track"), QString(), true});
    local->publications.push_back(pub);
    co_return pub;
  }
  QCoro::Task<PublicationRef> publishScreenAudio(QString streamName) override {
    calls << QStringLiteral("screen-audio:") + streamName;
    co_await screenAudioGate.pass();
    if (failScreenAudio) throw std::runtime_error("no screen audio");
    auto pub = std::make_shared<RoomPublication>();
    pub->sid = QStringLiteral("TR_screenaudio%1").arg(++published);
    pub->name = QStringLiteral("screen_audio");
    pub->source = TrackSource::ScreenShareAudio;
    pub->signalledStream = streamName + streamSuffix(TrackSource::ScreenShareAudio);
    pub->track = std::make_shared<MediaTrack>(MediaTrack{pub->sid + QStringLiteral("-track"), QString(), false});
    local->publications.push_back(pub);
    co_return pub;
  }
  QCoro::Task<void> setMicrophoneGain(TrackRef, double gain) override {
    calls << QStringLiteral("gain:%1").arg(gain);
    co_return;
  }
  QCoro::Task<void> setSubscribed(ParticipantRef participant, PublicationRef publication, bool subscribed) override {
    calls << QStringLiteral("%1:%2/%3")
                 .arg(subscribed ? "subscribe" : "unsubscribe", participant->identity, publication->sid);
    // The flag flips before the gate, unlike the effects of the other steps, so a held
    // subscription already reads as changed. No track is created; the test has to supply one.
    publication->subscribed = subscribed;
    co_await subscribeGate.pass();
    co_return;
  }
  QCoro::Task<void> setVideoQuality(PublicationRef publication, bool high) override {
    calls << QStringLiteral("quality:%1:%2").arg(publication->sid, high ? "high" : "low");
    co_return;
  }
  void cancelPendingSubscription(ParticipantRef participant, PublicationRef publication) override {
    calls << QStringLiteral("cancel:%1/%2").arg(participant->identity, publication->sid);
  }
  QCoro::Task<void> setTrackVolume(TrackRef track, double volume) override {
    // Volumes have a list of their own, so a test that compares `calls` does not see them. Half
    // volume on the microphone track is "mic-track=0.5".
    volumeCalls << QStringLiteral("%1=%2").arg(track->id).arg(volume);
    co_await volumeGate.pass();
    if (failVolume) throw std::runtime_error("volume refused");
  }
  QCoro::Task<void> switchAudioInput(QString deviceId) override {
    calls << QStringLiteral("input:") + deviceId;
    co_return;
  }
  QCoro::Task<void> switchAudioOutput(QString deviceId) override {
    calls << QStringLiteral("output:") + deviceId;
    co_return;
  }
  QCoro::Task<void> publishData(QByteArray payload, QString topic) override {
    calls << QStringLiteral("data:") + topic;
    co_await dataGate.pass();
    // Filled after the gate: `calls` tells which sends began, `sent` holds the payloads that got
    // through.
    sent.push_back(payload);
  }

  QCoro::Task<std::optional<QByteArray>> captureScreenPreview(TrackRef track) override {
    calls << QStringLiteral("frame:") + track->id;
    // The failure is chosen by track id, so one preview can fail while another in the same room
    // succeeds. With no id listed and `previewPng` unset, the answer is an empty optional and not
    // an error.
    if (failFrames.contains(track->id)) throw std::runtime_error("no frame");
    // A const reference: QCoro moves a plain member out.
    const std::optional<QByteArray>& png = previewPng;
    co_return png;
  }
  // `local` is the parameter here and hides the participant member. It picks the direction of the
  // single report: outbound with 1200 bytes sent, or inbound with 800 received. The counters are
  // fixed and do not grow between reads.
  QCoro::Task<std::vector<ConnectionStat>> trackStatistics(TrackRef track, bool local) override {
    calls << QStringLiteral("stats:%1:%2").arg(track->id, local ? "sender" : "receiver");
    co_await statsGate.pass();
    std::vector<ConnectionStat> reports;
    reports.push_back(ConnectionStat{QStringLiteral("RTP_") + track->id,
                                     local ? QStringLiteral("outbound-rtp") : QStringLiteral("inbound-rtp"),
                                     local ? Json{{"bytesSent", 1200}} : Json{{"bytesReceived", 800}}, std::nullopt,
                                     QStringLiteral("x")});
    co_return reports;
  }

  PublicationRef microphonePublication() const {
    // The source is compared as well because screen audio is a non-video publication too.
    for (const PublicationRef& p : local->publications)
      if (!p->video && p->source == TrackSource::Microphone) return p;
    return nullptr;
  }
  ParticipantRef addRemote(const QString& identity, const QString& name = QString()) {
    auto p = std::make_shared<RoomParticipant>();
    p->identity = identity;
    p->name = name;
    remotes.push_back(p);
    // The caller gets the same object that is in `remotes`, so later edits to it show up in the
    // room without adding it again.
    return p;
  }
  // A publication of a remote (or the local) participant; with a track when
  // `withTrack`.
  static PublicationRef publish(const ParticipantRef& p, const QString& sid, TrackSource source, bool withTrack,
                                const QString& stream = QString()) {
    auto pub = std::make_shared<RoomPublication>();
    // The sid comes from the caller and does not use the room's counter, so the test must keep it
    // unique. It also serves as the name, and "a1" gets the track id "a1-track".
    pub->sid = sid;
    pub->name = sid;
    pub->source = source;
    pub->video = source == TrackSource::Camera || source == TrackSource::ScreenShare;
    pub->signalledStream = stream;
    if (withTrack)
      pub->track = std::make_shared<MediaTrack>(MediaTrack{sid + QStringLiteral("-track"), QString(), pub->video});
    p->publications.push_back(pub);
    return pub;
  }
  // Adding people or publications is silent, so a test can prepare several changes and announce
  // them together.
  void announce() { emit changed(); }

  // The engine lets go of a room with deleteLater(); the test keeps it to
  // read what happened, and FakeRooms lets it go at the end.
  bool event(QEvent* e) override {
    // QObject deletes itself when its own event() handles DeferredDelete. Returning true without
    // passing the event on keeps the room alive, and `released` notes that its owner let go.
    if (e->type() == QEvent::DeferredDelete && keptByTest) {
      released = true;
      return true;
    }
    return MediaRoom::event(e);
  }

  RoomOptions options;
  RoomConnection state = RoomConnection::Disconnected;
  // Set by a successful connect and cleared by no method here, so it means "has been connected"
  // while `state` follows the current connection.
  bool connected = false;
  ParticipantRef local;
  std::vector<ParticipantRef> remotes;
  QString token;
  RoomConnectOptions connectOptions;
  QStringList calls;
  QStringList volumeCalls;
  std::vector<QByteArray> sent;
  std::vector<VideoPublishOptions> videoOptions;
  // FakeRooms can hold just the connect and prepare gates from the start; the others are held on
  // the room after it is made.
  FakeGate connectGate, prepareGate, micGate, subscribeGate, volumeGate, statsGate, videoGate, dataGate,
      screenAudioGate;
  bool failConnect = false, failPrepare = false, failMicrophone = false, failVolume = false, failVideo = false,
       failScreenAudio = false;
  std::optional<QByteArray> previewPng;
  QStringList failFrames;
  bool disposed = false;
  bool released = false;
  bool keptByTest = true;
  int published = 0;
};

// Makes fake rooms with the faults the test sets and keeps every one of
// them until the end of the test.
struct FakeRooms {
  // Read each time a room is made, so a change affects later rooms and leaves existing ones alone.
  // Faults not listed here, such as the volume one, are set on the room.
  bool holdConnect = false, holdPrepare = false;
  bool failConnect = false, failPrepare = false, failMicrophone = false, failVideo = false;
  std::vector<FakeMediaRoom*> made;

  FakeRooms() = default;
  // Two copies would both delete the rooms in `made`, and a factory already given out points at
  // the original.
  FakeRooms(const FakeRooms&) = delete;
  FakeRooms& operator=(const FakeRooms&) = delete;
  // Deleted after everything the test let go of before: an engine is
  // deleted later too and still holds its room until then.
  ~FakeRooms() {
    for (FakeMediaRoom* room : made) {
      // The flag has to go first, otherwise event() would swallow this delete as well.
      room->keptByTest = false;
      room->deleteLater();
    }
  }
  RoomFactory factory() {
    // The lambda holds `this`, so the FakeRooms must outlive every use of the factory.
    return [this](const RoomOptions& options) {
      auto* room = new FakeMediaRoom(options);
      if (holdConnect) room->connectGate.hold();
      if (holdPrepare) room->prepareGate.hold();
      room->failConnect = failConnect;
      room->failPrepare = failPrepare;
      room->failMicrophone = failMicrophone;
      room->failVideo = failVideo;
      made.push_back(room);
      // The caller owns the room while `made` keeps a plain pointer to it. The caller must
      // therefore let go through deleteLater(), which event() intercepts; a direct delete would
      // leave the pointer in `made` dangling.
      return std::unique_ptr<MediaRoom>(room);
    };
  }
  // Null until the factory has been called once.
  FakeMediaRoom* last() const { return made.empty() ? nullptr : made.back(); }
};

}  // namespace kivora::test
