#pragma once
// One video shown on screen: a renderer takes a person's camera or screen
// (the stream and, where a stream holds several, the track id the engine
// lists for them) and hands the newest decoded frame to the view that owns
// it. Each view owns one renderer for as long as it is on screen; renderers
// are never shared.
#include <QImage>
#include <QObject>
#include <QString>
#include <exception>
#include <optional>
#include <qcoro/qcorotask.h>

namespace kivora {

class VideoRenderer : public QObject {
  Q_OBJECT
 public:
  using QObject::QObject;
  ~VideoRenderer() override = default;

  // Prepares the renderer; a failure leaves it unusable (and undisposed).
  virtual QCoro::Task<void> initialize() = 0;
  // Shows `stream` (a stream id of VoicePerson, or a track id the engine
  // lists) and, when given, the track of that stream; an empty stream shows
  // nothing. Setting the same source again changes nothing.
  virtual QCoro::Task<void> setSource(QString stream, std::optional<QString> trackId) = 0;
  // Releases what initialize() made; no call follows.
  virtual QCoro::Task<void> dispose() = 0;
  // The newest frame, at the size it was scaled to; null before the first.
  virtual QImage frame() const = 0;
  // The size the view draws at, in device pixels: the renderer scales to it.
  virtual void setTargetSize(QSize /*devicePixels*/) {}

 signals:
  // A newer frame than the last one read is there.
  void frameReady();
};

// The renderer of an engine that shows no video: it initialises, takes any
// source and never has a frame.
class BlankVideoRenderer final : public VideoRenderer {
 public:
  using VideoRenderer::VideoRenderer;
  QCoro::Task<void> initialize() override { co_return; }
  QCoro::Task<void> setSource(QString, std::optional<QString>) override { co_return; }
  QCoro::Task<void> dispose() override { co_return; }
  QImage frame() const override { return {}; }
};

// The demangled type name of a failure, for debug lines that must not carry
// the failure's own text.
QString failureTypeName(const std::exception& failure);

}  // namespace kivora
