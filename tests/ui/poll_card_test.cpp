// The poll card as the history shows it, offscreen on the fake clock: the
// counts and the vote line, taps that vote, move and withdraw, the author's
// early end, the voters of a public poll, and a poll whose end passes while
// it is shown, after which its clock stops. And the poll form opened from
// the composer's menu, which creates nothing once another channel is open.
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QTest>

#include "model/async/detach.h"
#include "state/community/community_area.h"
#include "state/navigation/navigation_area.h"
#include "support/await.h"
#include "support/fakes/fake_rest.h"
#include "ui/chat/chat_attention_strip.h"
#include "ui/composer/composer.h"
#include "ui/design/k_motion.h"
#include "ui/kit/k_button.h"
#include "ui/kit/k_icon.h"
#include "ui/kit/k_live_text.h"
#include "ui/kit/k_menu_host.h"
#include "ui/kit/k_menu_item.h"
#include "ui/kit/kivora_dialog.h"
#include "ui/kit/mobile_sheet.h"
#include "ui/kit/menu_action.h"
#include "ui/kit/poll_choice.h"
#include "ui/layout/layout_controls.h"
#include "ui/polls/poll_card.h"
#include "ui/polls/poll_editor.h"
#include "chat_screen.h"

namespace kivora::test {
namespace {

class PollCardView : public ::testing::Test {
 protected:
  void SetUp() override {
    KMotion::setUserReduceMotion(true);
    screen = std::make_unique<ChatScreen>(QSize(1280, 800), QString(), true);
  }
  void TearDown() override {
    delete card.data();
    screen.reset();
    KMotion::setUserReduceMotion(false);
  }
  QDateTime now() const { return screen->root.clock.now(); }
  // A poll message by `author` ("1" is the signed-in user).
  Message pollMessage(Json poll, const char* author = "2") const {
    Json base{{"question", "Lunch?"},
              {"options", Json::array({{{"idx", 0}, {"votes", 0}, {"text", "Pizza"}, {"emoji", "🍕"}},
                                       {{"idx", 1}, {"votes", 0}, {"text", "Soup"}},
                                       {{"idx", 2}, {"votes", 0}, {"text", "Salad"}}})}};
    for (auto it = poll.begin(); it != poll.end(); ++it) base[it.key()] = it.value();
    return Message(chatMessage(QStringLiteral("900"), QStringLiteral("c1"), QString::fromLatin1(author), now(),
                               QString(), Json{{"type", "poll"}, {"poll", base}}));
  }
  MessagePollCard* make(const Message& message) {
    PollCardDeps deps;
    deps.t = [this](const QString& key) { return screen->root.state->t(key); };
    deps.viewerId = [] { return QStringLiteral("1"); };
    deps.clock = &screen->root.clock;
    deps.changePoll = [this](Message m, std::optional<QList<int>> options) -> QCoro::Task<void> {
      changes.push_back({m.id(), options});
      return []() -> QCoro::Task<void> { co_return; }();
    };
    deps.loadVoters = [this](QString channel, QString id) -> QCoro::Task<Json> {
      voterLoads << channel + QLatin1Char('/') + id;
      return [](Json answer) -> QCoro::Task<Json> { co_return answer; }(voters);
    };
    card = new MessagePollCard(message, deps);
    card->resize(460, card->heightForWidth(460));
    screen->show(card);
    card->resize(460, card->heightForWidth(460));
    screen->pump(1);
    return card;
  }
  std::string expires(qint64 seconds) const {
    return now().addSecs(seconds).toUTC().toString(Qt::ISODateWithMs).toStdString();
  }

