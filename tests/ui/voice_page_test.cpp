// The voice-channel page as a person meets it: an empty room with its join
// button, the preview of who is inside with "watch" joining muted, the
// connected room with its tiles and controls, the room chat beside it at
// each width, the desktop's catch-up selection, and the phone layout's
// speaking timer and its way back to the chat. It rebuilds only on the
// values it shows.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QDateTime>
#include <QLabel>
#include <QTimeZone>
#include <QTest>

#include "state/navigation/navigation_area.h"
#include "ui/shell/page_router.h"
#include "ui/voice/voice_page.h"
#include "ui/voice/voice_preview.h"
#include "ui/voice/voice_room_view.h"
#include "ui/voice/voice_rooms.h"
#include "voice_screen.h"

namespace kivora::test {
namespace {

// The voice room "v1" of g1 open on the page.
void openRoom(VoiceScreen& s, int channelIndex = 1) {
  // Index 1 of the first guild is v1, the id that the join test reads back from the request. The
  // desktop selection test passes index 0 by hand instead, to start from another channel.
  s.v.h.openGuildChannel(0, channelIndex);
  s.v.s().navigation().open(QStringLiteral("voice"));
}

// The holder is declared after the screen, so it is destroyed first, and a page parented to it
// goes before the state it was built from.
TEST(VoicePage, ThePageRouterBuildsItForTheVoicePage) {
  VoiceScreen s;
  openRoom(s);
  QWidget holder;
  QWidget* page = routePage(*s.v.h.state, QStringLiteral("voice"), &holder);
  ASSERT_NE(page, nullptr);
  VoicePage* voice = qobject_cast<VoicePage*>(page);
  // findChild looks only at descendants, so the page itself has to be tried by the cast first.
  // Together they accept a bare VoicePage as well as one wrapped in another widget.
  if (!voice) voice = page->findChild<VoicePage*>();
  ASSERT_NE(voice, nullptr);
  EXPECT_EQ(voice->view(), VoicePage::View::empty);
}

TEST(VoicePage, AnEmptyRoomOffersTheJoinAndTheButtonJoinsTheRoom) {
  VoiceScreen s;
  openRoom(s);
  auto* page = s.show(new VoicePage(s.deps()));
  ASSERT_EQ(page->view(), VoicePage::View::empty);
  KButton* join = page->emptyRoom()->joinButton();
  ASSERT_TRUE(join->isEnabled());
  QTest::mouseClick(join, Qt::LeftButton);
  // The request goes out through the event loop after the click. Its body is read only once the
  // count proves that there is one.
  ASSERT_TRUE(waitUntil([&] { return s.v.rest.count("POST", "/voice/join") == 1; }, 5000));
  EXPECT_EQ(s.v.rest.lastBody("POST", "/voice/join")["channel_id"], "v1");
}

// openRoom is left out on purpose: with no channel selected there is nothing to join or to chat
// in. The page still shows its empty view, with both buttons off.
TEST(VoicePage, WithoutARoomChannelTheJoinAndTheChatToggleAreDisabled) {
  VoiceScreen s;
  auto* page = s.show(new VoicePage(s.deps()));
  EXPECT_EQ(page->view(), VoicePage::View::empty);
  EXPECT_FALSE(page->emptyRoom()->joinButton()->isEnabled());
  EXPECT_FALSE(page->chatToggle()->isEnabled());
}

TEST(VoicePage, ThePreviewShowsWhoIsInsideAndWatchJoinsMuted) {
  VoiceScreen s;
  openRoom(s);
  // The golive key on Ana, even with an empty object as its value, is what brings up the watch
  // button; the next test leaves it out and the button is hidden.
  s.states("v1", {voiceStateOf("7", "Ana", {{"golive", Json::object()}}), voiceStateOf("8", "Bo", {{"self_mute", true}})});
  auto* page = s.show(new VoicePage(s.deps()));
  ASSERT_EQ(page->view(), VoicePage::View::preview);
  VoicePreview* preview = page->preview();
  ASSERT_EQ(preview->cards().size(), 2);
  EXPECT_EQ(preview->card("8")->accessibleName(), QStringLiteral("Bo, ") + s.context.t(QStringLiteral("voiceStatusMuted")));
  ASSERT_TRUE(preview->watchButton()->isVisible());
  QTest::mouseClick(preview->watchButton(), Qt::LeftButton);
  // Checked without waiting: the mute must already be set when the click returns, so that the join
  // that follows carries it. The fake voice then records that join with its muted suffix.
  EXPECT_TRUE(s.v.voice().selfMute());
  ASSERT_TRUE(waitUntil([&] { return s.v.h.voice->calls.contains(QStringLiteral("join:v1:muted")); }, 5000));
}

// Same room and same person as in the preview test, but without golive, so the missing key alone
// accounts for the hidden watch button. Joining does not depend on it.
TEST(VoicePage, APreviewWithoutALiveStateOffersOnlyTheJoin) {
  VoiceScreen s;
  openRoom(s);
  s.states("v1", {voiceStateOf("7", "Ana")});
  auto* page = s.show(new VoicePage(s.deps()));
  ASSERT_EQ(page->view(), VoicePage::View::preview);
  EXPECT_FALSE(page->preview()->watchButton()->isVisible());
  EXPECT_TRUE(page->preview()->joinButton()->isEnabled());
}

TEST(VoicePage, TheConnectedRoomShowsATilePerPersonAndItsControlsAct) {
  VoiceScreen s;
  openRoom(s);
  // The third argument of person is the speaking flag: Ana has it, and her tile must ring. The
  // count of 3 includes the user's own entry.
  s.connectTo("v1", {person("1", "Me"), person("7", "Ana", true), person("8", "Bo", false, true)});
  auto* page = s.show(new VoicePage(s.deps()));
  ASSERT_EQ(page->view(), VoicePage::View::room);
  VoiceRoomView* room = page->room();
  ASSERT_EQ(room->tiles().size(), 3);
  EXPECT_TRUE(room->tile("7")->speaking());
  EXPECT_EQ(room->countLabel()->text(), QStringLiteral("3"));
  CallControl* mute = room->control(QStringLiteral("mute"));
  ASSERT_TRUE(mute->isEnabled());
  // This interface is fetched once and read again after the click, so the test also relies on the
  // room keeping the same mute control when its state changes. A control made anew would leave the
  // pointer dangling.
  QAccessibleInterface* a = QAccessible::queryAccessibleInterface(mute);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->text(QAccessible::Name), s.context.t(QStringLiteral("mute")));
  // The name says what the button does and the value says how the microphone stands, so a screen
  // reader hears both. The click has to move the value and the checked state together.
  EXPECT_EQ(a->text(QAccessible::Value), s.context.t(QStringLiteral("microphoneOn")));
  EXPECT_FALSE(a->state().checked);
  QTest::mouseClick(mute, Qt::LeftButton);
  ASSERT_TRUE(waitUntil([&] { return s.v.voice().selfMute(); }, 5000));
  // selfMute is the state's own value; the control takes it over when the page is next brought up
  // to date, so a frame must run before the accessible value is read.
  s.frame();
  EXPECT_EQ(a->text(QAccessible::Value), s.context.t(QStringLiteral("microphoneOff")));
  EXPECT_TRUE(a->state().checked);
  // Leave is always there, in the danger colour, and leaves.
  CallControl* leave = room->control(QStringLiteral("leaveCall"));
  ASSERT_TRUE(leave->spec().danger);
  // Mute was worked with the mouse; leave is worked with the keyboard, so both ways of pressing a
  // CallControl are covered.
  leave->setFocus();
  QTest::keyClick(leave, Qt::Key_Space);
  ASSERT_TRUE(waitUntil([&] { return !s.v.voice().voiceChannel(); }, 5000));
}

TEST(VoicePage, RebuildsOncePerChangeOfItsOwnValuesAndKeepsItsTiles) {
  VoiceScreen s;
  openRoom(s);
  s.connectTo("v1", {person("1", "Me"), person("7", "Ana")});
  auto* page = s.show(new VoicePage(s.deps()));
  ASSERT_EQ(page->view(), VoicePage::View::room);
  ParticipantTile* ana = page->room()->tile("7");
  const int created = page->room()->tileCreations();
  // The baseline is taken after the first show, so the builds that opened the page do not count.
  // The tile pointer and the creation counter above are kept for the same comparison.
  const int before = page->rebuilds();
  // Unrelated notifications, and a new preview picture alone, change nothing.
  s.v.h.notify();
  s.frame();
  // Equal to the Ana already shown except for the picture, so a rebuild here could only come from
  // screenPreview.
  VoicePerson withPreview = person("7", "Ana");
  withPreview.screenPreview = QByteArray("png");
  s.people({person("1", "Me"), withPreview});
  s.frame();
  EXPECT_EQ(page->rebuilds(), before);
  // Three flips within one frame are one rebuild.
  s.people({person("1", "Me"), person("7", "Ana", true)});
  s.people({person("1", "Me"), person("7", "Ana", false)});
  // The last flip leaves Ana speaking, which differs from the silent Ana at the baseline. No frame
  // runs between the three calls, so they have to fold into one rebuild that shows the final
  // value.
  s.people({person("1", "Me"), person("7", "Ana", true)});
  s.frame();
  EXPECT_EQ(page->rebuilds(), before + 1);
  EXPECT_EQ(page->room()->tile("7"), ana);
  EXPECT_TRUE(ana->speaking());
  // The pointer alone could miss a tile that was created and thrown away, or one made for somebody
  // else; the counter shows that no tile was created at all.
  EXPECT_EQ(page->room()->tileCreations(), created);
}

// One page width and what it must give. When roomShown is false the chat is compared with the page
// width itself and chatWidth is not read.
struct ChatRow {
  int width;
  int chatWidth;
  bool roomShown;
};
class VoicePageChat : public testing::TestWithParam<ChatRow> {};

// The chat is opened while the page is still at its first size and the page is narrowed
// afterwards, so the test covers an open chat adapting to a resize, not just a chat opened in a
// narrow page.
TEST_P(VoicePageChat, TheRoomChatTakesItsShareOfThePage) {
  VoiceScreen s(QSize(1280, 800));
  openRoom(s);
  s.connectTo("v1", {person("1", "Me")});
  auto* page = s.show(new VoicePage(s.deps()));
  QTest::mouseClick(page->chatToggle(), Qt::LeftButton);
  s.frame();
  ASSERT_TRUE(page->chatOpen());
  // The window stays a desktop one; the page itself narrows.
  page->setGeometry(0, 0, GetParam().width, 800);
  s.frame();
  EXPECT_TRUE(page->chatPanel()->isVisible());
  EXPECT_EQ(page->roomColumn()->isVisible(), GetParam().roomShown);
  // The share is not one fixed fraction: 304 is 38% of 800, while 360 is 30% of 1200. At 590 the
  // room column is hidden and the chat has the whole page.
  if (GetParam().roomShown) EXPECT_EQ(page->chatPanel()->width(), GetParam().chatWidth);
  else EXPECT_EQ(page->chatPanel()->width(), GetParam().width);
}

INSTANTIATE_TEST_SUITE_P(Widths, VoicePageChat,
                         testing::Values(ChatRow{590, 590, false}, ChatRow{800, 304, true}, ChatRow{1200, 360, true}),
                         [](const testing::TestParamInfo<ChatRow>& info) {
                           // The suffix must be unique within the suite and made of letters,
                           // digits or underscores, so two rows with the same width would clash.
                           return "w" + std::to_string(info.param.width);
                         });

TEST(VoicePage, OnTheDesktopTheConnectedRoomIsSelectedOncePerKey) {
  VoiceScreen s;
  // Channel 0 is selected while the call runs in v1. The test never opens v1 itself, so when the
  // navigation arrives there, the page has moved it.
  s.v.h.openGuildChannel(0, 0);
  s.v.s().navigation().open(QStringLiteral("voice"));
  s.connectTo("v1", {person("1", "Me")});
  auto* page = s.show(new VoicePage(s.deps()));
  EXPECT_EQ(page->view(), VoicePage::View::room);
  ASSERT_TRUE(waitUntil([&] { return s.v.s().navigation().channelId() == QLatin1String("v1"); }, 5000));
  s.frame();
  // Selected: the memory is cleared, and nothing runs again.
  EXPECT_FALSE(page->selectKey().has_value());
}

TEST(VoicePage, OnThePhoneAVoiceStateRingEndsByTheTimerFourSecondsAfterItsActivity) {
  VoiceScreen s(QSize(420, 800));
  openRoom(s);
  const qint64 now = s.v.h.clock.nowMs();
  // Milliseconds are kept in the text because the checks below fall exactly on the limit. Cut to
  // whole seconds, an activity could move back by up to 999 ms and its ring would end too early.
  const auto at = [](qint64 ms) {
    return QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC).toString(Qt::ISODateWithMs).toStdString();
  };
  s.states("v1", {voiceStateOf("7", "Ana", {{"speaking", true}, {"activity_at", at(now - 1000)}}),
                  voiceStateOf("8", "Bo", {{"speaking", true}, {"activity_at", at(now - 3000)}})});
  // The people are connected without the speaking flag, so the rings on their tiles can come only
  // from the voice states above. Bo, active 3 s ago, has 1 s left; Ana, active 1 s ago, has 3 s.
  s.connectTo("v1", {person("1", "Me"), person("7", "Ana"), person("8", "Bo")});
  auto* page = s.show(new VoicePage(s.deps()));
  ASSERT_EQ(page->view(), VoicePage::View::room);
  EXPECT_TRUE(page->room()->tile("7")->speaking());
  EXPECT_TRUE(page->room()->tile("8")->speaking());
  ASSERT_TRUE(page->speakingTimerArmed());
  s.v.h.clock.advance(1000);
  s.frame();
  EXPECT_TRUE(page->room()->tile("7")->speaking());
  EXPECT_FALSE(page->room()->tile("8")->speaking());
  // Bo's ring has just ended at exactly 4 s, and the timer must be armed again for Ana. After 2 s
  // more she reaches 4 s too, and with nobody left no timer stays armed.
  ASSERT_TRUE(page->speakingTimerArmed());
  s.v.h.clock.advance(2000);
  s.frame();
  EXPECT_FALSE(page->room()->tile("7")->speaking());
  EXPECT_FALSE(page->speakingTimerArmed());
}

