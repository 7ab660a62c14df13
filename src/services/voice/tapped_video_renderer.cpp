/*
 * Keeps at most one frame tap for the current source and passes its frames on. initialize has to
 * come before setSource, and after dispose no source is accepted. A new source or an engine change
 * leads to retap, which asks the tapper, applies the wanted size and connects the tap's event to
 * take.
 */
#include "services/voice/tapped_video_renderer.h"

#include <QPointer>
#include <algorithm>
#include <stdexcept>

#include "platform/media/media_engines.h"

namespace kivora {

TappedVideoRenderer::TappedVideoRenderer(Tapper tapper, QObject* parent)
    : VideoRenderer(parent), tapper_(std::move(tapper)) {}

TappedVideoRenderer::~TappedVideoRenderer() = default;

QCoro::Task<void> TappedVideoRenderer::initialize() {
  if (disposed_) throw std::logic_error("video renderer disposed");
  initialized_ = true;
  co_return;
}

QCoro::Task<void> TappedVideoRenderer::setSource(QString stream, std::optional<QString> trackId) {
  if (disposed_ || !initialized_) throw std::logic_error("video renderer not initialised");
  if (stream == stream_ && trackId == track_) co_return;
  stream_ = std::move(stream);
  track_ = std::move(trackId);
  // The last frame stays until the new source delivers one.
  tap_.reset();
  // When this finds no tap, the source stays remembered and sourcesChanged tries again.
  retap();
  co_return;
}

QCoro::Task<void> TappedVideoRenderer::dispose() {
  disposed_ = true;
  tap_.reset();
  frame_ = QImage();
  co_return;
}

void TappedVideoRenderer::setTargetSize(QSize devicePixels) {
  if (devicePixels == target_) return;
  // The size is kept even without a tap, since retap applies it to the next one.
  target_ = devicePixels;
  if (tap_) applyTarget();
}

void TappedVideoRenderer::sourcesChanged() {
  if (!tap_) retap();
}

void TappedVideoRenderer::retap() {
  if (disposed_ || !initialized_ || stream_.isEmpty() || !tapper_) return;
  try {
    tap_ = tapper_(stream_, track_);
  } catch (const std::exception&) {
    // A branch that does not link shows nothing; the next change retries.
    tap_.reset();
  }
  if (!tap_) return;
  applyTarget();
  // The guarded pointer turns an event that comes after the renderer's end into nothing.
  QPointer<TappedVideoRenderer> self(this);
  VideoFrameTapEvents events;
  events.frameReady = [self] {
    if (self) self->take();
  };
  tap_->setEvents(std::move(events));
}

void TappedVideoRenderer::applyTarget() {
  // An empty size (a view not laid out yet) keeps the track's own.
  tap_->setTargetSize(std::max(0, target_.width()), std::max(0, target_.height()));
}

void TappedVideoRenderer::take() {
  if (!tap_) return;
  QImage next = tap_->takeFrame();
  // A null frame keeps the last picture and sends no signal.
  if (next.isNull()) return;
  frame_ = std::move(next);
  emit frameReady();
}

}  // namespace kivora
