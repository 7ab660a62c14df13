#pragma once
// One video of a call on screen. The view owns a renderer only while it is
// shown: hidden (an off-stage page, a covered route) it holds none, and a
// fresh one starts when it shows again. The surface inside attaches the
// configured stream and track once its renderer is ready, follows later
// changes without flicker (the old frame stays until the new source is
// set), and releases the renderer after any initialisation or attachment
// in flight has ended, so no source is ever set on a disposed renderer.
#include <QImage>
#include <QString>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

#include "model/async/clock.h"

namespace kivora {

class VideoRenderer;

enum class VideoFit { cover, contain };

using VideoRendererFactory = std::function<std::unique_ptr<VideoRenderer>()>;

// Where a picture of `image`'s shape lands in `box` for the fit.
QRectF fittedVideoRect(const QSizeF& image, const QRectF& box, VideoFit fit);

class RtcMediaSurface;

class RtcMediaView : public QWidget {
  Q_OBJECT
 public:
  RtcMediaView(VideoRendererFactory renderers, VideoFit fit, QString stream, std::optional<QString> trackId,
               bool mirror, QWidget* parent = nullptr);
  ~RtcMediaView() override;

  // A new configuration; the same stream and track id touch nothing.
  void configure(VideoFit fit, QString stream, std::optional<QString> trackId, bool mirror);
  const QString& stream() const { return stream_; }
  const std::optional<QString>& trackId() const { return trackId_; }
  // The surface while the view is shown, else none.
  RtcMediaSurface* surface() const;

 protected:
  void showEvent(QShowEvent* e) override;
  void hideEvent(QHideEvent* e) override;
  void resizeEvent(QResizeEvent* e) override;

 private:
  void sync();

  VideoRendererFactory renderers_;
  VideoFit fit_;
  QString stream_;
  std::optional<QString> trackId_;
  bool mirror_;
  RtcMediaSurface* surface_ = nullptr;
};

class RtcMediaSurface : public QWidget {
  Q_OBJECT
 public:
  RtcMediaSurface(std::unique_ptr<VideoRenderer> renderer, VideoFit fit, QString stream,
                  std::optional<QString> trackId, bool mirror, QWidget* parent = nullptr);
  ~RtcMediaSurface() override;

  void configure(VideoFit fit, QString stream, std::optional<QString> trackId, bool mirror);
  bool attached() const;
  bool rendererReady() const;
  VideoFit fit() const { return fit_; }
  bool mirror() const { return mirror_; }
  const QString& stream() const { return stream_; }
  const std::optional<QString>& trackId() const { return trackId_; }
  // The frame drawn at the last paint (null while not attached).
  const QImage& shownFrame() const { return shown_; }

  struct Core;

 protected:
  void paintEvent(QPaintEvent*) override;
  void resizeEvent(QResizeEvent*) override;

 private:
  // Whether `frame` fills the whole surface as the fit draws it.
  bool covers(const QImage& frame) const;
  void followCover(const QImage& frame);

  std::shared_ptr<Core> core_;
  VideoFit fit_;
  QString stream_;
  std::optional<QString> trackId_;
  bool mirror_;
  QImage shown_;
  ScopedTimer resizeSettle_;
};

}  // namespace kivora
