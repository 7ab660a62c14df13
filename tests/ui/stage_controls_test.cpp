// The stage panel: roles, the 300-second invitation, the audience's order,
// the own and the moderator's buttons, one action at a time, and the role
// hint a screen reader hears.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QDateTime>
#include <QLabel>
#include <QTest>

#include "state/voice/voice_area.h"
#include "support/await.h"
#include "support/fixtures/widget_fixture.h"
#include "ui/kit/k_button.h"
#include "ui/kit/k_live_text.h"
#include "ui/voice/voice_page.h"
#include "ui/voice/voice_stage.h"
#include "ui/voice/voice_stage_rules.h"
#include "voice_screen.h"

namespace kivora {
namespace {

using test::VoiceScreen;
using test::voiceStateOf;

// A fixed present, 2027-01-15T08:00:00Z in milliseconds. The stage rules take the time as an
// argument, so ages measured from it are exact and do not depend on when the test runs.
const qint64 kNow = 1'800'000'000'000;

// Keeps the milliseconds and writes UTC, so a stamp loses nothing on its way through the text:
// kNow - 1000 becomes "2027-01-15T07:59:59.000Z".
std::string stageIso(qint64 ms) {
  return QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC).toString(Qt::ISODateWithMs).toStdString();
}

// One age of an invitation and whether it still stands. A negative agoMs puts the stamp after the
// present.
struct InviteRow {
  const char* name;
  qint64 agoMs;
  bool invited;
};
// GoogleTest finds this by the argument's namespace and prints the case's name instead of the
// bytes of the struct.
void PrintTo(const InviteRow& r, std::ostream* os) { *os << r.name; }

class StageControlsInvitation : public testing::TestWithParam<InviteRow> {};

// One age is asked of three rules that must agree. At 299'000 ms the invitation stands: the first
// own button accepts it and the moderator's row has no button. At 300'000 ms it has lapsed: the
// first button asks to speak and the moderator's button is back.
TEST_P(StageControlsInvitation, LastsUnderThreeHundredSeconds) {
  const Json own = {{"user_id", "1"}, {"stage_invited_at", stageIso(kNow - GetParam().agoMs)}};
  EXPECT_EQ(stageInvited(own, kNow), GetParam().invited);
  const std::vector<StageButton> buttons = stageOwnButtons(own, false, kNow);
  // front() on an empty vector is undefined, so this has to stop the test rather than only record
  // a failure.
  ASSERT_FALSE(buttons.empty());
  EXPECT_EQ(buttons.front().label, GetParam().invited ? QStringLiteral("stageAccept") : QStringLiteral("stageRequest"));
  EXPECT_EQ(stageRow(own, kNow).button.has_value(), !GetParam().invited) << "the moderator may invite again";
}

// 299 and 300 seconds lie on either side of the limit, which is itself already too old. The
// "future" stamp, ten seconds ahead of kNow, still counts, so a clock slightly behind the sender's
// does not hide an invitation.
INSTANTIATE_TEST_SUITE_P(Ages, StageControlsInvitation,
                         testing::Values(InviteRow{"s299", 299'000, true}, InviteRow{"s300", 300'000, false},
                                         InviteRow{"future", -10'000, true}, InviteRow{"old", 3'600'000, false}),
                         [](const testing::TestParamInfo<InviteRow>& info) { return std::string(info.param.name); });

TEST(StageControls, TheOwnButtonsFollowTheRole) {
  // Joins each button to "label:action" in the order given, so the comparisons cover the order as
  // well as the contents.
  const auto labels = [](const Json& own, bool moderator) {
    QStringList out;
    for (const StageButton& b : stageOwnButtons(own, moderator, kNow)) out << b.label + QStringLiteral(":") + b.action;
    return out;
  };
  EXPECT_EQ(labels(Json{{"stage_role", "speaker"}}, true), (QStringList{"stageReturnAudience:audience"}))
      << "a speaking moderator does not invite themself";
  // A standing invitation hides the moderator's self-invitation. Declining sends the action
  // "cancel", the same one that withdraws a request.
  EXPECT_EQ(labels(Json{{"stage_invited_at", stageIso(kNow - 1000)}}, true),
            (QStringList{"stageAccept:accept", "stageDecline:cancel"}));
  // The request was made two weeks before kNow and can still be cancelled: the 300-second limit
  // does not apply to it.
  EXPECT_EQ(labels(Json{{"stage_requested_at", "2027-01-01T00:00:00Z"}}, false),
            (QStringList{"stageCancelRequest:cancel"}));
  EXPECT_EQ(labels(Json::object(), false), (QStringList{"stageRequest:request"}));
  // A moderator in the audience gets the self-invitation after the ordinary request, not in its
  // place.
  EXPECT_EQ(labels(Json::object(), true), (QStringList{"stageRequest:request", "stageInviteSelf:invite"}));
  EXPECT_TRUE(stageOwnButtons(Json{{"stage_invited_at", stageIso(kNow)}}, false, kNow).front().primary);
}

TEST(StageControls, SpeakersFirstThenTheAudienceInTheOrderTheyAsked) {
  // The input order is a, b, s, c, d. The speaker s moves to the front, c (10:01) comes before b
  // (10:05), and a and d, who never asked, follow in their input order.
  const std::vector<Json> order =
      stageOrder({Json{{"user_id", "a"}}, Json{{"user_id", "b"}, {"stage_requested_at", "2027-01-01T10:05:00Z"}},
                  Json{{"user_id", "s"}, {"stage_role", "speaker"}},
                  Json{{"user_id", "c"}, {"stage_requested_at", "2027-01-01T10:01:00Z"}}, Json{{"user_id", "d"}}});
  QStringList ids;
  for (const Json& s : order) ids << string(field(s, "user_id"));
  EXPECT_EQ(ids, (QStringList{"s", "c", "b", "a", "d"}));
}

TEST(StageControls, ARowShowsTheNameOrTheIdAndTheRole) {
  // There is no user object here, so the name falls back to the user id.
  const StageRow speaker = stageRow(Json{{"user_id", "7"}, {"stage_role", "speaker"}}, kNow);
  EXPECT_EQ(speaker.name, QStringLiteral("7"));
  EXPECT_EQ(speaker.role, QStringLiteral("stageSpeaker"));
  ASSERT_TRUE(speaker.button.has_value());
  EXPECT_EQ(speaker.button->action, QStringLiteral("audience"));
  const StageRow asked =
      stageRow(Json{{"user_id", 8}, {"user", {{"display_name", "Ana"}}}, {"stage_requested_at", "x"}}, kNow);
  EXPECT_EQ(asked.name, QStringLiteral("Ana"));
  EXPECT_EQ(asked.role, QStringLiteral("stageRequested"));
  EXPECT_EQ(stageRow(Json::object(), kNow).name, QString()) << "no user id: an empty name";
}

// Tests the panel itself inside a voice screen with a fake service and clock, where the tests
// above call the rules directly.
class StageControlsView : public testing::Test {
 protected:
  // Call it after the states and the connection are set, so the panel is built from them. The
  // screen's window is its parent and deletes it.
  VoiceStageControls* panel() {
    auto* p = new VoiceStageControls(screen.v.channel(QStringLiteral("s1")), screen.deps(), screen.window.get());
    p->setGeometry(0, 0, 600, 400);
    p->show();
    screen.frame();
    return p;
  }
  // Answers null when there is no such button, which the tests use to show that one is not
  // offered. It searches the whole panel, the moderator's rows included, and returns one match.
  KButton* button(QWidget* p, const char* label) const {
    return p->findChild<KButton*>(QStringLiteral("voice-stage-") + QString::fromLatin1(label));
  }
  // Measured from the harness's clock, not from kNow, as the panel is not handed a time.
  std::string ago(qint64 ms) const { return stageIso(screen.v.h.clock.nowMs() - ms); }

  VoiceScreen screen;
};

TEST_F(StageControlsView, NotConnectedHereShowsOnlyTheCountsAndTheHint) {
  // Without connectTo the user is only looking at the channel. "Me" has no role and counts as
  // audience, "Ana" as speaker, hence 1 and 1.
  screen.states("s1", {voiceStateOf("1", "Me"), voiceStateOf("2", "Ana", {{"stage_role", "speaker"}})});
  VoiceStageControls* p = panel();
  auto* counts = p->findChild<QLabel*>(QStringLiteral("voice-stage-counts"));
  ASSERT_NE(counts, nullptr);
  EXPECT_EQ(counts->text(), screen.deps().t(QStringLiteral("stageSpeakers")) + QStringLiteral(": 1 · ") +
                                screen.deps().t(QStringLiteral("stageAudience")) + QStringLiteral(": 1"));
  EXPECT_EQ(p->roleHint()->text(), screen.deps().t(QStringLiteral("stageAudienceHint")));
  EXPECT_TRUE(p->findChildren<KButton*>().isEmpty());
}

TEST_F(StageControlsView, AnInvitationOffersAcceptAndDeclineAndAcceptSendsItsTime) {
  // Kept in a variable because the same text must come back in the request. At 299 seconds the
  // invitation has one second left.
  const std::string invitedAt = ago(299'000);
  screen.connectTo("s1", {});
  screen.states("s1", {voiceStateOf("1", "Me", {{"stage_invited_at", invitedAt}})});
  VoiceStageControls* p = panel();
  EXPECT_EQ(p->roleHint()->text(), screen.deps().t(QStringLiteral("stageInvitationHint")));
  // Asks for the interface a screen reader would get, so the role checked is the one it is told.
  QAccessibleInterface* hint = QAccessible::queryAccessibleInterface(p->roleHint());
  ASSERT_NE(hint, nullptr);
  EXPECT_EQ(hint->role(), QAccessible::AlertMessage) << "announced as it changes";
  ASSERT_NE(button(p, "stageAccept"), nullptr);
  ASSERT_NE(button(p, "stageDecline"), nullptr);
  EXPECT_EQ(button(p, "stageInviteSelf"), nullptr) << "invited: no self-invitation";

  // The answer must be in place before the key press sends the request.
  screen.v.rest.on("POST", "/channels/s1/stage", Json::object());
  button(p, "stageAccept")->setFocus();
  // Pressed from the keyboard, so this also covers accepting without a mouse.
  QTest::keyClick(button(p, "stageAccept"), Qt::Key_Return);
  ASSERT_TRUE(test::waitUntil([this] { return screen.v.rest.count("POST", "/channels/s1/stage") > 0; }, 5000));
  const std::vector<Json> sent = screen.v.rest.bodies("POST", "/channels/s1/stage");
  ASSERT_FALSE(sent.empty());
  EXPECT_EQ(stringAt(sent.back(), "action"), QStringLiteral("accept"));
  // The stamp goes back character for character; parsing it and writing it in another format on
  // the way would fail here.
  EXPECT_EQ(stringAt(sent.back(), "invited_at").toStdString(), invitedAt);
}

TEST_F(StageControlsView, AModeratorSeesEveryoneWithInviteAndStepDown) {
  screen.connectTo("s1", {});
  screen.states("s1", {voiceStateOf("1", "Me", {{"stage_role", "speaker"}}),
                       voiceStateOf("2", "Ana", {{"stage_requested_at", ago(5000)}}),
                       voiceStateOf("3", "Bo", {{"stage_invited_at", ago(10'000)}})});
  VoiceStageControls* p = panel();
  ASSERT_NE(button(p, "stageReturnAudience"), nullptr);
  EXPECT_EQ(button(p, "stageInviteSelf"), nullptr);
  ASSERT_NE(p->findChild<QWidget*>(QStringLiteral("voice-stage-manage")), nullptr);
  auto* ana = p->findChild<QWidget*>(QStringLiteral("voice-stage-row-2"));
  ASSERT_NE(ana, nullptr);
  // Searched inside Ana's row, because buttons in different rows may share this object name.
  EXPECT_NE(ana->findChild<KButton*>(QStringLiteral("voice-stage-stageInvite")), nullptr);
  auto* bo = p->findChild<QWidget*>(QStringLiteral("voice-stage-row-3"));
  ASSERT_NE(bo, nullptr);
  // Without a name findChild matches a KButton of any kind, so the row has none at all.
  EXPECT_EQ(bo->findChild<KButton*>(), nullptr) << "invited 10 s ago";
  QStringList texts;
  for (const QLabel* l : bo->findChildren<QLabel*>()) texts << l->text();
  EXPECT_TRUE(texts.contains(screen.deps().t(QStringLiteral("stageInvited"))));
}

TEST_F(StageControlsView, OneActionAtATime) {
  screen.connectTo("s1", {});
  screen.states("s1", {voiceStateOf("1", "Me")});
  VoiceStageControls* p = panel();
  // Holds the answer back so that the first action is still running when the second one is tried.
  screen.v.rest.hold("POST", "/channels/s1/stage");
  detach(p->act(QStringLiteral("request"), std::nullopt, std::nullopt), "first");
  screen.frame();
  EXPECT_TRUE(p->busy());
  for (KButton* b : p->findChildren<KButton*>()) EXPECT_FALSE(b->isEnabled()) << b->objectName().toStdString();
  // Calls act() directly, past the disabled buttons, so the panel itself has to refuse a second
  // action.
  detach(p->act(QStringLiteral("invite"), std::nullopt, std::nullopt), "second");
  screen.frame();
  screen.v.rest.release("POST", "/channels/s1/stage");
  EXPECT_TRUE(test::waitUntil([p] { return !p->busy(); }, 5000)) << "the answer ends the action";
  // Counted once the panel is idle again, so a second request that was merely queued behind the
  // first has a chance to show.
  EXPECT_EQ(screen.v.rest.count("POST", "/channels/s1/stage"), 1) << "the second press did nothing";
}

TEST_F(StageControlsView, TheVoicePageShowsThePanelAboveAStageRoomOnly) {
  screen.v.h.openGuildChannel(0, 3);
  auto* page = screen.show(new VoicePage(screen.deps()));
  screen.frame();
  ASSERT_NE(page->stage(), nullptr) << "s1 is a stage";
  // The page stays the same while the channel changes under it, so it has to drop the panel by
  // itself.
  screen.v.h.openGuildChannel(0, 1);
  screen.frame();
  EXPECT_EQ(page->stage(), nullptr) << "v1 is not";
}

}  // namespace
}  // namespace kivora
