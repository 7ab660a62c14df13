/*
 * Runs one peer's offer/answer exchange as coroutine steps on queue_. Signals enter through
 * receive() and wait their turn; handle() then applies them and answers through describeAndSend(),
 * which offer() also uses. A wait can outlast this object, so steps keep a copy of life_ and ask
 * going() before touching members again. An offer that finds the connection busy is only marked,
 * and signalingStateChanged() queues it later.
 */
#include "services/calls/peer_negotiation.h"

#include <memory>
#include <utility>

#include "model/async/detach.h"
#include "services/calls/polite_peer.h"

namespace kivora {

namespace {

// A finished task for queued lambdas that find the negotiation stopped; they are plain functions,
// so they must return some task.
QCoro::Task<void> noNegotiationStep() { co_return; }

// Trimming drops the carriage return that ends SDP lines. One "m=audio " line and two "m=video "
// lines give 2 for "m=video ".
int sdpLinesStarting(const QString& sdp, QLatin1String start) {
  int count = 0;
  for (const QString& line : sdp.split(QLatin1Char('\n')))
    if (line.trimmed().startsWith(start)) ++count;
  return count;
}

// A mid that is not a string or an index that is not a number leaves the field at its IceCandidate
// default.
IceCandidate signalledCandidate(const Json& signal) {
  const Json& given = field(signal, "candidate");
  IceCandidate out;
  out.candidate = stringAt(given, "candidate");
  const Json& mid = field(given, "sdpMid");
  if (mid.is_string()) out.sdpMid = string(mid);
  const Json& index = field(given, "sdpMLineIndex");
  if (index.is_number()) out.sdpMLineIndex = static_cast<int>(index.get<double>());
  return out;
}

}  // namespace

// A step that outlives its negotiation, or runs after stop(), finds
// `alive` false and stops before it touches the negotiation again.
struct PeerNegotiationLife {
  bool alive = true;
  const PeerNegotiation* owner = nullptr;
};

PeerNegotiation::PeerNegotiation(QString selfId, QString peerId, CallConnection& connection, NegotiationHooks hooks)
    : selfId_(std::move(selfId)),
      peerId_(std::move(peerId)),
      connection_(&connection),
      hooks_(std::move(hooks)),
      life_(std::make_shared<PeerNegotiationLife>()) {
  // Lets the static going() reach hooks_ through the life alone.
  life_->owner = this;
}

PeerNegotiation::~PeerNegotiation() { stop(); }

// Final: nothing sets `alive` back to true, and a second call changes nothing.
void PeerNegotiation::stop() { life_->alive = false; }

// An empty state counts as stable, so an offer need not wait for a first state report.
bool PeerNegotiation::stable() const {
  const QString state = connection_->signalingState();
  return state.isEmpty() || state == QLatin1String("stable");
}

// `alive` must be tested first, because `owner` dangles once the negotiation is destroyed. A
// `current` hook that is not set reads as "stop".
bool PeerNegotiation::going(const std::shared_ptr<PeerNegotiationLife>& life) {
  if (!life->alive) return false;
  const NegotiationHooks& hooks = life->owner->hooks_;
  return hooks.current && hooks.current();
}

// A task already on this queue must not await serial() again: it would wait for itself. That is
// why handle() calls offer() directly.
QCoro::Task<void> PeerNegotiation::serial(std::function<QCoro::Task<void>()> task) {
  QCoro::Task<void> queued = queue_.run(std::move(task));
  co_await std::move(queued);
}

QCoro::Task<void> PeerNegotiation::receive(Json signal) {
  std::shared_ptr<PeerNegotiationLife> life = life_;
  // The lambda holds its own life and signal, and tests the life before using `this`. handle()
  // takes the signal by value, so its coroutine keeps a copy across its waits.
  std::function<QCoro::Task<void>()> step = [this, life, signal]() -> QCoro::Task<void> {
    if (!life->alive) return noNegotiationStep();
    return handle(signal);
  };
  QCoro::Task<void> queued = serial(std::move(step));
  co_await std::move(queued);
}

QCoro::Task<void> PeerNegotiation::handle(Json signal) {
  std::shared_ptr<PeerNegotiationLife> life = life_;
  if (!going(life)) co_return;
  const QString type = stringAt(signal, "type");
  if (type == QLatin1String("ice")) {
    // Candidates of an offer this side ignores belong to noNegotiationStep here.
    if (ignoreOffer_) co_return;
    IceCandidate candidate = signalledCandidate(signal);
    // A connection cannot take candidates before it has a remote description, so early ones are
    // held in arrival order.
    if (!remoteDescribed_) {
      pendingCandidates_.push_back(std::move(candidate));
      co_return;
    }
    QCoro::Task<void> adding = connection_->addIceCandidate(std::move(candidate));
    co_await std::move(adding);
    co_return;
  }
  if (type != QLatin1String("offer") && type != QLatin1String("answer")) co_return;

  const bool offered = type == QLatin1String("offer");
  const bool collision = offered && !stable();
  // With ids 9 and 10, side 9 is polite and goes on to roll back, while side 10 ignores the offer.
  // The flag is set anew by each offer or answer, so the next accepted description lets candidates
  // through again.
  ignoreOffer_ = collision && !politePeer(selfId_, peerId_);
  if (ignoreOffer_) {
    pendingCandidates_.clear();
    connection_->collidingOfferIgnored(stringAt(signal, "sdp"));
    co_return;
  }
  if (collision) {
    // Our own offer must be withdrawn before the peer's can be applied; a rollback carries no SDP.
    QCoro::Task<void> rollingBack = connection_->setLocalDescription(QStringLiteral("rollback"), QString());
    co_await std::move(rollingBack);
    if (!going(life)) co_return;
  }
  const QString sdp = stringAt(signal, "sdp");
  // Read before the description is applied, so whatever reacts to the new tracks finds their
  // sources known.
  sources_.readSdp(sdp);
  QCoro::Task<void> describing = connection_->setRemoteDescription(type, sdp);
  co_await std::move(describing);
  if (!going(life)) co_return;
  remoteDescribed_ = true;
  // The list is moved to a local first, so the loop stays valid if the negotiation is destroyed
  // during a wait.
  std::vector<IceCandidate> held = std::exchange(pendingCandidates_, {});
  for (IceCandidate& candidate : held) {
    QCoro::Task<void> adding = connection_->addIceCandidate(std::move(candidate));
    co_await std::move(adding);
    if (!going(life)) co_return;
  }
  if (!offered) {
    // The answer refused a section of ours that an offer of another form
    // brings back (the data section of a glare the peer rolled back).
    if (connection_->takeOfferWanted()) {
      QCoro::Task<void> offering = offer(false);
      co_await std::move(offering);
    }
    co_return;
  }

  QCoro::Task<QString> answering = connection_->createAnswer();
  const QString answer = co_await std::move(answering);
  if (!going(life)) co_return;
  QCoro::Task<void> sendingAnswer = describeAndSend(QStringLiteral("answer"), answer);
  co_await std::move(sendingAnswer);
  if (!going(life)) co_return;

  // A caller that offered fewer sections than ours (two audio, two video)
  // gets one offer back carrying all of them, once per peer.
  const bool fewer =
      sdpLinesStarting(sdp, QLatin1String("m=video ")) < 2 || sdpLinesStarting(sdp, QLatin1String("m=audio ")) < 2;
  // One audio and one video section count as fewer (1 < 2); an SDP without media sections gets no
  // counter-offer.
  if (!counterOffered_ && hooks_.videoAllowed && hooks_.videoAllowed() && sdp.contains(QLatin1String("m=")) && fewer) {
    // Set before the wait and not reset here, so later short offers from this peer are just
    // answered.
    counterOffered_ = true;
    QCoro::Task<void> countering = offer(false);
    co_await std::move(countering);
  }
}

QCoro::Task<void> PeerNegotiation::offer(bool restart) {
  std::shared_ptr<PeerNegotiationLife> life = life_;
  if (!going(life)) co_return;
  // Requests made while unstable merge into one: offer(true) followed by offer(false) later yields
  // a single offer with a restart.
  if (!stable()) {
    negotiationPending_ = true;
    // A later plain request never clears a restart asked for before it.
    if (restart) restartPending_ = true;
    co_return;
  }
  QCoro::Task<QString> creating = connection_->createOffer(restart);
  const QString sdp = co_await std::move(creating);
  if (!going(life)) co_return;
  QCoro::Task<void> sendingOffer = describeAndSend(QStringLiteral("offer"), sdp);
  co_await std::move(sendingOffer);
}

// The local description is set before the signal goes out, so the peer's answer cannot arrive
// ahead of the offer it belongs to. tuneSenders may be unset; `signal` must be set.
QCoro::Task<void> PeerNegotiation::describeAndSend(QString type, QString sdp) {
  std::shared_ptr<PeerNegotiationLife> life = life_;
  QCoro::Task<void> settingLocal = connection_->setLocalDescription(type, sdp);
  co_await std::move(settingLocal);
  if (!going(life)) co_return;
  // The senders take their encodings before the peer sees the description.
  if (hooks_.tuneSenders) {
    QCoro::Task<void> tuning = hooks_.tuneSenders();
    co_await std::move(tuning);
    if (!going(life)) co_return;
  }
  QCoro::Task<void> sending = hooks_.signal(type, Json{{"sdp", sdp.toStdString()}});
  co_await std::move(sending);
}

void PeerNegotiation::signalingStateChanged() {
  if (!stable() || !negotiationPending_ || !going(life_)) return;
  // Both flags are cleared before queueing, so further state changes do not queue the same offer
  // twice. If the connection is busy again when the step runs, offer() marks it pending once more,
  // restart included.
  const bool restart = std::exchange(restartPending_, false);
  negotiationPending_ = false;
  std::shared_ptr<PeerNegotiationLife> life = life_;
  std::function<QCoro::Task<void>()> step = [this, life, restart]() -> QCoro::Task<void> {
    if (!life->alive) return noNegotiationStep();
    return offer(restart);
  };
  detach(serial(std::move(step)), "pending call offer");
}

}  // namespace kivora
