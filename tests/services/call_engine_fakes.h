/*
 * Stands in for everything a MeshCallEngine touches (media, media server, service and clock), so a
 * test can run a call without devices or a network. The engine's commands flow into the fakes,
 * which append them to logs; events flow back when a test calls handleSignal or one of a link's
 * event callbacks. Links and streams are handed over as unique_ptr while the media fake keeps raw
 * pointers, so those are good just as long as the engine keeps the object. All of them write to
 * the one log of the media fake, which makes the order across links and streams comparable.
 */
#pragma once
// The call engine's fakes: media whose streams and links record what the
// engine does with them, a media server that records its calls, and a
// recording service, on FakeClock.
#include <gtest/gtest.h>

#include <QStringList>
#include <memory>
#include <stdexcept>
#include <vector>

#include "model/async/clock.h"
#include "services/calls/media_sources.h"
#include "services/calls/mesh_call_engine.h"
#include "support/await.h"
#include "support/fakes/fake_gate.h"

namespace kivora::test {
namespace {

// Goes into the offers and answers that signalFrom builds. EngineLink ignores the text of a
// description, so these four sections matter just to code that reads the signal itself.
const char* const kRemoteSdp =
    "v=0\r\ns=-\r\nm=audio 9 RTP 111\r\nm=audio 9 RTP 111\r\nm=video 9 RTP 96\r\nm=video 9 RTP 96\r\n";

// The log is borrowed from EngineMedia, which must outlive the stream.
class EngineStream final : public CallLocalStream {
 public:
  EngineStream(QStringList* log, QString trackId) : log_(log), trackId_(std::move(trackId)) {}
  QStringList audioTrackIds() const override { return {trackId_}; }
  void setAudioEnabled(bool enabled) override {
    this->enabled = enabled;
    *log_ << (enabled ? QStringLiteral("mic:on") : QStringLiteral("mic:off"));
  }
  void stop() override {
    *stopped = true;
    *log_ << QStringLiteral("mic:stop");
  }
  void setGain(double value) override { gain = value; }
  bool enabled = true;
  // The engine deletes a microphone it replaces once it has stopped it; a
  // test keeps this flag to see the stop after the stream is gone.
  std::shared_ptr<bool> stopped = std::make_shared<bool>(false);
  // Stays at -1.0 until setGain is called, so a test can tell an untouched stream from one set to
  // 0.
  double gain = -1.0;

 private:
  QStringList* log_;
  QString trackId_;
};

// A camera or screen stream of the fake media (a share with its sound's
// track when it has one).
class EngineVideo final : public CallLocalStream {
 public:
  EngineVideo(QStringList* log, QString trackId, QString soundId = {})
      : log_(log), trackId_(std::move(trackId)), soundId_(std::move(soundId)) {}
  // Without sound the list is empty rather than holding an empty id, so value(0) in setVideoStream
  // yields an empty string and no audio sender is added.
  QStringList audioTrackIds() const override { return soundId_.isEmpty() ? QStringList() : QStringList{soundId_}; }
  QStringList videoTrackIds() const override { return {trackId_}; }
  void setAudioEnabled(bool) override {}
  void stop() override { *log_ << trackId_ + QStringLiteral(":stop"); }