  std::unique_ptr<ChatScreen> screen;
  QPointer<MessagePollCard> card;
  std::vector<std::pair<QString, std::optional<QList<int>>>> changes;
  QStringList voterLoads;
  Json voters = Json::array();
};

TEST_F(PollCardView, NoVotersLeavesEveryBarEmptyAndCountsZero) {
  make(pollMessage(Json{{"total_voters", 0}}));
  ASSERT_EQ(card->choices().size(), 3);
  for (PollChoice* c : card->choices()) EXPECT_EQ(c->share(), 0.0);
  EXPECT_EQ(card->choices()[0]->label(), QStringLiteral("🍕 Pizza"));
  EXPECT_EQ(card->choices()[1]->label(), QStringLiteral("Soup"));
  EXPECT_EQ(card->voteLine()->text(), QStringLiteral("0 votes")) << "no end time, no time left";
  EXPECT_EQ(card->findChild<QLabel*>(QStringLiteral("poll-card-title"))->text(), screen->t("chatPoll"));
  EXPECT_NE(card->findChild<QLabel*>(QStringLiteral("poll-card-anonymous")), nullptr)
      << "a poll without \"anonymous\" counts as anonymous";
  EXPECT_EQ(card->votersButton(), nullptr);
}

TEST_F(PollCardView, MultipleChoiceSharesAreCountedAgainstTheVoters) {
  make(pollMessage(Json{{"total_voters", 4},
                        {"allow_multiple", true},
                        {"is_decision", true},
                        {"options", Json::array({{{"idx", 0}, {"votes", 3}, {"text", "a"}},
                                                 {{"idx", 1}, {"votes", 3}, {"text", "b"}}})}}));
  ASSERT_EQ(card->choices().size(), 2);
  EXPECT_DOUBLE_EQ(card->choices()[0]->share() + card->choices()[1]->share(), 1.5);
  EXPECT_EQ(card->choices()[0]->resultText(), QStringLiteral("75% · 3"));
  EXPECT_EQ(card->findChild<QLabel*>(QStringLiteral("poll-card-title"))->text(), screen->t("chatDecision"));
}

TEST_F(PollCardView, OneVoteAndTheTimeLeftMakeTheSummary) {
  make(pollMessage(Json{{"total_voters", 1}, {"expires_at", expires(qint64(3) * 3600)}}));
  EXPECT_EQ(card->voteLine()->text(), QStringLiteral("1 vote · 3 hours left"));
}

TEST_F(PollCardView, SingleChoiceTapsVoteMoveAndWithdraw) {
  make(pollMessage(Json{{"total_voters", 2}, {"me", {1}}, {"expires_at", expires(3600)}}));
  EXPECT_TRUE(card->choices()[1]->selected());
  QTest::mouseClick(card->choices()[2], Qt::LeftButton);
  screen->pump(2);
  QTest::mouseClick(card->choices()[1], Qt::LeftButton);
  screen->pump(2);
  ASSERT_EQ(changes.size(), 2u);
  EXPECT_EQ(changes[0].first, QStringLiteral("900"));
  EXPECT_EQ(changes[0].second, std::optional<QList<int>>(QList<int>{2})) << "the vote moves to the other option";
  EXPECT_EQ(changes[1].second, std::optional<QList<int>>(QList<int>{})) << "one's own option withdraws";
}

TEST_F(PollCardView, OnlyTheAuthorEndsAnOpenPollAndAPublicPollListsItsVoters) {
  make(pollMessage(Json{{"anonymous", false}, {"expires_at", expires(600)}}, "2"));
  EXPECT_EQ(card->closeButton(), nullptr) << "someone else's poll";
  ASSERT_NE(card->votersButton(), nullptr);
  voters = Json::array({{{"user", {{"username", "ana"}, {"display_name", "Ana"}}}, {"options", {2, 0}}},
                        {{"user", {{"username", "bo"}}}, {"options", {1}}}});
  QTest::mouseClick(card->votersButton(), Qt::LeftButton);
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return !screen->window->findChildren<KivoraTile*>(QStringLiteral("poll-voter")).isEmpty(); }, 5000));
  screen->pump(2);
  EXPECT_EQ(voterLoads, QStringList{QStringLiteral("c1/900")});
  const QList<KivoraTile*> rows = screen->window->findChildren<KivoraTile*>(QStringLiteral("poll-voter"));
  ASSERT_EQ(rows.size(), 2);
  EXPECT_EQ(rows[0]->titleText(), QStringLiteral("Ana"));
  EXPECT_EQ(rows[0]->subtitleText(), QStringLiteral("Pizza, Salad")) << "in the poll's order";
  EXPECT_EQ(rows[1]->titleText(), QStringLiteral("bo"));
  if (KMenuHost* menu = KMenuHost::active()) menu->dismiss();
  screen->pump(2);

  delete card.data();
  make(pollMessage(Json{{"expires_at", expires(600)}}, "1"));
  ASSERT_NE(card->closeButton(), nullptr);
  QTest::mouseClick(card->closeButton(), Qt::LeftButton);
  screen->pump(2);
  ASSERT_EQ(changes.size(), 1u);
  EXPECT_FALSE(changes[0].second.has_value()) << "no list ends the poll";
}

