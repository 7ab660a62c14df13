// Perfect negotiation with one call peer over a recording connection: glare
// in both roles, held candidates, the one counter-offer, offers asked for
// while a negotiation runs, and what a replaced peer no longer does.
#include <gtest/gtest.h>

#include <QStringList>
#include <coroutine>
#include <memory>
#include <utility>
#include <vector>

#include "services/calls/call_connection.h"
#include "services/calls/peer_negotiation.h"
#include "support/await.h"

namespace kivora::test {
namespace {

// A connection that keeps the signalling states of the WebRTC rules and
// writes down every call. While `holdOffers`, a created offer waits until
// the test lets it go.
class RecordingCallConnection final : public CallConnection {
 public:
  // The negotiation reads whatever the last description call left in `state`; nothing here checks
  // that a transition is legal, so the order kept in `calls` is what a test has to assert.
  QString signalingState() const override { return state; }
  // The call is written down before the wait, so a held offer already shows as "createOffer" in
  // `calls` while nothing after it has happened. The SDP is read after the wait, from whatever
  // `offerSdp` holds by then.
  QCoro::Task<QString> createOffer(bool iceRestart) override {
    calls << (iceRestart ? QStringLiteral("createOffer:restart") : QStringLiteral("createOffer"));
    // With `holdOffers` false the awaiter is ready at once and the coroutine runs on without
    // suspending. Otherwise it stays suspended here until `release()`.
    co_await Hold{this};
    co_return offerSdp;
  }
  QCoro::Task<QString> createAnswer() override {
    calls << QStringLiteral("createAnswer");
    co_return QStringLiteral("v=0\r\nanswer\r\n");
  }
  // The SDP text is dropped on purpose of the signature: only the type is recorded, so tests tell
  // descriptions apart by "offer", "answer" and "rollback".
  QCoro::Task<void> setLocalDescription(QString type, QString) override {
    calls << QStringLiteral("local:") + type;
    // Anything but an offer lands in "stable", and that covers both an answer and a rollback. In
    // glare the polite side thus goes have-local-offer, stable, have-remote-offer, stable.
    state = type == QLatin1String("offer") ? QStringLiteral("have-local-offer") : QStringLiteral("stable");
    co_return;
  }
  QCoro::Task<void> setRemoteDescription(QString type, QString) override {
    calls << QStringLiteral("remote:") + type;
    // A remote answer ends our own offer and brings the state back to "stable"; a remote offer
    // leaves "have-remote-offer" until the local answer is set.
    state = type == QLatin1String("offer") ? QStringLiteral("have-remote-offer") : QStringLiteral("stable");
    co_return;
  }
  // Only the candidate text is kept, not its section, so candidates in a test need different texts
  // to be told apart.
  QCoro::Task<void> addIceCandidate(IceCandidate candidate) override {
    calls << QStringLiteral("candidate:") + candidate.candidate;
    co_return;
  }
  // Kept out of `calls`, so the impolite case can still expect that list to be empty while it
  // checks this one.
  void collidingOfferIgnored(const QString& sdp) override { ignoredOffers << sdp; }
  // Reading the wish also clears it, so one wish leads to one offer and the answer to that offer
  // finds nothing left to ask for.
  bool takeOfferWanted() override { return std::exchange(offerWanted, false); }
  void release() {
    // Cleared before anything resumes, so an offer created by a resumed coroutine does not wait
    // again.
    holdOffers = false;
    // The list is taken out first: a resumed coroutine may push into `waiters`, which would
    // invalidate a loop over it, and no handle can be resumed a second time by a later call.
    std::vector<std::coroutine_handle<>> waiting = std::exchange(waiters, {});
    // `resume()` runs the coroutine on this stack until it suspends again or ends, so its effects
    // are visible as soon as `release()` returns.
    for (std::coroutine_handle<> h : waiting) h.resume();
  }

