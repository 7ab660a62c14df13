#include "ui/kit/kivora_image.h"

#include <QBuffer>
#include <QEnterEvent>
#include <QFile>
#include <QPainter>
#include <QPainterPath>
#include <QPixmapCache>
#include "ui/design/k_motion.h"
#include "ui/design/kivora_context.h"
#include "ui/design/kivora_tokens.h"
#include "ui/kit/icon_theme.h"
#include "ui/kit/image_decoder.h"
#include "ui/kit/k_adaptive_icon.h"

namespace kivora {

namespace {

const QString kAssetScheme = QStringLiteral("asset:");

// One letter per fit, appended to the pixmap key so that a cover and a contain decode of the same
// bytes at the same size keep separate cache entries.
QString fitCode(KImageFit fit) {
  switch (fit) {
    case KImageFit::cover:
      return QStringLiteral("c");
    case KImageFit::contain:
      return QStringLiteral("n");
    case KImageFit::fill:
      return QStringLiteral("f");
  }
  return {};
}

// Where `picture` of its size is drawn in `box` for `fit`.
QRectF placedIn(const QRectF& box, QSizeF picture, KImageFit fit) {
  // An empty picture has no proportion to keep, so it gets the whole box, as fill does.
  if (picture.isEmpty() || fit == KImageFit::fill) return box;
  // A 200x100 picture in a 100x100 box: cover keeps 200x100 and starts at x = -50, leaving the
  // overhang to the painter's clip; contain shrinks to 100x50 and starts at y = 25.
  const QSizeF scaled =
      picture.scaled(box.size(), fit == KImageFit::cover ? Qt::KeepAspectRatioByExpanding : Qt::KeepAspectRatio);
  return QRectF(box.center() - QPointF(scaled.width() / 2, scaled.height() / 2), scaled);
}

}  // namespace

KivoraImage::KivoraImage(QString url, Options options, QWidget* parent)
    : QWidget(parent), url_(std::move(url)), options_(std::move(options)) {
  setAttribute(Qt::WA_TranslucentBackground);
  if (options_.fullOnHover) setAttribute(Qt::WA_Hover);
  if (options_.width && options_.height) setFixedSize(qCeil(*options_.width), qCeil(*options_.height));
  // Without a parent the view cannot know its state yet; showing it loads.
  if (parent) load();
}

KivoraImage::~KivoraImage() { stopMovie(); }

void KivoraImage::setCornerRadius(double radius) {
  if (radius == options_.cornerRadius) return;
  options_.cornerRadius = radius;
  update();
}

void KivoraImage::setUrl(QString url) {
  if (url == url_) return;
  url_ = std::move(url);
  load();
}

// load() returns early for an unchanged address, and a failed load keeps its address. Clearing it
// here is what lets the same url be tried again; outside the error state that early return still
// applies.
void KivoraImage::reload() {
  if (shown_ == Shown::error) address_.clear();
  load();
}

// The widget's own width counts only when neither dimension was given and a size has really been
// set: before that, Qt reports a default size unrelated to the layout. With only a height given,
// the width stays open. heightPx() mirrors this.
std::optional<int> KivoraImage::widthPx() const {
  std::optional<double> w = options_.width;
  if (!w && !options_.height && width() > 0 && testAttribute(Qt::WA_Resized)) w = width();
  return imagePixelSize(w, devicePixelRatioF());
}

std::optional<int> KivoraImage::heightPx() const {
  std::optional<double> h = options_.height;
  if (!h && !options_.width && height() > 0 && testAttribute(Qt::WA_Resized)) h = height();
  return imagePixelSize(h, devicePixelRatioF());
}

void KivoraImage::load() {
  if (url_.startsWith(kAssetScheme)) {
    loadAsset();
    return;
  }
  const bool motionOn = !KMotion::animationsDisabled(this);
  const QString next = imageVariantAddress(url_, options_.thumbnail, options_.fullOnHover, hovered_, motionOn);
  // Showing the view or moving the pointer calls load() again; the same address with its bytes
  // already requested needs no second pass.
  if (next == address_ && pending_) return;
  address_ = next;
  // From here on, callbacks of earlier loads carry an older number and are ignored.
  const quint64 ticket = ++ticket_;
  AppContext* app = KivoraContext::find(this);
  if (!app || url_.trimmed().isEmpty()) {
    // With pending_ empty the check above lets the next load() through, so a view that had no
    // context yet recovers when it is shown inside one.
    pending_.reset();
    showError(QStringLiteral("No picture"));
    return;
  }
  pending_ = ImageBytesCache::of(*app).load(address_);
  // A picture already shown stays until the next one is decoded. The view
  // starts out as the placeholder, so the first load builds its stand-in.
  if (pixmap_.isNull() && (shown_ != Shown::placeholder || (!standIn_ && options_.placeholder))) showPlaceholder();
  ImageBytesPtr bytes = pending_;
  bytes->whenSettled(this, [this, bytes, ticket] { settled(bytes, ticket); });
}

void KivoraImage::loadAsset() {
  // Also retires a service load still under way, which could otherwise replace the asset when it
  // arrives.
  ++ticket_;
  address_.clear();
  pending_.reset();
  stopMovie();
  const QString path = url_.mid(kAssetScheme.size());
  QFile file(QStringLiteral(":/assets/") + path);
  if (!file.open(QIODevice::ReadOnly)) {
    showError(QStringLiteral("No such asset"));
    return;
  }
  // Runs on the calling thread, and again on each load() of an asset, so a later show decodes for
  // the size the view has by then.
  DecodedImage d = decodeImageBytes(file.readAll(), options_.fit, widthPx(), heightPx());
  if (!d.error.isEmpty()) {
    showError(d.error);
    return;
  }
  pixmap_ = QPixmap::fromImage(d.image);
  pixmap_.setDevicePixelRatio(devicePixelRatioF());
  shown_ = Shown::picture;
  setStandIn(nullptr);
  update();
}

void KivoraImage::settled(const ImageBytesPtr& bytes, quint64 ticket) {
  if (ticket != ticket_) return;
  if (bytes->status() == ImageBytes::Status::failed) {
    showError(bytes->error());
    return;
  }
  const std::optional<int> w = widthPx();
  const std::optional<int> h = heightPx();
  // 0 marks an open dimension: a width of 80 pixels with no height gives 80x0 in the key.
  decodedFor_ = QSize(w.value_or(0), h.value_or(0));
  const QString key = ImageBytesCache::pixmapKey(bytes->serial(), decodedFor_) + fitCode(options_.fit);
  const bool motionOn = !KMotion::animationsDisabled(this);
  const bool full = address_ == url_;
  QPixmap cached;
  // The cache holds stills only. A full variant with motion on may be animated, and that is known
  // only after decoding, so it skips the lookup.
  if (!(full && motionOn) && QPixmapCache::find(key, &cached)) {
    stopMovie();
    pixmap_ = cached;
    shown_ = Shown::picture;
    setStandIn(nullptr);
    update();
    return;
  }
  // The view may be destroyed while the decode runs; the guarded pointer then turns the callback
  // into nothing.
  QPointer<KivoraImage> self(this);
  decodeImageBytesAsync(bytes->bytes(), options_.fit, w, h, this,
                        [self, bytes, ticket, full, motionOn, key](DecodedImage image) {
                          if (self) self->decoded(bytes, ticket, full, motionOn, key, std::move(image));
                        });
}

void KivoraImage::decoded(const ImageBytesPtr& bytes, quint64 ticket, bool full, bool motionOn, QString key,
                          DecodedImage image) {
  if (ticket != ticket_) return;
  if (!image.error.isEmpty()) {
    showError(image.error);
    return;
  }
  // The old movie plays on until this point, and must stop before pixmap_ is replaced or its next
  // frame would overwrite the new picture.
  stopMovie();
  pixmap_ = QPixmap::fromImage(image.image);
  pixmap_.setDevicePixelRatio(devicePixelRatioF());
  if (AppContext* app = KivoraContext::find(this)) {
    ImageBytesCache& cache = ImageBytesCache::of(*app);
    // The key is recorded only once the pixmap cache has accepted the pixmap.
    if (cache.mayCachePixmap(*bytes) && QPixmapCache::insert(key, pixmap_)) cache.rememberPixmap(*bytes, key);
  }
  // Animated pictures play only in their full variant and with motion on.
  if (image.animated && full && motionOn) {
    movieBytes_ = std::make_unique<QBuffer>();
    movieBytes_->setData(bytes->bytes());
    movieBytes_->open(QIODevice::ReadOnly);
    movie_ = std::make_unique<QMovie>(movieBytes_.get());
    // Frames come at the pixel size of the decoded still, so the switch from still to movie
    // changes no dimensions.
    movie_->setScaledSize(image.image.size());
    movie_->setCacheMode(QMovie::CacheNone);
    connect(movie_.get(), &QMovie::frameChanged, this, [this] {
      if (!movie_) return;
      pixmap_ = movie_->currentPixmap();
      // Without the ratio, a frame 200 pixels wide on a 2x screen would count as 200 units in
      // sizeHint() instead of 100.
      pixmap_.setDevicePixelRatio(devicePixelRatioF());
      update();
    });
    movie_->start();
  }
  shown_ = Shown::picture;
  error_.clear();
  setStandIn(nullptr);
  update();
}

// The movie reads from the buffer, so it goes first and the buffer after it. Disconnecting
// beforehand keeps a late frame out of pixmap_.
void KivoraImage::stopMovie() {
  if (movie_) {
    movie_->disconnect(this);
    movie_->stop();
  }
  movie_.reset();
  movieBytes_.reset();
}

void KivoraImage::showPlaceholder() {
  shown_ = Shown::placeholder;
  setStandIn(options_.placeholder ? options_.placeholder(this) : nullptr);
  updateGeometry();
  update();
}

// Unlike a new load, a failure drops the previous picture. Without a view from the error builder,
// paintEvent() draws the glyph.
void KivoraImage::showError(const QString& error) {
  stopMovie();
  pixmap_ = QPixmap();
  error_ = error;
  shown_ = Shown::error;
  setStandIn(options_.errorBuilder ? options_.errorBuilder(this, error) : nullptr);
  updateGeometry();
  update();
}

void KivoraImage::setStandIn(QWidget* view) {
  if (standIn_) {
    // Out of the tree at once: the view holds one stand-in at a time.
    standIn_->hide();
    standIn_->setParent(nullptr);
    standIn_->deleteLater();
  }
  standIn_ = view;
  if (view) {
    view->setParent(this);
    view->setGeometry(rect());
    view->show();
  }
}

// Given dimensions win. Otherwise the pixmap's size in device-independent units counts, except
// that a placeholder has a fixed height. After an error there is no pixmap, so a dimension not
// given is 0.
QSize KivoraImage::sizeHint() const {
  const int w = options_.width ? qCeil(*options_.width)
                               : (!pixmap_.isNull() ? qCeil(pixmap_.deviceIndependentSize().width()) : 0);
  int h = options_.height ? qCeil(*options_.height) : 0;
  if (!options_.height) {
    if (shown_ == Shown::placeholder) {
      h = kImageMetrics.loadingHeight;
    } else if (!pixmap_.isNull()) {
      h = qCeil(pixmap_.deviceIndependentSize().height());
    }
  }
  return QSize(w, h);
}

void KivoraImage::resizeEvent(QResizeEvent* e) {
  QWidget::resizeEvent(e);
  if (standIn_) standIn_->setGeometry(rect());
}

void KivoraImage::showEvent(QShowEvent* e) {
  QWidget::showEvent(e);
  // Motion may have been switched off while the view was hidden.
  load();
}

void KivoraImage::enterEvent(QEnterEvent* e) {
  QWidget::enterEvent(e);
  if (!options_.fullOnHover) return;
  hovered_ = true;
  load();
}

void KivoraImage::leaveEvent(QEvent* e) {
  QWidget::leaveEvent(e);
  if (!options_.fullOnHover) return;
  // Leaving before the full variant has arrived supersedes that load, so it cannot appear once the
  // pointer is gone.
  hovered_ = false;
  load();
}

void KivoraImage::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::SmoothPixmapTransform);
  p.setRenderHint(QPainter::Antialiasing);
  const QRectF box = rect();
  if (shown_ == Shown::picture || (!pixmap_.isNull() && shown_ == Shown::placeholder)) {
    if (pixmap_.isNull()) return;
    if (options_.circle) {
      QPainterPath round;
      round.addEllipse(box);
      p.setClipPath(round);
    } else if (options_.cornerRadius > 0) {
      QPainterPath round;
      round.addRoundedRect(box, options_.cornerRadius, options_.cornerRadius);
      p.setClipPath(round);
    } else {
      p.setClipRect(box);
    }
    p.drawPixmap(placedIn(box, pixmap_.deviceIndependentSize(), options_.fit), pixmap_, pixmap_.rect());
    return;
  }
  if (standIn_) return;
  // The stand-ins of the kit: the picture glyph, small and muted while
  // loading, at its ambient size and colour on failure.
  const bool loading = shown_ == Shown::placeholder;
  const double s = loading ? kImageMetrics.placeholderIconSize : ambientIconSize(this);
  const QColor ink = loading ? KivoraTheme::of(this).colors.onSurfaceVariant : ambientIconColor(this);
  const QRectF glyph(box.center() - QPointF(s / 2, s / 2), QSizeF(s, s));
  KAdaptiveIcon::paint(p, glyph, lineIcon(KLineGlyph::image), ink, this);
}

}  // namespace kivora