TEST_F(PollCardView, CopyLinkPutsTheMessageLinkOnTheClipboard) {
  make(pollMessage(Json::object()));
  QApplication::clipboard()->clear();
  QTest::mouseClick(card->copyButton(), Qt::LeftButton);
  EXPECT_TRUE(QApplication::clipboard()->text().contains(QStringLiteral("900")));
  EXPECT_TRUE(QApplication::clipboard()->text().contains(QStringLiteral("c1")));
}

TEST_F(PollCardView, WhenTheEndPassesTheCardEndsWithinFifteenSecondsAndItsClockStops) {
  make(pollMessage(Json{{"total_voters", 0}, {"expires_at", expires(20)}}, "1"));
  EXPECT_TRUE(card->clockRunning());
  EXPECT_EQ(card->voteLine()->text(), QStringLiteral("0 votes · 1 min left"));
  EXPECT_NE(card->closeButton(), nullptr);
  EXPECT_TRUE(card->choices()[0]->isEnabled());
  EXPECT_EQ(card->closedLabel(), nullptr);

  screen->root.clock.advance(15000);
  screen->pump(1);
  EXPECT_FALSE(card->ended());
  EXPECT_TRUE(card->choices()[0]->isEnabled());

  screen->root.clock.advance(15000);
  screen->pump(1);
  EXPECT_TRUE(card->ended());
  EXPECT_FALSE(card->choices()[0]->isEnabled());
  ASSERT_NE(card->closedLabel(), nullptr);
  EXPECT_EQ(card->closedLabel()->text(), screen->t("pollClosed"));
  EXPECT_EQ(card->voteLine()->text(), QStringLiteral("0 votes")) << "the time leaves the line";
  EXPECT_EQ(card->closeButton(), nullptr);
  EXPECT_FALSE(card->clockRunning()) << "an ended poll keeps no clock";
  QTest::mouseClick(card->choices()[0], Qt::LeftButton);
  EXPECT_TRUE(changes.empty());
}

TEST_F(PollCardView, AClosedPollStartsNoClockAndTakesNoVotes) {
  make(pollMessage(Json{{"closed", true}, {"expires_at", expires(3600)}}, "1"));
  EXPECT_FALSE(card->clockRunning());
  EXPECT_NE(card->closedLabel(), nullptr);
  EXPECT_EQ(card->closeButton(), nullptr);
  card->vote(0);
  EXPECT_TRUE(changes.empty());
}

TEST_F(PollCardView, TheCardInTheHistoryIsAsTallAsItsRows) {
  const Message m = pollMessage(Json{{"total_voters", 0}, {"anonymous", false}});
  make(m);
  const PollCardPart part;
  TileContext context;
  context.t = [this](const QString& key) { return screen->root.state->t(key); };
  context.clock = &screen->root.clock;
  EXPECT_TRUE(part.applies(m, context));
  EXPECT_EQ(int(part.height(m, 460, context)), card->heightForWidth(460));
  EXPECT_GT(card->heightForWidth(460), 3 * 44);
  EXPECT_FALSE(part.applies(
      Message(chatMessage(QStringLiteral("1"), QStringLiteral("c1"), QStringLiteral("2"), now(), QStringLiteral("hi"))),
      context));
}

