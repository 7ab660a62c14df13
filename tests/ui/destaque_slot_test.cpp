// A highlight slot on FakeClock: the impression after a whole second at
// least half visible, cancelled by scrolling away, by a dialog over the
// page or by the window leaving the foreground, once per highlight; opens
// that are refused or answered for another account; and the external
// addresses it may hand to the browser.
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QVBoxLayout>
#include <gtest/gtest.h>

#include "model/async/detach.h"
#include "state/navigation/navigation_area.h"
#include "support/fakes/fake_rest.h"
#include "support/fixtures/widget_fixture.h"
#include "ui/destaques/destaque_slot.h"
#include "ui/kit/k_button.h"
#include "ui/kit/kivora_dialog.h"
#include "ui/shell/discovery_deps.h"

using namespace kivora;
using namespace kivora::test;

namespace destaque_slot_test {
namespace {

// The slot asks for its highlight at the first address and reports opens, clicks and impressions
// to the second. Tests count and read requests by these exact strings.
const QString kSelect = QStringLiteral("/destaques/selecionar");
const QString kEvent = QStringLiteral("/destaques/evento");

// The default answer for a highlight. The token is the only part that varies, so a test can tell a
// replacement highlight from the first one by its eventToken.
Json selection(const char* token = "t1") {
  return Json{{"ok", true},
              {"item",
               {{"eventToken", token}, {"imageUrl", "asset:missing.png"}, {"kind", "house"}, {"title", "Spring"}, {"body", "News"}}}};
}

// Puts one slot at the top of a scrolling column inside a 700 pixel high window. The 3000 pixel
// filler below it leaves room to scroll to 2000, which takes the slot fully out of view. Both
// answers are registered before the slot exists, so its first request already finds one.
struct SlotScreen {
  SlotScreen() : f({.state = {.apiBase = rest.apiBase()}, .size = QSize(1000, 700)}) {
    f.root.state->navigation().open(QStringLiteral("explore"));
    rest.on("POST", kSelect, selection());
    rest.on("POST", kEvent, Json{{"ok", true}});
    scroll = new QScrollArea(f.window.get());
    scroll->setWidgetResizable(true);
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    DiscoveryDeps deps = discoveryDeps(*f.root.state);
    // Replaces the foreground check with a plain flag the test can flip. The lambda holds a
    // pointer to this struct, so a screen has to stay where it was built.
    deps.foreground = [this](const QWidget*) { return foreground; };
    slot = new DestaqueSlot(deps, QStringLiteral("list_top"));
    column->addWidget(slot);
    auto* room = new QWidget;
    room->setFixedHeight(3000);
    column->addWidget(room);
    scroll->setWidget(content);
    f.show(scroll);
  }
  // Polls in real time for up to five seconds and flushes the fake clock on each try without
  // advancing it, so waiting for the highlight uses up none of the impression's second.
  bool waitItem() {
    return QTest::qWaitFor(
        [&] {
          f.root.clock.flush();
          return slot->item().has_value() && slot->isVisible();
        },
        5000);
  }
  // Settles before moving the clock, so a scroll or a state change made just before is taken in at
  // the old time and not after the jump. With 0 it only lets the slot notice such a change.
  void step(qint64 ms) {
    f.settle();
    f.root.clock.flush();
    f.root.clock.advance(ms);
    f.settle();
  }
  QStringList eventTypes() const {
    QStringList out;
    for (const Json& body : rest.bodies("POST", kEvent)) out << stringAt(body, "type");
    return out;
  }
  // Succeeds on n or more events, so a test that means exactly n has to compare the count or the
  // types as well.
  bool waitEvents(int n) {
    return QTest::qWaitFor([&] { return rest.count("POST", kEvent) >= n; }, 3000);
  }
  // Must stay declared before the fixture: members are built in declaration order, and the
  // fixture's initializer reads this server's base address.
  FakeRest rest;
  WidgetFixture f;
  bool foreground = true;
  QScrollArea* scroll = nullptr;
  QPointer<DestaqueSlot> slot;
};

TEST(DestaqueSlot, AnImpressionAfterOneSecondInViewOnceAndWithTheSlotsFields) {
  SlotScreen s;
  ASSERT_TRUE(s.waitItem());
  EXPECT_EQ(s.rest.lastBody("POST", kSelect), (Json{{"slot", "list_top"}, {"channel", "site"}}));
  EXPECT_EQ(s.slot->labelText(), s.f.t("destaqueHouse"));
  // No time passes here; the slot only gets to see that it is in view, which makes the impression
  // pending. The second is then split as 999 + 1 to pin the exact limit.
  s.step(0);
  EXPECT_TRUE(s.slot->impressionPending());
  s.step(999);
  // A request sent too early would need real time to reach the fake server, so the zero is checked
  // only after a short real wait. The other tests that expect nothing do the same.
  QTest::qWait(20);
  EXPECT_EQ(s.rest.count("POST", kEvent), 0);
  s.step(1);
  ASSERT_TRUE(s.waitEvents(1));
  EXPECT_EQ(s.rest.lastBody("POST", kEvent),
            (Json{{"slot", "list_top"}, {"channel", "site"}, {"eventToken", "t1"}, {"type", "impression"}}));
  // Seen again later: still one impression for this highlight.
  s.scroll->verticalScrollBar()->setValue(2000);
  s.step(0);
  s.scroll->verticalScrollBar()->setValue(0);
  s.step(0);
  // Longer than a whole second, so a second impression would have become due if coming back into
  // view started another one.
  s.step(1500);
  QTest::qWait(30);
  EXPECT_EQ(s.rest.count("POST", kEvent), 1);
}

TEST(DestaqueSlot, ScrolledOutOfViewAt0_9sCancelsAndBackInViewStartsANewSecond) {
  SlotScreen s;
  ASSERT_TRUE(s.waitItem());
  // Stops 100 ms short of the impression. The 200 ms added after scrolling away bring the total to
  // 1100, so a timer that had merely kept running would have fired.
  s.step(900);
  s.scroll->verticalScrollBar()->setValue(2000);
  s.step(0);
  EXPECT_FALSE(s.slot->impressionPending());
  s.step(200);
  QTest::qWait(20);
  EXPECT_EQ(s.rest.count("POST", kEvent), 0);
  s.scroll->verticalScrollBar()->setValue(0);
  s.step(0);
  // The earlier 900 ms must not count: if they did, the impression would be due 100 ms into this
  // step. Only 999 + 1 after the return may send it.
  s.step(999);
  QTest::qWait(20);
  EXPECT_EQ(s.rest.count("POST", kEvent), 0);
  s.step(1);
  ASSERT_TRUE(s.waitEvents(1));
}

TEST(DestaqueSlot, ADialogOverThePageMeasuresNothing) {
  SlotScreen s;
  ASSERT_TRUE(s.waitItem());
  // The dialog is left open and its answer is not used; it is there only to cover the page while
  // the clock runs.
  detach(confirmAction(s.scroll, QStringLiteral("close")), "dialog");
  s.f.settle();
  s.f.root.notify();
  s.step(0);
  EXPECT_FALSE(s.slot->active());
  s.step(1500);
  QTest::qWait(20);
  EXPECT_EQ(s.rest.count("POST", kEvent), 0);
  // Closes whatever dialog is still open, without an answer, so the detached confirmation is not
  // left waiting when the screen is torn down.
  for (KDialogHost* host : KDialogHost::openIn(s.f.window.get())) host->close(std::nullopt);
  s.f.settle();
}

TEST(DestaqueSlot, OutOfTheForegroundMeasuresNothing) {
  SlotScreen s;
  ASSERT_TRUE(s.waitItem());
  // Flipping the flag signals nothing by itself, so the notify that follows gives the slot a
  // reason to look again. The same pair is needed when the window comes back.
  s.foreground = false;
  s.f.root.notify();
  s.step(0);
  s.step(1500);
  QTest::qWait(20);
  EXPECT_EQ(s.rest.count("POST", kEvent), 0);
  s.foreground = true;
  s.f.root.notify();
  s.step(0);
  // A full second after the return is needed, since the 1500 ms spent in the background count for
  // nothing.
  s.step(1000);
  ASSERT_TRUE(s.waitEvents(1));
}

TEST(DestaqueSlot, ClosingHidesTheSlotAndSendsNothing) {
  SlotScreen s;
  ASSERT_TRUE(s.waitItem());
  QTest::mouseClick(s.slot->closeButton(), Qt::LeftButton);
  s.f.settle();
  EXPECT_TRUE(s.slot->dismissed());
  EXPECT_FALSE(s.slot->isVisible());
  s.step(1500);
  QTest::qWait(20);
  EXPECT_EQ(s.rest.count("POST", kEvent), 0);
}

TEST(DestaqueSlot, ARefusedOpenBringsANewHighlightAndNoClick) {
  SlotScreen s;
  ASSERT_TRUE(s.waitItem());
  // The refusal carries an https target on purpose: with ok false the address must be ignored, and
  // no click may follow the open.
  s.rest.on("POST", kEvent, Json{{"ok", false}, {"target", {{"url", "https://example.com"}}}});
  // Set before the click, because the refusal makes the slot select again at once. The new token
  // is what the wait below looks for.
  s.rest.on("POST", kSelect, selection("t2"));
  QTest::mouseClick(s.slot->openButton(), Qt::LeftButton);
  ASSERT_TRUE(QTest::qWaitFor([&] { return stringAt(s.slot->item().value_or(Json()), "eventToken") == u"t2"; }, 5000));
  QTest::qWait(30);
  EXPECT_EQ(s.eventTypes(), QStringList{QStringLiteral("open")});
  EXPECT_TRUE(s.f.root.openedUrls.isEmpty());
}

TEST(DestaqueSlot, AnAcceptedOpenClicksAndOpensOnlySafeAddresses) {
  SlotScreen s;
  ASSERT_TRUE(s.waitItem());
  s.rest.on("POST", kEvent, Json{{"ok", true}, {"target", {{"url", "http://example.com/x"}}}});
  QTest::mouseClick(s.slot->openButton(), Qt::LeftButton);
  // An accepted open sends two events in order, open and then click. Waiting for both and then for
  // opening() to turn false keeps the empty list of addresses from being checked before the slot
  // is done.
  ASSERT_TRUE(s.waitEvents(2));
  ASSERT_TRUE(QTest::qWaitFor([&] { return !s.slot->opening(); }, 3000));
  EXPECT_EQ(s.eventTypes(), (QStringList{QStringLiteral("open"), QStringLiteral("click")}));
  EXPECT_TRUE(s.f.root.openedUrls.isEmpty()) << "plain http is ignored";
  // The same highlight can be opened a second time; only the scheme of the target differs from the
  // first try, so the scheme alone decides whether the browser is called.
  s.rest.on("POST", kEvent, Json{{"ok", true}, {"target", {{"url", "https://example.com/x"}}}});
  QTest::mouseClick(s.slot->openButton(), Qt::LeftButton);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !s.f.root.openedUrls.isEmpty(); }, 3000));
  EXPECT_EQ(s.f.root.openedUrls.value(0), u"https://example.com/x");
}

TEST(DestaqueSlot, ASelectionAnsweredAfterAnAccountSwitchIsDropped) {
  SlotScreen s;
  ASSERT_TRUE(s.waitItem());
  // Keeps the next selection unanswered, so the account can change again while the request is
  // under way.
  s.rest.hold("POST", kSelect);
  s.f.root.signInLocally(QStringLiteral("2"), Json::object(), QStringLiteral("family-b"));
  s.f.root.notify();
  s.f.settle();
  ASSERT_TRUE(QTest::qWaitFor([&] { return s.rest.waiting("POST", kSelect) == 1; }, 3000));
  EXPECT_FALSE(s.slot->item().has_value()) << "a new viewer starts empty";
  // The held answer was asked for account 2. Account 3 is in place before it is let go, so showing
  // it would give one viewer a highlight chosen for another.
  s.f.root.signInLocally(QStringLiteral("3"), Json::object(), QStringLiteral("family-c"));
  s.rest.release("POST", kSelect);
  QTest::qWait(80);
  s.f.settle();
  EXPECT_FALSE(s.slot->item().has_value()) << "the answer was for the viewer before";
}

}  // namespace
}  // namespace destaque_slot_test
