#pragma once
// The renderer of the engines that run on the media module: it branches a
// frame tap off the track its source names and hands the view each newest
// frame as the tap delivers it (the mapped buffer itself, no copy). A
// source the engine cannot resolve yet (a track not received so far) is
// looked up again whenever the engine tells of a change.
#include <QSize>
#include <functional>
#include <memory>
#include <optional>

#include "services/voice/video_renderer.h"

namespace kivora {

class VideoFrameTap;

class TappedVideoRenderer final : public VideoRenderer {
  Q_OBJECT
 public:
  // The tap of a source, or none while the engine has no such track.
  using Tapper = std::function<std::unique_ptr<VideoFrameTap>(const QString& stream, const std::optional<QString>& track)>;

  explicit TappedVideoRenderer(Tapper tapper, QObject* parent = nullptr);
  ~TappedVideoRenderer() override;

  QCoro::Task<void> initialize() override;
  QCoro::Task<void> setSource(QString stream, std::optional<QString> trackId) override;
  QCoro::Task<void> dispose() override;
  QImage frame() const override { return frame_; }
  void setTargetSize(QSize devicePixels) override;

  // The engine changed: a source without a tap is looked up again.
  void sourcesChanged();
  bool tapped() const { return static_cast<bool>(tap_); }
  QSize targetSize() const { return target_; }

 private:
  void retap();
  void applyTarget();
  void take();

  Tapper tapper_;
  std::unique_ptr<VideoFrameTap> tap_;
  QString stream_;
  std::optional<QString> track_;
  QSize target_;
  QImage frame_;
  bool initialized_ = false;
  bool disposed_ = false;
};

// A renderer that looks its source up again on every change `engine`
// notifies (an engine with a notified() signal).
template <typename Engine>
std::unique_ptr<VideoRenderer> tappedVideoRenderer(Engine* engine, TappedVideoRenderer::Tapper tapper) {
  auto renderer = std::make_unique<TappedVideoRenderer>(std::move(tapper));
  QObject::connect(engine, &Engine::notified, renderer.get(), &TappedVideoRenderer::sourcesChanged);
  return renderer;
}

}  // namespace kivora
