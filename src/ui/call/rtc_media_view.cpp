#include "ui/call/rtc_media_view.h"

#include <QDebug>
#include <QPainter>
#include <QPointer>
#include <QResizeEvent>
#include <QVBoxLayout>

#include "model/async/clock.h"
#include "model/async/detach.h"
#include "services/voice/video_renderer.h"
#include "ui/design/kivora_context.h"

namespace kivora {

// A new size reaches the renderer only once the layout rests.
inline constexpr qint64 kTargetSizeSettleMs = 100;

QRectF fittedVideoRect(const QSizeF& image, const QRectF& box, VideoFit fit) {
  if (image.isEmpty() || box.isEmpty()) return box;
  const double scale = fit == VideoFit::cover ? std::max(box.width() / image.width(), box.height() / image.height())
                                              : std::min(box.width() / image.width(), box.height() / image.height());
  const QSizeF size = image * scale;
  return QRectF(box.center() - QPointF(size.width() / 2, size.height() / 2), size);
}

// What the surface and its background tasks share: the close task outlives
// the widget and must still find the renderer and the flags.
struct RtcMediaSurface::Core {
  std::unique_ptr<VideoRenderer> renderer;
  // The widget while it is mounted.
  QPointer<RtcMediaSurface> view;
  bool rendererReady = false;
  bool attached = false;
  bool initializing = true;
  bool attaching = false;
  bool closing = false;
};

namespace {

using SurfaceCore = RtcMediaSurface::Core;

QCoro::Task<void> closeVideoSurface(std::shared_ptr<SurfaceCore> core) {
  if (!core->rendererReady) co_return;
  try {
    QCoro::Task<void> disposing = core->renderer->dispose();
    co_await std::move(disposing);
  } catch (const std::exception& e) {
    qDebug().noquote() << QStringLiteral("Kivora video cleanup unavailable: ") + failureTypeName(e);
  }
}

// The close runs once the surface is gone and neither the initialisation
// nor an attachment is in flight.
void closeVideoSurfaceWhenIdle(const std::shared_ptr<SurfaceCore>& core) {
  if (core->view || core->initializing || core->attaching || core->closing) return;
  core->closing = true;
  detach(closeVideoSurface(core), "video cleanup");
}

// Sets the source until the renderer shows what the surface's latest
// configuration asks for; a change during the wait loops once more.
QCoro::Task<void> syncVideoAttachment(std::shared_ptr<SurfaceCore> core) {
  while (core->view) {
    const QString stream = core->view->stream();
    const std::optional<QString> trackId = core->view->trackId();
    QCoro::Task<void> setting = core->renderer->setSource(stream, trackId);
    co_await std::move(setting);
    if (!core->view) break;
    if (core->view->stream() == stream && core->view->trackId() == trackId) {
      core->attached = true;
      core->view->update();
      break;
    }
  }
}

// One attachment at a time: a caller that finds one running leaves it to
// pick up the newest configuration.
QCoro::Task<void> attachVideo(std::shared_ptr<SurfaceCore> core) {
  if (core->attaching) co_return;
  core->attaching = true;
  std::exception_ptr failure;
  try {
    QCoro::Task<void> syncing = syncVideoAttachment(core);
    co_await std::move(syncing);
  } catch (...) {
    failure = std::current_exception();
  }
  core->attaching = false;
  closeVideoSurfaceWhenIdle(core);
  if (failure) std::rethrow_exception(failure);
}

QCoro::Task<void> initialiseVideoSurface(std::shared_ptr<SurfaceCore> core) {
  try {
    QCoro::Task<void> starting = core->renderer->initialize();
    co_await std::move(starting);
    core->rendererReady = true;
    if (core->view) {
      QCoro::Task<void> attaching = attachVideo(core);
      co_await std::move(attaching);
    }
  } catch (const std::exception& e) {
    qDebug().noquote() << QStringLiteral("Kivora video view unavailable: ") + failureTypeName(e);
  }
  core->initializing = false;
  closeVideoSurfaceWhenIdle(core);
}

QCoro::Task<void> reattachVideo(std::shared_ptr<SurfaceCore> core) {
  try {
    QCoro::Task<void> attaching = attachVideo(core);
    co_await std::move(attaching);
  } catch (const std::exception& e) {
    qDebug().noquote() << QStringLiteral("Kivora video attachment unavailable: ") + failureTypeName(e);
  }
}

}  // namespace

RtcMediaSurface::RtcMediaSurface(std::unique_ptr<VideoRenderer> renderer, VideoFit fit, QString stream,
                                 std::optional<QString> trackId, bool mirror, QWidget* parent)
    : QWidget(parent),
      core_(std::make_shared<Core>()),
      fit_(fit),
      stream_(std::move(stream)),
      trackId_(std::move(trackId)),
      mirror_(mirror) {
  setAttribute(Qt::WA_OpaquePaintEvent, false);
  core_->renderer = std::move(renderer);
  core_->view = this;
  connect(core_->renderer.get(), &VideoRenderer::frameReady, this, [this] {
    if (!core_->attached) return;
    followCover(core_->renderer->frame());
    update();
  });
  detach(initialiseVideoSurface(core_), "video view");
}

RtcMediaSurface::~RtcMediaSurface() {
  // Disconnect before the renderer outlives this widget in the close task.
  core_->renderer->disconnect(this);
  core_->view = nullptr;
  closeVideoSurfaceWhenIdle(core_);
}

void RtcMediaSurface::configure(VideoFit fit, QString stream, std::optional<QString> trackId, bool mirror) {
  const bool sameSource = stream == stream_ && trackId == trackId_;
  if (fit != fit_ || mirror != mirror_) update();
  fit_ = fit;
  mirror_ = mirror;
  if (core_->attached) followCover(core_->renderer->frame());
  stream_ = std::move(stream);
  trackId_ = std::move(trackId);
  // Before the first attachment ends, the running one picks the new values
  // up by itself; the attached picture stays until the new source is set.
  if (!core_->attached || sameSource) return;
  detach(reattachVideo(core_), "video attachment");
}

bool RtcMediaSurface::attached() const { return core_->attached; }
bool RtcMediaSurface::rendererReady() const { return core_->rendererReady; }

void RtcMediaSurface::resizeEvent(QResizeEvent*) {
  if (core_->attached) followCover(core_->renderer->frame());
  resizeSettle_.setClock(KivoraContext(this).clock());
  resizeSettle_.start(kTargetSizeSettleMs, [this] {
    core_->renderer->setTargetSize((QSizeF(size()) * devicePixelRatioF()).toSize());
  });
}

bool RtcMediaSurface::covers(const QImage& frame) const {
  if (frame.isNull() || rect().isEmpty()) return false;
  const QRectF box(rect());
  const QRectF target = fittedVideoRect(QSizeF(frame.size()) / frame.devicePixelRatio(), box, fit_);
  return target.adjusted(-0.5, -0.5, 0.5, 0.5).contains(box);
}

void RtcMediaSurface::followCover(const QImage& frame) {
  // A frame that covers the whole surface is all there is to paint: what
  // lies under it (the frame's backdrop, the card) is not painted again for
  // every frame.
  setAttribute(Qt::WA_OpaquePaintEvent, core_->attached && covers(frame));
}

void RtcMediaSurface::paintEvent(QPaintEvent*) {
  shown_ = core_->attached ? core_->renderer->frame() : QImage();
  const QRectF box(rect());
  if (!covers(shown_) && testAttribute(Qt::WA_OpaquePaintEvent)) {
    // Painted as opaque for a frame that no longer covers it: nothing under
    // it was drawn this time.
    QPainter backdrop(this);
    backdrop.fillRect(box, Qt::black);
    setAttribute(Qt::WA_OpaquePaintEvent, false);
  }
  if (shown_.isNull()) return;
  QPainter p(this);
  // Frames come scaled to the surface's size: drawn 1:1, with no smoothing
  // where the size is still catching up with a resize.
  const QRectF target = fittedVideoRect(QSizeF(shown_.size()) / shown_.devicePixelRatio(), box, fit_);
  if (mirror_) {
    p.translate(box.width(), 0);
    p.scale(-1, 1);
  }
  p.setClipRect(box);
  p.drawImage(target, shown_);
}

RtcMediaView::RtcMediaView(VideoRendererFactory renderers, VideoFit fit, QString stream,
                           std::optional<QString> trackId, bool mirror, QWidget* parent)
    : QWidget(parent),
      renderers_(std::move(renderers)),
      fit_(fit),
      stream_(std::move(stream)),
      trackId_(std::move(trackId)),
      mirror_(mirror) {
  setAttribute(Qt::WA_TransparentForMouseEvents, false);
}

RtcMediaView::~RtcMediaView() = default;

void RtcMediaView::configure(VideoFit fit, QString stream, std::optional<QString> trackId, bool mirror) {
  fit_ = fit;
  stream_ = std::move(stream);
  trackId_ = std::move(trackId);
  mirror_ = mirror;
  if (surface_) surface_->configure(fit_, stream_, trackId_, mirror_);
}

RtcMediaSurface* RtcMediaView::surface() const { return surface_; }

void RtcMediaView::showEvent(QShowEvent* e) {
  QWidget::showEvent(e);
  sync();
}

void RtcMediaView::hideEvent(QHideEvent* e) {
  QWidget::hideEvent(e);
  sync();
}

void RtcMediaView::resizeEvent(QResizeEvent* e) {
  QWidget::resizeEvent(e);
  if (surface_) surface_->setGeometry(rect());
}

// A view that is not on screen keeps no renderer: no decoding, no drawing.
void RtcMediaView::sync() {
  const bool shown = isVisible();
  if (shown && !surface_ && renderers_) {
    surface_ = new RtcMediaSurface(renderers_(), fit_, stream_, trackId_, mirror_, this);
    surface_->setGeometry(rect());
    surface_->show();
  } else if (!shown && surface_) {
    delete surface_;
    surface_ = nullptr;
  }
}

}  // namespace kivora
