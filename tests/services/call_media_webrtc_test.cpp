// The call engine's links over a recording peer connection: the deferred
// local offer that stands in for a rollback webrtcbin lacks, the fixed
// sections, our track ids in the sent text, the microphone shared by every
// link and swapped under its section, candidates by mid, the playback of
// remote tracks by their ids, the track a failed capture belongs to, the
// move to the next camera, and a step that outlives its link.
#include <gtest/gtest.h>

#include <QHash>

#include <QStringList>
#include <coroutine>
#include <functional>
#include <memory>
#include <stdexcept>
#include <vector>

#include "services/calls/call_sdp.h"
#include "services/calls/peer_negotiation.h"
#include "services/calls/webrtc_call_media.h"
#include "support/await.h"
#include "support/cases/case_table.h"

namespace kivora::test {
namespace {

// Our side's text as the peer hands it out, with the "gst" stream and track names that the link
// has to replace before sending. The second audio section has payload type 109 beside the
// microphone's 111.
const char* const kOwnOffer =
    "v=0\r\no=- 1 0 IN IP4 0.0.0.0\r\ns=-\r\nt=0 0\r\n"
    "m=audio 9 UDP/TLS/RTP/SAVPF 111\r\na=mid:0\r\na=sendrecv\r\na=ssrc:11 msid:gst track0\r\n"
    "m=audio 9 UDP/TLS/RTP/SAVPF 109\r\na=mid:1\r\na=sendrecv\r\na=ssrc:14 msid:gst track1\r\n"
    "m=video 9 UDP/TLS/RTP/SAVPF 96\r\na=mid:2\r\na=recvonly\r\n";

// The other side's text. Its mids a0, a1 and v0 look nothing like ours or like an index, so a
// lookup that confuses them fails. The video section has no direction line, which must read as
// sendrecv.
const char* const kRemote =
    "v=0\r\no=- 2 0 IN IP4 0.0.0.0\r\ns=-\r\nt=0 0\r\n"
    "m=audio 9 UDP/TLS/RTP/SAVPF 111\r\na=mid:a0\r\na=msid:s1 mic-9\r\na=sendrecv\r\n"
    "m=audio 9 UDP/TLS/RTP/SAVPF 111\r\na=mid:a1\r\na=msid:s1 screen-sound\r\na=sendonly\r\n"
    "m=video 9 UDP/TLS/RTP/SAVPF 96\r\na=mid:v0\r\na=msid:s1 cam-9\r\n";

// Holds the peer's answers back while closed, as webrtcbin's come later on
// the event loop. The test owns it: a held answer outlives the peer, as
// webrtcbin's do.
struct AnswerGate {
  // Open by default, so an await on the gate goes straight through and most tests see the peer
  // answer at once.
  bool closed = false;
  std::vector<std::coroutine_handle<>> waiting;
  struct Awaiter {
    AnswerGate* gate;
    // Reports ready while the gate is open, in which case the coroutine is never suspended and
    // never enters the waiting list.
    bool await_ready() const noexcept { return !gate->closed; }
    void await_suspend(std::coroutine_handle<> h) { gate->waiting.push_back(h); }
    void await_resume() const noexcept {}
  };
  Awaiter pass() { return Awaiter{this}; }
  void open() {
    closed = false;
    // The list is emptied before the first handle resumes. A resumed coroutine may close the gate
    // or wait again, and would then add to a fresh list instead of the one being walked.
    for (std::coroutine_handle<> h : std::exchange(waiting, {})) h.resume();
  }
};

// A tap that never delivers: the tests look at which track it was asked of.
class InertTap final : public VideoFrameTap {
 public:
  void setEvents(VideoFrameTapEvents) override {}
  void setTargetSize(int, int) override {}
  QImage takeFrame() override { return {}; }
  qint64 droppedFrames() const override { return 0; }
  qint64 deliveredFrames() const override { return 0; }
};

// Stands in for webrtcbin: calls that change something add a line to the log, and answers come
// from public fields a test sets beforehand. Tests compare whole lists, so a new log line or a
// changed order here breaks many of them. The log belongs to the test and must outlive the peer.
class RecordingPeer final : public PeerConnection {
 public:
  // Without a gate given, the peer gets an open one of its own and nothing ever waits.
  explicit RecordingPeer(QStringList* log, std::shared_ptr<AnswerGate> gate = std::make_shared<AnswerGate>())
      : log_(log), gate_(std::move(gate)) {}
  // Kept in a public field so that a test can raise the peer's events itself, for example a failed
  // capture.
  void setEvents(PeerConnectionEvents given) override { events = std::move(given); }
  // The line tells direction, whether a stream id was given and whether the source is idle: a
  // receiving microphone with a stream logs "track:sendrecv:msid".
  int addAudioTrack(const AudioSourceSpec& spec) override {
    *log_ << QStringLiteral("track:%1:%2%3")
                 .arg(spec.receive ? "sendrecv" : "sendonly", spec.streamId.isEmpty() ? "-" : "msid",
                      spec.idle ? ":idle" : "");
    const int track = nextTrack_++;
    // The link adds its microphone section first, so index 0 is the microphone; its stream id is
    // kept to compare with the sent text.
    if (track == 0) {
      streamId = spec.streamId;
      audioSpec = spec;
    }
    audioSpecs[track] = spec;
    return track;
  }
  void setAudioMuted(int track, bool muted) override { *log_ << QStringLiteral("mute:%1:%2").arg(track).arg(muted); }
  // The line names the source in a fixed order of choice: none without a spec, then silence for an
  // idle one, then the other applications' sound, and last the device, or "default" when no device
  // is set.
  void setAudioSource(int track, const std::optional<AudioSourceSpec>& spec) override {
    *log_ << QStringLiteral("audio-source:%1:%2")
                 .arg(track)
                 .arg(!spec             ? QStringLiteral("none")
                      : spec->idle      ? QStringLiteral("silence")
                      : spec->otherApplications ? QStringLiteral("other-applications")
                                        : spec->device.value_or(QStringLiteral("default")));
    // A call without a spec leaves the last one in place, so these fields tell what was last
    // captured, not whether something is captured now.
    if (spec && track == 0) audioSpec = *spec;
    if (spec) audioSpecs[track] = *spec;
  }
  QByteArray takeReceivedAudio() override { return {}; }
  void setPlaybackVolume(double) override {}
  // Nothing of the peer is read after the gate: it may be gone by then.
  QCoro::Task<QString> createOffer() override {
    *log_ << QStringLiteral("create-offer");
    // Copied into the coroutine's frame before the wait, since the peer and its ownSdp may be
    // destroyed while the gate is closed.
    const QString sdp = ownSdp;
    co_await gate_->pass();
    co_return sdp;
  }
  QCoro::Task<QString> createAnswer() override {
    *log_ << QStringLiteral("create-answer");
    const QString sdp = ownSdp;
    co_await gate_->pass();
    co_return sdp;
  }
  QCoro::Task<void> setLocalDescription(QString type, QString) override {
    *log_ << QStringLiteral("local:") + type;
    co_await gate_->pass();
  }
  QCoro::Task<void> setRemoteDescription(QString type, QString) override {
    *log_ << QStringLiteral("remote:") + type;
    // Read before the wait for the same reason, but thrown after it, so a refusal arrives as late
    // as a success would. The log line is already written by then: a refused description still
    // shows up as "remote:" in the log.
    const bool fail = failRemote;
    co_await gate_->pass();
    if (fail) throw std::runtime_error("refused");
  }
  // The line carries the section's index, so tests can see which section a mid was resolved to.
  void addIceCandidate(int mline, const QString& candidate) override {
    *log_ << QStringLiteral("candidate:%1:").arg(mline) + candidate;
  }
  QString midOf(int) const override { return {}; }
  bool running() const override { return true; }
  bool receiving(const QString&) const override { return false; }
  void addReceiveSection(const QString& kind) override { *log_ << QStringLiteral("receive:") + kind; }
  void createDataChannel(const QString& label, const DataChannelSpec& spec) override {
    *log_ << QStringLiteral("channel:%1:%2:%3").arg(label, spec.ordered ? "ordered" : "unordered", spec.protocol);
  }
  bool sendData(const QString&, const QByteArray&) override { return false; }
  bool sendText(const QString&, const QString&) override { return false; }
  void setReceivedVolume(const QString& mid, double volume) override {
    *log_ << QStringLiteral("volume:%1:%2").arg(mid).arg(volume);
  }
  // Both ways to mute end in the same "mute:" line, so the tests do not depend on which one the
  // link uses.
  void setTrackMuted(int track, bool muted) override { setAudioMuted(track, muted); }
  void setTrackGain(int track, double gain) override { *log_ << QStringLiteral("gain:%1:%2").arg(track).arg(gain); }
  // The microphone's section's spec, and every audio section's.
  AudioSourceSpec audioSpec;
  QHash<int, AudioSourceSpec> audioSpecs;
  void removeTrack(int) override {}
  // The same mid for whichever track is asked; it is empty until a test sets it.
  QString trackMid(int) const override { return sentMid; }
  double trackLevel(int) const override { return 0.0; }
  double receivedLevel(const QString&) const override { return 0.0; }
  qint64 receivedFrames(const QString&) const override { return 0; }
  std::optional<QByteArray> trackSnapshot(int track, int, int) override {
    // Remembers which track was asked, so a test can check the section as well as the picture; it
    // is -1 until then.
    snapshotOf = track;
    return snapshot;
  }
  std::optional<QByteArray> snapshot;
  int snapshotOf = -1;
  std::unique_ptr<VideoFrameTap> tapReceivedVideo(const QString& mid) override {
    *log_ << QStringLiteral("tap:received:") + mid;
    return std::make_unique<InertTap>();
  }
  std::unique_ptr<VideoFrameTap> tapSentVideo(int track) override {
    *log_ << QStringLiteral("tap:sent:%1").arg(track);
    return std::make_unique<InertTap>();
  }
  void setRelayOnly(bool relay) override { *log_ << QStringLiteral("relay:%1").arg(relay); }
  // Takes its index from the same counter as the audio tracks. A link with video therefore has the
  // microphone on 0, the camera on 1, the screen on 2 and the screen's sound on 3, and the tests
  // use these numbers directly.
  int addVideoTrack(const VideoSourceSpec& spec) override {
    *log_ << (spec.idle ? QStringLiteral("video:idle")
                        : QStringLiteral("video:%1x%2").arg(spec.width).arg(spec.height));
    return nextTrack_++;
  }
  void setVideoSource(int track, const std::optional<VideoSourceSpec>& spec) override {
    // Taking the source off logs a line and returns before the map is touched, so the last spec
    // for that track stays readable.
    if (!spec) {
      *log_ << QStringLiteral("source:%1:none").arg(track);
      return;
    }
    const char* kind = spec->kind == VideoSourceSpec::Kind::Camera   ? "camera"
                       : spec->kind == VideoSourceSpec::Kind::Screen ? "screen"
                                                                     : "test";
    *log_ << QStringLiteral("source:%1:%2:%3x%4@%5")
                 .arg(track)
                 .arg(kind)
                 .arg(spec->width)
                 .arg(spec->height)
                 .arg(spec->framerate);
    // The log line leaves the device out; tests that care which camera is open read it from here.
    sources[track] = *spec;
  }
  QCoro::Task<QByteArray> statistics() override {
    const QByteArray text = stats;
    co_await gate_->pass();
    co_return text;
  }

