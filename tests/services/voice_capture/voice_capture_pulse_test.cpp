// The voice engine's own capture and device lists on a real sound server:
// the gate's recorder and the device monitor, from the media module the
// program opens, beside a PulseAudio daemon of the test's own
// (support/with-pulseaudio). Tones come from the daemon's sine sources, so
// what the recorder delivers is checked by its frequency.
#include <gtest/gtest.h>

#include <QProcess>
#include <QStringList>
#include <algorithm>

#include "model/async/clock.h"
#include "platform/linux/media_microphone_recorder.h"
#include "platform/media_module.h"
#include "services/voice/audio_quality.h"
#include "services/voice/livekit_voice.h"
#include "services/voice/media_module_devices.h"
#include "services/voice/voice_activity_gate.h"
#include "services/voice/voice_facade.h"
#include "support/await.h"
#include "support/pcm_tone.h"

namespace kivora {
namespace {

using test::await;
using test::tonePower;
using test::waitUntil;

MediaEngines* engines() { return openMediaEngines(QStringLiteral(KIVORA_MEDIA_MODULE)); }

QString pactl(const QStringList& args) {
  QProcess process;
  process.start(QStringLiteral("pactl"), args);
  if (!process.waitForFinished(10000) || process.exitCode() != 0) {
    ADD_FAILURE() << "pactl " << args.join(' ').toStdString()
                  << " failed: " << process.readAllStandardError().toStdString();
    return QString();
  }
  return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
}

// A module of the daemon for the test's length.
struct PulseModule {
  QString index;
  explicit PulseModule(const QStringList& args) { index = pactl(QStringList{QStringLiteral("load-module")} + args); }
  ~PulseModule() {
    if (!index.isEmpty()) pactl({QStringLiteral("unload-module"), index});
  }
  PulseModule(const PulseModule&) = delete;
  PulseModule& operator=(const PulseModule&) = delete;
};

// A tone to record: a sine played into a null sink of its own, heard on
// that sink's monitor. (This daemon's own sine source hands pulsesrc next
// to nothing.)
struct ToneSource {
  PulseModule sink;
  PulseModule sine;
  QString device;
  ToneSource(const QString& name, int hz)
      : sink({QStringLiteral("module-null-sink"), QStringLiteral("sink_name=") + name, QStringLiteral("rate=44100")}),
        sine({QStringLiteral("module-sine"), QStringLiteral("sink=") + name, QStringLiteral("frequency=%1").arg(hz)}),
        device(name + QStringLiteral(".monitor")) {}
};

struct QuietSource : PulseModule {
  explicit QuietSource(const QString& name)
      : PulseModule({QStringLiteral("module-null-source"), QStringLiteral("source_name=") + name}) {}
};

// About `ms` of what a recorder streamed, and its chunks' sizes.
struct Heard {
  QByteArray pcm;
  std::vector<qsizetype> chunks;
};

Heard record(MicrophoneRecorder& recorder, int bytes) {
  Heard heard;
  QObject::connect(&recorder, &MicrophoneRecorder::chunk, &recorder, [&heard](QByteArray chunk) {
    heard.pcm += chunk;
    heard.chunks.push_back(chunk.size());
  });
  waitUntil([&] { return heard.pcm.size() >= bytes; }, 8000);
  QObject::disconnect(&recorder, &MicrophoneRecorder::chunk, &recorder, nullptr);
  return heard;
}

RecorderStreamConfig plainStream(std::optional<QString> device) {
  RecorderStreamConfig config;
  config.deviceId = std::move(device);
  config.noiseSuppress = false;
  config.autoGain = false;
  return config;
}

TEST(MicrophoneGateRecorder, StreamsTheChosenSourceAs16kHzMonoPcm16) {
  ASSERT_NE(engines(), nullptr);
  ToneSource tone(QStringLiteral("tone440"), 440);
  MediaMicrophoneRecorder recorder(engines);
  EXPECT_TRUE(await(recorder.hasPermission()));
  await(recorder.startStream(plainStream(tone.device)));
  // Half a second at 16 kHz, once the source settled.
  record(recorder, 16000);
  const Heard heard = record(recorder, 32000);
  await(recorder.stop());
  ASSERT_GE(heard.pcm.size(), 32000) << heard.chunks.size() << " chunks, first "
                                     << (heard.chunks.empty() ? 0 : heard.chunks.front());
  // Read at 16 kHz, the tone is at 440 Hz; a 48 kHz stream read so would
  // put it at a third of that.
  EXPECT_GT(tonePower(heard.pcm, 440, 16000), 20 * tonePower(heard.pcm, 440.0 / 3, 16000));
  EXPECT_GT(tonePower(heard.pcm, 440, 16000), 20 * tonePower(heard.pcm, 660, 16000));
  EXPECT_GT(pcm16Decibels(heard.pcm), -20.0);
  // Chunks of about 20 ms (640 bytes), whole samples each.
  for (qsizetype size : heard.chunks) {
    EXPECT_EQ(size % 2, 0);
    EXPECT_LE(size, 4 * 640);
  }
}

TEST(MicrophoneGateRecorder, ASilentSourceReadsSilentAndTheProcessorKeepsTheRate) {
  ASSERT_NE(engines(), nullptr);
  QuietSource quiet(QStringLiteral("quiet"));
  MediaMicrophoneRecorder recorder(engines);
  await(recorder.startStream(plainStream(QStringLiteral("quiet"))));
  const Heard silent = record(recorder, 16000);
  await(recorder.stop());
  ASSERT_GE(silent.pcm.size(), 16000);
  EXPECT_LT(pcm16Decibels(silent.pcm), -90.0);

  // Noise suppression and automatic gain on: the processor runs at 16 kHz.
  ToneSource tone(QStringLiteral("tone300"), 300);
  RecorderStreamConfig processed = plainStream(tone.device);
  processed.noiseSuppress = true;
  processed.autoGain = true;
  await(recorder.startStream(processed));
  const Heard heard = record(recorder, 16000);
  await(recorder.stop());
  ASSERT_GE(heard.pcm.size(), 16000);
  EXPECT_GT(tonePower(heard.pcm, 300, 16000), 20 * tonePower(heard.pcm, 100, 16000));
}

TEST(MicrophoneGateRecorder, ListsTheSourcesButNoSinkMonitorAndAMissingSourceFails) {
  ASSERT_NE(engines(), nullptr);
  ToneSource tone(QStringLiteral("tone440"), 440);
  QuietSource quiet(QStringLiteral("mic1"));
  MediaMicrophoneRecorder recorder(engines);
  const std::vector<RecorderDevice> devices = await(recorder.listInputDevices());
  QStringList ids;
  for (const RecorderDevice& d : devices) ids << d.id;
  EXPECT_TRUE(ids.contains(QStringLiteral("mic1"))) << ids.join(',').toStdString();
  EXPECT_FALSE(ids.contains(tone.device)) << ids.join(',').toStdString();
  EXPECT_FALSE(ids.contains(QStringLiteral("nullsink.monitor"))) << ids.join(',').toStdString();

  bool failed = false;
  QObject::connect(&recorder, &MicrophoneRecorder::streamFailed, &recorder, [&failed] { failed = true; });
  try {
    await(recorder.startStream(plainStream(QStringLiteral("no-such-source"))));
  } catch (const std::runtime_error&) {
    failed = true;
  }
  // Told at once or through the stream's failure, never silent.
  EXPECT_TRUE(waitUntil([&] { return failed; }, 5000));
  await(recorder.stop());
}

QCoro::Task<void> done() { co_return; }

// The gate on the real recorder: a loud source opens it, a silent one never.
struct GateRun {
  VoiceActivityGate gate{std::make_unique<MediaMicrophoneRecorder>(engines), Clock::system()};
  std::vector<bool> changes;
  bool start(const QString& device) {
    Json options = {{"input_device", device.toStdString()}, {"noise_mode", "off"}, {"sensitivity", -40}};
    // Not a coroutine lambda: it records and hands back a finished task.
    return await(gate.start(options, [this](bool open) {
      changes.push_back(open);
      return done();
    }));
  }
};

TEST(MicrophoneGateRecorder, ALoudMicrophoneOpensTheGateAndASilentOneNever) {
  ASSERT_NE(engines(), nullptr);
  // The system's default microphone hears a tone; "quiet" hears nothing.
  ToneSource tone(QStringLiteral("tone440"), 440);
  QuietSource quiet(QStringLiteral("quiet"));
  pactl({QStringLiteral("set-default-source"), tone.device});
  {
    GateRun loud;
    ASSERT_TRUE(loud.start(QStringLiteral("default")));
    EXPECT_TRUE(waitUntil([&] { return !loud.changes.empty(); }, 5000));
    ASSERT_FALSE(loud.changes.empty());
    EXPECT_TRUE(loud.changes.front());
    EXPECT_GT(loud.gate.level(), 0.5);
    await(loud.gate.stop());
  }
  {
    // The chosen device, not the loud default.
    GateRun silent;
    ASSERT_TRUE(silent.start(QStringLiteral("quiet")));
    waitUntil([] { return false; }, 1200);
    EXPECT_TRUE(silent.changes.empty());
    EXPECT_EQ(silent.gate.level(), 0.0);
    await(silent.gate.stop());
  }
}

// The device monitor behind the voice facade's device lists.
struct Devices {
  MediaModuleDevices source{engines};
  std::shared_ptr<VoiceDeviceCache> cache = std::make_shared<VoiceDeviceCache>(&source);
  LiveKitVoice voice{[this] {
    LiveKitVoiceSetup setup;
    setup.clock = &Clock::system();
    setup.devices = cache;
    return setup;
  }()};

