// The attention strip, the announcement editor and the read receipt as a
// person meets them, offscreen over a service that answers as the test
// says, on the fixture's FakeClock: the refresh delay clamped to 1 s ... a
// week, re-armed with 30 s only while a reload brings nothing new; the
// editor's switches by right and its retry with the same nonce.
#include <gtest/gtest.h>

#include <QLabel>
#include <QTest>
#include <QVBoxLayout>

#include "model/async/detach.h"
#include "data/api_error.h"
#include "model/chat/attention_refresh.h"
#include "state/community/community_area.h"
#include "state/desktop/desktop_area.h"
#include "support/fakes/fake_rest.h"
#include "ui/chat/chat_attention_strip.h"
#include "ui/chat/tile_context.h"
#include "ui/design/k_motion.h"
#include "ui/kit/k_button.h"
#include "ui/kit/pending_decision_banner.h"
#include "ui/layout/layout_controls.h"
#include "chat_screen.h"

namespace kivora::test {
namespace {

// Tests script the GET reply with answer(), call show() for the first load and then read the
// strip. A reply scripted later reaches the strip through another load, started by
// loadChatAttention or by the strip's own timer.
class AttentionStrip : public ::testing::Test {
 protected:
  void SetUp() override {
    KMotion::setUserReduceMotion(true);
    screen = std::make_unique<ChatScreen>(QSize(1280, 800), rest.apiBase());
    screen->grantEveryone("3");
    // The path needs the channel id, so it is built after the screen exists.
    path = QStringLiteral("/channels/%1/attention").arg(screen->channelId());
  }
  void TearDown() override {
    // The strip is a child of the screen's window and goes with it, so the borrowed pointer is
    // cleared before the screen is destroyed.
    strip = nullptr;
    screen.reset();
    // The motion setting is static and outlives the fixture; left on, it would reach the tests
    // that run afterwards.
    KMotion::setUserReduceMotion(false);
  }
  Json decision() const {
    return chatMessage(QStringLiteral("300"), screen->channelId(), QStringLiteral("2"), screen->at(1),
                       QStringLiteral("Vote?"));
  }
  Json announcement(const char* id, const char* content) const {
    return chatMessage(QString::fromLatin1(id), screen->channelId(), QStringLiteral("2"), screen->at(2),
                       QString::fromUtf8(content), Json{{"announcement", {{"read_count", 3}}}});
  }
  // Scripts the reply without making the strip load it. A later call replaces the earlier reply,
  // which is how a test moves from one record to the next.
  void answer(Json record) { rest.on("GET", path, std::move(record)); }
  // The window is passed as parent and owns the strip by Qt's rules, so no test deletes it.
  ChatAttentionStrip* show() {
    strip = new ChatAttentionStrip(*screen->deps, screen->channelId(), screen->window.get());
    screen->show(strip);
    load();
    return strip;
  }
  // The strip's first load (after its first frame) and its answer.
  void load() {
    // A zero advance gives work that is due now its turn without letting any of an armed delay
    // pass.
    screen->root.clock.advance(0);
    const QString id = screen->channelId();
    // The wait ends as soon as the state holds a record for this channel. It can't be used for a
    // second answer, because the first record would end it at once; tests await loadChatAttention
    // for that.
    waitFor([&] { return screen->root.state->community().chatAttention().contains(id); });
    settle();
  }
  // Pumps a fixed number of times without a condition. It serves checks that something did not
  // happen, where waitFor would have nothing to wait for.
  void settle() {
    for (int i = 0; i < 20; ++i) screen->pump(1);
  }
  // Pumps before it checks, so that queued work can make the condition true. It gives up after
  // 5000 ms of real time, not FakeClock time, and then returns false.
  bool waitFor(const std::function<bool()>& done) {
    return QTest::qWaitFor(
        [&] {
          screen->pump(1);
          return done();
        },
        5000);
  }
  // The first load already counts here, so tests take a value beforehand and compare against that
  // instead of a fixed total.
  int gets() const { return rest.count("GET", path); }

