/*
 * Turns the loosely typed voice options map into typed values and settings. The small readers at
 * the top supply defaults, and the functions below them build on those. A capture starts at
 * microphoneCaptureOptions, whose struct then feeds either the constraint map or
 * audioCaptureSettings. Nothing is kept between calls, so equal options give equal results.
 */
#include "services/voice/voice_options.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace kivora {

namespace {
// A value of another type, NaN or an infinity yields the fallback, so callers can clamp or compare
// the result without checking it again.
double numberOr(const Json& options, const char* key, double fallback) {
  const Json& value = field(options, key);
  if (!value.is_number()) return fallback;
  const double d = value.get<double>();
  return std::isfinite(d) ? d : fallback;
}

QString textOr(const Json& options, const char* key, const QString& fallback) {
  const Json& value = field(options, key);
  return value.is_null() ? fallback : string(value);
}
}  // namespace

// With "noise_mode" set to "off" and "noise_suppression" true the result is false, since the mode
// wins; with none of the three keys set it is true.
bool noiseSuppressionEnabled(const Json& options) {
  if (isTrue(options, "noise_neural")) return false;
  const Json& mode = field(options, "noise_mode");
  if (!mode.is_null()) return !isText(mode, "off");
  return !isFalse(options, "noise_suppression");
}

bool voiceAutoGainEnabled(const Json& options) { return isTrue(options, "auto_gain_control"); }

double checkedMicrophoneGain(double gain) {
  // NaN fails both range comparisons, so only the isfinite test catches it.
  if (!std::isfinite(gain) || gain < 0.0 || gain > 2.0) {
    throw std::invalid_argument("Expected a finite value from 0 to 2");
  }
  return gain;
}

double microphoneGainOption(const Json& options) { return numberOr(options, "microphone_gain", 1.0); }

Json MicrophoneCaptureOptions::constraints() const {
  Json c = Json::object();
  if (deviceId) c["deviceId"] = deviceId->toStdString();
  c["noiseSuppression"] = noiseSuppression;
  c["echoCancellation"] = echoCancellation;
  c["autoGainControl"] = autoGainControl;
  c["voiceIsolation"] = voiceIsolation;
  c["highpassFilter"] = highPassFilter;
  c["typingNoiseDetection"] = typingNoiseDetection;
  c["sampleRate"] = sampleRate;
  c["channelCount"] = channelCount;
  return c;
}

MicrophoneCaptureOptions microphoneCaptureOptions(const Json& options) {
  MicrophoneCaptureOptions out;
  const QString device = textOr(options, "input_device", QStringLiteral("default"));
  // "default" leaves deviceId empty, and constraints() then omits the key altogether.
  if (device != QLatin1String("default")) out.deviceId = device;
  out.noiseSuppression = noiseSuppressionEnabled(options);
  out.echoCancellation = !isFalse(options, "echo_cancellation");
  out.autoGainControl = voiceAutoGainEnabled(options);
  out.voiceIsolation = isText(field(options, "noise_mode"), "isolation");
  out.gain = microphoneGainOption(options);
  return out;
}

double voiceGateThreshold(const Json& options) {
  // Out-of-range numbers are pulled to the nearest bound: -120 becomes -90 and 0 becomes -10.
  return std::clamp(numberOr(options, "sensitivity", -50.0), -90.0, -10.0);
}

bool pushToTalk(const Json& options) { return isText(field(options, "mode"), "push_to_talk"); }

// Holds resolved values, not raw ones: an absent "sensitivity" and an explicit -50 give the same
// map, so a comparison sees no change.
Json voiceGateCaptureConfiguration(const Json& options) {
  Json c = Json::object();
  c["input_device"] = textOr(options, "input_device", QStringLiteral("default")).toStdString();
  c["mode"] = textOr(options, "mode", QStringLiteral("voice_activity")).toStdString();
  c["sensitivity"] = voiceGateThreshold(options);
  return c;
}

AudioCaptureSettings audioCaptureSettings(const MicrophoneCaptureOptions& options) {
  AudioCaptureSettings s;
  s.deviceId = options.deviceId;
  s.echoCancel = options.echoCancellation;
  // Isolation turns the stage on by itself, even when noiseSuppression is false.
  s.noiseSuppression = options.noiseSuppression || options.voiceIsolation;
  s.noiseSuppressionLevel = options.voiceIsolation ? QStringLiteral("very-high") : QStringLiteral("moderate");
  s.gainControl = options.autoGainControl;
  s.highPassFilter = options.highPassFilter;
  // Out-of-range gain is clamped here, not rejected as in checkedMicrophoneGain: 3.0 becomes 2.0,
  // and a non-finite gain becomes 1.0.
  s.volume = std::isfinite(options.gain) ? std::clamp(options.gain, 0.0, 2.0) : 1.0;
  s.sampleRate = options.sampleRate;
  s.channels = options.channelCount;
  return s;
}

}  // namespace kivora
