// The alert sounds on a real sound server (tests/support/with-pulseaudio runs
// this beside a PulseAudio daemon with a null sink): a sound opens one
// stream that ends with it, and the ringtone's stream lasts beyond the
// length of its file until the ringing stops, deafened or not.
#include <gtest/gtest.h>

#include <QProcess>

#include "engine/messenger_link.h"
#include "platform/alert_audio.h"
#include "services/desktop/desktop_channel_alerts.h"
#include "support/await.h"

namespace kivora {
namespace {

using test::waitUntil;

// The streams playing on the sound server now; -1 without one.
int countSinkInputs() {
  QProcess pactl;
  pactl.start(QStringLiteral("pactl"),
              {QStringLiteral("list"), QStringLiteral("short"), QStringLiteral("sink-inputs")});
  if (!pactl.waitForFinished(5000) || pactl.exitCode() != 0) return -1;
  int lines = 0;
  for (const QByteArray& line : pactl.readAllStandardOutput().split('\n'))
    if (!line.trimmed().isEmpty()) ++lines;
  return lines;
}

struct PulseScene {
  MessengerLink link;
  std::unique_ptr<DesktopChannelAlerts> alerts;
  PulseScene() {
    DesktopAlertsParts parts;
    parts.audio = systemAlertAudio(QStringLiteral(KIVORA_SOUND_MODULE));
    alerts = std::make_unique<DesktopChannelAlerts>(
        MethodChannel(&link.application(), QStringLiteral("com.kivora.app/desktop")), std::move(parts));
  }
  bool streams(int n, int ms = 5000) {
    return waitUntil([&] { return countSinkInputs() == n; }, ms);
  }
};

class AlertSoundsOnPulseAudio : public testing::Test {
 protected:
  void SetUp() override {
    if (countSinkInputs() < 0) GTEST_SKIP() << "no sound server";
  }
};

TEST_F(AlertSoundsOnPulseAudio, ASoundOpensAStreamThatEndsWithIt) {
  PulseScene scene;
  ASSERT_TRUE(scene.streams(0));
  scene.alerts->sound(QStringLiteral("message"));
  EXPECT_TRUE(scene.streams(1)) << "the sound never reached the server";
  EXPECT_TRUE(scene.streams(0)) << "the sound's stream outlived it";
  EXPECT_EQ(scene.alerts->playingSounds(), 0);
}

TEST_F(AlertSoundsOnPulseAudio, ABurstOfToastsOpensOneStream) {
  PulseScene scene;
  for (int i = 0; i < 50; ++i) scene.alerts->sound(QStringLiteral("message"));
  ASSERT_TRUE(scene.streams(1));
  EXPECT_LE(countSinkInputs(), 1);
  EXPECT_TRUE(scene.streams(0));
}

TEST_F(AlertSoundsOnPulseAudio, TheRingtoneOutlivesItsFileUntilTheRingingStopsEvenDeafened) {
  PulseScene scene;
  scene.alerts->deafened = true;
  scene.alerts->volume = 0;
  scene.alerts->startRinging();
  ASSERT_TRUE(scene.streams(1)) << "the ringtone never reached the server";
  // The file is two seconds long; the ring goes on.
  waitUntil([] { return false; }, 3000);
  EXPECT_EQ(countSinkInputs(), 1);
  scene.alerts->stopRinging();
  EXPECT_TRUE(scene.streams(0)) << "the ringtone went on after the stop";
}

TEST_F(AlertSoundsOnPulseAudio, SilenceEndsTheSoundsAtOnce) {
  PulseScene scene;
  scene.alerts->sound(QStringLiteral("disconnect"));
  ASSERT_TRUE(scene.streams(1));
  scene.alerts->silence();
  EXPECT_TRUE(scene.streams(0));
}

}  // namespace
}  // namespace kivora
