/*
 * Draws a picture decoded for the widget's size in device pixels, under a cover until a click
 * reveals it. Showing or resizing the widget starts load, which decodes a bundled asset on the
 * spot and sends other addresses through the shared byte cache to settled and then decode, where a
 * pool thread decodes and blurs. Each load that goes ahead takes a new ticket, and a result with
 * an older one is dropped. The clear and blurred pixmaps are set together, so a reveal needs no
 * more than a repaint.
 */
#include "ui/chat/sensitive_picture.h"

#include <QCoreApplication>
#include <QFile>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPixmapCache>
#include <QThreadPool>

#include "ui/app_context_interface.h"
#include "ui/chat/sensitive_blur.h"
#include "ui/design/kivora_context.h"
#include "ui/design/kivora_surfaces.h"
#include "ui/design/kivora_theme.h"
#include "ui/kit/image_decoder.h"
#include "ui/kit/k_adaptive_icon.h"
#include "ui/kit/k_icon_data.h"

namespace kivora {

namespace {

const QString kAsset = QStringLiteral("asset:");

// Holds QImage because it is filled on a worker thread, while QPixmap belongs to the GUI thread.
// With an error set both images stay null; blurred is also null when no blur was asked for.
struct Decoded {
  QImage clear;
  QImage blurred;
  QString error;
};

Decoded decodeAndBlur(const QByteArray& bytes, KImageFit fit, QSize px, bool blur, double dpr) {
  Decoded out;
  const DecodedImage d = decodeImageBytes(bytes, fit, px.width(), px.height());
  if (!d.error.isEmpty()) {
    out.error = d.error;
    return out;
  }
  out.clear = d.image;
  // The image is in device pixels, so the sigma grows with the ratio: 22 at 1, 44 at 2. The blur
  // then looks equally strong on both screens.
  if (blur) out.blurred = gaussianBlurred(d.image, kSensitiveBlurSigma * dpr);
  return out;
}

// Part of the pixmap cache key: the same bytes at the same size give different pixmaps for
// different fits.
QString pictureFitCode(KImageFit fit) {
  switch (fit) {
    case KImageFit::cover:
      return QStringLiteral("|cover");
    case KImageFit::contain:
      return QStringLiteral("|contain");
    case KImageFit::fill:
      return QStringLiteral("|fill");
  }
  return {};
}

}  // namespace

SensitivePicture::SensitivePicture(QString url, Options options, QWidget* parent)
    : QWidget(parent), url_(std::move(url)), options_(std::move(options)) {
  setObjectName(QStringLiteral("sensitive-picture"));
  setCursor(Qt::PointingHandCursor);
  setAccessibleName(options_.blurred ? options_.coverText : QString());
}

// Does not run revealedCallback_; the mouse release does that, so a reveal made by code is not
// reported back.
void SensitivePicture::reveal() {
  if (revealed_) return;
  revealed_ = true;
  setAccessibleName(QString());
  update();
}

void SensitivePicture::showEvent(QShowEvent* e) {
  QWidget::showEvent(e);
  // Makes up for resizes skipped while hidden, and starts again a load that had not finished. The
  // size is computed just as in load, so equal sizes compare equal after rounding.
  if (decodedFor_ != size() * devicePixelRatioF() || shown_ == Shown::loading) load();
}

void SensitivePicture::resizeEvent(QResizeEvent* e) {
  QWidget::resizeEvent(e);
  if (isVisible() && decodedFor_ != size() * devicePixelRatioF()) load();
}

void SensitivePicture::load() {
  const QSize px = size() * devicePixelRatioF();
  // A widget without an area takes no ticket and leaves decodedFor_ as it was, so a later show or
  // resize still loads.
  if (px.isEmpty()) return;
  const quint64 ticket = ++ticket_;
  // Noted at the start, not on success: a resize event at the same size then starts no second
  // load, whether the first is still running or has failed.
  decodedFor_ = px;
  if (url_.startsWith(kAsset)) {
    // "asset:a.png" is read from ":/assets/a.png" in the Qt resources.
    QFile file(QStringLiteral(":/assets/") + url_.mid(kAsset.size()));
    if (!file.open(QIODevice::ReadOnly)) {
      shown_ = Shown::error;
      update();
      return;
    }
    const Decoded d = decodeAndBlur(file.readAll(), options_.fit, px, options_.blurred, devicePixelRatioF());
    shown_ = d.error.isEmpty() ? Shown::picture : Shown::error;
    clear_ = QPixmap::fromImage(d.clear);
    blurred_ = QPixmap::fromImage(d.blurred);
    update();
    return;
  }
  AppContext* app = KivoraContext::find(this);
  if (!app || url_.trimmed().isEmpty()) {
    shown_ = Shown::error;
    update();
    return;
  }
  pending_ = ImageBytesCache::of(*app).load(imageVariantAddress(url_, options_.thumbnail, false, false, true));
  // The callback carries its own pointer, because the next load replaces pending_.
  ImageBytesPtr bytes = pending_;
  bytes->whenSettled(this, [this, bytes, ticket] { settled(bytes, ticket); });
}

void SensitivePicture::settled(const ImageBytesPtr& bytes, quint64 ticket) {
  if (ticket != ticket_) return;
  if (bytes->status() != ImageBytes::Status::ready) {
    shown_ = Shown::error;
    update();
    return;
  }
  decode(bytes, ticket);
}

void SensitivePicture::decode(const ImageBytesPtr& bytes, quint64 ticket) {
  const QString key = ImageBytesCache::pixmapKey(bytes->serial(), decodedFor_) + pictureFitCode(options_.fit);
  QPixmap clear;
  QPixmap blurred;
  // Both pixmaps must be found when a blur is wanted. QPixmapCache may drop one and keep the
  // other, and then both are made again.
  if (QPixmapCache::find(key, &clear) &&
      (!options_.blurred || QPixmapCache::find(key + QStringLiteral("|blur"), &blurred))) {
    clear_ = clear;
    blurred_ = blurred;
    shown_ = Shown::picture;
    update();
    return;
  }
  QPointer<SensitivePicture> self(this);
  // Everything the worker needs is copied here on the GUI thread, so it never reads the widget.
  const QByteArray data = bytes->bytes();
  const KImageFit fit = options_.fit;
  const QSize px = decodedFor_;
  const bool blur = options_.blurred;
  const double dpr = devicePixelRatioF();
  QThreadPool::globalInstance()->start([self, bytes, data, fit, px, blur, dpr, ticket, key]() {
    Decoded d = decodeAndBlur(data, fit, px, blur, dpr);
    // Posted to the application object, not to the widget, which may be gone by now. The posted
    // call runs on the GUI thread, where self can be tested and pixmaps can be made.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [self, bytes, ticket, key, d = std::move(d)]() {
          if (!self || ticket != self->ticket_) return;
          if (!d.error.isEmpty()) {
            self->shown_ = Shown::error;
            self->update();
            return;
          }
          self->clear_ = QPixmap::fromImage(d.clear);
          self->blurred_ = QPixmap::fromImage(d.blurred);
          AppContext* app = KivoraContext::find(self);
          if (app && ImageBytesCache::of(*app).mayCachePixmap(*bytes)) {
            ImageBytesCache& cache = ImageBytesCache::of(*app);
            QPixmapCache::insert(key, self->clear_);
            cache.rememberPixmap(*bytes, key);
            if (!self->blurred_.isNull()) {
              QPixmapCache::insert(key + QStringLiteral("|blur"), self->blurred_);
              cache.rememberPixmap(*bytes, key + QStringLiteral("|blur"));
            }
          }
          self->shown_ = Shown::picture;
          self->update();
        },
        Qt::QueuedConnection);
  });
}