TEST(PollEditorOpening, PublishingAfterTheChannelChangedShowsTheErrorAndCreatesNothing) {
  KMotion::setUserReduceMotion(true);
  FakeRest rest;
  ChatScreen screen(QSize(1280, 800), rest.apiBase());
  screen.grantEveryone("11");
  screen.pump();
  Composer* composer = screen.conversation()->composerColumn();
  PollEditor::Deps deps;
  deps.t = [&](const QString& key) { return screen.root.state->t(key); };
  deps.failureText = [&](std::exception_ptr e) { return screen.root.state->failureMessage(e); };
  deps.micros = [] { return qint64(1); };
  detach(showMessagePollEditor(composer->attachControl(), &screen.root.state->community(),
                               &screen.root.state->navigation(), deps, QRectF(40, 700, 30, 30), false),
         "poll editor");
  screen.pump();
  ASSERT_TRUE(QTest::qWaitFor([&] { return screen.window->findChild<PollEditor*>() != nullptr; }, 5000));
  PollEditor* editor = screen.window->findChild<PollEditor*>();
  QTest::keyClicks(editor->questionField()->input(), QStringLiteral("Q"));
  QTest::keyClicks(editor->optionField(0)->input(), QStringLiteral("a"));
  QTest::keyClicks(editor->optionField(1)->input(), QStringLiteral("b"));
  const QString opened = screen.channelId();
  screen.root.openGuildChannel(0, 1);
  ASSERT_NE(screen.channelId(), opened);
  screen.pump();
  QTest::mouseClick(editor->publishButton(), Qt::LeftButton);
  ASSERT_TRUE(QTest::qWaitFor([&] { return editor->failure().has_value(); }, 5000));
  EXPECT_EQ(*editor->failure(), screen.root.state->t(QStringLiteral("error")));
  EXPECT_EQ(rest.count("POST", QStringLiteral("/channels/%1/polls").arg(opened)), 0);
  EXPECT_EQ(rest.count("POST", QStringLiteral("/channels/%1/polls").arg(screen.channelId())), 0);
  EXPECT_NE(screen.window->findChild<PollEditor*>(), nullptr) << "the form stays open";
  if (KMenuHost* menu = KMenuHost::active()) menu->dismiss();
  screen.pump();
  KMotion::setUserReduceMotion(false);
}

struct AttachmentMenuCase {
  const char* name;
  const char* permissions;
  bool attention;
  QStringList labels;
};

class ComposerAttachmentMenu : public testing::TestWithParam<AttachmentMenuCase> {};

QStringList menuLabels(Composer* composer) {
  QStringList out;
  for (const MenuAction& a : composer->attachmentMenuActions()) out << a.label;
  return out;
}

TEST_P(ComposerAttachmentMenu, OffersPollsDecisionsAndAnnouncementsAsTheChannelAllows) {
  const AttachmentMenuCase& c = GetParam();
  KMotion::setUserReduceMotion(true);
  FakeRest rest;
  ChatScreen screen(QSize(1280, 800), rest.apiBase());
  screen.grantEveryone(c.permissions);
  screen.pump();
  if (c.attention) {
    rest.on("GET", QStringLiteral("/channels/%1/attention").arg(screen.channelId()), Json{{"pending_count", 0}});
    await(screen.root.state->community().loadChatAttention(screen.channelId()));
    screen.pump();
  }
  Composer* composer = screen.conversation()->composerColumn();
  EXPECT_EQ(menuLabels(composer), c.labels);
  KMotion::setUserReduceMotion(false);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ComposerAttachmentMenu,
    testing::Values(
        AttachmentMenuCase{"SendOnlyWithoutAttention", "2", false, {QStringLiteral("attach"), QStringLiteral("chatPoll")}},
        AttachmentMenuCase{"SendOnlyWithAttention",
                 "2",
                 true,
                 {QStringLiteral("attach"), QStringLiteral("chatPoll"), QStringLiteral("chatDecision")}},
        AttachmentMenuCase{
            "ManagingMessagesWithoutAttention", "6", false, {QStringLiteral("attach"), QStringLiteral("chatPoll")}},
        AttachmentMenuCase{"ManagingMessagesWithAttention",
                 "6",
                 true,
                 {QStringLiteral("attach"), QStringLiteral("chatPoll"), QStringLiteral("chatDecision"),
                  QStringLiteral("chatAnnouncement")}}),
    [](const testing::TestParamInfo<AttachmentMenuCase>& info) { return info.param.name; });

