#pragma once
// The voice options map as the engines read it: the microphone's capture
// settings, the configuration a running voice-activity gate is kept for, and
// what the capture graph makes of them.
#include <QString>
#include <optional>

#include "model/json.h"

namespace kivora {

// The built-in suppression is off while the native noise processor runs;
// "noise_mode" (when present) decides before the older "noise_suppression".
bool noiseSuppressionEnabled(const Json& options);
bool voiceAutoGainEnabled(const Json& options);
// The gain when it is finite and within 0..2; otherwise std::invalid_argument
// "Expected a finite value from 0 to 2".
double checkedMicrophoneGain(double gain);
// The option "microphone_gain" as a number, 1 when absent (0 is a gain).
double microphoneGainOption(const Json& options);

struct MicrophoneCaptureOptions {
  // None: the system's default device.
  std::optional<QString> deviceId;
  bool noiseSuppression = true;
  bool echoCancellation = true;
  bool autoGainControl = false;
  bool voiceIsolation = false;
  bool highPassFilter = false;
  bool typingNoiseDetection = false;
  // Unmuting needs no new capture.
  bool stopWhenMuted = false;
  double gain = 1.0;
  // Full-band mono, whatever the device offers.
  int sampleRate = 48000;
  int channelCount = 1;

  // The four processing switches and the device decide whether a running
  // capture can stay.
  bool sameProcessing(const MicrophoneCaptureOptions& other) const {
    return noiseSuppression == other.noiseSuppression && echoCancellation == other.echoCancellation &&
           autoGainControl == other.autoGainControl && voiceIsolation == other.voiceIsolation;
  }
  // The constraint map the capture is opened with.
  Json constraints() const;
};

MicrophoneCaptureOptions microphoneCaptureOptions(const Json& options);

// {"input_device", "mode", "sensitivity"}: a running gate stays only while
// this is unchanged.
Json voiceGateCaptureConfiguration(const Json& options);
// The gate's threshold: "sensitivity" in dBFS, -50 when absent, within -90..-10.
double voiceGateThreshold(const Json& options);
bool pushToTalk(const Json& options);

// What the capture graph is built with: the echo, noise and gain stages of
// the audio processor and the native gain after it.
struct AudioCaptureSettings {
  std::optional<QString> deviceId;
  bool echoCancel = true;
  bool noiseSuppression = true;
  // The processor's noise-suppression level: voice isolation asks for the
  // strongest.
  QString noiseSuppressionLevel = QStringLiteral("moderate");
  bool gainControl = false;
  bool highPassFilter = false;
  double volume = 1.0;
  int sampleRate = 48000;
  int channels = 1;
};

AudioCaptureSettings audioCaptureSettings(const MicrophoneCaptureOptions& options);

}  // namespace kivora
