// The connection details panel on the fake clock: one reading in flight,
// the next 3 s after each one, nothing while hidden or in the background,
// stale readings dropped; and the participant's badge and signal bars.
#include <QTest>
#include <gtest/gtest.h>
#include <stdexcept>

#include "data/pending.h"
#include "support/fixtures/widget_fixture.h"
#include "ui/call/call_connection.h"
#include "ui/call/call_media.h"
#include "ui/call/connection_details.h"
#include "ui/kit/k_tip.h"

namespace kivora::test {
namespace {

// Scripted coroutines stand in for the real statistics here and sleep on the fixture's fake clock,
// so time moves only when a test advances it. A test shares its script with the coroutine through
// a shared_ptr: it changes the script between steps and reads the call counters back to see
// whether a reading was started. The fixtures build on one another: the panel's comes first, the
// loader's adds a session that can change under a reader, and the badge's adds dependencies that
// record what was opened. The clock has to be advanced past a script's delay before its result can
// be expected.
struct ReaderScript {
  int calls = 0;
  qint64 delayMs = 200;
  bool fail = false;
  bool none = false;
  double rtt = 30;
  double bytes = 0;
};

// The call is counted before the sleep, so a test sees a reading as soon as it starts. The flags
// are looked at only after the sleep, so changing fail or none mid reading still decides how that
// reading ends; the delay is fixed at the start. The script is taken by value, which keeps it
// alive for as long as the coroutine runs, while the clock is a bare pointer and has to outlive
// it.
QCoro::Task<std::optional<ConnectionReading>> scriptedReading(Clock* clock, std::shared_ptr<ReaderScript> script) {
  ++script->calls;
  QCoro::Task<void> waiting = clock->sleep(script->delayMs);
  co_await std::move(waiting);
  if (script->fail) throw std::runtime_error("stats gone");
  if (script->none) co_return std::nullopt;
  // The counter is cumulative, like bytesReceived in WebRTC statistics, and grows by 1,000,000
  // bits with each successful reading. A rate therefore needs the difference between two readings.
  script->bytes += 125'000;
  ConnectionReading r;
  r.route = QStringLiteral("p2p");
  r.server = QStringLiteral("peer");
  // WebRTC gives currentRoundTripTime in seconds while the script holds milliseconds: an rtt of
  // 400 goes in as 0.4 and is expected back in the row as "400 ms".
  r.stats.push_back({QStringLiteral("pair"), QStringLiteral("candidate-pair"),
                     Json{{"state", "succeeded"}, {"nominated", true}, {"currentRoundTripTime", script->rtt / 1000}},
                     std::nullopt, QString()});
  r.stats.push_back({QStringLiteral("in"), QStringLiteral("inbound-rtp"),
                     Json{{"kind", "video"}, {"bytesReceived", script->bytes}, {"frameWidth", 1280},
                          {"frameHeight", 720}, {"framesPerSecond", 30}},
                     QStringLiteral("camera"), QString()});
  co_return r;
}

class ConnectionDetailsTest : public KitTest {
 protected:
  std::shared_ptr<ReaderScript> script = std::make_shared<ReaderScript>();