void SensitivePicture::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setRenderHint(QPainter::SmoothPixmapTransform);
  const KivoraTheme& theme = KivoraTheme::of(this);
  const KivoraSurfaces surfaces = KivoraSurfaces::of(this);
  const QRectF box = QRectF(rect());
  QPainterPath clip;
  if (options_.radius > 0)
    clip.addRoundedRect(box, options_.radius, options_.radius);
  else
    clip.addRect(box);
  p.setClipPath(clip);
  const QPixmap& shown = covered() && !blurred_.isNull() ? blurred_ : clear_;
  // A covered picture without its blurred copy is not drawn at all: the plain field stands in, so
  // the clear image never shows under a cover.
  if (shown_ == Shown::picture && !(covered() && blurred_.isNull())) {
    const QSizeF s = QSizeF(shown.size()) / devicePixelRatioF();
    QRectF target(QPointF(0, 0), s);
    if (options_.fit == KImageFit::cover) {
      // The larger ratio fills the box: a 100 by 100 picture in a 200 by 100 box is scaled by 2 to
      // 200 by 200, and the clip cuts 50 off the top and the bottom. The inner max avoids division
      // by zero.
      const double k = std::max(box.width() / std::max(1.0, s.width()), box.height() / std::max(1.0, s.height()));
      target.setSize(s * k);
    } else if (options_.fit == KImageFit::fill) {
      target = box;
    }
    target.moveCenter(box.center());
    p.drawPixmap(target, shown, QRectF(shown.rect()));
  } else {
    p.fillPath(clip, surfaces.field);
    if (shown_ == Shown::error) {
      const double icon = 24;
      KAdaptiveIcon::paint(p, QRectF(box.center() - QPointF(icon / 2, icon / 2), QSizeF(icon, icon)),
                           lineIcon(KLineGlyph::picture), theme.colors.onSurfaceVariant, this);
    }
  }
  if (!covered()) return;
  const QFont font = theme.text.labelMedium.withWeight(600).font();
  p.setFont(font);
  const QFontMetricsF fm(font);
  if (options_.cover == Cover::veil) {
    QColor veil = surfaces.highest;
    veil.setAlphaF(0.85);
    p.fillRect(box, veil);
    p.setPen(theme.colors.onSurface);
    p.drawText(box, Qt::AlignCenter, options_.coverText);
    return;
  }
  // Leaves 12 on the left and right and 6 above and below: a text of 60 by 16 gets a pill of 84 by
  // 28, whose radius of 14 rounds the ends fully.
  const QSizeF label(fm.horizontalAdvance(options_.coverText) + 24, fm.height() + 12);
  QRectF r(QPointF(0, 0), label);
  r.moveCenter(box.center());
  QColor fill = theme.colors.surface;
  fill.setAlphaF(0.9);
  QPainterPath pill;
  pill.addRoundedRect(r, label.height() / 2, label.height() / 2);
  p.fillPath(pill, fill);
  p.setPen(theme.colors.onSurface);
  p.drawText(r, Qt::AlignCenter, options_.coverText);
}

void SensitivePicture::mousePressEvent(QMouseEvent* e) {
  // A clear picture without an action of its own leaves the press (and so
  // the release) to its card.
  if (e->button() == Qt::LeftButton && (covered() || open_))
    e->accept();
  else
    e->ignore();
}

void SensitivePicture::mouseReleaseEvent(QMouseEvent* e) {
  // Letting go outside the widget cancels the click.
  if (e->button() != Qt::LeftButton || !rect().contains(e->position().toPoint())) {
    QWidget::mouseReleaseEvent(e);
    return;
  }
  // The first click on a covered picture only uncovers it; opening takes another. The callback
  // runs last, when the state is already changed, and no member is touched after it.
  if (covered()) {
    reveal();
    e->accept();
    if (revealedCallback_) revealedCallback_();
    return;
  }
  if (open_) {
    e->accept();
    open_();
    return;
  }
  // A clear picture without its own action lets the tap reach its card.
  e->ignore();
}

}  // namespace kivora