  FakeRest rest;
  std::unique_ptr<ChatScreen> screen;
  ChatAttentionStrip* strip = nullptr;
  QString path;
};

// The refresh value is in seconds, as the service sends it, and the expected delay in
// milliseconds, as the strip reports it: 5 becomes 5000.
struct DelayCase {
  const char* name;
  Json refresh;  // null: missing
  qint64 expectMs;
};

// AttentionStrip already derives from ::testing::Test, so only the parameter interface is added.
// TestWithParam would bring in a second Test base.
class AttentionDelays : public AttentionStrip, public ::testing::WithParamInterface<DelayCase> {};

TEST_P(AttentionDelays, ArmOneTimerWithTheClampedDelay) {
  Json record = Json{{"pending_count", 2}, {"next", decision()}, {"announcements", Json::array()}};
  // A null parameter leaves the key out of the record altogether instead of sending a JSON null.
  if (!GetParam().refresh.is_null()) record["refresh_in_seconds"] = GetParam().refresh;
  answer(record);
  show();
  // Stops the test when no timer is armed, since the next line dereferences the optional.
  ASSERT_TRUE(strip->armedDelayMs());
  EXPECT_EQ(*strip->armedDelayMs(), GetParam().expectMs);
  const int before = gets();
  // Stopping 1 ms short proves the delay is not merely reported. With 5 s the clock goes 4999 ms
  // without a request, and the last millisecond brings exactly one.
  screen->root.clock.advance(GetParam().expectMs - 1);
  settle();
  EXPECT_EQ(gets(), before) << "not before the delay";
  screen->root.clock.advance(1);
  ASSERT_TRUE(waitFor([&] { return gets() == before + 1; }));
}

// Zero is raised to 1000 ms, and a missing value becomes 30 s. Ten million seconds would be
// 10,000,000,000 ms, more than 32 bits hold, and is lowered to a week: 7 x 86,400 s = 604,800,000
// ms. Five seconds pass unchanged.
INSTANTIATE_TEST_SUITE_P(Cases, AttentionDelays,
                         ::testing::Values(DelayCase{"Zero", Json(0), 1000}, DelayCase{"Missing", Json(), 30000},
                                           DelayCase{"TenMillion", Json(10000000), 604800000},
                                           DelayCase{"FiveSeconds", Json(5), 5000}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(AttentionStrip, APendingCountWithoutANextDecisionShowsNoBannerAndArmsNoTimer) {
  // This record has no refresh time either, yet the 30 s default must not apply: without a next
  // decision there is no timer at all.
  answer(Json{{"pending_count", 3}, {"announcements", Json::array()}});
  show();
  EXPECT_FALSE(strip->banner());
  EXPECT_FALSE(strip->armedDelayMs());
}

TEST_F(AttentionStrip, TheBannerCountsTheDecisions) {
  answer(Json{{"pending_count", 1}, {"next", decision()}, {"announcements", Json::array()}});
  show();
  ASSERT_TRUE(strip->banner());
  // A single decision has a text of its own without a number; the plural text takes the count in
  // place of {n}.
  EXPECT_EQ(strip->banner()->text(), screen->t("chatPendingDecision"));
  answer(Json{{"pending_count", 4}, {"next", decision()}, {"announcements", Json::array()}});
  await(screen->root.state->community().loadChatAttention(screen->channelId()));
  settle();
  ASSERT_TRUE(strip->banner());
  EXPECT_EQ(strip->banner()->text(),
            screen->t("chatPendingDecisions").replace(QStringLiteral("{n}"), QStringLiteral("4")));
}

TEST_F(AttentionStrip, AReloadThatBringsNothingNewIsTriedAgainInThirtySeconds) {
  answer(Json{{"pending_count", 1}, {"next", decision()}, {"refresh_in_seconds", 5}, {"announcements", Json::array()}});
  show();
  ASSERT_EQ(strip->armedDelayMs(), std::optional<qint64>(5000));
  // A refusal that is no "not offered here" keeps the record.
  rest.fail("GET", path, 400, "bad_request");
  // Counted after the first load, so before + 1 is the timer's own reload and before + 2 the retry
  // that follows it.
  const int before = gets();
  screen->root.clock.advance(5000);
  ASSERT_TRUE(waitFor([&] { return gets() == before + 1; }));
  // The kept record still says 5 seconds. Arming from it again would repeat the failing request
  // every 5 s, so an unchanged record gets 30,000 ms instead.
  EXPECT_TRUE(waitFor([&] { return strip->armedDelayMs() == std::optional<qint64>(30000); }))
      << "the failed load kept the record";
  EXPECT_TRUE(screen->root.state->community().chatAttention().contains(screen->channelId()));
  // Shows that the second timer really fires, beyond reporting its delay.
  screen->root.clock.advance(30000);
  ASSERT_TRUE(waitFor([&] { return gets() == before + 2; }));
}

TEST_F(AttentionStrip, ANewRecordStartsItsOwnTimerAndNothingPendingStopsIt) {
  answer(Json{{"pending_count", 1}, {"next", decision()}, {"refresh_in_seconds", 5}, {"announcements", Json::array()}});
  show();
  answer(
      Json{{"pending_count", 2}, {"next", decision()}, {"refresh_in_seconds", 60}, {"announcements", Json::array()}});
  // The clock has not reached the first record's 5 s, so the 60,000 ms seen below come from the
  // new record replacing a timer that was still running.
  await(screen->root.state->community().loadChatAttention(screen->channelId()));
  settle();
  EXPECT_EQ(strip->armedDelayMs(), std::optional<qint64>(60000));
  answer(Json{{"pending_count", 0}, {"announcements", Json::array()}});
  await(screen->root.state->community().loadChatAttention(screen->channelId()));
  settle();
  EXPECT_FALSE(strip->armedDelayMs());
  const int before = gets();
  // 120 s is past both earlier delays, 5 s and 60 s, so a timer left over from either record would
  // have sent a request by now.
  screen->root.clock.advance(120000);
  settle();
  EXPECT_EQ(gets(), before) << "the old timer is gone";
}

TEST_F(AttentionStrip, OneAnnouncementHasNoCountButtonTwoShowTwo) {
  answer(Json{{"pending_count", 0}, {"announcements", Json::array({announcement("401", "Hello all")})}});
  show();
  ASSERT_TRUE(strip->announcementRow());
  EXPECT_EQ(strip->announcementText()->text(), QStringLiteral("Hello all"));
  EXPECT_FALSE(strip->countButton());
  answer(Json{{"pending_count", 0},
              {"announcements", Json::array({announcement("401", "Hello all"), announcement("402", "Second")})}});
  await(screen->root.state->community().loadChatAttention(screen->channelId()));
  settle();
  ASSERT_TRUE(strip->countButton());
  // The label is the bare number of announcements, not the key of a text.
  EXPECT_EQ(strip->countButton()->labelKey(), QStringLiteral("2"));
}

TEST_F(AttentionStrip, ARefusalRemovesTheStrip) {
  answer(Json{{"pending_count", 0}, {"announcements", Json::array({announcement("401", "Hello")})}});
  show();
  // Checked first, so that the hidden strip at the end is known to be the work of the refusal.
  ASSERT_TRUE(strip->isVisible());
  // A 403 takes the strip away, unlike the 400 in the reload test, which leaves the record and its
  // timer in place.
  rest.fail("GET", path, 403, "forbidden");
  await(screen->root.state->community().loadChatAttention(screen->channelId()));
  settle();
  EXPECT_FALSE(strip->isVisible());
}

TEST(AttentionPreview, DropsTheLeadingEveryoneAndHidesSpoilers) {
  const auto content = [](const char* text) { return Message(Json{{"id", "1"}, {"content", text}}); };
  // The mention goes together with the three spaces after it, and the spoiler becomes a single
  // mark although a line break stands inside it.
  EXPECT_EQ(announcementPreview(content("@everyone   Meet at ||nine\npm|| today"), false, true).text,
            QStringLiteral("Meet at … today"));
  // A mention that is not at the start is part of the sentence and stays.
  EXPECT_EQ(announcementPreview(content("Hi @everyone there"), false, true).text, QStringLiteral("Hi @everyone there"));
  // A spoiler ends at the nearest closing bars. Matching up to the last bars would swallow the
  // "and" and leave one mark instead of two.
  EXPECT_EQ(announcementPreview(content("||a|| and ||b||"), false, true).text, QStringLiteral("… and …"));
  // The two flags work together: true with false withholds the content, while true with true,
  // below, shows it.
  const AnnouncementPreview hidden = announcementPreview(content("secret"), true, false);
  EXPECT_TRUE(hidden.key);
  // When key is set, text names a translation key, so it has to be looked up before it is shown.
  EXPECT_EQ(hidden.text, QStringLiteral("chatAnnouncement"));
  EXPECT_EQ(announcementPreview(content("shown"), true, true).text, QStringLiteral("shown"));
}

// ---- the editor ------------------------------------------------------------------

class AttentionEditor : public AttentionStrip {
 protected:
  // Hosts the editor by itself, with callbacks that record what it sends and how often it asks to
  // be closed.
  AnnouncementEditor* editor(bool mention) {
    auto* e = new AnnouncementEditor(
        [this](Json body) -> QCoro::Task<void> {
          // Recorded before post() can throw, so a failed attempt is in the list too.
          bodies.push_back(body);
          return post(this);
        },
        mention, [this] { ++closed; }, {}, screen->window.get());
    screen->show(e);
    return e;
  }
  // A static coroutine that takes the fixture as a parameter, which is copied into the coroutine's
  // frame. The lambda above only hands the task on; a coroutine lambda would keep its captures in
  // the lambda object, which would then have to outlive each suspension.
  static QCoro::Task<void> post(AttentionEditor* self) {
    if (self->failNext) {
      // Cleared before the throw, so one setting fails one attempt and the retry goes through.
      self->failNext = false;
      throw ApiError(QStringLiteral("server_error"), QStringLiteral("Server error"), 500);
    }
    co_return;
  }
  std::vector<Json> bodies;
  int closed = 0;
  bool failNext = false;
};

TEST_F(AttentionEditor, WithoutTheMentionRightThePinStaysOnAndNoMentionSwitchShows) {
  AnnouncementEditor* e = editor(false);
  // The switch is absent, not merely disabled: the accessor gives null. Tests that use it must ask
  // for editor(true).
  EXPECT_FALSE(e->mentionSwitch());
  EXPECT_TRUE(e->pinSwitch()->value());
  // Publishing wants a pin or a mention. With no mention to choose, switching the pin off would
  // leave nothing that can be published, so it is locked on.
  EXPECT_FALSE(e->pinSwitch()->isEnabled());
}

TEST_F(AttentionEditor, PublishWantsTextAndOneOfTheSwitches) {
  AnnouncementEditor* e = editor(true);
  EXPECT_FALSE(e->publishButton()->isEnabled());
  e->field()->setPlainText(QStringLiteral("   "));
  EXPECT_FALSE(e->publishButton()->isEnabled()) << "spaces only";
  e->field()->setPlainText(QStringLiteral("News"));
  EXPECT_TRUE(e->publishButton()->isEnabled());
  // The pin starts switched on, so this flip turns it off and leaves the text with neither switch.
  e->pinSwitch()->flip();
  EXPECT_FALSE(e->publishButton()->isEnabled()) << "neither pinned nor mentioning everyone";
  e->mentionSwitch()->flip();
  EXPECT_TRUE(e->publishButton()->isEnabled());
}

TEST_F(AttentionEditor, TextStopsAtNineteenHundredCharacters) {
  AnnouncementEditor* e = editor(true);
  // One character too many: the surplus is cut off, and the first 1900 stay in the field.
  e->field()->setPlainText(QString(1901, QLatin1Char('x')));
  EXPECT_EQ(e->field()->toPlainText().size(), 1900);
}

TEST_F(AttentionEditor, ARetryAfterAFailureSendsTheSameNonce) {
  AnnouncementEditor* e = editor(true);
  e->field()->setPlainText(QStringLiteral("  News  "));
  failNext = true;
  await(e->submit());
  ASSERT_EQ(bodies.size(), 1u);
  EXPECT_TRUE(e->errorLabel()->isVisibleTo(e));
  // The failure must end the submitting state, and the editor stays open with its text for another
  // try.
  EXPECT_FALSE(e->submitting());
  EXPECT_EQ(closed, 0);
  // Time moves on between the attempts, so a nonce made afresh from the clock would differ. Equal
  // ones show that the first is kept.
  screen->root.clock.advance(1000);
  await(e->submit());
  ASSERT_EQ(bodies.size(), 2u);
  EXPECT_EQ(bodies[0]["nonce"], bodies[1]["nonce"]);
  EXPECT_TRUE(string(bodies[0]["nonce"]).startsWith(QStringLiteral("announcement-")));
  // The spaces around the text are trimmed before it is sent: "  News  " goes out as "News".
  EXPECT_EQ(bodies[1]["content"], "News");
  EXPECT_EQ(bodies[1]["pinned"], true);
  EXPECT_EQ(bodies[1]["mention_everyone"], false);
  // The close callback ran for the success alone; it was still at 0 after the failure.
  EXPECT_EQ(closed, 1);
}

TEST_F(AttentionEditor, FitsANarrowSheetAndKeepsItsWidthInAWideOne) {
  for (const int width : {260, 600}) {
    SCOPED_TRACE(width);
    auto* sheet = new QWidget(screen->window.get());
    auto* column = new QVBoxLayout(sheet);
    column->setContentsMargins(0, 0, 0, 0);
    auto* e = new AnnouncementEditor([](Json) -> QCoro::Task<void> { co_return; }, true, {}, {}, sheet);
    column->addWidget(e);
    sheet->setFixedWidth(width);
    sheet->show();
    screen->show(sheet);
    screen->pump();
    // The editor follows a sheet narrower than its own width and stops growing in a wider one.
    EXPECT_EQ(e->width(), std::min(width, kAttentionStripMetrics.editorWidth));
    // The button's position is relative to its direct parent, so it is mapped to the sheet before
    // the edges are compared.
    const QRect publish(e->publishButton()->mapTo(sheet, QPoint(0, 0)), e->publishButton()->size());
    // QRect::right() is left + width - 1, so the last column inside a 260 pixel sheet is 259.
    EXPECT_LE(publish.right(), sheet->width() - 1) << "the publish button stands inside the sheet";
    const QRect pin(e->pinSwitch()->mapTo(sheet, QPoint(0, 0)), e->pinSwitch()->size());
    EXPECT_LE(pin.right(), sheet->width() - 1) << "the pin switch stands inside the sheet";
    // Takes the editor with it as a child, so the next width starts with a fresh pair.
    delete sheet;
  }
}

TEST_F(AttentionEditor, AnAnnouncementRetriedAfterA500OnTheServiceKeepsItsNonce) {
  // Through the state: the editor's submit posts into the open channel.
  screen->grantEveryone("7");
  answer(Json{{"pending_count", 0}, {"announcements", Json::array()}});
  await(screen->root.state->community().loadChatAttention(screen->channelId()));
  const QString post = QStringLiteral("/channels/%1/announcements").arg(screen->channelId());
  rest.fail("POST", post, 500, "server_error");
  auto* host = new QWidget(screen->window.get());
  screen->show(host);
  // The task is detached, not awaited, so that the test can go on and use the editor while it is
  // open.
  detach(showAnnouncementEditor(host, *screen->deps, QRectF(600, 600, 10, 10)), "editor");
  screen->pump();
  // The editor may stand inside the screen's window or in a top-level widget of its own, so both
  // places are searched.
  AnnouncementEditor* e = screen->window->findChild<AnnouncementEditor*>();
  if (!e)
    for (QWidget* w : QApplication::topLevelWidgets()) {
      e = w->findChild<AnnouncementEditor*>();
      if (e) break;
    }
  ASSERT_TRUE(e);
  e->field()->setPlainText(QStringLiteral("Hello"));
  await(e->submit());
  EXPECT_TRUE(e->errorLabel()->isVisibleTo(e));
  // From here the same path accepts the post, so the second submit differs from the first in the
  // service's reply alone.
  rest.on("POST", post, announcement("450", "Hello"));
  await(e->submit());
  const std::vector<Json> sent = rest.bodies("POST", post);
  // The refused post is in the list as well, which lets the two nonces be compared as the service
  // received them.
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0]["nonce"], sent[1]["nonce"]);
}

TEST_F(AttentionEditor, AChannelSwitchMakesTheSubmissionFailInsteadOfPostingElsewhere) {
  screen->grantEveryone("7");
  answer(Json{{"pending_count", 0}, {"announcements", Json::array()}});
  await(screen->root.state->community().loadChatAttention(screen->channelId()));
  auto* host = new QWidget(screen->window.get());
  screen->show(host);
  detach(showAnnouncementEditor(host, *screen->deps, QRectF(600, 600, 10, 10)), "editor");
  screen->pump();
  AnnouncementEditor* e = nullptr;
  for (QWidget* w : QApplication::topLevelWidgets()) {
    e = w->findChild<AnnouncementEditor*>();
    if (e) break;
  }
  if (!e) e = screen->window->findChild<AnnouncementEditor*>();
  ASSERT_TRUE(e);
  e->field()->setPlainText(QStringLiteral("Hello"));
  // The channel changes while the editor is open and still holds its text.
  screen->root.openGuildChannel(0, 1);
  screen->pump();
  await(e->submit());
  // Neither channel gets the post: the submission fails before any request goes out, and the
  // editor shows the general error text.
  EXPECT_EQ(rest.count("POST", QStringLiteral("/channels/100/announcements")), 0);
  EXPECT_EQ(rest.count("POST", QStringLiteral("/channels/101/announcements")), 0);
  EXPECT_EQ(e->errorLabel()->text(), screen->t("error"));
}

TEST_F(AttentionStrip, AReceiptWithoutAReadCountReadsZeroAndMarksRead) {
  const QString put = QStringLiteral("/channels/%1/announcements/460/read").arg(screen->channelId());
  rest.on("PUT", put, Json{{"read_count", 5}, {"me", true}});
  auto* host = new QWidget(screen->window.get());
  screen->show(host);
  const TileContext context = makeTileContext(*screen->deps, host, nullptr);
  // The announcement object is empty, with neither read_count nor me, so the count falls back to 0
  // and the message counts as unread.
  const Message m(chatMessage(QStringLiteral("460"), screen->channelId(), QStringLiteral("2"), screen->at(1),
                              QStringLiteral("x"), Json{{"announcement", Json::object()}}));
  auto* receipt = new AnnouncementReceipt(m, context, host);
  receipt->show();
  EXPECT_EQ(receipt->countLabel()->text(),
            screen->t("chatReadCount").replace(QStringLiteral("{n}"), QStringLiteral("0")));
  EXPECT_EQ(receipt->button()->labelKey(), QStringLiteral("chatMarkRead"));
  receipt->button()->click();
  // One click sends exactly one PUT; a second one would make the count miss 1 and the wait time
  // out.
  ASSERT_TRUE(waitFor([&] { return rest.count("PUT", put) == 1; }));
  // Here the record already says that this user has read it, so the button starts with its other
  // label and can't be pressed.
  const Message read(chatMessage(QStringLiteral("461"), screen->channelId(), QStringLiteral("2"), screen->at(1),
                                 QStringLiteral("x"), Json{{"announcement", {{"read_count", 2}, {"me", true}}}}));
  auto* done = new AnnouncementReceipt(read, context, host);
  EXPECT_EQ(done->button()->labelKey(), QStringLiteral("chatRead"));
  EXPECT_FALSE(done->button()->isEnabled());
}

}  // namespace
}  // namespace kivora::test