 private:
  QStringList* log_;
  QString trackId_;
  QString soundId_;
};

// Keeps two pieces of real state, the signalling state and the list of senders, and logs or stores
// the rest. The log names links by index_, so "link1:answer" belongs to the first link made.
class EngineLink final : public CallLink {
 public:
  EngineLink(QStringList* log, int index) : log_(log), index_(index) {}
  QString signalingState() const override { return state_; }
  // Leaves the signalling state alone; it moves when the engine sets the description.
  QCoro::Task<QString> createOffer(bool iceRestart) override {
    *log_ << QStringLiteral("link%1:offer%2").arg(index_).arg(iceRestart ? QStringLiteral(":restart") : QString());
    co_return QStringLiteral("v=0\r\ns=-\r\nm=audio 9 RTP 111\r\n");
  }
  QCoro::Task<QString> createAnswer() override {
    *log_ << QStringLiteral("link%1:answer").arg(index_);
    co_return QStringLiteral("v=0\r\ns=-\r\nm=audio 9 RTP 111\r\n");
  }
  // Any type but an offer leads back to "stable", and unlike the remote side no event is raised.
  QCoro::Task<void> setLocalDescription(QString type, QString) override {
    state_ = type == QLatin1String("offer") ? QStringLiteral("have-local-offer") : QStringLiteral("stable");
    co_return;
  }
  QCoro::Task<void> setRemoteDescription(QString type, QString) override {
    // Set before the event below, so a handler that asks for signalingState() already sees the new
    // value. The handler runs inside this call, and is skipped when listen has not supplied one.
    state_ = type == QLatin1String("offer") ? QStringLiteral("have-remote-offer") : QStringLiteral("stable");
    if (events.signalingStateChanged) events.signalingStateChanged();
    co_return;
  }
  // The candidate is appended after arg() has run, so a percent sign in its text is not taken for
  // a placeholder.
  QCoro::Task<void> addIceCandidate(IceCandidate candidate) override {
    *log_ << QStringLiteral("link%1:candidate:").arg(index_) + candidate.candidate;
    co_return;
  }
  void listen(Events given) override { events = std::move(given); }
  void setConfiguration(Json configuration) override {
    *log_ << QStringLiteral("link%1:configure:").arg(index_) +
                 QString::fromStdString(configuration["iceServers"].dump());
  }
  QStringList remoteAudioTracks() const override { return audioTracks; }
  QStringList remoteVideoTracks() const override { return videoTracks; }
  bool sendChannelText(const QString& text) override {
    channelTexts << text;
    return true;
  }
  bool sendChannelData(const QByteArray& data) override {
    channelData << data;
    return true;
  }
  // The slot's sender follows the stream put on it.
  void setVideoStream(CallVideoSlot slot, CallLocalStream* stream) override {
    const QString slotName = slot == CallVideoSlot::Camera ? QStringLiteral("camera") : QStringLiteral("screen");
    // A null stream and a stream without a video track both give an empty string here, and both
    // are logged as "none".
    const QString track = stream ? stream->videoTrackIds().value(0) : QString();
    *log_ << QStringLiteral("link%1:%2:%3").arg(index_).arg(slotName, track.isEmpty() ? QStringLiteral("none") : track);
    // The enum value is the index, which needs the two slots to be 0 and 1; videoSnapshot relies
    // on the screen being 1.
    QString& held = slotTracks_[static_cast<int>(slot)];
    // Drops the sender of the track being replaced. It must run before held is overwritten,
    // because the lambda reads the old id through the reference. The empty check keeps an unused
    // slot from matching a sender without a track id.
    std::erase_if(sent, [&](const CallSender& s) { return !held.isEmpty() && s.trackId == held; });
    held = track;
    if (!track.isEmpty())
      sent.push_back(CallSender{track, QStringLiteral("video"), {true, 1'500'000, 1.0, std::nullopt}});
    // A camera ends here, so changing it leaves the share's sound sender in place.
    if (slot != CallVideoSlot::Screen) return;
    // The share's sound goes on the screen's sound section, after the
    // microphone's.
    QString& sound = screenSound_;
    std::erase_if(sent, [&](const CallSender& s) { return !sound.isEmpty() && s.trackId == sound; });
    sound = stream ? stream->audioTrackIds().value(0) : QString();
    // Position 1 is right behind the microphone, so sent must hold at least one entry. With a
    // first share, [mic-1, cam-1, screen-1] becomes [mic-1, sound-1, cam-1, screen-1], and the
    // indexes setSenderParameters takes shift by one from there on.
    if (!sound.isEmpty())
      sent.insert(sent.begin() + 1, CallSender{sound, QStringLiteral("audio"), {true, 64000, 1.0, std::nullopt}});
  }
  // Records the change without touching sent, so the microphone's sender keeps its old track id.
  void setMicrophoneStream(CallLocalStream* stream) override {
    const QString track = stream ? stream->audioTrackIds().value(0) : QString();
    *log_ << QStringLiteral("link%1:microphone:%2").arg(index_).arg(track.isEmpty() ? QStringLiteral("none") : track);
  }
  // Answers for the track in the screen slot; a camera track gives nullopt, and the requested size
  // is ignored.
  std::optional<QByteArray> videoSnapshot(const QString& trackId, int, int) override {
    return trackId == slotTracks_[1] ? snapshot : std::nullopt;
  }
  // The pointer goes into sent, so it must not be kept across setVideoStream, which erases and
  // inserts there.
  const CallSender* sender(const QString& trackId) const {
    for (const CallSender& s : sent)
      if (s.trackId == trackId) return &s;
    return nullptr;
  }
  std::vector<CallSender> senders() const override { return sent; }
  // False means nothing changed: either the index is out of range or the parameters are equal to
  // the current ones. Setting the same new values twice returns true, then false, and
  // senderChanges grows by 1.
  bool setSenderParameters(int index, const CallSenderParameters& parameters) override {
    if (index < 0 || index >= static_cast<int>(sent.size())) return false;
    CallSenderParameters& current = sent[static_cast<size_t>(index)].parameters;
    if (current == parameters) return false;
    current = parameters;
    ++senderChanges;
    return true;
  }
  QCoro::Task<std::vector<Json>> statistics() override {
    ++statisticsRead;
    // Returned through a const reference so that the reports are copied and stats is still there
    // for the next reading.
    const std::vector<Json>& reports = stats;
    co_return reports;
  }
  Events events;
  std::vector<Json> stats;
  QStringList audioTracks;
  QStringList videoTracks;
  QStringList channelTexts;
  QList<QByteArray> channelData;
  std::optional<QByteArray> snapshot;
  int statisticsRead = 0;
  // These two exist before any stream is set, while slotTracks_ starts empty, so the first
  // setVideoStream call does not remove them.
  std::vector<CallSender> sent = {
      CallSender{QStringLiteral("mic-1"), QStringLiteral("audio"), {true, 64000, 1.0, std::nullopt}},
      CallSender{QStringLiteral("cam-1"), QStringLiteral("video"), {true, 1'500'000, 1.0, std::nullopt}}};
  int senderChanges = 0;

