// Picking the camera of a call: the entries and the stored choice, the
// arrow beside the voice bar's camera button and the menu it opens.
#include <gtest/gtest.h>

#include <QTest>

#include "state/desktop/desktop_area.h"
#include "support/await.h"
#include "support/fixtures/widget_fixture.h"
#include "ui/kit/k_icon.h"
#include "ui/kit/k_menu_host.h"
#include "ui/kit/k_menu_item.h"
#include "ui/voice/camera_device.h"
#include "ui/voice/voice_page.h"
#include "voice_screen.h"

namespace kivora {
namespace {

using test::VoiceScreen;

// Checks the camera choice from the device list down to the stored setting. The list mixes a
// microphone, speakers and two cameras, one without a label, so that filtering and the fallback
// text both show. Plain functions are tested first, for the entries and for reading and changing
// the setting; the fixture then joins a voice channel, shows a page and works the arrow and its
// menu. Each click or activation is followed by screen.frame() before the menu is looked at.
const std::vector<MediaDevice> kDevices = {
    {QStringLiteral("mic1"), QStringLiteral("Desk microphone"), QStringLiteral("audioinput"), QString()},
    {QStringLiteral("cam1"), QStringLiteral("Front camera"), QStringLiteral("videoinput"), QString()},
    {QStringLiteral("out1"), QStringLiteral("Speakers"), QStringLiteral("audiooutput"), QString()},
    {QStringLiteral("cam2"), QString(), QStringLiteral("videoinput"), QString()}};

TEST(CameraDevice, EntriesAreTheDefaultThenOnlyTheCameras) {
  const std::vector<CameraDeviceEntry> entries = cameraDeviceEntries(kDevices);
  // The camera without a label keeps an empty text at this stage; the menu puts a readable one in
  // its place.
  EXPECT_EQ(entries, (std::vector<CameraDeviceEntry>{{QStringLiteral("default"), QString()},
                                                     {QStringLiteral("cam1"), QStringLiteral("Front camera")},
                                                     {QStringLiteral("cam2"), QString()}}));
  EXPECT_EQ(cameraDeviceEntries({}).size(), 1u) << "the default entry always shows";
}

TEST(CameraDevice, TheStoredChoiceIsDefaultWhenMissingAndAChangeKeepsTheOtherVoiceSettings) {
  EXPECT_EQ(storedCameraDevice(Json::object()), QStringLiteral("default"));
  // A voice entry that is text instead of a map counts as no choice at all.
  EXPECT_EQ(storedCameraDevice(Json{{"voice", "not a map"}}), QStringLiteral("default"));
  EXPECT_EQ(storedCameraDevice(Json{{"voice", {{"video_device", "cam2"}}}}), QStringLiteral("cam2"));
  const Json settings = {{"voice", {{"input_device", "mic1"}, {"video_device", "cam1"}}}, {"theme", "dark"}};
  // The change carries the whole voice map, so input_device comes along beside the new
  // video_device. Other top-level settings such as theme are left out of it.
  EXPECT_EQ(cameraDeviceSettingsChange(settings, QStringLiteral("cam2")),
            (Json{{"voice", {{"input_device", "mic1"}, {"video_device", "cam2"}}}}));
  // The number 3 cannot hold voice settings, so the change starts a new map with video_device
  // alone.
  EXPECT_EQ(cameraDeviceSettingsChange(Json{{"voice", 3}}, QStringLiteral("default")),
            (Json{{"voice", {{"video_device", "default"}}}}));
}

class CameraDeviceMenu : public testing::Test {
 protected:
  // The devices, the window size and the joined channel are in place before the page is built, so
  // the page starts out connected. The default width is one at which the arrow shows.
  VoicePage* connectedPage(QSize size = QSize(1280, 800)) {
    screen.v.h.voice->deviceList = kDevices;
    screen.resize(size, nullptr);
    screen.v.join(QStringLiteral("v1"));
    auto* page = screen.show(new VoicePage(screen.deps()));
    screen.frame();
    return page;
  }
  // Finds a row by its object name: camera-device- and then the device id, or a word such as retry
  // or settings. Null can mean that the row is missing or that no menu is open, so a test that
  // expects a row to be absent should first know that the menu is there.
  KMenuItem* row(const char* name) const {
    return KMenuHost::active() ? KMenuHost::active()->findChild<KMenuItem*>(QString::fromLatin1(name)) : nullptr;
  }
  void TearDown() override {
    // The menu is reached through a static and not through the screen, so it is dismissed here,
    // while the screen it was opened from still exists.
    if (KMenuHost::active()) KMenuHost::active()->dismiss();
    screen.frame();
  }