TEST(VoicePage, OnThePhoneLeavingTheRoomReturnsToTheChat) {
  VoiceScreen s(QSize(420, 800));
  openRoom(s);
  s.connectTo("v1", {person("1", "Me")});
  auto* page = s.show(new VoicePage(s.deps()));
  ASSERT_EQ(page->view(), VoicePage::View::room);
  QTest::mouseClick(page->room()->control(QStringLiteral("leaveCall")), Qt::LeftButton);
  ASSERT_TRUE(waitUntil([&] { return !s.v.voice().voiceChannel(); }, 5000));
  s.frame();
  s.frame();
  // openRoom left the navigation on the voice page and the test opens no other, so the chat can
  // come only from the page's own answer to the ended call.
  EXPECT_EQ(s.v.s().navigation().page(), QStringLiteral("chat"));
}

// One row of the control table: the inputs, the id of the control to look up, and its two flags.
// They are separate answers: a hidden control may still be enabled, as the sources of a stage
// audience are.
struct BarRow {
  const char* name;
  VoiceBarInputs in;
  const char* control;
  bool shown;
  bool enabled;
};
// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of BarRow.
// Without it a failure would print the raw bytes of the struct.
void PrintTo(const BarRow& r, std::ostream* os) { *os << r.name; }
class VoicePageBar : public testing::TestWithParam<BarRow> {};