 private:
  QStringList* log_;
  int index_;
  QString state_ = QStringLiteral("stable");
  QString slotTracks_[2];
  QString screenSound_;
};

class EngineMedia final : public CallMediaEngine {
 public:
  QCoro::Task<std::unique_ptr<CallLink>> connect(Json configuration, CallLocalStream* microphone,
                                                 bool videoAllowed) override {
    configurations.push_back(configuration);
    // The number is taken before the push, so links[0] logs as link1.
    auto link = std::make_unique<EngineLink>(&log, static_cast<int>(links.size()) + 1);
    links.push_back(link.get());
    sentMicrophone.push_back(microphone != nullptr);
    co_return link;
  }
  // Constraints with a video object make a camera at once. Anything else is a microphone, which
  // has to pass the gate and can fail.
  QCoro::Task<std::unique_ptr<CallLocalStream>> capture(Json constraints) override {
    captures.push_back(constraints);
    if (constraints["video"].is_object())
      co_return std::make_unique<EngineVideo>(&log, QStringLiteral("cam-%1").arg(++videos));
    co_await captureGate.pass();
    // Read after the gate, so a test can hold a capture and decide on its failure while it waits.
    if (failCapture) throw std::runtime_error("No microphone");
    // The counter is raised first, so the first microphone is mic-1, the same id a new link's
    // first sender carries.
    auto stream = std::make_unique<EngineStream>(&log, QStringLiteral("mic-%1").arg(++microphones));
    stream_ = stream.get();
    co_return stream;
  }
  bool switchCamera(CallLocalStream* camera) override {
    log << QStringLiteral("switch:") + (camera ? camera->videoTrackIds().value(0) : QStringLiteral("none"));
    return otherCamera;
  }
  QCoro::Task<std::unique_ptr<CallLocalStream>> captureDisplay(Json constraints) override {
    captures.push_back(constraints);
    // Cameras and shares use one counter: a share after one camera is screen-2, with sound-2.
    const int n = ++videos;
    // Sound needs both the test's flag and a request for it; a missing audio key counts as no
    // request.
    const bool sound = screenSound && constraints.value("audio", false) == true;
    co_return std::make_unique<EngineVideo>(&log, QStringLiteral("screen-%1").arg(n),
                                            sound ? QStringLiteral("sound-%1").arg(n) : QString());
  }
  // The latest captured microphone, or null before the first capture. It dangles once the engine
  // has deleted that stream.
  EngineStream* stream() const { return stream_; }
  int videos = 0;
  int microphones = 0;
  // Whether the machine has a camera to switch to.
  bool otherCamera = true;
  // Whether a share that asks for sound gets it.
  bool screenSound = false;