TEST(ComposerAttachmentMenuAnnouncement, TheEntryOpensTheAnnouncementEditorAboveTheAttachControl) {
  KMotion::setUserReduceMotion(true);
  FakeRest rest;
  ChatScreen screen(QSize(1280, 800), rest.apiBase());
  screen.grantEveryone("6");
  screen.pump();
  rest.on("GET", QStringLiteral("/channels/%1/attention").arg(screen.channelId()), Json{{"pending_count", 0}});
  await(screen.root.state->community().loadChatAttention(screen.channelId()));
  screen.pump();
  Composer* composer = screen.conversation()->composerColumn();
  QTest::mouseClick(composer->attachControl(), Qt::LeftButton);
  ASSERT_TRUE(QTest::qWaitFor([&] { return KMenuHost::active() != nullptr; }, 5000));
  screen.pump();
  KMenuItem* row = nullptr;
  for (KMenuItem* item : KMenuHost::active()->findChildren<KMenuItem*>())
    if (item->accessibleName() == screen.t("chatAnnouncement")) row = item;
  ASSERT_NE(row, nullptr);
  QTest::mouseClick(row, Qt::LeftButton);
  ASSERT_TRUE(QTest::qWaitFor([&] { return screen.window->findChild<AnnouncementEditor*>() != nullptr; }, 5000));
  screen.pump();
  AnnouncementEditor* editor = screen.window->findChild<AnnouncementEditor*>();
  KMenuHost* panel = KMenuHost::active();
  ASSERT_NE(panel, nullptr) << "the anchored community panel on a desktop window";
  EXPECT_TRUE(panel->isAncestorOf(editor));
  const QRect control(composer->attachControl()->mapTo(screen.window.get(), QPoint(0, 0)),
                      composer->attachControl()->size());
  const QRect shown(panel->panel(0)->mapTo(screen.window.get(), QPoint(0, 0)), panel->panel(0)->size());
  EXPECT_LE(shown.bottom(), control.top()) << "above the attach control";
  panel->dismiss();
  screen.pump();
  KMotion::setUserReduceMotion(false);
}

TEST(ComposerAttachmentSheet, APhoneWindowOpensTheSheetOfRowsAndAChosenRowRunsOnceItClosed) {
  KMotion::setUserReduceMotion(true);
  FakeRest rest;
  ChatScreen screen(QSize(390, 800), rest.apiBase());
  screen.grantEveryone("6");
  screen.pump();
  rest.on("GET", QStringLiteral("/channels/%1/attention").arg(screen.channelId()), Json{{"pending_count", 0}});
  await(screen.root.state->community().loadChatAttention(screen.channelId()));
  screen.pump();
  Composer* composer = screen.conversation()->composerColumn();
  QTest::mouseClick(composer->attachControl(), Qt::LeftButton);
  screen.pump();
  EXPECT_EQ(KMenuHost::active(), nullptr) << "no anchored menu on the phone layout";
  KMobileSheet* sheet = screen.window->findChild<KMobileSheet*>();
  ASSERT_NE(sheet, nullptr);
  EXPECT_EQ(sheet->titleLabel()->text(), screen.t("attach"));
  QStringList rows;
  for (KivoraTile* tile : sheet->findChildren<KivoraTile*>()) rows << tile->objectName();
  EXPECT_EQ(rows, (QStringList{QStringLiteral("composer-attach-attach"), QStringLiteral("composer-attach-chatPoll"),
                               QStringLiteral("composer-attach-chatDecision"),
                               QStringLiteral("composer-attach-chatAnnouncement"),
                               QStringLiteral("composer-attach-recordVoice")}));
  auto* poll = sheet->findChild<KivoraTile*>(QStringLiteral("composer-attach-chatPoll"));
  ASSERT_NE(poll, nullptr);
  EXPECT_EQ(poll->titleText(), screen.t("chatPoll"));
  QTest::mouseClick(poll, Qt::LeftButton);
  ASSERT_TRUE(QTest::qWaitFor([&] { return screen.window->findChild<PollEditor*>() != nullptr; }, 5000));
  screen.pump();
  // The attachment sheet has gone; the poll form stands in a sheet of its own.
  const QList<KDialogHost*> open = KDialogHost::openIn(screen.window.get());
  ASSERT_EQ(open.size(), 1);
  EXPECT_TRUE(open.front()->isAncestorOf(screen.window->findChild<PollEditor*>()));
  EXPECT_EQ(open.front()->placement(), KDialogPlacement::bottomSheet);
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
  screen.pump();
  EXPECT_TRUE(KDialogHost::openIn(screen.window.get()).isEmpty());
  KMotion::setUserReduceMotion(false);
}