  PeerConnectionEvents events;
  // Each restart makes credentials that can be told apart: the first gives "fresh1" with "pwd1"
  // repeated five times, because arg fills each %1 in the text.
  std::optional<IceCredentials> restartIce() override {
    *log_ << QStringLiteral("ice-restart");
    ++restarts;
    credentials = IceCredentials{QStringLiteral("fresh%1").arg(restarts),
                                 QStringLiteral("pwd%1pwd%1pwd%1pwd%1pwd%1").arg(restarts)};
    return credentials;
  }
  std::optional<IceCredentials> iceCredentials() const override { return credentials; }
  std::optional<SenderParameters> senderParameters(int track) const override {
    // Four tracks, 0 to 3, is as many as a link with video has; another index has no parameters.
    if (track < 0 || track > 3) return std::nullopt;
    return parameters[track];
  }
  bool setSenderParameters(int track, const SenderParameters& given) override {
    // An unknown track or unchanged parameters return false and leave no line, so a test that
    // expects a "sender:" line has to change something.
    if (track < 0 || track > 3 || parameters[track] == given) return false;
    *log_ << QStringLiteral("sender:%1:%2:%3").arg(track).arg(given.maxBitrate).arg(given.active);
    parameters[track] = given;
    return true;
  }
  // In track order: microphone, camera, screen, screen sound.
  SenderParameters parameters[4] = {SenderParameters{true, 64000, 1.0, std::nullopt},
                                    SenderParameters{true, 1'500'000, 1.0, std::nullopt},
                                    SenderParameters{true, 1'500'000, 1.0, std::nullopt},
                                    SenderParameters{true, 96000, 1.0, std::nullopt}};
  QHash<int, VideoSourceSpec> sources;

  QByteArray stats = "{}";
  // The mid given for our sent tracks, which the link needs to match a media-source report to the
  // microphone.
  QString sentMid;
  // What webrtcbin would write.
  QString ownSdp = QString::fromLatin1(kOwnOffer);
  int restarts = 0;
  // Different from the "gstfirst" in the credentialed text below, so a test can tell whether a
  // description still holds webrtcbin's own text or something the link wrote into it.
  std::optional<IceCredentials> credentials = IceCredentials{QStringLiteral("first"), QStringLiteral("firstpwd")};
  QString streamId;
  bool failRemote = false;

