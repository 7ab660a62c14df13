// The voice connection strip under the channel sidebar: what it says while
// connecting and connected, where the room is, its camera, share and leave
// buttons by role and permission, and the names it hides while a window is
// captured for a report.
#include <gtest/gtest.h>

#include <QTest>

#include "state/desktop/desktop_area.h"
#include "ui/design/kivora_surfaces.h"
#include "state/navigation/navigation_area.h"
#include "ui/kit/k_icon.h"
#include "ui/shell/shell_slots.h"
#include "ui/voice/voice_connection.h"
#include "voice_screen.h"

namespace kivora::test {
namespace {

// Checks the strip that shows the current voice room, from its place in the shell to leaving the
// room. Each test makes its own VoiceScreen, brings the fake voice engine and the state to a
// situation, and then reads the strip's texts, buttons and visibility. The room is entered before
// the strip is built, and later changes need a frame before the strip is read.
TEST(VoiceConnectionStrip, TheShellSlotHoldsTheStripAndItIsEmptyOutsideVoice) {
  VoiceScreen s;
  QWidget holder;
  QWidget* strip = makeShellSlot(ShellSlot::voiceConnection, *s.v.h.state, &holder);
  ASSERT_NE(qobject_cast<DesktopVoiceConnection*>(strip), nullptr);
  // The holder is never shown, so isVisible() would be false in any case; isVisibleTo asks whether
  // the strip itself is hidden.
  EXPECT_FALSE(strip->isVisibleTo(&holder));
}

TEST(VoiceConnectionStrip, ConnectedItNamesTheRoomAndItsServerInGreen) {
  VoiceScreen s;
  s.connectTo("v1", {person("1", "Me")});
  auto* strip = s.show(new DesktopVoiceConnection(s.deps()));
  EXPECT_TRUE(strip->isVisible());
  EXPECT_EQ(strip->titleText(), s.context.t(QStringLiteral("voiceConnected")));
  EXPECT_EQ(strip->locationText(), QStringLiteral("talk / First"));
  // The same place text with another separator: the strip joins channel and server with " / ", and
  // other callers pass their own.
  EXPECT_EQ(voiceLocation(s.deps(), QStringLiteral(" · ")), QStringLiteral("talk · First"));
  EXPECT_EQ(strip->upper()->toolTip(), s.context.t(QStringLiteral("returnToCall")) + QStringLiteral(" · talk / First"));
  EXPECT_TRUE(strip->cameraButton()->isEnabled());
  EXPECT_TRUE(strip->shareButton()->isEnabled());
}

TEST(VoiceConnectionStrip, WhileJoiningItSaysConnectingAndOnlyLeaveIsEnabled) {
  VoiceScreen s;
  // Held before the join starts, or the join could finish before the strip is looked at.
  s.v.h.voice->gate(QStringLiteral("join")).hold();
  Running joining = s.v.start(s.v.voice().joinVoice(s.v.channel(QStringLiteral("v1"))));
  // The strip needs both the joining flag and the channel, so the test waits until the two hold
  // together.
  ASSERT_TRUE(waitUntil([&] { return s.v.voice().joiningVoice() && s.v.voice().voiceChannel(); }, 5000));
  auto* strip = s.show(new DesktopVoiceConnection(s.deps()));
  EXPECT_EQ(strip->titleText(), s.context.t(QStringLiteral("voiceConnecting")));
  EXPECT_FALSE(strip->cameraButton()->isEnabled());
  EXPECT_FALSE(strip->shareButton()->isEnabled());
  EXPECT_TRUE(strip->leaveButton()->isEnabled());
  EXPECT_NE(strip->stateColor(), KivoraSurfaces::of(strip).online);
  // The join is let through and awaited, so that no coroutine is still pending on the screen when
  // the test ends.
  s.v.h.voice->gate(QStringLiteral("join")).release();
  EXPECT_TRUE(s.v.finished(joining));
}

TEST(VoiceConnectionStrip, ARoomOutsideTheGuildListShowsTheChannelAlone) {
  VoiceScreen s;
  // The engine is marked connected and the channel entered directly, without a join, because guild
  // "g9" is not in the list. With no server name to find, the text is the bare channel name,
  // without a separator.
  s.v.h.voice->isConnected = true;
  s.v.voice().enterVoiceChannel(Channel(Json{{"id", "v9"}, {"guild_id", "g9"}, {"type", "voice"}, {"name", "far"}}));
  auto* strip = s.show(new DesktopVoiceConnection(s.deps()));
  EXPECT_EQ(strip->locationText(), QStringLiteral("far"));
}

TEST(VoiceConnectionStrip, CapturePrivacyHidesTheNamesAndTheTooltipToo) {
  VoiceScreen s;
  s.connectTo("v1", {person("1", "Me")});
  auto* strip = s.show(new DesktopVoiceConnection(s.deps()));
  // Turned on while the strip is already showing, so the names on screen have to go with the next
  // frame and not only in a strip built later.
  s.v.s().desktop().setCapturePrivacy(true);
  s.frame();
  EXPECT_EQ(strip->locationText(), s.context.t(QStringLiteral("hiddenPreview")));
  EXPECT_FALSE(strip->upper()->toolTip().contains(QStringLiteral("talk")));
  EXPECT_FALSE(strip->upper()->toolTip().contains(QStringLiteral("First")));
}

TEST(VoiceConnectionStrip, RebuildsOnlyOnItsListedValues) {
  VoiceScreen s;
  s.connectTo("v1", {person("1", "Me")});
  auto* strip = s.show(new DesktopVoiceConnection(s.deps()));
  const int before = strip->rebuilds();
  // A changed person is not among the values the strip watches. The notification and the frame
  // give it every chance to rebuild, so an equal count means that it compared and skipped.
  s.people({person("1", "Me", true)});
  s.v.h.notify();
  s.frame();
  EXPECT_EQ(strip->rebuilds(), before);
}

TEST(VoiceConnectionStrip, LeaveLeavesAndClickingTheUpperPartReturnsToTheRoom) {
  VoiceScreen s;
  s.connectTo("v1", {person("1", "Me")});
  auto* strip = s.show(new DesktopVoiceConnection(s.deps()));
  // Makes sure the page is elsewhere first; otherwise the wait after the click would be met
  // without the click.
  ASSERT_EQ(s.v.s().navigation().channelId(), QStringLiteral("c1"));
  QTest::mouseClick(strip->upper(), Qt::LeftButton);
  ASSERT_TRUE(waitUntil([&] { return s.v.s().navigation().channelId() == QLatin1String("v1"); }, 5000));
  QTest::mouseClick(strip->leaveButton(), Qt::LeftButton);
  ASSERT_TRUE(waitUntil([&] { return !s.v.voice().voiceChannel(); }, 5000));
  s.frame();
  // Leaving hides the strip but keeps the widget, so the pointer is still good here.
  EXPECT_FALSE(strip->isVisible());
}

}  // namespace
}  // namespace kivora::test