  VoiceScreen screen;
};

TEST_F(CameraDeviceMenu, TheArrowOpensTheCamerasWithTheDefaultCheckedAndAChoiceIsStored) {
  VoicePage* page = connectedPage();
  auto* control = page->findChild<CameraDeviceControl*>();
  ASSERT_NE(control, nullptr);
  ASSERT_TRUE(control->arrow()->isVisible()) << "desktop width: the arrow shows";
  EXPECT_EQ(control->arrow()->objectName(), QStringLiteral("camera-device-options"));
  QTest::mouseClick(control->arrow(), Qt::LeftButton);
  screen.frame();
  ASSERT_NE(KMenuHost::active(), nullptr);
  ASSERT_NE(row("camera-device-default"), nullptr);
  // The check state is optional, and comparing with a filled optional means that a row with no
  // check state at all would fail too.
  EXPECT_EQ(row("camera-device-default")->options().checked, std::optional<bool>(true));
  ASSERT_NE(row("camera-device-cam1"), nullptr);
  EXPECT_EQ(row("camera-device-cam1")->options().checked, std::optional<bool>(false));
  EXPECT_EQ(row("camera-device-cam1")->label(), QStringLiteral("Front camera"));
  EXPECT_EQ(row("camera-device-cam2")->label(), screen.deps().t(QStringLiteral("defaultDevice")))
      << "a camera without a label";
  EXPECT_EQ(row("camera-device-mic1"), nullptr) << "no microphones";
  EXPECT_EQ(row("camera-device-out1"), nullptr) << "no speakers";

  row("camera-device-cam1")->activate();
  screen.frame();
  EXPECT_EQ(KMenuHost::active(), nullptr) << "choosing closes the menu";
  // Reading the setting back with storedCameraDevice() ties the menu to the function tested above:
  // both must use the same place in the settings.
  EXPECT_EQ(storedCameraDevice(screen.v.s().desktop().settings()), QStringLiteral("cam1"));
}

TEST_F(CameraDeviceMenu, AStoredCameraThatIsGoneLeavesNothingChecked) {
  VoicePage* page = connectedPage();
  // The id matches none of the listed devices. The default row must not take over the check mark,
  // as that would claim a choice the user has not made.
  test::await(screen.v.s().desktop().updateSettings(Json{{"voice", {{"video_device", "unplugged"}}}}));
  auto* control = page->findChild<CameraDeviceControl*>();
  ASSERT_NE(control, nullptr);
  QTest::mouseClick(control->arrow(), Qt::LeftButton);
  screen.frame();
  for (const char* name : {"camera-device-default", "camera-device-cam1", "camera-device-cam2"}) {
    ASSERT_NE(row(name), nullptr) << name;
    EXPECT_EQ(row(name)->options().checked, std::optional<bool>(false)) << name;
  }
}

TEST_F(CameraDeviceMenu, AFailedListingShowsErrorAndRetryListsAgain) {
  VoicePage* page = connectedPage();
  // The failure is switched on after the page is up, so the listing that fails is the one made for
  // the opened menu.
  screen.v.h.voice->devicesFail = true;
  QTest::mouseClick(page->findChild<CameraDeviceControl*>()->arrow(), Qt::LeftButton);
  screen.frame();
  ASSERT_NE(row("camera-device-retry"), nullptr);
  EXPECT_EQ(row("camera-device-cam1"), nullptr);
  screen.v.h.voice->devicesFail = false;
  // row() searches the open menu, so finding cam1 afterwards also shows that a menu is still up
  // after a retry, whereas choosing a camera closes it.
  row("camera-device-retry")->activate();
  screen.frame();
  EXPECT_NE(row("camera-device-cam1"), nullptr);
}

TEST_F(CameraDeviceMenu, TheSettingsRowOpensTheVoiceSection) {
  QStringList opened;
  screen.v.h.voice->deviceList = kDevices;
  screen.v.join(QStringLiteral("v1"));
  // connectedPage() is not used because the callback has to be in the deps before the page
  // receives them.
  VoiceDeps deps = screen.deps();
  deps.openSettingsSection = [&opened](const QString& section) { opened << section; };
  auto* page = screen.show(new VoicePage(deps));
  screen.frame();
  QTest::mouseClick(page->findChild<CameraDeviceControl*>()->arrow(), Qt::LeftButton);
  screen.frame();
  ASSERT_NE(row("camera-device-settings"), nullptr);
  row("camera-device-settings")->activate();
  screen.frame();
  EXPECT_EQ(opened, (QStringList{"voice"}));
}

TEST_F(CameraDeviceMenu, ANarrowWindowHasNoArrow) {
  auto* control = new CameraDeviceControl(new QWidget, screen.deps(), screen.window.get());
  control->show();
  screen.frame();
  EXPECT_TRUE(control->arrow()->isVisible());
  // The arrow must follow the width both ways on the same control: 600 hides it and 1000 brings it
  // back.
  screen.resize(QSize(600, 800), nullptr);
  EXPECT_FALSE(control->arrow()->isVisible());
  screen.resize(QSize(1000, 800), nullptr);
  EXPECT_TRUE(control->arrow()->isVisible());
}

}  // namespace
}  // namespace kivora