 private:
  QStringList* log_;
  std::shared_ptr<AnswerGate> gate_;
  // One index sequence for every sent track, as the module numbers them.
  int nextTrack_ = 0;
};

// What every captured microphone is: the engine's own stream.
std::unique_ptr<CallLocalStream> microphone() {
  // The engine object ends with this function while the stream lives on, so a captured stream must
  // not depend on the engine that made it.
  WebrtcCallMedia media(WebrtcCallMedia::Setup{});
  return await(media.capture(Json::object()));
}

// A link over a recording peer, with its events gathered in lists. The callbacks hold this
// object's address, so it must stay where it was built and not be copied or moved.
struct Linked {
  explicit Linked(bool video = true, bool withMicrophone = true) {
    if (withMicrophone) mic = microphone();
    // The link takes ownership, so the plain pointer is saved first. It is valid as long as the
    // link is: after link.reset() nothing may go through peer.
    auto made = std::make_unique<RecordingPeer>(&log, gate);
    peer = made.get();
    link = WebrtcCallMedia::linkOver(std::move(made), mic.get(), video, std::nullopt);
    CallLink::Events events;
    events.signalingStateChanged = [this] { states << link->signalingState(); };
    events.remoteTrack = [this] { ++remoteTracks; };
    events.candidate = [this](IceCandidate c) { candidates.push_back(std::move(c)); };
    events.iceState = [this](QString s) { iceStates << s; };
    events.captureEnded = [this](QString trackId) { ended << trackId; };
    link->listen(std::move(events));
    // Building the link already logs its sections and mutes. Clearing them lets each test compare
    // the log with its own steps alone.
    log.clear();
  }
  // Members are destroyed from the last to the first: the link and its peer go before the
  // microphone, the log and the gate they use. Moving the link further up would break that.
  std::shared_ptr<AnswerGate> gate = std::make_shared<AnswerGate>();
  QStringList log;
  QStringList states;
  QStringList iceStates;
  QStringList ended;
  std::vector<IceCandidate> candidates;
  int remoteTracks = 0;
  std::unique_ptr<CallLocalStream> mic;
  RecordingPeer* peer = nullptr;
  std::unique_ptr<CallLink> link;
};

// Setting the local offer changes the reported state but must not reach the peer yet. The offer
// goes to the peer when the answer arrives, immediately before it, since webrtcbin could not take
// it back.
TEST(CallMediaDeferredOffer, OfferWaitsForTheAnswerAndIsAppliedJustBeforeIt) {
  Linked l;
  const QString offer = await(l.link->createOffer(false));
  await(l.link->setLocalDescription(QStringLiteral("offer"), offer));
  EXPECT_EQ(l.link->signalingState(), QStringLiteral("have-local-offer"));
  const QString channel = QStringLiteral("channel:kivora:ordered:sctp");
  // No "local:offer" line yet, although the state already says have-local-offer.
  EXPECT_EQ(l.log, (QStringList{channel, QStringLiteral("create-offer")}));
  await(l.link->setRemoteDescription(QStringLiteral("answer"), QString::fromLatin1(kRemote)));
  EXPECT_EQ(l.log, (QStringList{channel, QStringLiteral("create-offer"), QStringLiteral("local:offer"),
                                QStringLiteral("remote:answer")}));
  EXPECT_EQ(l.link->signalingState(), QStringLiteral("stable"));
  // The change to have-local-offer is announced when the offer is set, not when the peer finally
  // gets it, so listeners see the usual two steps.
  EXPECT_EQ(l.states, (QStringList{QStringLiteral("have-local-offer"), QStringLiteral("stable")}));
}

TEST(CallMediaDeferredOffer, RollbackDropsTheOfferWithoutTouchingThePeer) {
  Linked l;
  await(l.link->setLocalDescription(QStringLiteral("offer"), QString::fromLatin1(kOwnOffer)));
  await(l.link->setLocalDescription(QStringLiteral("rollback"), QString()));
  EXPECT_EQ(l.link->signalingState(), QStringLiteral("stable"));
  // The offer text was passed in rather than created, so not even a data channel line is expected:
  // setting and dropping an offer leaves the peer alone.
  EXPECT_TRUE(l.log.isEmpty()) << l.log.join(u',').toStdString();
  // Possible because the peer never left stable; had it been given our offer, this one would
  // collide with it.
  await(l.link->setRemoteDescription(QStringLiteral("offer"), QString::fromLatin1(kRemote)));
  EXPECT_EQ(l.link->signalingState(), QStringLiteral("have-remote-offer"));
  const QString answer = await(l.link->createAnswer());
  await(l.link->setLocalDescription(QStringLiteral("answer"), answer));
  EXPECT_EQ(l.log, (QStringList{QStringLiteral("remote:offer"), QStringLiteral("create-answer"),
                                QStringLiteral("local:answer")}));
  EXPECT_EQ(l.link->signalingState(), QStringLiteral("stable"));
  // A later answer has no offer of ours to go with.
  EXPECT_THROW(await(l.link->setRemoteDescription(QStringLiteral("answer"), QString::fromLatin1(kRemote))),
               std::runtime_error);
}

// Each refusal must come from the link's own state. The empty log at the end shows that the peer
// was not asked, and the state shows that a refused step changes nothing.
TEST(CallMediaDeferredOffer, RefusesWhatARealConnectionRefuses) {
  Linked l;
  EXPECT_THROW(await(l.link->setRemoteDescription(QStringLiteral("answer"), QString::fromLatin1(kRemote))),
               std::runtime_error);
  // From stable there is no remote offer to answer, so our answer is refused as well.
  EXPECT_THROW(await(l.link->setLocalDescription(QStringLiteral("answer"), QString::fromLatin1(kOwnOffer))),
               std::runtime_error);
  await(l.link->setLocalDescription(QStringLiteral("offer"), QString::fromLatin1(kOwnOffer)));
  // An offer that meets ours unrolled: the caller must roll back first.
  EXPECT_THROW(await(l.link->setRemoteDescription(QStringLiteral("offer"), QString::fromLatin1(kRemote))),
               std::runtime_error);
  // An unsupported type raises invalid_argument, unlike the runtime_error for a step that comes in
  // the wrong state.
  EXPECT_THROW(await(l.link->setLocalDescription(QStringLiteral("pranswer"), QString())), std::invalid_argument);
  EXPECT_TRUE(l.log.isEmpty()) << l.log.join(u',').toStdString();
  EXPECT_EQ(l.link->signalingState(), QStringLiteral("have-local-offer"));
}

TEST(CallMediaDeferredOffer, AFailedAnswerLeavesTheOfferSpent) {
  Linked l;
  await(l.link->setLocalDescription(QStringLiteral("offer"), QString::fromLatin1(kOwnOffer)));
  // The flag makes the peer refuse remote texts and does not affect our offer, which is applied
  // just before. The log therefore shows both calls: the offer is with the peer by the time the
  // answer fails, no longer merely held by the link.
  l.peer->failRemote = true;
  EXPECT_THROW(await(l.link->setRemoteDescription(QStringLiteral("answer"), QString::fromLatin1(kRemote))),
               std::runtime_error);
  EXPECT_EQ(l.log, (QStringList{QStringLiteral("local:offer"), QStringLiteral("remote:answer")}));
}

// For each step that waits on the peer, the link is destroyed during the wait. The resumed step
// has to notice that and fail with a runtime_error, without reading the link or peer that are
// gone.
TEST(CallMediaLink, AStepThatOutlivesItsLinkFailsWithoutTouchingIt) {
  struct Case {
    const char* name;
    // Brings the link to where the step can start.
    std::function<void(Linked&)> before;
    // One shape for all steps. Those that return a value are wrapped in a small coroutine that
    // drops it, so that the table can hold them together.
    std::function<QCoro::Task<void>(CallLink&)> step;
  };
  const auto ours = [](Linked& l) {
    await(l.link->setLocalDescription(QStringLiteral("offer"), QString::fromLatin1(kOwnOffer)));
  };
  const auto theirs = [](Linked& l) {
    await(l.link->setRemoteDescription(QStringLiteral("offer"), QString::fromLatin1(kRemote)));
  };
  const auto nothing = [](Linked&) {};
  const Case cases[] = {
      {"their offer applied", nothing,
       [](CallLink& link) { return link.setRemoteDescription(QStringLiteral("offer"), QString::fromLatin1(kRemote)); }},
      {"their answer applied", ours,
       [](CallLink& link) { return link.setRemoteDescription(QStringLiteral("answer"), QString::fromLatin1(kRemote)); }},
      {"our answer applied", theirs,
       [](CallLink& link) { return link.setLocalDescription(QStringLiteral("answer"), QString::fromLatin1(kOwnOffer)); }},
      {"an offer made", nothing, [](CallLink& link) -> QCoro::Task<void> { co_await link.createOffer(false); }},
      {"an answer made", theirs, [](CallLink& link) -> QCoro::Task<void> { co_await link.createAnswer(); }},
      {"statistics read", nothing, [](CallLink& link) -> QCoro::Task<void> { co_await link.statistics(); }},
  };
  for (const Case& c : cases) {
    Linked l;
    c.before(l);
    // Closed after the preparation, which awaits the peer itself and would otherwise never finish.
    l.gate->closed = true;
    QCoro::Task<void> step = c.step(*l.link);
    // Guards the point of the test: a step that did not suspend would be over before the link
    // goes, and the case would prove nothing.
    ASSERT_FALSE(l.gate->waiting.empty()) << c.name << ": the step did not wait on the peer";
    // The call lets go of the link while the peer's answer is on its way.
    l.link.reset();
    // Resumes the peer's coroutine, and through it the link's step, after both objects are
    // destroyed. The gate itself is still held by Linked.
    l.gate->open();
    EXPECT_THROW(await(std::move(step)), std::runtime_error) << c.name;
  }
}

// Both roles of a glare through the negotiation itself: "9" is polite
// towards "10" (the smaller number).
struct Negotiated {
  // Joins a negotiation to a recorded link with hooks that stay out of the way: the session is
  // always current, video is never allowed, and sent signals are noted by type while their content
  // is dropped.
  explicit Negotiated(QString self, QString peer) {
    NegotiationHooks hooks;
    hooks.current = [] { return true; };
    // The list is passed by pointer to a static coroutine instead of being captured by a coroutine
    // lambda, whose captures would not live in the coroutine's frame.
    hooks.signal = [this](QString type, Json) { return record(&sent, std::move(type)); };
    hooks.videoAllowed = [] { return false; };
    negotiation = std::make_unique<PeerNegotiation>(self, peer, *linked.link, std::move(hooks));
  }
  // The signal hook's coroutine holds the list in its own frame.
  static QCoro::Task<void> record(QStringList* sent, QString type) {
    *sent << type;
    co_return;
  }
  // Declared before the negotiation, so it is destroyed after it; the negotiation was built on a
  // reference to this link.
  Linked linked;
  QStringList sent;
  std::unique_ptr<PeerNegotiation> negotiation;
};

Json offerSignal() { return Json{{"type", "offer"}, {"sdp", kRemote}}; }

TEST(CallMediaDeferredOffer, PoliteSideAnswersTheCollidingOfferOnAStableConnection) {
  Negotiated n(QStringLiteral("9"), QStringLiteral("10"));
  await(n.negotiation->offer(false));
  ASSERT_EQ(n.sent, QStringList{QStringLiteral("offer")});
  // Our offer is still unanswered, so this one collides. As the polite side, "9" must drop its own
  // offer and answer instead.
  await(n.negotiation->receive(offerSignal()));
  EXPECT_EQ(n.sent, (QStringList{QStringLiteral("offer"), QStringLiteral("answer")}));
  // Our offer never reached webrtcbin: it answered from stable.
  EXPECT_EQ(n.linked.log, (QStringList{QStringLiteral("channel:kivora:ordered:sctp"), QStringLiteral("create-offer"),
                                       QStringLiteral("remote:offer"), QStringLiteral("create-answer"),
                                       QStringLiteral("local:answer")}));
  EXPECT_EQ(n.linked.link->signalingState(), QStringLiteral("stable"));
}

// The impolite side keeps its own offer. The colliding offer and the candidate that belongs to it
// must leave no line in the log and send nothing back.
TEST(CallMediaDeferredOffer, ImpoliteSideIgnoresTheCollidingOfferAndItsCandidates) {
  Negotiated n(QStringLiteral("10"), QStringLiteral("9"));
  await(n.negotiation->offer(false));
  await(n.negotiation->receive(offerSignal()));
  // The mid a0 exists in the ignored offer alone, so passing this on would give the peer a
  // candidate for a description it never saw.
  await(n.negotiation->receive(Json{{"type", "ice"}, {"candidate", {{"candidate", "candidate:1"}, {"sdpMid", "a0"}}}}));
  EXPECT_TRUE(n.negotiation->ignoringOffer());
  const QString channel = QStringLiteral("channel:kivora:ordered:sctp");
  EXPECT_EQ(n.linked.log, (QStringList{channel, QStringLiteral("create-offer")}));
  // An answer to our own offer is still accepted after the other offer was ignored, and it brings
  // the deferred offer to the peer with it.
  await(n.negotiation->receive(Json{{"type", "answer"}, {"sdp", kRemote}}));
  EXPECT_EQ(n.linked.log, (QStringList{channel, QStringLiteral("create-offer"), QStringLiteral("local:offer"),
                                       QStringLiteral("remote:answer")}));
  EXPECT_EQ(n.sent, QStringList{QStringLiteral("offer")});
}

// The order of these lines gives the track indexes. With video the screen's sound is track 3,
// without video it is track 1. A link without a microphone still opens its audio section as
// sendrecv, but muted and without a stream id.
TEST(CallMediaLink, SectionsAreFixedAtCreation) {
  struct Case {
    bool video;
    bool microphone;
    QStringList expected;
  };
  const std::vector<Case> cases = {
      {true,
       true,
       {QStringLiteral("track:sendrecv:msid"), QStringLiteral("mute:0:0"), QStringLiteral("video:idle"),
        QStringLiteral("video:idle"), QStringLiteral("track:sendrecv:-:idle"), QStringLiteral("mute:3:1")}},
      {false,
       true,
       {QStringLiteral("track:sendrecv:msid"), QStringLiteral("mute:0:0"), QStringLiteral("track:sendrecv:-:idle"),
        QStringLiteral("mute:1:1")}},
      {false,
       false,
       {QStringLiteral("track:sendrecv:-"), QStringLiteral("mute:0:1"), QStringLiteral("track:sendrecv:-:idle"),
        QStringLiteral("mute:1:1")}},
  };
  for (const Case& c : cases) {
    // Built by hand and not through Linked, which would have cleared the very lines this test
    // reads.
    QStringList log;
    std::unique_ptr<CallLocalStream> mic = c.microphone ? microphone() : nullptr;
    std::unique_ptr<CallLink> link =
        WebrtcCallMedia::linkOver(std::make_unique<RecordingPeer>(&log), mic.get(), c.video, std::nullopt);
    EXPECT_EQ(log, c.expected) << "video " << c.video << " microphone " << c.microphone;
  }
}

TEST(CallMediaLink, TheFirstOffererOpensTheDataChannelOnce) {
  Linked offerer;
  await(offerer.link->createOffer(false));
  await(offerer.link->createOffer(true));
  // The second offer asks for an ICE restart and still must not open another channel.
  EXPECT_EQ(offerer.log.count(QStringLiteral("channel:kivora:ordered:sctp")), 1)
      << offerer.log.join(u',').toStdString();
  // First in the log, ahead of create-offer, so that the offer made next can already describe the
  // channel.
  EXPECT_EQ(offerer.log.indexOf(QStringLiteral("channel:kivora:ordered:sctp")), 0);
  // An answerer takes the offerer's channel, even when it offers later.
  Linked answerer;
  await(answerer.link->setRemoteDescription(QStringLiteral("offer"), QString::fromLatin1(kRemote)));
  const QString answer = await(answerer.link->createAnswer());
  await(answerer.link->setLocalDescription(QStringLiteral("answer"), answer));
  await(answerer.link->createOffer(false));
  EXPECT_EQ(answerer.log.count(QStringLiteral("channel:kivora:ordered:sctp")), 0)
      << answerer.log.join(u',').toStdString();
}

// The text from the peer says "gst track0". The sent text has to carry the id of our own stream's
// track instead, because the other side knows the microphone by that id.
TEST(CallMediaLink, SentTextNamesOurMicrophoneTrackInTheFirstAudioSection) {
  Linked l;
  const QString offer = await(l.link->createOffer(false));
  const std::vector<call_sdp::Section> sections = call_sdp::sections(offer);
  ASSERT_EQ(sections.size(), 3u);
  ASSERT_EQ(l.mic->audioTrackIds().size(), 1);
  EXPECT_EQ(sections[0].trackId, l.mic->audioTrackIds().front());
  EXPECT_EQ(sections[0].streamId, l.peer->streamId);
  // The section's own "gst track1" must be gone too: nothing is sent there yet, so it names no
  // track.
  EXPECT_TRUE(sections[1].trackId.isEmpty());
  EXPECT_EQ(media_sources::msidTracksOfFirstAudio(offer), l.mic->audioTrackIds());
  EXPECT_FALSE(offer.contains(QLatin1String("track0")));
  const QString answer = await(l.link->createAnswer());
  EXPECT_EQ(call_sdp::sections(answer)[0].trackId, l.mic->audioTrackIds().front());
}

TEST(CallMediaLink, MicrophoneStateReachesEveryLinkThatSendsIt) {
  std::unique_ptr<CallLocalStream> mic = microphone();
  QStringList first, second;
  auto a = WebrtcCallMedia::linkOver(std::make_unique<RecordingPeer>(&first), mic.get(), false, std::nullopt);
  auto b = WebrtcCallMedia::linkOver(std::make_unique<RecordingPeer>(&second), mic.get(), false, std::nullopt);
  first.clear();
  second.clear();
  mic->setAudioEnabled(false);
  EXPECT_EQ(first, QStringList{QStringLiteral("mute:0:1")});
  EXPECT_EQ(second, QStringList{QStringLiteral("mute:0:1")});
  // A destroyed link has to leave the stream's list of listeners, or the next change of the
  // microphone would call into freed memory.
  b.reset();
  mic->setAudioEnabled(true);
  EXPECT_EQ(first, (QStringList{QStringLiteral("mute:0:1"), QStringLiteral("mute:0:0")}));
  // Stopping is final. Enabling the stream afterwards must not open the valve again, so the last
  // line in the log is still a mute.
  mic->stop();
  mic->setAudioEnabled(true);
  // A stopped microphone stays silent.
  EXPECT_EQ(first.back(), QStringLiteral("mute:0:1"));
  // The stream may go before its links.
  mic.reset();
  a.reset();
}

// A mid is looked up in the remote description: a1 is the second section, so its candidate goes to
// index 1. An unknown mid is dropped without an error, and a candidate without a mid falls back on
// its given index.
TEST(CallMediaLink, CandidatesFindTheirSectionByMid) {
  Linked l;
  await(l.link->setRemoteDescription(QStringLiteral("offer"), QString::fromLatin1(kRemote)));
  l.log.clear();
  await(l.link->addIceCandidate(IceCandidate{QStringLiteral("candidate:a"), QStringLiteral("a1"), std::nullopt}));
  await(l.link->addIceCandidate(IceCandidate{QStringLiteral("candidate:b"), QStringLiteral("zz"), std::nullopt}));
  await(l.link->addIceCandidate(IceCandidate{QStringLiteral("candidate:c"), std::nullopt, 2}));
  EXPECT_EQ(l.log, (QStringList{QStringLiteral("candidate:1:candidate:a"), QStringLiteral("candidate:2:candidate:c")}));
  // In the other direction our own candidate leaves with both the mid and the index, so the
  // receiver can use either.
  l.peer->events.iceCandidate(0, QStringLiteral("0"), QStringLiteral("candidate:ours"));
  ASSERT_EQ(l.candidates.size(), 1u);
  EXPECT_EQ(l.candidates[0].sdpMid, QStringLiteral("0"));
  EXPECT_EQ(l.candidates[0].sdpMLineIndex, 0);
  l.peer->events.iceStateChanged(QStringLiteral("connected"));
  // A failure of the peer as a whole is told to listeners as the ICE state "failed"; the reason
  // text does not travel along.
  l.peer->events.failed(QStringLiteral("pipeline"));
  EXPECT_EQ(l.iceStates, (QStringList{QStringLiteral("connected"), QStringLiteral("failed")}));
}

// Tracks are addressed by the ids in the remote description, while the peer knows sections by mid.
// The volume for "screen-sound" therefore arrives at the peer as one for a1.
TEST(CallMediaLink, RemoteTracksPlayByTheirIdsSectionBySection) {
  Linked l;
  await(l.link->setRemoteDescription(QStringLiteral("offer"), QString::fromLatin1(kRemote)));
  EXPECT_EQ(l.link->remoteAudioTracks(), (QStringList{QStringLiteral("mic-9"), QStringLiteral("screen-sound")}));
  l.log.clear();
  l.link->setRemoteTrackVolume(QStringLiteral("screen-sound"), 0.5);
  // A video track and an unknown id are both ignored: neither may reach the peer as a volume.
  l.link->setRemoteTrackVolume(QStringLiteral("cam-9"), 1.0);
  l.link->setRemoteTrackVolume(QStringLiteral("nobody"), 1.0);
  EXPECT_EQ(l.log, QStringList{QStringLiteral("volume:a1:0.5")});
  // Two arrivals raise the remoteTrack event once, so the link chooses which of the peer's reports
  // it passes on.
  l.peer->events.trackReceived(QStringLiteral("v0"), true);
  l.peer->events.trackReceived(QStringLiteral("a0"), false);
  EXPECT_EQ(l.remoteTracks, 1);
  l.link->setConfiguration(Json{{"iceTransportPolicy", "relay"}});
  EXPECT_EQ(l.log.back(), QStringLiteral("relay:1"));
}

// One call covers both directions. An id of our own stream on the link is tapped by its track
// number, a remote video id by its mid, and anything else gives null.
TEST(CallLinkFrameTap, ATrackIsTappedWhereItsIdIs) {
  Linked l;
  await(l.link->setRemoteDescription(QStringLiteral("offer"), QString::fromLatin1(kRemote)));
  WebrtcCallMedia media(WebrtcCallMedia::Setup{});
  std::unique_ptr<CallLocalStream> screen = await(media.captureDisplay(Json{{"video", Json::object()}}));
  const QString screenTrack = screen->videoTrackIds().front();
  l.log.clear();
  EXPECT_EQ(l.link->tapVideo(screenTrack), nullptr) << "not on the link yet";
  l.link->setVideoStream(CallVideoSlot::Screen, screen.get());
  // Putting the screen on logged its new source; that line is dropped so that the log holds the
  // taps alone.
  l.log.clear();
  EXPECT_NE(l.link->tapVideo(screenTrack), nullptr);
  EXPECT_NE(l.link->tapVideo(QStringLiteral("cam-9")), nullptr);
  EXPECT_EQ(l.link->tapVideo(QStringLiteral("mic-9")), nullptr) << "an audio track";
  EXPECT_EQ(l.link->tapVideo(QStringLiteral("nobody")), nullptr);
  EXPECT_EQ(l.link->tapVideo(QString()), nullptr);
  // Two lines for five lookups: the refused ids were turned down by the link and never asked of
  // the peer. Index 2 is the screen's section.
  EXPECT_EQ(l.log, (QStringList{QStringLiteral("tap:sent:2"), QStringLiteral("tap:received:v0")}));
}

struct SdpCase {
  const char* name;
  const char* sdp;
  int index;
  const char* expected;
};

// With stream S and track T written into the section at the index, an existing a=msid is replaced
// and a missing one is added after the mid. In ssrc lines only the msid part changes, so the cname
// stays. Bare line ends come out as CRLF, and an index past the last section returns the text as
// it was.
TEST(CallMediaSdp, TrackIdsAreWrittenIntoOneSection) {
  const std::vector<SdpCase> cases = {
      {"replaces a=msid", "v=0\r\nm=audio 9 X 111\r\na=mid:0\r\na=msid:old t\r\nm=audio 9 X 111\r\na=mid:1\r\n", 0,
       "v=0\r\nm=audio 9 X 111\r\na=mid:0\r\na=msid:S T\r\nm=audio 9 X 111\r\na=mid:1\r\n"},
      {"rewrites ssrc msid", "v=0\r\nm=audio 9 X 111\r\na=mid:0\r\na=ssrc:5 msid:x y\r\na=ssrc:5 cname:c\r\n", 0,
       "v=0\r\nm=audio 9 X 111\r\na=mid:0\r\na=msid:S T\r\na=ssrc:5 msid:S T\r\na=ssrc:5 cname:c\r\n"},
      {"second section only", "v=0\r\nm=audio 9 X 111\r\na=mid:0\r\nm=audio 9 X 111\r\na=mid:1\r\n", 1,
       "v=0\r\nm=audio 9 X 111\r\na=mid:0\r\nm=audio 9 X 111\r\na=mid:1\r\na=msid:S T\r\n"},
      {"bare line ends", "v=0\nm=audio 9 X 111\na=mid:0\n", 0, "v=0\r\nm=audio 9 X 111\r\na=mid:0\r\na=msid:S T\r\n"},
      {"no such section", "v=0\r\nm=audio 9 X 111\r\na=mid:0\r\n", 3, "v=0\r\nm=audio 9 X 111\r\na=mid:0\r\n"},
  };
  for (const SdpCase& c : cases) {
    EXPECT_EQ(call_sdp::withTrackId(QString::fromLatin1(c.sdp), c.index, QStringLiteral("S"), QStringLiteral("T")),
              QString::fromLatin1(c.expected))
        << c.name;
  }
}

// The m-lines of a session may be added to but not removed or reordered, so a later offer has to
// repeat each earlier section at its old place.
TEST(CallMediaSdp, ALaterOfferKeepsEverySectionOfTheLastNegotiationInItsPlace) {
  const QString previous = QStringLiteral(
      "v=0\r\na=group:BUNDLE 0 1 2\r\n"
      "m=audio 9 X 111\r\na=mid:0\r\na=setup:passive\r\n"
      "m=video 9 X 96\r\na=mid:1\r\na=setup:passive\r\n"
      "m=application 9 UDP/DTLS/SCTP webrtc-datachannel\r\na=mid:2\r\na=setup:passive\r\n");
  // webrtcbin's counter-offer: the data section gone, a used section on
  // port 0, two new sections on port 0.
  const QString offer = QStringLiteral(
      "v=0\r\na=group:BUNDLE 0 1 audio0 video1\r\n"
      "m=audio 9 X 111\r\na=setup:actpass\r\na=mid:0\r\n"
      "m=video 0 X 96\r\na=setup:actpass\r\na=mid:1\r\n"
      "m=audio 0 X 111\r\na=setup:actpass\r\na=mid:audio0\r\n"
      "m=video 0 X 96\r\na=setup:actpass\r\na=bundle-only\r\na=mid:video1\r\n");
  // Three repairs are expected. Mid 1 was in use, so its port goes from 0 back to 9. The lost data
  // section returns from the previous text as third, with setup:passive turned into actpass, as an
  // offer needs. The new sections keep port 0 and must have bundle-only, added where it was
  // missing and not doubled where present. The BUNDLE group lists mid 2 again between 1 and
  // audio0.
  const QString kept = call_sdp::offerKeepingSections(offer, previous);
  EXPECT_EQ(kept, QStringLiteral("v=0\r\na=group:BUNDLE 0 1 2 audio0 video1\r\n"
                                 "m=audio 9 X 111\r\na=setup:actpass\r\na=mid:0\r\n"
                                 "m=video 9 X 96\r\na=setup:actpass\r\na=mid:1\r\n"
                                 "m=application 9 UDP/DTLS/SCTP webrtc-datachannel\r\na=mid:2\r\na=setup:actpass\r\n"
                                 "m=audio 0 X 111\r\na=setup:actpass\r\na=mid:audio0\r\na=bundle-only\r\n"
                                 "m=video 0 X 96\r\na=setup:actpass\r\na=bundle-only\r\na=mid:video1\r\n"));
  // A first offer has nothing to keep.
  EXPECT_EQ(call_sdp::offerKeepingSections(offer, QString()), offer);
}

TEST(CallMediaSdp, SectionsTellKindMidDirectionAndTrack) {
  const std::vector<call_sdp::Section> s = call_sdp::sections(QString::fromLatin1(kRemote));
  ASSERT_EQ(s.size(), 3u);
  EXPECT_EQ(s[0].kind, QStringLiteral("audio"));
  EXPECT_EQ(s[0].mid, QStringLiteral("a0"));
  EXPECT_EQ(s[0].trackId, QStringLiteral("mic-9"));
  EXPECT_EQ(s[0].direction, QStringLiteral("sendrecv"));
  EXPECT_EQ(s[1].direction, QStringLiteral("sendonly"));
  EXPECT_EQ(s[2].kind, QStringLiteral("video"));
  // This section has no direction line, and sendrecv is what SDP takes in that case.
  EXPECT_EQ(s[2].direction, QStringLiteral("sendrecv"));
  EXPECT_EQ(call_sdp::indexOfMid(QString::fromLatin1(kRemote), QStringLiteral("v0")), 2);
  EXPECT_EQ(call_sdp::indexOfMid(QString::fromLatin1(kRemote), QStringLiteral("x")), std::nullopt);
  // Text without any m-line gives an empty list and does not throw.
  EXPECT_TRUE(call_sdp::sections(QStringLiteral("not a description")).empty());
}

// webrtcbin's statistics reply, keyed by report id with GStreamer's field
// names, read as the standard's reports.
TEST(CallMediaStatistics, WebrtcbinReportsReadAsTheStandardsOnes) {
  // Four entries of which two are reports: the object without a type and the plain number must be
  // skipped without spoiling the rest.
  const Json given = parseJson(QByteArray(R"({
    "rtp-inbound-stream-stats_11": {"type": "inbound-rtp", "id": "rtp-inbound-stream-stats_11", "ssrc": 11,
                                    "bytes-received": 4096, "packets-lost": 2, "jitter": 0.5},
    "candidate-pair_1": {"type": "candidate-pair", "current-round-trip-time": 0.012, "selected": true},
    "no-type": {"bytes-received": 1},
    "not-a-report": 7
  })"));
  const std::vector<Json> reports = standardReports(given);
  ASSERT_EQ(reports.size(), 2u);
  // The reply's own order is kept. By name, "candidate-pair_1" would sort before the inbound
  // stream, yet it is expected second.
  EXPECT_EQ(reports[0].value("type", ""), "inbound-rtp");
  EXPECT_EQ(reports[0].value("id", ""), "rtp-inbound-stream-stats_11");
  EXPECT_EQ(reports[0].value("bytesReceived", 0), 4096);
  EXPECT_EQ(reports[0].value("packetsLost", 0), 2);
  EXPECT_EQ(reports[0].value("ssrc", 0), 11);
  // The hyphenated name is replaced by bytesReceived, not kept beside it.
  EXPECT_FALSE(reports[0].contains("bytes-received"));
  EXPECT_EQ(reports[1].value("type", ""), "candidate-pair");
  // This report has no id of its own, so it takes the key it was stored under.
  EXPECT_EQ(reports[1].value("id", ""), "candidate-pair_1");
  EXPECT_DOUBLE_EQ(reports[1].value("currentRoundTripTime", 0.0), 0.012);
  EXPECT_TRUE(reports[1].value("selected", false));
  // Anything but an object of reports reads as none.
  EXPECT_TRUE(standardReports(parseJson(QByteArray("[]"))).empty());
  EXPECT_TRUE(standardReports(Json()).empty());
}

// The module names each stream's section; the link names the tracks: the
// peer's by its description, our microphone by its own id.
TEST(CallMediaStatistics, StreamsAreNamedByTheTrackIdsOfTheirSections) {
  Linked l;
  // The mid the peer gives for our tracks. The media-source report with m0 is thereby the
  // microphone, while the one with m1 matches nothing.
  l.peer->sentMid = QStringLiteral("m0");
  await(l.link->setRemoteDescription(QStringLiteral("offer"), QString::fromLatin1(kRemote)));
  l.peer->stats = R"({
    "in-a0": {"type": "inbound-rtp", "mid": "a0", "audio-level": 0.5},
    "in-a1": {"type": "inbound-rtp", "mid": "a1"},
    "in-x": {"type": "inbound-rtp", "mid": "x9"},
    "in-none": {"type": "inbound-rtp"},
    "src": {"type": "media-source", "mid": "m0", "total-audio-energy": 0.25},
    "src-other": {"type": "media-source", "mid": "m1"}
  })";
  // Keyed by id so that the checks below do not depend on the order of the reports.
  QHash<QString, Json> byId;
  for (const Json& report : await(l.link->statistics())) byId.insert(stringAt(report, "id"), report);
  EXPECT_EQ(byId.value("in-a0").value("trackIdentifier", ""), "mic-9");
  EXPECT_DOUBLE_EQ(byId.value("in-a0").value("audioLevel", 0.0), 0.5);
  EXPECT_EQ(byId.value("in-a1").value("trackIdentifier", ""), "screen-sound");
  // A report is still delivered when its section is unknown; it merely stays without a track name.
  EXPECT_FALSE(byId.value("in-x").contains("trackIdentifier")) << "a section the description does not have";
  EXPECT_FALSE(byId.value("in-none").contains("trackIdentifier"));
  ASSERT_EQ(l.mic->audioTrackIds().size(), 1);
  EXPECT_EQ(QString::fromStdString(byId.value("src").value("trackIdentifier", "")), l.mic->audioTrackIds().front());
  EXPECT_DOUBLE_EQ(byId.value("src").value("totalAudioEnergy", 0.0), 0.25);
  EXPECT_FALSE(byId.value("src-other").contains("trackIdentifier"));
}