  // The awaiter behind `holdOffers`. It keeps a plain pointer, so the connection has to outlive
  // each offer that waits on it.
  struct Hold {
    RecordingCallConnection* c;
    bool await_ready() const noexcept { return !c->holdOffers; }
    // The handle is stored, not owned: a test that holds an offer has to call `release()`, or the
    // coroutine stays suspended.
    void await_suspend(std::coroutine_handle<> h) { c->waiters.push_back(h); }
    void await_resume() const noexcept {}
  };

  // Starts as a null string, not "stable"; the first description set on either side gives it a
  // value.
  QString state;
  // Two audio and two video sections, the same as the default of `negotiationOffer`, so neither
  // side's ordinary offer looks smaller than the other's.
  QString offerSdp =
      QStringLiteral("v=0\r\nm=audio 9 RTP 111\r\nm=audio 9 RTP 111\r\nm=video 9 RTP 96\r\nm=video 9 RTP 96\r\n");
  bool holdOffers = false;
  std::vector<std::coroutine_handle<>> waiters;
  // One list for the whole connection, in call order, so a single comparison proves both which
  // steps ran and in which order.
  QStringList calls;
  // The colliding offers the negotiation told it it ignored.
  QStringList ignoredOffers;
  // The next answer taken wants another offer.
  bool offerWanted = false;
};

// Stands in for sending and tuning. A QCoro task starts running when it is called, so the entry is
// in the log before the caller awaits the task. The log is held by pointer and has to outlive it.
QCoro::Task<void> sentNegotiationStep(QStringList* log, QString type) {
  *log << type;
  // Without a `co_return` or `co_await` this would be no coroutine and could not return a task
  // this way.
  co_return;
}

// One side of a call with its connection and logs. The hooks capture `this`, so an instance must
// stay where it was built: a copy or a move would leave them pointing at the old one.
struct NegotiatingPeer {
  // The hooks are given by position: whether the peer is still current, sending a signal, tuning
  // the senders, and whether video is allowed. The body of a sent signal is dropped and only its
  // type is logged.
  explicit NegotiatingPeer(const char* self, const char* remote, bool video = true)
      : negotiation(QString::fromLatin1(self), QString::fromLatin1(remote), connection,
                    NegotiationHooks{[this] { return current; },
                                     [this](QString type, Json) { return sentNegotiationStep(&sentSignals, type); },
                                     [this]() { return sentNegotiationStep(&tunings, QStringLiteral("tune")); },
                                     [video] { return video; }}) {}

