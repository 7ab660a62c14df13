#pragma once
// The camera effect settings a camera is captured with: an effect, a
// blur strength, face framing, and the frames of a replacement background
// with how long each is shown. The value with every field at its default
// means no effect and no framing.
#include <QByteArray>
#include <QList>
#include <QString>
#include <optional>

namespace kivora {

struct CameraEffectOptions {
  // "none", "blur" or "background".
  QString effect = QStringLiteral("none");
  std::optional<QString> backgroundId;
  bool strongBlur = false;
  bool autoFrame = false;
  bool custom = false;
  // One PNG picture per frame, in display order; shared, never copied.
  QList<QByteArray> backgroundFrames;
  QList<int> durationsMs;

  static constexpr int kMaxFrames = 24;
  static constexpr qint64 kMaxFrameBytes = 16 * 1024 * 1024;
  static constexpr int kMinDurationMs = 80;
  static constexpr int kMaxDurationMs = 5000;

  // std::invalid_argument "Invalid camera background" for more than 24
  // frames, a duration count other than the frame count, more than 16 MiB
  // of frames, a duration outside 80..5000 ms, a background without frames
  // or an effect the processor does not know.
  void validate() const;
  // Whether a camera needs the processor at all.
  bool active() const { return autoFrame || effect != QLatin1String("none"); }
  bool operator==(const CameraEffectOptions&) const = default;
};

}  // namespace kivora