// webrtcbin writes its first credentials into every description: a restart
// restarts the agent's stream and the text carries what the agent made.
const char* const kCredentialed =
    "v=0\r\no=- 1 0 IN IP4 0.0.0.0\r\ns=-\r\nt=0 0\r\n"
    "m=audio 9 UDP/TLS/RTP/SAVPF 111\r\na=mid:0\r\na=ice-ufrag:gstfirst\r\na=ice-pwd:gstfirstpwd\r\na=sendrecv\r\n"
    "m=audio 9 UDP/TLS/RTP/SAVPF 111\r\na=mid:1\r\na=ice-ufrag:gstfirst\r\na=ice-pwd:gstfirstpwd\r\na=recvonly\r\n";

// Puts credentials into the first section of the remote text, right after its mid. Calling it with
// another ufrag is how a test makes the other side restart ICE, since a changed ufrag is what
// tells a restart.
QString remoteWithUfrag(const char* ufrag) {
  return QString::fromLatin1(kRemote).replace(
      QLatin1String("a=mid:a0\r\n"),
      QStringLiteral("a=mid:a0\r\na=ice-ufrag:%1\r\na=ice-pwd:remotepwdremotepwd\r\n").arg(QLatin1String(ufrag)));
}

// The peer returns the same text throughout, with gstfirst in both sections. Whatever else appears
// in an offer was written in by the link.
TEST(CallMediaIceRestart, ARestartOfferCarriesTheAgentsFreshCredentialsFromThenOn) {
  Linked l;
  l.peer->ownSdp = QString::fromLatin1(kCredentialed);
  // The first offer has fresh credentials anyway: nothing restarts.
  const QString first = await(l.link->createOffer(true));
  // The flag was true, but with nothing negotiated yet there is nothing to restart and the text
  // stays as the peer wrote it.
  EXPECT_FALSE(l.log.contains(QStringLiteral("ice-restart")));
  EXPECT_EQ(call_sdp::iceUfragOf(first), QStringLiteral("gstfirst"));
  await(l.link->setLocalDescription(QStringLiteral("offer"), first));
  // Completes a first round, after which a request to restart means something.
  await(l.link->setRemoteDescription(QStringLiteral("answer"), remoteWithUfrag("r1")));

  const QString plain = await(l.link->createOffer(false));
  EXPECT_FALSE(l.log.contains(QStringLiteral("ice-restart")));
  EXPECT_EQ(call_sdp::iceUfragOf(plain), QStringLiteral("gstfirst"));

  const QString restart = await(l.link->createOffer(true));
  EXPECT_EQ(l.log.count(QStringLiteral("ice-restart")), 1);
  // Two matches, one for each audio section: sections that share a connection must all carry the
  // new credentials.
  EXPECT_EQ(restart.count(QStringLiteral("a=ice-ufrag:fresh1\r\n")), 2) << restart.toStdString();
  EXPECT_EQ(restart.count(QStringLiteral("a=ice-pwd:pwd1pwd1pwd1pwd1pwd1\r\n")), 2);
  EXPECT_FALSE(restart.contains(QLatin1String("gstfirst")));
  // A later description keeps the agent's credentials, not webrtcbin's first.
  const QString later = await(l.link->createOffer(false));
  // No restart was asked for here and the peer's text still says gstfirst, so the link has to
  // remember the fresh pair and write it in again.
  EXPECT_EQ(call_sdp::iceUfragOf(later), QStringLiteral("fresh1"));
  EXPECT_EQ(l.log.count(QStringLiteral("ice-restart")), 1);
}