TEST(ComposerAttachmentSheet, DismissingTheSheetDoesNothing) {
  KMotion::setUserReduceMotion(true);
  FakeRest rest;
  ChatScreen screen(QSize(390, 800), rest.apiBase());
  screen.grantEveryone("2");
  screen.pump();
  Composer* composer = screen.conversation()->composerColumn();
  QTest::mouseClick(composer->attachControl(), Qt::LeftButton);
  screen.pump();
  KDialogHost* host = KDialogHost::openIn(screen.window.get()).value(0);
  ASSERT_NE(host, nullptr);
  host->close(std::nullopt);
  screen.pump();
  EXPECT_TRUE(KDialogHost::openIn(screen.window.get()).isEmpty());
  EXPECT_EQ(screen.window->findChild<PollEditor*>(), nullptr);
  EXPECT_FALSE(composer->recording());
  KMotion::setUserReduceMotion(false);
}

TEST(ComposerAttachmentSheet, OpensAtAThirdOfTheWindowAndADragGrowsOrDismissesIt) {
  KMotion::setUserReduceMotion(true);
  FakeRest rest;
  ChatScreen screen(QSize(390, 800), rest.apiBase());
  screen.grantEveryone("2");
  screen.pump();
  Composer* composer = screen.conversation()->composerColumn();
  QTest::mouseClick(composer->attachControl(), Qt::LeftButton);
  screen.pump();
  KMobileSheet* sheet = screen.window->findChild<KMobileSheet*>();
  ASSERT_NE(sheet, nullptr);
  EXPECT_EQ(sheet->height(), 280) << "35 % of the window, not the rows' height";
  QWidget* window = screen.window.get();
  const QPoint grip = sheet->mapTo(window, QPoint(sheet->width() / 2, 6));
  QTest::mousePress(sheet, Qt::LeftButton, {}, sheet->mapFrom(window, grip));
  QTest::mouseMove(sheet, sheet->mapFrom(window, grip + QPoint(0, -60)));
  QTest::mouseMove(sheet, sheet->mapFrom(window, grip + QPoint(0, -120)));
  QTest::mouseRelease(sheet, Qt::LeftButton, {}, sheet->mapFrom(window, grip + QPoint(0, -120)));
  screen.pump();
  EXPECT_EQ(sheet->height(), 400) << "dragged up, it grows";
  auto* first = sheet->findChild<KivoraTile*>(QStringLiteral("composer-attach-attach"));
  ASSERT_NE(first, nullptr);
  EXPECT_LT(first->mapTo(sheet, QPoint()).y(), 80) << "the rows stay at the top of a taller sheet";
  const QPoint top = sheet->mapTo(window, QPoint(sheet->width() / 2, 6));
  QTest::mousePress(sheet, Qt::LeftButton, {}, sheet->mapFrom(window, top));
  QTest::mouseMove(sheet, sheet->mapFrom(window, top + QPoint(0, 200)));
  QTest::mouseMove(sheet, sheet->mapFrom(window, top + QPoint(0, 300)));
  QTest::mouseRelease(sheet, Qt::LeftButton, {}, sheet->mapFrom(window, top + QPoint(0, 300)));
  screen.pump();
  EXPECT_TRUE(KDialogHost::openIn(window).isEmpty()) << "dragged down past 30 %, it is dismissed";
  EXPECT_EQ(screen.window->findChild<PollEditor*>(), nullptr) << "and nothing was chosen";
  EXPECT_FALSE(composer->recording());
  KMotion::setUserReduceMotion(false);
}

}  // namespace
}  // namespace kivora::test