  QStringList log;
  std::vector<Json> configurations;
  std::vector<Json> captures;
  std::vector<EngineLink*> links;
  std::vector<bool> sentMicrophone;
  FakeGate captureGate;
  bool failCapture = false;

 private:
  EngineStream* stream_ = nullptr;
};

// Logs most commands as short strings in calls and lets join, leave and share move the state that
// connected() and sharing() report. Booleans print as 1 or 0, as in "microphone:0".
class EngineMediaServer final : public CallMediaServer {
 public:
  bool connected() const override { return joined; }
  bool videoAllowed() const override { return true; }
  QCoro::Task<void> configure(Json) override { co_return; }
  // The muted flag is not recorded here: with serviceAnswer's token the entry is just
  // "join:room-token".
  QCoro::Task<void> join(Json answer, bool muted) override {
    calls << QStringLiteral("join:") + QString::fromStdString(answer.value("token", ""));
    joined = true;
    co_return;
  }
  QCoro::Task<void> leave() override {
    calls << QStringLiteral("leave");
    joined = false;
    co_return;
  }
  QCoro::Task<void> microphone(bool on) override {
    calls << QStringLiteral("microphone:%1").arg(on);
    co_return;
  }
  QCoro::Task<void> microphoneGain(double gain) override {
    calls << QStringLiteral("gain:%1").arg(gain);
    co_return;
  }
  void silence() override { calls << QStringLiteral("silence"); }
  QCoro::Task<void> setCameraEffects(CameraEffectOptions effects) override {
    calls << QStringLiteral("effects:") + effects.effect;
    co_return;
  }
  QCoro::Task<void> camera(bool on, std::optional<bool>) override {
    calls << QStringLiteral("camera:%1").arg(on);
    co_return;
  }
  QCoro::Task<void> switchCamera() override {
    calls << QStringLiteral("switch");
    co_return;
  }
  QCoro::Task<void> share(bool on, ShareOptions) override {
    calls << QStringLiteral("share:%1").arg(on);
    published = on;
    co_return;
  }
  bool sharing() const override { return published; }
  QCoro::Task<std::optional<std::vector<Json>>> statistics() override {
    const std::optional<std::vector<Json>>& reports = sentReports;
    co_return reports;
  }
  QCoro::Task<std::optional<ConnectionReading>> connectionReading(QString userId) override {
    calls << QStringLiteral("reading:") + userId;
    co_return std::nullopt;
  }
  // While unset, statistics() answers nullopt, which is different from an empty list of reports.
  std::optional<std::vector<Json>> sentReports;
  bool published = false;
  QCoro::Task<void> deafen(bool on) override {
    calls << QStringLiteral("deafen:%1").arg(on);
    co_return;
  }
  QCoro::Task<void> volume(QString, double) override { co_return; }
  QCoro::Task<void> streamVolume(QString, double) override { co_return; }
  bool joined = false;
  QStringList calls;
};

struct Sent {
  QString method;
  QString path;
  std::optional<Json> body;
};

// Records the request first, then picks an answer by the end of the path, so the prefix and the
// call id do not matter. Any other path gets an empty object.
QCoro::Task<Json> serviceAnswer(std::vector<Sent>* sent, QString method, QString path, std::optional<Json> body) {
  sent->push_back(Sent{method, path, body});
  if (path.endsWith(QLatin1String("/sfu-token")))
    co_return Json{{"url", "ws://127.0.0.1:7880"}, {"token", "room-token"}};
  if (path.endsWith(QLatin1String("/escalate"))) co_return Json{{"call", {{"id", "call-1"}}}};
  if (path.endsWith(QLatin1String("/ice"))) co_return Json{{"ice_servers", Json::array({{{"urls", "stun:x"}}})}};
  co_return Json::object();
}

struct Engine {
  explicit Engine(QString prefix = QStringLiteral("/calls"))
      : engine(
            [this](QString method, QString path, std::optional<Json> body) {
              // Grows by one with each request just as sent does, so entries at the same index
              // belong together unless a test clears one of the two.
              peersAtRequest.push_back(static_cast<int>(engine.peerIds().size()));
              return serviceAnswer(&sent, method, path, std::move(body));
            },
            clock, &media, [this] { return &server; }, std::move(prefix)) {}