TEST(CallMediaIceRestart, ARemoteRestartRestartsOurAgentBeforeItsOfferIsApplied) {
  Linked l;
  l.peer->ownSdp = QString::fromLatin1(kCredentialed);
  // One full round in which the other side offers and we answer. It returns the answer's text,
  // from which the tests read our ufrag.
  const auto answerOffer = [&](const char* ufrag) {
    await(l.link->setRemoteDescription(QStringLiteral("offer"), remoteWithUfrag(ufrag)));
    QString answer = await(l.link->createAnswer());
    await(l.link->setLocalDescription(QStringLiteral("answer"), answer));
    return answer;
  };
  // The first round has no earlier ufrag to compare with, and the second repeats r1, so neither
  // counts as a restart.
  EXPECT_EQ(call_sdp::iceUfragOf(answerOffer("r1")), QStringLiteral("gstfirst"));
  EXPECT_EQ(call_sdp::iceUfragOf(answerOffer("r1")), QStringLiteral("gstfirst")) << "no restart: same credentials";
  EXPECT_FALSE(l.log.contains(QStringLiteral("ice-restart")));
  l.log.clear();
  const QString answer = answerOffer("r2");
  // indexOf gives -1 for a missing line, which would pass the comparison below; this makes sure
  // that the restart happened at all.
  ASSERT_GE(l.log.indexOf(QStringLiteral("ice-restart")), 0);
  // Our agent has to be restarted before the new offer goes in, so that the answer made from it
  // carries the fresh credentials.
  EXPECT_LT(l.log.indexOf(QStringLiteral("ice-restart")), l.log.indexOf(QStringLiteral("remote:offer")));
  EXPECT_EQ(call_sdp::iceUfragOf(answer), QStringLiteral("fresh1"));
  // Applying the offer restarts once; creating and setting the answer must not do it again.
  EXPECT_EQ(l.log.count(QStringLiteral("ice-restart")), 1);
}

