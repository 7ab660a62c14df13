// The sound server's devices as the voice menus list them, read on a real
// PulseAudio daemon of the test's own (tests/support/with-pulseaudio) with
// two named null sinks and a null source added here: the ids are the names
// the sound server opens them by.
#include <gtest/gtest.h>

#include <QProcess>

#include "platform/audio_devices.h"
#include "services/voice/adaptive_voice_interface.h"
#include "support/await.h"

namespace kivora {
namespace {

// True only if the command ended by itself within five seconds with exit code 0. The exit status
// is checked first, because the code means nothing after a crash.
bool pactl(const QStringList& args) {
  QProcess p;
  p.start(QStringLiteral("pactl"), args);
  return p.waitForFinished(5000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

class PulseDevices : public testing::Test {
 protected:
  // Runs once before the first test of the suite, so both tests share one set of devices instead
  // of loading the modules again for each.
  static void SetUpTestSuite() {
    ASSERT_TRUE(pactl({QStringLiteral("load-module"), QStringLiteral("module-null-sink"),
                       QStringLiteral("sink_name=kivora_speakers"),
                       QStringLiteral("sink_properties=device.description=Desk-Speakers")}));
    ASSERT_TRUE(pactl({QStringLiteral("load-module"), QStringLiteral("module-null-sink"),
                       QStringLiteral("sink_name=kivora_headset"),
                       QStringLiteral("sink_properties=device.description=Headset")}));
    ASSERT_TRUE(pactl({QStringLiteral("load-module"), QStringLiteral("module-null-source"),
                       QStringLiteral("source_name=kivora_mic"), QStringLiteral("description=Desk-Microphone")}));
  }
};

TEST_F(PulseDevices, VoiceMenuDevicesAreTheSoundServersByTheirNames) {
  // Kept outside the lambda so that the list from the last poll is the one checked afterwards.
  std::vector<SystemAudioDevice> devices;
  // The sound server may take a moment to announce the new devices.
  ASSERT_TRUE(test::waitUntil(
      [&] {
        // Read afresh on every poll, as an earlier list wouldn't show a device announced since.
        devices = systemAudioDevices(QStringLiteral(KIVORA_SOUND_MODULE));
        int found = 0;
        for (const SystemAudioDevice& d : devices)
          if (d.id == QLatin1String("kivora_speakers") || d.id == QLatin1String("kivora_headset") ||
              d.id == QLatin1String("kivora_mic"))
            ++found;
        // Exactly three: other devices are ignored, while one of ours listed twice would make four
        // and keep the wait going until it times out.
        return found == 3;
      },
      10000));
  QStringList outputs, inputs;
  // The input flag alone decides the side, so each device lands in exactly one list.
  for (const SystemAudioDevice& d : devices) (d.input ? inputs : outputs) << d.id;
  EXPECT_TRUE(outputs.contains(QStringLiteral("kivora_speakers")));
  EXPECT_TRUE(outputs.contains(QStringLiteral("kivora_headset")));
  EXPECT_TRUE(inputs.contains(QStringLiteral("kivora_mic")));
  EXPECT_FALSE(outputs.contains(QStringLiteral("kivora_mic")));
  for (const SystemAudioDevice& d : devices)
    if (d.id == QLatin1String("kivora_headset")) {
      // The label is the description given to the sink when it was loaded, not the name used as
      // its id.
      EXPECT_EQ(d.label, QStringLiteral("Headset"));
    }
  EXPECT_EQ(outputs.count(QStringLiteral("kivora_speakers")), 1);
}

// The same devices seen through the standby voice object, whose list is asynchronous and names a
// kind instead of carrying an input flag.
TEST_F(PulseDevices, VoiceMenuStandbyFacadeListsThemWithTheirKinds) {
  StandbyVoice voice(QStringLiteral(KIVORA_SOUND_MODULE));
  std::vector<MediaDevice> listed;
  ASSERT_TRUE(test::waitUntil(
      [&] {
        // Each poll awaits a complete new list; the last one is kept for the checks below.
        listed = test::await(voice.devices());
        // Only the microphone ends the wait; the speakers' kind is checked where they appear in
        // that same list.
        for (const MediaDevice& d : listed)
          if (d.deviceId == QLatin1String("kivora_mic")) return true;
        return false;
      },
      10000));
  for (const MediaDevice& d : listed) {
    if (d.deviceId == QLatin1String("kivora_mic")) {
      EXPECT_EQ(d.kind, QStringLiteral("audioinput"));
    }
    if (d.deviceId == QLatin1String("kivora_speakers")) {
      EXPECT_EQ(d.kind, QStringLiteral("audiooutput"));
    }
  }
}

// A plain TEST without the fixture, since it needs no devices loaded: a module path that doesn't
// exist must give an empty list.
TEST(AudioDevicesWithoutAModule, VoiceMenuAMissingModuleListsNothing) {
  EXPECT_TRUE(systemAudioDevices(QStringLiteral("/nonexistent/kivora-sound-effects.so")).empty());
}

}  // namespace
}  // namespace kivora
