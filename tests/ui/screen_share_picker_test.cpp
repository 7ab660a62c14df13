// The screen-share picker: the sources it lists and keeps current, the
// choice of a source and of its sound, the qualities the session allows,
// keyboard use, the phone sheet that never shares, and a confirm while a
// share runs, which moves the share to the chosen source.
#include <gtest/gtest.h>

#include <QLabel>
#include <QTest>

#include "ui/kit/k_toast.h"
#include "ui/layout/layout_controls.h"
#include "ui/voice/voice_share.h"
#include "voice_screen.h"

namespace kivora::test {
namespace {

// Runs the share picker against a fake voice session whose source list, failures and call log the
// tests control. PickerScreen joins a channel and fills the list, then open() shows the picker
// with a callback that records whether it closed and whether it shared. Tests act through clicks,
// keys or the picker's own methods. Because confirming finishes later, they wait for the close or
// for the share state before checking the results.
DesktopCaptureSource source(const char* id, const char* name, const char* type) {
  return DesktopCaptureSource{QString::fromLatin1(id), QString::fromLatin1(name), QString::fromLatin1(type), {}};
}

struct PickerScreen : VoiceScreen {
  PickerScreen() {
    v.join(QStringLiteral("v1"));
    v.h.voice->allowsVideo = true;
    // One screen and two windows: the tile counts in the tests rest on this. A test that needs
    // another list at the start changes it before open().
    v.h.voice->sourceList = {source("screen:0", "Monitor", "screen"), source("window:5", "Editor", "window"),
                             source("window:6", "Browser", "window")};
  }
  ScreenSharePicker* open(bool phone = false) {
    picker = show(new ScreenSharePicker(deps(), false, phone, [this](bool shared) {
      closed = true;
      sharedResult = shared;
    }));
    frame();
    return picker;
  }
  ScreenSharePicker* picker = nullptr;
  bool closed = false;
  // Means something only once closed is true, since false is also the value before the picker has
  // closed.
  bool sharedResult = false;
};

TEST(ScreenSharePicker, ListsScreensFirstThenWindowsAndChoosingTurnsTheSoundOn) {
  PickerScreen s;
  ScreenSharePicker* p = s.open();
  ASSERT_EQ(p->tiles().size(), 1);
  // A screen's tile shows the translated word and its number, not the source name "Monitor".
  EXPECT_EQ(static_cast<QAbstractButton*>(p->tiles()[0])->text(), s.context.t(QStringLiteral("screen")) + " 1");
  EXPECT_FALSE(p->confirmButton()->isEnabled());
  EXPECT_FALSE(p->audioSwitch()->isEnabled());
  p->setKind(QStringLiteral("window"));
  ASSERT_EQ(p->tiles().size(), 2);
  QTest::mouseClick(p->tiles()[0], Qt::LeftButton);
  EXPECT_EQ(p->chosen(), std::optional<QString>("window:5"));
  EXPECT_TRUE(p->audio());
  EXPECT_TRUE(p->confirmButton()->isEnabled());
  // Once turned off by hand, later choices leave it off; a kind change
  // turns it off and clears the choice.
  p->setAudio(false);
  // Choosing normally turns the sound on, as the click above did, but not after it was switched
  // off by hand.
  p->choose(QStringLiteral("window:6"));
  EXPECT_FALSE(p->audio());
  p->setKind(QStringLiteral("screen"));
  EXPECT_FALSE(p->chosen().has_value());
}

TEST(ScreenSharePicker, ListsAgainEverySecondAndAClosedWindowClearsTheChoice) {
  PickerScreen s;
  ScreenSharePicker* p = s.open();
  p->setKind(QStringLiteral("window"));
  p->choose(QStringLiteral("window:5"));
  const int listed = s.v.h.voice->sourceCalls;
  // window:5 is gone from the new list while window:6 stays, so the next listing must drop the
  // choice and leave one window tile.
  s.v.h.voice->sourceList = {source("screen:0", "Monitor", "screen"), source("window:6", "Browser", "window")};
  s.v.h.clock.advance(1000);
  s.frame();
  EXPECT_GT(s.v.h.voice->sourceCalls, listed);
  EXPECT_FALSE(p->chosen().has_value());
  EXPECT_FALSE(p->audio());
  EXPECT_FALSE(p->confirmButton()->isEnabled());
  EXPECT_EQ(p->tiles().size(), 1);
}

TEST(ScreenSharePicker, AnEmptyListSaysThereIsNothingToShare) {
  PickerScreen s;
  s.v.h.voice->sourceList.clear();
  ScreenSharePicker* p = s.open();
  EXPECT_TRUE(p->emptyNotice()->isVisible());
  EXPECT_EQ(static_cast<QLabel*>(p->emptyNotice())->text(), s.context.t(QStringLiteral("noDevices")));
}

TEST(ScreenSharePicker, TheQualitiesFollowTheSessionsMaximum) {
  // Without a maximum only 720p30 is offered. Otherwise the maximum is added to it, and nothing in
  // between: 1080p60 does not bring 1080p30 along.
  EXPECT_EQ(shareQualities(Json::object()), QStringList{"720p30"});
  EXPECT_EQ(shareQualities(Json{{"max_screen", "720p30"}}), QStringList{"720p30"});
  EXPECT_EQ(shareQualities(Json{{"max_screen", "1080p60"}}), (QStringList{"720p30", "1080p60"}));
  EXPECT_EQ(shareQualities(Json{{"max_screen", "1080p30"}}), (QStringList{"720p30", "1080p30"}));
}

TEST(ScreenSharePicker, ConfirmSharesTheChosenSourceAndCloses) {
  PickerScreen s;
  ScreenSharePicker* p = s.open();
  p->choose(QStringLiteral("screen:0"));
  p->setQuality(QStringLiteral("1080p60"));
  QTest::mouseClick(p->confirmButton(), Qt::LeftButton);
  ASSERT_TRUE(waitUntil([&] { return s.closed; }, 5000));
  EXPECT_TRUE(s.sharedResult);
  EXPECT_TRUE(s.v.voice().screen());
  // The log entry joins the source id and the quality as "share:id@quality", and "share:off" marks
  // a stop.
  EXPECT_TRUE(s.v.h.voice->calls.contains(QStringLiteral("share:screen:0@1080p60")));
}

TEST(ScreenSharePicker, ConfirmWhileSharingStopsTheShareAndStartsTheChosenOne) {
  PickerScreen s;
  await(s.v.voice().share(shareOf("screen:0")));
  ASSERT_TRUE(s.v.voice().screen());
  ScreenSharePicker* p = s.open();
  p->setKind(QStringLiteral("window"));
  p->choose(QStringLiteral("window:5"));
  p->setAudio(false);
  // Drops the entry of the first share, so that the log holds only what confirm() causes.
  s.v.h.voice->calls.clear();
  p->confirm();
  ASSERT_TRUE(waitUntil([&] { return s.closed; }, 5000));
  // The stop must come before the new start. The quality is 720p30 because this test never sets
  // one.
  EXPECT_EQ(s.v.h.voice->calls.filter(QStringLiteral("share:")),
            (QStringList{"share:off", "share:window:5@720p30"}));
  EXPECT_TRUE(s.v.voice().screen());
}

TEST(ScreenSharePicker, AFailedStartLeavesNoShareAndThePickerOpen) {
  PickerScreen s;
  await(s.v.voice().share(shareOf("screen:0")));
  ScreenSharePicker* p = s.open();
  p->choose(QStringLiteral("screen:0"));
  // Set only after the first share is running, so the failure hits the picker's start. The old
  // share has already been stopped by then, which is why none is left.
  s.v.h.voice->failShare = true;
  p->confirm();
  ASSERT_TRUE(waitUntil([&] { return !s.v.voice().screen(); }, 5000));
  s.frame();
  EXPECT_FALSE(s.closed);
  EXPECT_FALSE(s.v.voice().screen());
}

TEST(ScreenSharePicker, MissingSystemSoundAfterTheShareSaysSoInAToast) {
  PickerScreen s;
  // The share itself still succeeds and the picker closes; only the sound is missing.
  s.v.h.voice->screenAudio = false;
  ScreenSharePicker* p = s.open();
  p->choose(QStringLiteral("screen:0"));
  // The toast is expected only if sound was asked for, and choosing the source is what turned it
  // on.
  ASSERT_TRUE(p->audio());
  p->confirm();
  ASSERT_TRUE(waitUntil([&] { return s.closed; }, 5000));
  KToasts* toasts = KToasts::of(s.window.get());
  ASSERT_NE(toasts, nullptr);
  bool said = false;
  for (const auto& toast : toasts->toasts()) said = said || toast->text == s.context.t(QStringLiteral("shareAudioUnavailable"));
  EXPECT_TRUE(said);
}

TEST(ScreenSharePicker, ThePhoneSheetNeverShares) {
  PickerScreen s;
  ScreenSharePicker* p = s.open(true);
  p->choose(QStringLiteral("screen:0"));
  EXPECT_FALSE(p->confirmButton()->isEnabled());
  // Called directly, past the disabled button, so confirm() itself must refuse on a phone.
  p->confirm();
  s.frame();
  EXPECT_FALSE(s.closed);
  EXPECT_FALSE(s.v.voice().screen());
  EXPECT_EQ(p->confirmButton()->labelKey(), QStringLiteral("streamDesktopAvailable"));
}

TEST(ScreenSharePicker, ArrowsMoveBetweenTilesEnterChoosesAndEscapeCancels) {
  PickerScreen s;
  // Added before open() so that the first listing already has two screen tiles to move between.
  s.v.h.voice->sourceList.push_back(source("screen:1", "Second", "screen"));
  ScreenSharePicker* p = s.open();
  ASSERT_EQ(p->tiles().size(), 2);
  p->tiles()[0]->setFocus(Qt::TabFocusReason);
  // The arrow moves only the focus; the choice is made by Return on the focused tile.
  QTest::keyClick(p->tiles()[0], Qt::Key_Right);
  EXPECT_EQ(QApplication::focusWidget(), p->tiles()[1]);
  QTest::keyClick(p->tiles()[1], Qt::Key_Return);
  EXPECT_EQ(p->chosen(), std::optional<QString>("screen:1"));
  QTest::keyClick(p, Qt::Key_Escape);
  // Escape closes at once, so no wait is needed, and it reports that nothing was shared.
  EXPECT_TRUE(s.closed);
  EXPECT_FALSE(s.sharedResult);
}

}  // namespace
}  // namespace kivora::test