  // The lambda is no coroutine itself, it only calls one. Clock and script thus travel as
  // parameters into the coroutine's frame; captures of a coroutine lambda would be gone once the
  // closure is destroyed, even with the reading still asleep.
  ConnectionReader reader() {
    return [clock = &state.fakeClock, script = script] { return scriptedReading(clock, script); };
  }
  // Stands in for the translation, so expectations name the key and do not depend on a language.
  static QString keyText(const QString& key) { return QStringLiteral("[") + key + u']'; }
  // Returns with the first reading already started but not finished, as no time has passed yet.
  // The window is the parent and owns the panel, so tests need not delete it.
  ConnectionDetails* panel(bool show = true) {
    auto* p = new ConnectionDetails(reader(), QStringLiteral("Ana"), &ConnectionDetailsTest::keyText, window.get());
    // The window's activation reaches the panel as a lifecycle change
    // before it shows, not in the middle of its first reading.
    settle();
    if (show) p->show();
    settle();
    return p;
  }
  // Settling after the step lets work queued by a timer run before the next expectation. Tests use
  // this rather than the bare clock for that reason.
  void advance(qint64 ms) {
    state.fakeClock.advance(ms);
    settle();
  }
  static QString row(const ConnectionDetails* p, const char* key) {
    for (const auto& [label, value] : p->shownRows())
      if (label == keyText(QString::fromLatin1(key))) return value;
    return QStringLiteral("<none>");
  }
};

// On the clock: the first reading runs from 0 to 200 ms, and its end arms the next for 3200 ms. A
// step of 2999 stops at 3199 with one call, and 1 ms more makes the second.
TEST_F(ConnectionDetailsTest, ReadsAtOnceThenThreeSecondsAfterEachReading) {
  ConnectionDetails* p = panel();
  EXPECT_EQ(script->calls, 1);
  EXPECT_TRUE(p->busy());
  EXPECT_EQ(p->statusText(), keyText(QStringLiteral("connectionMeasuredHere")));
  EXPECT_EQ(row(p, "connectionLatency"), QStringLiteral("—"));
  advance(200);
  EXPECT_FALSE(p->busy());
  EXPECT_EQ(row(p, "connectionRoute"), QStringLiteral("P2P"));
  EXPECT_TRUE(p->refreshPending());
  advance(2999);
  EXPECT_EQ(script->calls, 1);
  advance(1);
  EXPECT_EQ(script->calls, 2);
  // The period is 3 s plus the reading's own time.
  advance(200 + 3000);
  // The second reading ends at 3400 ms and arms the third for 6400 ms. Both fall inside the one
  // step, which starts at 3200 ms.
  EXPECT_EQ(script->calls, 3);
}

TEST_F(ConnectionDetailsTest, HiddenPanelStopsAndComesBackWithFreshCounters) {
  ConnectionDetails* p = panel();
  advance(200);
  p->hide();
  settle();
  EXPECT_FALSE(p->refreshPending());
  // Long enough for three more periods, so a timer left running would raise the count.
  advance(10'000);
  EXPECT_EQ(script->calls, 1);
  // Showing reads at once instead of waiting out the 3 s.
  p->show();
  settle();
  EXPECT_EQ(script->calls, 2);
  advance(200);
  // Fresh counters: no rate until a second reading.
  EXPECT_EQ(row(p, "connectionReceive"), QStringLiteral("—"));
}

// The hide and the show both fall at 100 ms, halfway through a reading of 200 ms. The panel is
// visible again when that reading ends, so being visible is not enough to accept it: the hide in
// between is what counts.
TEST_F(ConnectionDetailsTest, HideMidReadingDropsIt) {
  ConnectionDetails* p = panel();
  advance(100);
  p->hide();
  settle();
  p->show();
  settle();
  // One reading in flight: showing again while busy starts none.
  EXPECT_EQ(script->calls, 1);
  advance(100);
  // The reading that started before the hide is dropped...
  EXPECT_EQ(row(p, "connectionRoute"), QStringLiteral("—"));
  // ...and its end arms the next one 3 s later.
  EXPECT_TRUE(p->refreshPending());
  // This reaches 3200 ms, 3 s after the dropped reading's end at 200 ms; the reading begun there
  // is accepted.
  advance(3000);
  EXPECT_EQ(script->calls, 2);
  advance(200);
  EXPECT_EQ(row(p, "connectionRoute"), QStringLiteral("P2P"));
}

// The lifecycle is set by hand while the panel itself stays shown, which separates this case from
// hiding the widget.
TEST_F(ConnectionDetailsTest, BackgroundStopsPollingForegroundReadsAtOnce) {
  ConnectionDetails* p = panel();
  advance(200);
  p->setLifecycle(Qt::ApplicationHidden);
  EXPECT_FALSE(p->refreshPending());
  advance(10'000);
  EXPECT_EQ(script->calls, 1);
  // Inactive means visible without focus and counts as foreground. The count is checked without
  // settling, so the reading has to start inside the call.
  p->setLifecycle(Qt::ApplicationInactive);
  EXPECT_EQ(script->calls, 2);
}

// An exception from the reader must end in the unavailable state and still arm the next reading,
// or a single failure would stop the panel for good.
TEST_F(ConnectionDetailsTest, ReaderThatThrowsLeavesItUnavailableAndTriesAgain) {
  script->fail = true;
  ConnectionDetails* p = panel();
  advance(200);
  EXPECT_TRUE(p->unavailable());
  EXPECT_EQ(p->statusText(), keyText(QStringLiteral("connectionUnavailable")));
  EXPECT_EQ(row(p, "connectionLatency"), QStringLiteral("—"));
  advance(3000);
  EXPECT_EQ(script->calls, 2);
  // The second reading is asleep at this point. It looks at the flag after its sleep, so it
  // already succeeds and clears the unavailable state 200 ms later.
  script->fail = false;
  advance(200);
  EXPECT_FALSE(p->unavailable());
}

TEST_F(ConnectionDetailsTest, NoReadingIsUnavailableAndKeepsPolling) {
  script->none = true;
  ConnectionDetails* p = panel();
  advance(200);
  EXPECT_TRUE(p->unavailable());
  // Covers the 3000 ms wait and the 200 ms of the second reading, which is empty again.
  advance(3200);
  EXPECT_EQ(script->calls, 2);
}

TEST_F(ConnectionDetailsTest, UnstableTipAboveTheLimits) {
  // Exactly 400 ms is still stable, since the limit is exclusive; the 401 set below is the first
  // whole value over it.
  script->rtt = 400;
  ConnectionDetails* p = panel();
  advance(200);
  EXPECT_EQ(row(p, "connectionLatency"), QStringLiteral("400 ms"));
  EXPECT_FALSE(p->unstableTipShown());
  script->rtt = 401;
  // From 200 ms this goes to 3400 ms: the second reading starts at 3200 and has ended with the new
  // rtt.
  advance(3200);
  EXPECT_TRUE(p->unstableTipShown());
}

// The panel goes at 100 ms while its reading is due at 200 ms. Whatever comes due then must not
// touch the deleted panel or arm another reading, and the later 5 s would show a timer left
// behind.
TEST_F(ConnectionDetailsTest, RemovedMidReadingIsQuiet) {
  ConnectionDetails* p = panel();
  advance(100);
  delete p;
  advance(200);
  EXPECT_EQ(script->calls, 1);
  advance(5000);
  EXPECT_EQ(script->calls, 1);
}

// The reader is bound to the session it was made in.
struct SessionScript {
  // Each query gets a copy of this, so a test changes the session simply by writing here, even
  // while a reading sleeps.
  ConnectionSession now;
  int voiceReads = 0;
  int callReads = 0;
  qint64 delayMs = 100;
};

// The route tells which source answered, "p2p" for the call and "sfu" for voice, and the two
// counters tell which was asked, also when the result is thrown away.
QCoro::Task<std::optional<ConnectionReading>> sessionReading(Clock* clock, std::shared_ptr<SessionScript> s,
                                                             bool call) {
  (call ? s->callReads : s->voiceReads) += 1;
  QCoro::Task<void> waiting = clock->sleep(s->delayMs);
  co_await std::move(waiting);
  ConnectionReading r;
  r.route = call ? QStringLiteral("p2p") : QStringLiteral("sfu");
  co_return r;
}

class ConnectionLoaderTest : public ConnectionDetailsTest {
 protected:
  std::shared_ptr<SessionScript> session = std::make_shared<SessionScript>();
  // The session closure is asked anew each time and so sees later changes. The QString passed to
  // both readers is ignored, so these tests do not check which id the loader hands on.
  ConnectionSources sources() {
    ConnectionSources s;
    s.session = [session = session] { return session->now; };
    s.voice = [clock = &state.fakeClock, session = session](QString) { return sessionReading(clock, session, false); };
    s.call = [clock = &state.fakeClock, session = session](QString) { return sessionReading(clock, session, true); };
    return s;
  }
};

TEST_F(ConnectionLoaderTest, OutsideAnyCallAndVoiceItReadsNothing) {
  session->now = {QStringLiteral("me"), std::nullopt, std::nullopt, std::nullopt};
  Pending<std::optional<ConnectionReading>> r(connectionLoader(sources(), QStringLiteral("me"))());
  // Done without a step of the clock: the loader answers before it would ask a source.
  EXPECT_TRUE(r.done());
  EXPECT_FALSE(r.get().has_value());
  EXPECT_EQ(session->voiceReads + session->callReads, 0);
}

TEST_F(ConnectionLoaderTest, ACallReadsTheCallEngineVoiceTheFacade) {
  session->now = {QStringLiteral("me"), QStringLiteral("c1"), std::nullopt, QStringLiteral("own")};
  // The reader is a temporary and is destroyed at the end of this statement, while its reading
  // still sleeps. The reading has to get by without it.
  Pending<std::optional<ConnectionReading>> call(connectionLoader(sources(), QStringLiteral("u2"))());
  advance(100);
  ASSERT_TRUE(call.get().has_value());
  EXPECT_EQ(call.get()->route, QStringLiteral("p2p"));
  session->now = {QStringLiteral("me"), std::nullopt, QStringLiteral("v1"), QStringLiteral("own")};
  Pending<std::optional<ConnectionReading>> voice(connectionLoader(sources(), QStringLiteral("u2"))());
  advance(100);
  EXPECT_EQ(voice.get()->route, QStringLiteral("sfu"));
}

TEST_F(ConnectionLoaderTest, HangUpMidReadingGivesNone) {
  session->now = {QStringLiteral("me"), QStringLiteral("c1"), std::nullopt, QStringLiteral("own")};
  ConnectionReader reader = connectionLoader(sources(), QStringLiteral("u2"));
  Pending<std::optional<ConnectionReading>> r(reader());
  // The source still delivers its reading at 100 ms. The loader has to compare the session again
  // after the wait, not only before it, to turn that into none.
  session->now.callId.reset();
  advance(100);
  EXPECT_FALSE(r.get().has_value());
  // A later reading of the old reader answers none at once.
  Pending<std::optional<ConnectionReading>> later(reader());
  EXPECT_TRUE(later.done());
  EXPECT_FALSE(later.get().has_value());
}

TEST_F(ConnectionLoaderTest, MovedOwnershipOrAccountGivesNone) {
  session->now = {QStringLiteral("me"), std::nullopt, QStringLiteral("v1"), QStringLiteral("own")};
  ConnectionReader reader = connectionLoader(sources(), QStringLiteral("me"));
  session->now.ownership = QStringLiteral("other-device");
  Pending<std::optional<ConnectionReading>> moved(reader());
  EXPECT_FALSE(moved.get().has_value());
  // Ownership is put back first, so that only the changed account can be the reason for the second
  // refusal.
  session->now.ownership = QStringLiteral("own");
  session->now.userId = QStringLiteral("someone-else");
  Pending<std::optional<ConnectionReading>> account(reader());
  EXPECT_FALSE(account.get().has_value());
  // A mismatch that exists before the reading starts is refused without asking the source at all.
  EXPECT_EQ(session->voiceReads, 0);
}

class ConnectionBadgeTest : public ConnectionLoaderTest {
 protected:
  QStringList opened;
  ConnectionBadgeDeps deps() {
    ConnectionBadgeDeps d;
    d.sources = sources();
    d.text = &ConnectionDetailsTest::keyText;
    // Records "id:name" for each opening. It captures the fixture, so it may run only while the
    // test object lives.
    d.open = [this](QWidget*, QString id, QString name) { opened << id + u':' + name; };
    return d;
  }
};

// The badge is the user's own when its id equals the session's user id; the given name "Me" is
// then replaced by the key. Another participant keeps the name passed in.
TEST_F(ConnectionBadgeTest, OwnBadgeReadsYourConnection) {
  session->now = {QStringLiteral("me"), std::nullopt, QStringLiteral("v1"), std::nullopt};
  auto* own = new CallConnectionBadge(deps(), QStringLiteral("me"), QStringLiteral("Me"), QStringLiteral("good"),
                                      window.get());
  EXPECT_EQ(own->shownName(), keyText(QStringLiteral("yourConnection")));
  EXPECT_EQ(own->accessibleName(), keyText(QStringLiteral("yourConnection")) + QStringLiteral(" · ") +
                                       keyText(QStringLiteral("connectionDetails")));
  auto* other = new CallConnectionBadge(deps(), QStringLiteral("u2"), QStringLiteral("Ana"), QStringLiteral("lost"),
                                        window.get());
  other->show();
  EXPECT_EQ(other->shownName(), QStringLiteral("Ana"));
  EXPECT_EQ(other->bars(), 1);
  EXPECT_EQ(other->size(), QSize(28, 28));
  QTest::mouseClick(other, Qt::LeftButton);
  EXPECT_EQ(opened, QStringList{QStringLiteral("u2:Ana")});
  // Space works like a click, so the list grows to two entries.
  QTest::keyClick(other, Qt::Key_Space);
  EXPECT_EQ(opened.size(), 2);
}

// No bars is a level of its own, apart from "lost", which still has one bar. Its colour comes from
// the window's theme.
TEST_F(ConnectionBadgeTest, UnknownQualityShowsThreeFaintBars) {
  auto* badge = new CallConnectionBadge(deps(), QStringLiteral("u2"), QStringLiteral("Ana"),
                                        QStringLiteral("unknown"), window.get());
  EXPECT_EQ(badge->bars(), 0);
  EXPECT_EQ(badge->barColor(), KivoraTheme::of(window.get()).colors.onSurfaceVariant);
}

TEST_F(ConnectionBadgeTest, PhoneBadgeIsA44Target) {
  auto* phone = new QWidget(window.get());
  // The theme is put on the parent before the badge is made, and the badge takes its size from
  // there: 44 instead of the usual 28.
  KivoraTheme::setFor(phone, &kivoraTheme(Brightness::dark, QStringLiteral("en"), true));
  auto* badge = new CallConnectionBadge(deps(), QStringLiteral("u2"), QStringLiteral("Ana"), QStringLiteral("good"),
                                        phone);
  EXPECT_TRUE(badge->large());
  EXPECT_EQ(badge->size(), QSize(44, 44));
}

TEST_F(ConnectionBadgeTest, TipHoldsALivePanelThatReadsOnlyWhileShown) {
  session->now = {QStringLiteral("me"), std::nullopt, QStringLiteral("v1"), std::nullopt};
  auto* badge = new CallConnectionBadge(deps(), QStringLiteral("u2"), QStringLiteral("Ana"), QStringLiteral("good"),
                                        window.get());
  badge->move(400, 300);
  badge->show();
  settle();
  KTip* tip = KTip::of(badge);
  ASSERT_NE(tip, nullptr);
  // The enter event is sent by hand, as no real pointer moves over the badge in a test.
  QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
  QCoreApplication::sendEvent(badge, &enter);
  advance(350);
  ASSERT_TRUE(tip->shown());
  auto* details = tip->bubble()->findChild<ConnectionDetails*>();
  ASSERT_NE(details, nullptr);
  EXPECT_EQ(details->width(), 300);
  EXPECT_EQ(session->voiceReads, 1);
  QEvent leave(QEvent::Leave);
  QCoreApplication::sendEvent(badge, &leave);
  settle();
  // The tip is gone after the leave event, so 10 s bring no second reading although the badge
  // itself stays visible.
  advance(10'000);
  EXPECT_EQ(session->voiceReads, 1);
}

TEST(ConnectionBadgeTile, BadgeFrom130AndAvatarBetween28And96) {
  EXPECT_FALSE(tileShowsConnectionBadge(129));
  EXPECT_TRUE(tileShowsConnectionBadge(130));
  // A size of 100 gives 40. At that share 400 would give 160 and 50 would give 20, so these two
  // land on the bounds 96 and 28.
  EXPECT_DOUBLE_EQ(tileAvatarSize(400), 96);
  EXPECT_DOUBLE_EQ(tileAvatarSize(50), 28);
  EXPECT_DOUBLE_EQ(tileAvatarSize(100), 40);
}

class ConnectionIndicatorTest : public KitTest {};

// The text function returns the key itself, so labels compare as bare keys, without the brackets
// used above. A second click folds the path away again.
TEST_F(ConnectionIndicatorTest, UnfoldsToThePath) {
  auto* indicator = new ConnectionIndicator(QStringLiteral("excellent"), QStringLiteral("turn"),
                                            [](const QString& k) { return k; }, window.get());
  indicator->show();
  EXPECT_EQ(indicator->bars(), 3);
  EXPECT_EQ(indicator->labelText(), QStringLiteral("callGood"));
  EXPECT_FALSE(indicator->expanded());
  // Kept from before the click, because the hint has to grow once the path line is shown.
  const QSize folded = indicator->sizeHint();
  QTest::mouseClick(indicator, Qt::LeftButton);
  EXPECT_TRUE(indicator->expanded());
  EXPECT_EQ(indicator->pathText(), QStringLiteral("callServer"));
  EXPECT_GT(indicator->sizeHint().height(), folded.height());
  QTest::mouseClick(indicator, Qt::LeftButton);
  EXPECT_FALSE(indicator->expanded());
}

}  // namespace
}  // namespace kivora::test