// Each row checks one control and returns at the first match. Running off the end of the bar is a
// failure, so a control that was renamed or dropped cannot pass unnoticed.
TEST_P(VoicePageBar, ShowsAndEnablesEachControlByTheTable) {
  for (const VoiceBarControl& c : voiceControlBar(GetParam().in)) {
    if (c.id != QLatin1String(GetParam().control)) continue;
    EXPECT_EQ(c.shown, GetParam().shown);
    EXPECT_EQ(c.enabled, GetParam().enabled);
    return;
  }
  ADD_FAILURE() << "no control " << GetParam().control;
}

// The starting point is a user with the id 1 who is allowed video. The change runs last, so a row
// can override these values, as the teen rows do with videoAllowed.
VoiceBarInputs bar(std::function<void(VoiceBarInputs&)> change) {
  VoiceBarInputs in;
  in.videoAllowed = true;
  in.selfId = QStringLiteral("1");
  change(in);
  return in;
}

// The rows come in pairs that differ in one input. Without video permission the camera and the
// share are disabled, yet they stay enabled while already running, so that they can be turned off.
// The report control shows for streamer 7 and hides for streamer 1, who is the user. A stage
// audience loses mute, camera and share but keeps deafen.
INSTANTIATE_TEST_SUITE_P(
    Rows, VoicePageBar,
    testing::Values(
        BarRow{"audienceMute", bar([](auto& i) { i.stageAudience = true; }), "mute", true, false},
        BarRow{"audienceCamera", bar([](auto& i) { i.stageAudience = true; }), "camera", true, false},
        BarRow{"audienceShare", bar([](auto& i) { i.stageAudience = true; }), "share", true, false},
        BarRow{"audienceSources", bar([](auto& i) { i.stageAudience = true; }), "sources", false, true},
        BarRow{"audienceDeafen", bar([](auto& i) { i.stageAudience = true; }), "deafen", true, true},
        BarRow{"teenGuardian", bar([](auto& i) { i.teen = true; i.videoAllowed = false; }), "guardian", true, true},
        BarRow{"teenCameraOff", bar([](auto& i) { i.teen = true; i.videoAllowed = false; }), "camera", true, false},
        BarRow{"teenCameraOnTurnsOff", bar([](auto& i) { i.videoAllowed = false; i.video = true; }), "camera", true, true},
        BarRow{"noVideoShare", bar([](auto& i) { i.videoAllowed = false; }), "share", true, false},
        BarRow{"noVideoSharingStops", bar([](auto& i) { i.videoAllowed = false; i.sharing = true; }), "share", true, true},
        BarRow{"noVideoGoLive", bar([](auto& i) { i.videoAllowed = false; }), "goLive", true, false},
        BarRow{"switchCameraOnPhone", bar([](auto& i) { i.phoneTheme = true; i.video = true; }), "switchCamera", true, true},
        BarRow{"switchCameraOnDesktop", bar([](auto& i) { i.video = true; }), "switchCamera", false, true},
        BarRow{"phoneNoGoLive", bar([](auto& i) { i.phoneTheme = true; }), "goLive", false, true},
        BarRow{"reportOthers", bar([](auto& i) { i.streamerId = QStringLiteral("7"); }), "reportStream", true, true},
        BarRow{"reportNotSelf", bar([](auto& i) { i.streamerId = QStringLiteral("1"); }), "reportStream", false, true},
        BarRow{"micError", bar([](auto& i) { i.microphoneError = true; }), "microphoneUnavailable", true, true}),
    [](const testing::TestParamInfo<BarRow>& info) { return std::string(info.param.name); });

TEST(VoicePage, TheParticipantSnapshotLeavesThePreviewPicturesOut) {
  VoicePerson a = person("7", "Ana");
  VoicePerson b = a;
  b.screenPreview = QByteArray("new");
  PendingVoicePublication pending;
  pending.sid = QStringLiteral("p1");
  pending.preview = QByteArray("x");
  a.pendingPublications = {pending};
  // The list of a holds its own copy, so changing the preview here affects only what b is given
  // next.
  pending.preview = QByteArray("y");
  b.pendingPublications = {pending};
  EXPECT_EQ(voiceParticipantSnapshot({a}), voiceParticipantSnapshot({b}));
  // The counter-check: a value that does belong to the snapshot must make it differ, otherwise the
  // equality above would also hold for a snapshot that ignores everything.
  b.level = 0.5;
  EXPECT_NE(voiceParticipantSnapshot({a}), voiceParticipantSnapshot({b}));
  // An empty first part is written as the word null, so the key keeps its three parts.
  EXPECT_EQ(voiceSelectKey(QString(), QStringLiteral("c1"), QStringLiteral("v1")), QStringLiteral("null:c1:v1"));
}

}  // namespace
}  // namespace kivora::test