  // Carries no video_allowed entry; VideoCall adds it to its own copy.
  Json callMap() const {
    return Json{{"id", "call-1"}, {"media_ownership_id", "own-7"}, {"participants", Json::array()}};
  }
  void begin(bool muted = false) {
    await(engine.begin(callMap(), Json{{"ice_servers", Json::array()}}, muted, Json{{"input_device", "usb"}},
                       QStringLiteral("10")));
  }
  QStringList paths() const {
    QStringList out;
    for (const Sent& s : sent) out << s.method + QLatin1Char(' ') + s.path;
    return out;
  }
  // The body is const here, so reading "type" needs that key to exist; a signal posted without one
  // breaks this helper.
  std::vector<Sent> signalsOfType(const char* type) const {
    std::vector<Sent> out;
    for (const Sent& s : sent)
      if (s.path.endsWith(QLatin1String("/signal")) && s.body && (*s.body)["type"] == type) out.push_back(s);
    return out;
  }

  std::vector<Sent> statsPosts() const {
    std::vector<Sent> out;
    for (const Sent& s : sent)
      if (s.path.endsWith(QLatin1String("/stats"))) out.push_back(s);
    return out;
  }

  FakeClock clock;
  EngineMedia media;
  EngineMediaServer server;
  std::vector<Sent> sent;
  // How many peers the engine had at each request.
  std::vector<int> peersAtRequest;
  // Declared last so that it is built after the clock, media and server it is given, and destroyed
  // before them.
  MeshCallEngine engine;
};

Json signalFrom(const char* from, const char* type) {
  Json s = {{"call_id", "call-1"}, {"from", from}, {"type", type}};
  // Wrapped because == on two const char pointers would compare addresses instead of text.
  if (QLatin1String(type) == QLatin1String("offer") || QLatin1String(type) == QLatin1String("answer"))
    s["sdp"] = kRemoteSdp;
  if (QLatin1String(type) == QLatin1String("ice")) s["candidate"] = {{"candidate", "cand-1"}, {"sdpMLineIndex", 0}};
  return s;
}

// A session with video allowed and two peers, "9" and "11".
struct VideoCall : Engine {
  VideoCall() {
    Json call = callMap();
    call["video_allowed"] = true;
    // Does not use Engine::begin, since video has to be allowed in the map the session starts
    // with.
    await(engine.begin(call, Json{{"ice_servers", Json::array()}}, false, Json::object(), QStringLiteral("10")));
    await(engine.joined({"9", "11"}));
    for (EngineLink* link : media.links) {
      answer(link);
      // Connected, so no watchdog moves the call while time passes.
      link->events.iceState(QStringLiteral("connected"));
    }
    // Clears just the media log, so tests start after the setup; sent, captures and each link's
    // channelTexts still hold what the setup left.
    media.log.clear();
  }
  // The peer's answer to our last offer.
  void answer(EngineLink* link) {
    // Any link but the first answers as "11", so this fits the two links made in the constructor.
    const QString from = link == media.links[0] ? QStringLiteral("9") : QStringLiteral("11");
    await(engine.handleSignal(signalFrom(from.toLatin1().constData(), "answer")));
  }
  // The peer's sources over the channel, with the screens of ours it watches.
  void demand(EngineLink* link, Json watched, bool saveData = false, Json sources = Json::object()) {
    // An empty watched list still carries the protocol number: such a peer follows the protocol
    // but watches none of our screens.
    const Json message = {{"screen_watch_protocol", 1},
                          {"screen_watch", std::move(watched)},
                          {"screen_save_data", saveData},
                          {"media_sources", std::move(sources)}};
    link->events.channelText(QString::fromStdString(message.dump()));
  }
  Json lastSources(EngineLink* link) const {
    // With nothing sent this is a null Json, so a check on one of its fields fails instead of
    // reading past an empty list.
    return link->channelTexts.isEmpty() ? Json() : parseJson(link->channelTexts.back().toUtf8());
  }
};

}  // namespace
}  // namespace kivora::test