// What webrtcbin would write for a link with video: its own ids in every
// section that has a pad.
const char* const kOwnVideoOffer =
    "v=0\r\no=- 1 0 IN IP4 0.0.0.0\r\ns=-\r\nt=0 0\r\n"
    "m=audio 9 UDP/TLS/RTP/SAVPF 111\r\na=mid:0\r\na=sendrecv\r\na=ssrc:11 msid:gst track0\r\n"
    "m=video 9 UDP/TLS/RTP/SAVPF 96\r\na=mid:1\r\na=sendrecv\r\na=ssrc:12 msid:gst track1\r\n"
    "m=video 9 UDP/TLS/RTP/SAVPF 96\r\na=mid:2\r\na=sendrecv\r\na=ssrc:13 msid:gst track2\r\n"
    "m=audio 9 UDP/TLS/RTP/SAVPF 109\r\na=mid:3\r\na=sendrecv\r\na=ssrc:14 msid:gst track3\r\n";

class CallMediaVideoSections : public testing::TestWithParam<CaseRow> {};

// A camera or screen stream put on, taken off or stopped: which section
// captures what, which senders there are and what our sent text names.
TEST_P(CallMediaVideoSections, StreamsSwapOnTheFixedSections) {
  const Json& row = GetParam().row;
  ASSERT_FALSE(row.contains("unreadable"));
  const bool video = row.value("video", true);
  Linked l(video);
  // The text has to fit the link: four sections with video, three without.
  l.peer->ownSdp = QString::fromLatin1(video ? kOwnVideoOffer : kOwnOffer);
  WebrtcCallMedia media(WebrtcCallMedia::Setup{});
  std::unique_ptr<CallLocalStream> camera;
  std::unique_ptr<CallLocalStream> screen;
  const Json cameraAsked = {{"audio", false}, {"video", {{"width", 1280}, {"height", 720}, {"frameRate", 30}}}};
  const auto screenAsked = [](int rate, int width, int height) {
    return Json{{"video",
                 {{"deviceId", {{"exact", "screen:0"}}},
                  {"mandatory", {{"frameRate", rate}, {"maxWidth", width}, {"maxHeight", height}}}}},
                {"audio", false}};
  };
  for (const Json& step : row.at("steps")) {
    const std::string s = step.get<std::string>();
    if (s == "camera_on" || s == "camera_capture_stopped") {
      camera = await(media.capture(cameraAsked));
      // The stream is stopped before the link ever sees it, which tests that putting on a dead
      // camera opens no capture by mistake.
      if (s == "camera_capture_stopped") camera->stop();
      l.link->setVideoStream(CallVideoSlot::Camera, camera.get());
    } else if (s == "camera_off") {
      l.link->setVideoStream(CallVideoSlot::Camera, nullptr);
    } else if (s == "camera_stop") {
      camera->stop();
    } else if (s == "screen_on" || s == "screen_on_1080p60") {
      const bool high = s == "screen_on_1080p60";
      // The new share is held apart until the link has switched over. Assigning it to screen at
      // once would destroy the old stream while the link still sends it.
      std::unique_ptr<CallLocalStream> next =
          await(media.captureDisplay(high ? screenAsked(60, 1920, 1080) : screenAsked(30, 1280, 720)));
      l.link->setVideoStream(CallVideoSlot::Screen, next.get());
      screen = std::move(next);
    } else {
      // A misspelt step in the table fails here instead of being passed over in silence.
      FAIL() << "unknown step " << s;
    }
  }
  QStringList sources;
  // Other lines, such as mutes, are left out, so the table describes the captures alone.
  for (const QString& line : l.log)
    if (line.startsWith(QLatin1String("source:"))) sources << line;
  QStringList expectedSources;
  for (const Json& line : row.at("sources")) expectedSources << string(line);
  EXPECT_EQ(sources, expectedSources);

  // Track ids are made at run time and cannot stand in a table, so each is turned into the role of
  // the stream that owns it. An id without an owner, or an empty one, becomes an empty string.
  const auto ownerOf = [&](const QString& trackId) {
    if (l.mic && l.mic->audioTrackIds().contains(trackId)) return QStringLiteral("microphone");
    if (camera && camera->videoTrackIds().contains(trackId)) return QStringLiteral("camera");
    if (screen && screen->videoTrackIds().contains(trackId)) return QStringLiteral("screen");
    return QString();
  };
  QStringList senders;
  for (const CallSender& sender : l.link->senders())
    senders << sender.kind + QLatin1Char(':') + ownerOf(sender.trackId);
  QStringList expectedSenders;
  for (const Json& line : row.at("senders")) expectedSenders << string(line);
  EXPECT_EQ(senders, expectedSenders);

  const QString offer = await(l.link->createOffer(false));
  QStringList msid;
  // One entry for each video section, empty ones included, so the expected list shows position as
  // well as owner.
  for (const call_sdp::Section& section : call_sdp::sections(offer))
    if (section.kind == QLatin1String("video")) msid << ownerOf(section.trackId);
  QStringList expectedMsid;
  for (const Json& line : row.at("msid")) expectedMsid << string(line);
  EXPECT_EQ(msid, expectedMsid);
  // Putting a stream on or off changes what flows in a section, never how many there are.
  EXPECT_EQ(call_sdp::sections(offer).size(), video ? 4u : 3u) << "the m-lines never change";
}