  QStringList listed(const QString& kind) {
    QStringList ids;
    for (const MediaDevice& d : await(voice.devices()))
      if (d.kind == kind) ids << d.deviceId;
    return ids;
  }
};

TEST(VoiceDeviceMonitor, ASinkThatComesAndGoesReachesTheVoiceDeviceLists) {
  ASSERT_NE(engines(), nullptr);
  Devices devices;
  const QStringList before = devices.listed(QStringLiteral("audiooutput"));
  EXPECT_TRUE(before.contains(QStringLiteral("nullsink"))) << before.join(',').toStdString();
  EXPECT_FALSE(before.contains(QStringLiteral("extra")));
  int told = 0;
  QObject::connect(&devices.source, &MediaDeviceSource::devicesChanged, &devices.source,
                   [&told](std::vector<MediaDevice>) { ++told; });
  {
    PulseModule extra({QStringLiteral("module-null-sink"), QStringLiteral("sink_name=extra"),
                       QStringLiteral("sink_properties=device.description=Extra")});
    EXPECT_TRUE(waitUntil(
        [&] { return devices.listed(QStringLiteral("audiooutput")).contains(QStringLiteral("extra")); }, 5000));
    EXPECT_GE(told, 1);
    QString label;
    for (const MediaDevice& d : await(devices.voice.devices())) {
      if (d.deviceId == QLatin1String("extra")) label = d.label;
    }
    EXPECT_EQ(label, QStringLiteral("Extra"));
    // A sink's monitor is no microphone.
    EXPECT_FALSE(devices.listed(QStringLiteral("audioinput")).contains(QStringLiteral("extra.monitor")));
  }
  EXPECT_TRUE(waitUntil(
      [&] { return !devices.listed(QStringLiteral("audiooutput")).contains(QStringLiteral("extra")); }, 5000));
  EXPECT_TRUE(devices.listed(QStringLiteral("audiooutput")).contains(QStringLiteral("nullsink")));
}

TEST(VoiceDeviceMonitor, AMicrophoneThatComesReachesTheInputList) {
  ASSERT_NE(engines(), nullptr);
  Devices devices;
  EXPECT_FALSE(devices.listed(QStringLiteral("audioinput")).contains(QStringLiteral("newmic")));
  QuietSource mic(QStringLiteral("newmic"));
  EXPECT_TRUE(
      waitUntil([&] { return devices.listed(QStringLiteral("audioinput")).contains(QStringLiteral("newmic")); }, 5000));
}

TEST(VoiceDeviceMonitor, WithoutTheModuleTheListsAreEmpty) {
  MediaModuleDevices source([] { return static_cast<MediaEngines*>(nullptr); });
  EXPECT_TRUE(await(source.enumerate()).empty());
  MediaMicrophoneRecorder recorder([] { return static_cast<MediaEngines*>(nullptr); });
  EXPECT_FALSE(await(recorder.hasPermission()));
  EXPECT_TRUE(await(recorder.listInputDevices()).empty());
  EXPECT_THROW(await(recorder.startStream(RecorderStreamConfig{})), std::runtime_error);
}

}  // namespace
}  // namespace kivora