  RecordingCallConnection connection;
  QStringList sentSignals;
  QStringList tunings;
  // The hook reads this on every call, so a test can turn it off while an offer is suspended and
  // the next check sees the change.
  bool current = true;
  // Declared last, so the connection and the logs it refers to are built before it and destroyed
  // after it.
  PeerNegotiation negotiation;
};

// The default has the four sections that call for no counter-offer; tests about smaller offers
// pass their own SDP.
Json negotiationOffer(
    QString sdp =
        QStringLiteral("v=0\r\nm=audio 9 RTP 111\r\nm=audio 9 RTP 111\r\nm=video 9 RTP 96\r\nm=video 9 RTP 96\r\n")) {
  return Json{{"type", "offer"}, {"sdp", sdp.toStdString()}};
}

// Section and index are the same for all candidates, since the connection records nothing but the
// candidate text.
Json negotiationIce(const char* candidate) {
  return Json{{"type", "ice"}, {"candidate", {{"candidate", candidate}, {"sdpMid", "0"}, {"sdpMLineIndex", 0}}}};
}

TEST(Negotiation, AnOfferIsAnsweredAfterTheSendersAreTuned) {
  NegotiatingPeer p("10", "9");
  await(p.negotiation.receive(negotiationOffer()));
  // No candidate was waiting, so nothing stands between taking the offer and creating the answer.
  EXPECT_EQ(p.connection.calls, (QStringList{"remote:offer", "createAnswer", "local:answer"}));
  // Tunings have a log of their own; what is checked here is that one offer leads to one tuning.
  EXPECT_EQ(p.tunings.size(), 1);
  EXPECT_EQ(p.sentSignals, QStringList{"answer"});
  EXPECT_FALSE(p.negotiation.counterOffered()) << "two audio and two video sections need no counter-offer";
}

// One role in a glare. The ids 9 and 10 order differently as numbers and as text ("10" sorts
// before "9"), so the two rows also pin that the lower number is the polite side.
struct NegotiationGlareCase {
  const char* name;
  const char* self;
  const char* remote;
  bool polite;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of the
// type. A failure then prints the name and not the raw bytes of the struct.
void PrintTo(const NegotiationGlareCase& c, std::ostream* os) { *os << c.name; }

class NegotiationGlare : public testing::TestWithParam<NegotiationGlareCase> {};

TEST_P(NegotiationGlare, ThePoliteSideRollsBackAndAnswersTheOtherIgnoresTheOfferAndItsCandidates) {
  NegotiatingPeer p(GetParam().self, GetParam().remote);
  await(p.negotiation.offer());
  ASSERT_EQ(p.connection.state, QStringLiteral("have-local-offer"));
  ASSERT_EQ(p.sentSignals, QStringList{"offer"});
  // Drops "createOffer" and "local:offer", so the lists below begin at the collision.
  // `sentSignals` is not cleared, which is why "offer" still comes first there.
  p.connection.calls.clear();
  await(p.negotiation.receive(negotiationOffer()));
  // Sent after the colliding offer, this candidate belongs to it and has to share its fate:
  // applied by the polite side, dropped by the other.
  await(p.negotiation.receive(negotiationIce("c1")));
  if (GetParam().polite) {
    // The rollback must come first, because a remote offer cannot be taken in have-local-offer.
    // The candidate comes last, straight to the connection, as the remote description is set by
    // then.
    EXPECT_EQ(p.connection.calls,
              (QStringList{"local:rollback", "remote:offer", "createAnswer", "local:answer", "candidate:c1"}));
    EXPECT_EQ(p.sentSignals, (QStringList{"offer", "answer"}));
    EXPECT_FALSE(p.negotiation.ignoringOffer());
    EXPECT_TRUE(p.connection.ignoredOffers.isEmpty());
  } else {
    EXPECT_TRUE(p.connection.calls.isEmpty()) << p.connection.calls.join(QLatin1Char(' ')).toStdString();
    // The connection hears what the ignored offer named.
    EXPECT_EQ(p.connection.ignoredOffers, QStringList{string(negotiationOffer()["sdp"])});
    EXPECT_EQ(p.sentSignals, QStringList{"offer"});
    EXPECT_TRUE(p.negotiation.ignoringOffer());
    // Zero shows that the candidate was dropped and not held; a held one would turn up beside
    // "candidate:c2" once the answer is taken.
    EXPECT_EQ(p.negotiation.pendingCandidates(), 0);
    // The answer to our own offer ends the ignoring; its candidates count.
    await(p.negotiation.receive(Json{{"type", "answer"}, {"sdp", "v=0\r\n"}}));
    await(p.negotiation.receive(negotiationIce("c2")));
    EXPECT_EQ(p.connection.calls, (QStringList{"remote:answer", "candidate:c2"}));
    EXPECT_FALSE(p.negotiation.ignoringOffer());
  }
}

// The generator turns `name` into the last part of the test's name, so names must be unique and
// keep to letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Roles, NegotiationGlare,
                         testing::Values(NegotiationGlareCase{"nine_towards_ten_is_polite", "9", "10", true},
                                         NegotiationGlareCase{"ten_towards_nine_is_impolite", "10", "9", false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Negotiation, CandidatesBeforeTheOfferWaitForItsDescription) {
  NegotiatingPeer p("10", "9");
  await(p.negotiation.receive(negotiationIce("early-1")));
  await(p.negotiation.receive(negotiationIce("early-2")));
  EXPECT_EQ(p.negotiation.pendingCandidates(), 2);
  EXPECT_TRUE(p.connection.calls.isEmpty());
  await(p.negotiation.receive(negotiationOffer()));
  // Held candidates go in right after the remote description, before the answer is created, and in
  // arrival order. `mid(0, 3)` leaves the answer steps out of the comparison.
  EXPECT_EQ(p.connection.calls.mid(0, 3), (QStringList{"remote:offer", "candidate:early-1", "candidate:early-2"}));
  EXPECT_EQ(p.negotiation.pendingCandidates(), 0);
  await(p.negotiation.receive(negotiationIce("late")));
  EXPECT_EQ(p.connection.calls.last(), QStringLiteral("candidate:late"));
}

TEST(Negotiation, AnOfferWithFewerSectionsGetsExactlyOneCounterOffer) {
  NegotiatingPeer p("10", "9");
  // One audio and one video section, against two of each in our own offer: that difference is what
  // triggers the counter-offer.
  const QString small = QStringLiteral("v=0\r\nm=audio 9 RTP 111\r\nm=video 9 RTP 96\r\n");
  await(p.negotiation.receive(negotiationOffer(small)));
  // The small offer is answered first; the counter-offer needs a stable state and so follows the
  // answer.
  EXPECT_EQ(p.sentSignals, (QStringList{"answer", "offer"}));
  EXPECT_TRUE(p.negotiation.counterOffered());
  // The other side answers our counter-offer, then offers small again.
  await(p.negotiation.receive(Json{{"type", "answer"}, {"sdp", "v=0\r\n"}}));
  // The answer above made the state stable again. Without it this offer would collide with our
  // counter-offer, and 10 towards 9 would ignore it.
  await(p.negotiation.receive(negotiationOffer(small)));
  EXPECT_EQ(p.sentSignals, (QStringList{"answer", "offer", "answer"})) << "a second such offer is only answered";
}

// An answer that refused a section another offer brings back (the data
// section after the peer rolled its offer back) is followed by one offer;
// the next answer wants none and gets none.
TEST(Negotiation, AnAnswerThatWantsAnotherOfferGetsOneOfferAfterIt) {
  NegotiatingPeer p("10", "9");
  await(p.negotiation.offer());
  // Set after our offer and before its answer, because the wish is picked up when an answer is
  // taken.
  p.connection.offerWanted = true;
  p.connection.calls.clear();
  await(p.negotiation.receive(Json{{"type", "answer"}, {"sdp", "v=0\r\n"}}));
  EXPECT_EQ(p.connection.calls, (QStringList{"remote:answer", "createOffer", "local:offer"}));
  EXPECT_EQ(p.sentSignals, (QStringList{"offer", "offer"}));
  EXPECT_FALSE(p.connection.offerWanted);
  await(p.negotiation.receive(Json{{"type", "answer"}, {"sdp", "v=0\r\n"}}));
  EXPECT_EQ(p.sentSignals, (QStringList{"offer", "offer"})) << "an answer that wants nothing is only taken";
  // A third offer would have left "have-local-offer" here.
  EXPECT_EQ(p.connection.state, QStringLiteral("stable"));
}

TEST(Negotiation, NoCounterOfferWhileVideoIsNotAllowed) {
  // With video not allowed, an offer holding a single audio section is answered and left at that.
  NegotiatingPeer p("10", "9", false);
  await(p.negotiation.receive(negotiationOffer(QStringLiteral("v=0\r\nm=audio 9 RTP 111\r\n"))));
  EXPECT_EQ(p.sentSignals, QStringList{"answer"});
  EXPECT_FALSE(p.negotiation.counterOffered());
}

TEST(Negotiation, AnOfferAskedForDuringANegotiationGoesOutOnceStableAsARestartIfAnyAskedForOne) {
  NegotiatingPeer p("10", "9");
  await(p.negotiation.offer());
  ASSERT_EQ(p.connection.state, QStringLiteral("have-local-offer"));
  // Asked for in have-local-offer, so nothing is created; the request is only remembered. The
  // restart comes first and the plain one second, to show that the later request does not weaken
  // it.
  await(p.negotiation.offer(true));
  await(p.negotiation.offer(false));
  EXPECT_EQ(p.sentSignals, QStringList{"offer"}) << "nothing goes out while the offer is unanswered";
  EXPECT_TRUE(p.negotiation.negotiationPending());
  EXPECT_TRUE(p.negotiation.restartPending()) << "the plain request after it keeps the restart";
  // Not stable yet: a state change elsewhere sends nothing.
  p.negotiation.signalingStateChanged();
  EXPECT_EQ(p.sentSignals, QStringList{"offer"});
  await(p.negotiation.receive(Json{{"type", "answer"}, {"sdp", "v=0\r\n"}}));
  // The recording connection reports no state changes by itself, so the test does it. The call
  // returns nothing to await, hence the polling wait for the second signal.
  p.negotiation.signalingStateChanged();
  EXPECT_TRUE(waitUntil([&] { return p.sentSignals.size() == 2; }, 2000));
  // `filter` keeps entries that contain the text, so both forms match. Two requests made during
  // the negotiation end in one offer, and that one is a restart.
  EXPECT_EQ(p.connection.calls.filter(QStringLiteral("createOffer")),
            (QStringList{"createOffer", "createOffer:restart"}));
  EXPECT_FALSE(p.negotiation.negotiationPending());
  EXPECT_FALSE(p.negotiation.restartPending());
}

TEST(Negotiation, APeerReplacedWhileItsOfferIsMadeSendsNothing) {
  NegotiatingPeer p("10", "9");
  p.connection.holdOffers = true;
  bool done = false;
  // The lambda captures nothing and takes pointers instead: parameters are copied into the
  // coroutine frame, while captures would live in the lambda object.
  auto offering = [](PeerNegotiation* n, bool* done) -> QCoro::Task<void> {
    co_await n->offer();
    *done = true;
  };
  QCoro::Task<void> running = offering(&p.negotiation, &done);
  // The task started at once and is now suspended inside `createOffer`, which is the moment the
  // peer has to be replaced.
  EXPECT_EQ(p.connection.waiters.size(), 1u);
  p.current = false;
  p.connection.release();
  // A task can be moved but not copied, so it is handed over to be awaited.
  await(std::move(running));
  // The abandoned offer ends normally; it neither hangs nor throws.
  EXPECT_TRUE(done);
  EXPECT_FALSE(p.connection.calls.contains(QStringLiteral("local:offer")));
  EXPECT_TRUE(p.sentSignals.isEmpty());
  // Nor does it take a signal.
  await(p.negotiation.receive(negotiationOffer()));
  // "createOffer" was recorded before the hold. The offer received since then has added nothing.
  EXPECT_EQ(p.connection.calls, QStringList{"createOffer"});
}

TEST(Negotiation, SignalsOfOnePeerRunOneAfterAnotherInArrivalOrder) {
  NegotiatingPeer p("10", "9");
  p.connection.holdOffers = true;
  // The held offer is queued first; the remote offer waits behind it.
  QCoro::Task<void> offering = p.negotiation.serial([&p] { return p.negotiation.offer(); });
  QCoro::Task<void> answering = p.negotiation.receive(negotiationOffer());
  // The remote offer has not touched the connection yet. Run at once, it would have found no local
  // offer and would have been answered.
  EXPECT_EQ(p.connection.calls, QStringList{"createOffer"});
  p.connection.release();
  await(std::move(offering));
  await(std::move(answering));
  // Our offer went out, so the remote one collided; 10 is impolite.
  EXPECT_EQ(p.sentSignals, QStringList{"offer"});
  // The proof of the order: a collision can only be seen if our offer was set before the remote
  // one was looked at.
  EXPECT_TRUE(p.negotiation.ignoringOffer());
}

TEST(Negotiation, TheSourcesOfTheRemoteDescriptionAreRead) {
  NegotiatingPeer p("10", "9");
  // The msid line names the stream "s" and then the track "their-mic"; the track is the part
  // looked up below.
  await(p.negotiation.receive(negotiationOffer(QStringLiteral("v=0\r\nm=audio 9 RTP 111\r\na=msid:s their-mic\r\n"))));
  EXPECT_TRUE(p.negotiation.sources().known());
  EXPECT_TRUE(p.negotiation.sources().microphoneTracks().contains(QStringLiteral("their-mic")));
}

}  // namespace
}  // namespace kivora::test