INSTANTIATE_TEST_SUITE_P(Cases, CallMediaVideoSections, testing::ValuesIn(loadCases("services", "call_video_sections")),
                         rowName);

// The screen's sound section sends from the first offer on, shut and on
// silence; a share with sound puts what other applications play on it and
// names its track in the screen's stream, and the section falls silent
// with the share.
TEST(CallMediaScreenSound, TheSecondAudioSectionSendsAShareSoundAndIsToldOnlyThen) {
  Linked l;
  l.peer->ownSdp = QString::fromLatin1(kOwnVideoOffer);
  // Track 3 is the screen's sound section on a link with video.
  const AudioSourceSpec idle = l.peer->audioSpecs.value(3);
  EXPECT_TRUE(idle.idle);
  EXPECT_TRUE(idle.receive) << "it still receives the peer's screen sound";
  EXPECT_EQ(idle.payloadType, 109) << "a payload type of its own beside the microphone's 111";
  std::vector<call_sdp::Section> sections = call_sdp::sections(await(l.link->createOffer(false)));
  ASSERT_EQ(sections.size(), 4u);
  EXPECT_EQ(sections[3].kind, QStringLiteral("audio"));
  // The peer's text says sendrecv for this section, so recvonly is the link's own rewriting while
  // there is no sound to send.
  EXPECT_EQ(sections[3].direction, QStringLiteral("recvonly")) << "the peer hears it is not sending";
  EXPECT_TRUE(sections[3].trackId.isEmpty());
  // The offer was created but never set, so this rollback starts from stable and must pass without
  // an error.
  await(l.link->setLocalDescription(QStringLiteral("rollback"), QString()));

  WebrtcCallMedia media(WebrtcCallMedia::Setup{});
  std::unique_ptr<CallLocalStream> share =
      await(media.captureDisplay(Json{{"video", {{"deviceId", {{"exact", "screen:0"}}}}}, {"audio", true}}));
  ASSERT_EQ(share->audioTrackIds().size(), 1);
  const QString sound = share->audioTrackIds().front();
  l.log.clear();
  l.link->setVideoStream(CallVideoSlot::Screen, share.get());
  // The new sound source is in place before the valve opens, and the picture follows. Without a
  // size in the request the screen is captured at 1280x720 and 30 frames.
  EXPECT_EQ(l.log, (QStringList{QStringLiteral("audio-source:3:other-applications"), QStringLiteral("mute:3:0"),
                                QStringLiteral("source:2:screen:1280x720@30")}));
  QStringList senders;
  for (const CallSender& sender : l.link->senders()) senders << sender.kind + QLatin1Char(':') + sender.trackId;
  // Senders come in section order. The camera's section has no stream and is left out, so the
  // sound is third in this list although its track number is 3.
  EXPECT_EQ(senders, (QStringList{QStringLiteral("audio:") + l.mic->audioTrackIds().front(),
                                  QStringLiteral("video:") + share->videoTrackIds().front(),
                                  QStringLiteral("audio:") + sound}));
  l.log.clear();
  // The argument is a place in the list of senders, not a track: 2 has to be turned into track 3.
  // The values equal that track's defaults except for active, and that difference is what the
  // recording peer accepts as a change.
  EXPECT_TRUE(l.link->setSenderParameters(2, CallSenderParameters{false, 96'000, 1.0, std::nullopt}));
  EXPECT_EQ(l.log, QStringList{QStringLiteral("sender:3:96000:0")}) << "the sound's own sender";

  sections = call_sdp::sections(await(l.link->createOffer(false)));
  ASSERT_EQ(sections.size(), 4u) << "no new m-line";
  // The same section turns from recvonly to sendrecv: starting the sound needs a new direction and
  // a track id, but no new section.
  EXPECT_EQ(sections[3].direction, QStringLiteral("sendrecv"));
  EXPECT_EQ(sections[3].trackId, sound);
  EXPECT_EQ(sections[3].streamId, sections[2].streamId) << "the sound is in its screen's stream";
  await(l.link->setLocalDescription(QStringLiteral("rollback"), QString()));

  // The share stops: the section falls silent and is told as not sending.
  l.log.clear();
  share->stop();
  // The valve closes before the source is changed to silence, so nothing is sent during the
  // change.
  EXPECT_EQ(l.log, (QStringList{QStringLiteral("source:2:none"), QStringLiteral("mute:3:1"),
                                QStringLiteral("audio-source:3:silence")}));
  sections = call_sdp::sections(await(l.link->createOffer(false)));
  EXPECT_EQ(sections[3].direction, QStringLiteral("recvonly"));
  EXPECT_TRUE(sections[3].trackId.isEmpty());
  // The microphone is left; the screen and its sound go together.
  EXPECT_EQ(l.link->senders().size(), 1u);
  await(l.link->setLocalDescription(QStringLiteral("rollback"), QString()));

  // A share without sound after one with it leaves the section silent.
  std::unique_ptr<CallLocalStream> loud =
      await(media.captureDisplay(Json{{"video", Json::object()}, {"audio", true}}));
  std::unique_ptr<CallLocalStream> quiet = await(media.captureDisplay(Json{{"video", Json::object()}}));
  EXPECT_TRUE(quiet->audioTrackIds().isEmpty());
  l.link->setVideoStream(CallVideoSlot::Screen, loud.get());
  l.log.clear();
  l.link->setVideoStream(CallVideoSlot::Screen, quiet.get());
  // Swapping shares first mutes and silences the sound and then changes the picture, so the old
  // share's sound cannot run on under the new picture.
  EXPECT_EQ(l.log, (QStringList{QStringLiteral("mute:3:1"), QStringLiteral("audio-source:3:silence"),
                                QStringLiteral("source:2:screen:1280x720@30")}));
  l.log.clear();
  // The link moved to the quiet share, so stopping the loud one must not mute or clear the section
  // that now belongs to another stream.
  loud->stop();
  EXPECT_TRUE(l.log.isEmpty()) << "a share no link sends touches nothing";
}

TEST(CallMediaScreenSound, AnAnswerSendsTheShareSoundWhereThePeerTakesIt) {
  struct Case {
    const char* offered;
    bool sound;
    const char* expected;
  };
  // Our side can always receive here and can send when the share has sound; the offer then limits
  // both. Offered recvonly, the peer only listens: with sound we answer sendonly, without it
  // inactive. Offered sendonly, our sound has nowhere to go, so the answer is recvonly even with a
  // share.
  const std::vector<Case> cases = {
      {"recvonly", true, "sendonly"}, {"sendrecv", true, "sendrecv"}, {"sendonly", true, "recvonly"},
      {"recvonly", false, "inactive"}, {"sendrecv", false, "recvonly"}, {"inactive", true, "inactive"},
  };
  for (const Case& c : cases) {
    Linked l;
    l.peer->ownSdp = QString::fromLatin1(kOwnVideoOffer);
    WebrtcCallMedia media(WebrtcCallMedia::Setup{});
    std::unique_ptr<CallLocalStream> share =
        await(media.captureDisplay(Json{{"video", Json::object()}, {"audio", c.sound}}));
    l.link->setVideoStream(CallVideoSlot::Screen, share.get());
    // The sections line up with ours, mids 0 to 3, so the direction filled in at the end belongs
    // to the screen's sound.
    const QString offer = QStringLiteral(
                              "v=0\r\no=- 2 0 IN IP4 0.0.0.0\r\ns=-\r\nt=0 0\r\n"
                              "m=audio 9 UDP/TLS/RTP/SAVPF 111\r\na=mid:0\r\na=sendrecv\r\n"
                              "m=video 9 UDP/TLS/RTP/SAVPF 96\r\na=mid:1\r\na=recvonly\r\n"
                              "m=video 9 UDP/TLS/RTP/SAVPF 96\r\na=mid:2\r\na=recvonly\r\n"
                              "m=audio 9 UDP/TLS/RTP/SAVPF 109\r\na=mid:3\r\na=%1\r\n")
                              .arg(QLatin1String(c.offered));
    await(l.link->setRemoteDescription(QStringLiteral("offer"), offer));
    const std::vector<call_sdp::Section> sections = call_sdp::sections(await(l.link->createAnswer()));
    ASSERT_EQ(sections.size(), 4u);
    EXPECT_EQ(sections[3].direction, QLatin1String(c.expected)) << c.offered << " sound " << c.sound;
  }
}

TEST(CallMediaMicrophone, EveryLinkCapturesTheChosenDeviceWithItsProcessingAndGain) {
  struct Case {
    Json audio;
    std::optional<QString> device;
    bool noiseSuppression;
    QString level;
    bool gainControl;
    bool echoCancel;
  };
  // Voice isolation switches suppression on at level very-high even where noiseSuppression is
  // false. The device "default" comes out as no device. A key that is missing counts as off, as
  // the empty map shows, so the defaults for the voice options have to be filled in before this
  // point.
  const std::vector<Case> cases = {
      {Json{{"noiseSuppression", true}, {"autoGainControl", false}, {"deviceId", "usb-mic"}, {"echoCancellation", true}},
       QStringLiteral("usb-mic"), true, QStringLiteral("moderate"), false, true},
      {Json{{"noiseSuppression", false}, {"voiceIsolation", true}, {"autoGainControl", true}, {"echoCancellation", false}},
       std::nullopt, true, QStringLiteral("very-high"), true, false},
      {Json{{"noiseSuppression", false}, {"deviceId", "default"}}, std::nullopt, false, QStringLiteral("moderate"),
       false, false},
      {Json::object(), std::nullopt, false, QStringLiteral("moderate"), false, false},
  };
  for (const Case& c : cases) {
    WebrtcCallMedia media(WebrtcCallMedia::Setup{});
    std::unique_ptr<CallLocalStream> mic = await(media.capture(Json{{"audio", c.audio}, {"video", false}}));
    // Set before a link exists: the stream keeps the gain and hands it to links made later.
    mic->setGain(1.5);
    QStringList log;
    auto made = std::make_unique<RecordingPeer>(&log);
    RecordingPeer* peer = made.get();
    // No video section is needed: the microphone is track 0 either way.
    std::unique_ptr<CallLink> link = WebrtcCallMedia::linkOver(std::move(made), mic.get(), false, std::nullopt);
    const std::string which = c.audio.dump();
    EXPECT_EQ(peer->audioSpec.device, c.device) << which;
    EXPECT_EQ(peer->audioSpec.noiseSuppression, c.noiseSuppression) << which;
    EXPECT_EQ(peer->audioSpec.noiseSuppressionLevel, c.level) << which;
    EXPECT_EQ(peer->audioSpec.gainControl, c.gainControl) << which;
    EXPECT_EQ(peer->audioSpec.echoCancel, c.echoCancel) << which;
    EXPECT_EQ(peer->audioSpec.volume, 1.5) << "a new link starts at the stream's gain";
    log.clear();
    // The stream passes the change on to the running section as a gain, with no new capture.
    mic->setGain(0.5);
    EXPECT_EQ(log, QStringList{QStringLiteral("gain:0:0.5")}) << "the gain reaches the links that send it";
  }
}

// The preview picture is taken from the screen's section, track 2, and is found by the id of the
// stream that is on it. An id the link does not send gives nothing.
TEST(CallMediaVideoSections, OnlyTheScreenSectionsFrameIsItsPreview) {
  Linked l;
  WebrtcCallMedia media(WebrtcCallMedia::Setup{});
  std::unique_ptr<CallLocalStream> screen = await(media.captureDisplay(Json{{"video", Json::object()}}));
  EXPECT_EQ(l.link->videoSnapshot(screen->videoTrackIds().front(), 64, 36), std::nullopt) << "not on the link yet";
  l.link->setVideoStream(CallVideoSlot::Screen, screen.get());
  // Any bytes would do: the link must pass on what the peer gives it unread.
  l.peer->snapshot = QByteArray("png");
  EXPECT_EQ(l.link->videoSnapshot(screen->videoTrackIds().front(), 64, 36), QByteArray("png"));
  EXPECT_EQ(l.peer->snapshotOf, 2);
  EXPECT_EQ(l.link->videoSnapshot(QStringLiteral("another"), 64, 36), std::nullopt);
}

TEST(CallMediaMicrophone, ANewStreamSwapsTheCaptureUnderTheSameSectionMutedAsItIs) {
  Linked l;
  l.peer->ownSdp = QString::fromLatin1(kOwnVideoOffer);
  WebrtcCallMedia media(WebrtcCallMedia::Setup{});
  std::unique_ptr<CallLocalStream> next =
      await(media.capture(Json{{"audio", {{"deviceId", "headset"}, {"voiceIsolation", true}}}, {"video", false}}));
  // Muted and with its gain set before it is handed over, so the swap has to carry both settings
  // to the section.
  next->setAudioEnabled(false);
  next->setGain(0.5);
  // Order matters here: mute, then gain, then the new device.
  l.link->setMicrophoneStream(next.get());
  // The valve is shut before the new capture comes: nothing of it leaves.
  EXPECT_EQ(l.log, (QStringList{QStringLiteral("mute:0:1"), QStringLiteral("gain:0:0.5"),
                                QStringLiteral("audio-source:0:headset")}));
  EXPECT_TRUE(l.peer->audioSpec.noiseSuppression);
  EXPECT_EQ(l.peer->audioSpec.noiseSuppressionLevel, QStringLiteral("very-high"));
  // Swapping what we capture must keep the receiving half of the section, or the peer's voice
  // would stop.
  EXPECT_TRUE(l.peer->audioSpec.receive) << "the section still receives the peer's voice";

  const QString offer = await(l.link->createOffer(false));
  const std::vector<call_sdp::Section> sections = call_sdp::sections(offer);
  EXPECT_EQ(sections.size(), 4u) << "no new m-line";
  // The next offer names the new stream's track, although the section and its number stay the
  // same.
  EXPECT_EQ(sections[0].trackId, next->audioTrackIds().front());

  l.log.clear();
  // The old stream is still alive but detached: enabling it must not open a valve that now guards
  // another capture.
  l.mic->setAudioEnabled(true);
  EXPECT_TRUE(l.log.isEmpty()) << "the old stream reaches the section no more";
  next->setAudioEnabled(true);
  EXPECT_EQ(l.log, QStringList{QStringLiteral("mute:0:0")});
  // Handing over the stream already in use must not reopen the device, which would be heard as a
  // gap.
  l.link->setMicrophoneStream(next.get());
  EXPECT_EQ(l.log, QStringList{QStringLiteral("mute:0:0")}) << "the same stream again changes nothing";
}

TEST(CallMediaLink, AFailedCaptureNamesItsTrackAndTheConnectionGoesOn) {
  Linked l;
  WebrtcCallMedia media(WebrtcCallMedia::Setup{});
  std::unique_ptr<CallLocalStream> camera =
      await(media.capture(Json{{"audio", false}, {"video", {{"width", 1280}, {"height", 720}}}}));
  l.link->setVideoStream(CallVideoSlot::Camera, camera.get());
  // The peer reports a track number and the link turns it into the id of the stream on that
  // section: 1 is the camera, 0 the microphone.
  l.peer->events.captureFailed(1, QStringLiteral("Could not read from resource."));
  l.peer->events.captureFailed(0, QStringLiteral("Disconnected"));
  // The screen section and the screen's sound have no stream: their
  // failures are nobody's.
  l.peer->events.captureFailed(2, QStringLiteral("late"));
  l.peer->events.captureFailed(3, QStringLiteral("late"));
  EXPECT_EQ(l.ended, (QStringList{camera->videoTrackIds().front(), l.mic->audioTrackIds().front()}));
  // A lost device ends one capture. It must not be told as a failed connection, as the peer's
  // failed event is.
  EXPECT_TRUE(l.iceStates.isEmpty()) << "no connection failure";
}

TEST(CallMediaCamera, TheBackCameraIsTheNextOneAndASwitchMovesTheCaptureUnderItsTrack) {
  QStringList cameras{QStringLiteral("/dev/video0"), QStringLiteral("/dev/video2")};
  WebrtcCallMedia::Setup setup;
  // The list is captured by reference, so the test can add or remove a camera later, as happens
  // when one is unplugged.
  setup.cameras = [&cameras] { return cameras; };
  WebrtcCallMedia media(setup);
  const auto facing = [&media](const char* mode) {
    return await(media.capture(
        Json{{"audio", false}, {"video", {{"width", 1280}, {"height", 720}, {"frameRate", 30}, {"facingMode", mode}}}}));
  };
  Linked l;
  std::unique_ptr<CallLocalStream> back = facing("environment");
  l.link->setVideoStream(CallVideoSlot::Camera, back.get());
  // With two cameras "environment" means the second and "user" the first, as the check further
  // down shows.
  EXPECT_EQ(l.peer->sources[1].device, std::optional<QString>(QStringLiteral("/dev/video2")));
  std::unique_ptr<CallLocalStream> front = facing("user");
  l.link->setVideoStream(CallVideoSlot::Camera, front.get());
  EXPECT_EQ(l.peer->sources[1].device, std::optional<QString>(QStringLiteral("/dev/video0")));

  const QString track = front->videoTrackIds().front();
  l.log.clear();
  EXPECT_TRUE(media.switchCamera(front.get()));
  // The track keeps its id and its section, so moving to another camera needs no new offer.
  EXPECT_EQ(l.log, QStringList{QStringLiteral("source:1:camera:1280x720@30")}) << "only the capture changes";
  EXPECT_EQ(l.peer->sources[1].device, std::optional<QString>(QStringLiteral("/dev/video2")));
  EXPECT_EQ(front->videoTrackIds().front(), track);
  // Switching goes round the list: from video2, the last one, it comes back to video0.
  EXPECT_TRUE(media.switchCamera(front.get()));
  EXPECT_EQ(l.peer->sources[1].device, std::optional<QString>(QStringLiteral("/dev/video0"))) << "and round again";

  // The list is read again for each switch, so a camera that has gone is noticed. With one left
  // the switch returns false and the running capture is not touched.
  cameras = {QStringLiteral("/dev/video0")};
  l.log.clear();
  EXPECT_FALSE(media.switchCamera(front.get())) << "one camera: nowhere to go";
  EXPECT_TRUE(l.log.isEmpty());
  front->stop();
  // Two cameras again, so this refusal can come from the stopped stream alone.
  cameras << QStringLiteral("/dev/video2");
  EXPECT_FALSE(media.switchCamera(front.get())) << "a stopped camera stays stopped";
}

}  // namespace
}  // namespace kivora::test
