/*
 * Draws a server's banner in two layers and shares the costly part between banners.
 * DiscoveryBanner picks its base layer once, in the constructor: the drawn fallback when the guild
 * has no banner address, otherwise a network image that makes the same fallback as its placeholder
 * and on failure. The fan logo box is created after the base, so it stacks above it. Sizes are set
 * only in the resize handlers, each widget placing its own children. The fallback paints its
 * gradient through the application-wide pixmap cache, so many cards of one size reuse a single
 * picture.
 */
#include "ui/discovery/discovery_banner.h"

#include <QLabel>
#include <QPainter>
#include <QPixmapCache>

#include "model/records/guild.h"
#include "ui/design/kivora_surfaces.h"
#include "ui/design/kivora_theme.h"
#include "ui/design/themed_sheet.h"
#include "ui/discovery/discovery_metrics.h"
#include "ui/kit/avatar.h"
#include "ui/kit/kivora_image.h"

namespace kivora {

namespace {

// The fan logo's box: the card surface with rounded corners.
class DiscoveryFanLogoBox : public QWidget {
 public:
  using QWidget::QWidget;

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(KivoraSurfaces::of(this).container);
    p.drawRoundedRect(QRectF(rect()), kDiscoveryMetrics.cardRadius, kDiscoveryMetrics.cardRadius);
  }
  // Gives each direct child the box less its padding. The search stops at direct children so that
  // the inner widgets of the image keep the geometry their own parent gives them.
  void resizeEvent(QResizeEvent*) override {
    const int pad = int(kDiscoveryMetrics.fanLogoPadding);
    for (QWidget* child : findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
      child->setGeometry(rect().adjusted(pad, pad, -pad, -pad));
  }
};

}  // namespace

DiscoveryBannerFallback::DiscoveryBannerFallback(const QString& name, const QString& icon, QWidget* parent)
    : QWidget(parent) {
  Avatar::Options picture;
  picture.image = icon;
  avatar_ = new Avatar(name, kDiscoveryMetrics.fallbackAvatar, picture, this);
  avatar_->setAttribute(Qt::WA_TransparentForMouseEvents);
}

void DiscoveryBannerFallback::paintEvent(QPaintEvent*) {
  const KColorScheme& colors = KivoraTheme::of(this).colors;
  const double ratio = devicePixelRatioF();
  // Every banner of one size and theme has the same wash: it is drawn once
  // and shared.
  const QString key = QStringLiteral("discovery-wash|%1x%2@%3|%4|%5")
                          .arg(width())
                          .arg(height())
                          .arg(ratio)
                          .arg(colors.primary.rgba())
                          .arg(colors.secondary.rgba());
  // Two levels of reuse: the member pixmap serves repeated paints of this widget, the shared cache
  // serves other widgets with an equal key. A change of size, pixel ratio or either colour alters
  // the key and leads to a new lookup.
  if (key != washKey_ || wash_.isNull()) {
    if (!QPixmapCache::find(key, &wash_)) {
      // The pixmap is allocated in device pixels, so 320x180 at ratio 2 becomes 640x360, while the
      // drawing below stays in logical units. The one pixel minimum keeps it non-null for an empty
      // widget, since a painter can't open on a null pixmap.
      wash_ = QPixmap((QSizeF(size()) * ratio).toSize().expandedTo(QSize(1, 1)));
      wash_.setDevicePixelRatio(ratio);
      wash_.fill(Qt::transparent);
      QPainter w(&wash_);
      QLinearGradient gradient(0, 0, width(), 0);
      QColor from = colors.primary;
      from.setAlphaF(0.2);
      QColor to = colors.secondary;
      to.setAlphaF(0.3);
      gradient.setColorAt(0, from);
      gradient.setColorAt(1, to);
      w.fillRect(rect(), gradient);
      // The painter is closed before the pixmap is put in the cache, so that the shared copy isn't
      // taken while it is still being painted on.
      w.end();
      QPixmapCache::insert(key, wash_);
    }
    washKey_ = key;
  }
  QPainter p(this);
  p.drawPixmap(0, 0, wash_);
}

void DiscoveryBannerFallback::resizeEvent(QResizeEvent*) {
  const QSize size = avatar_->sizeHint();
  avatar_->setGeometry(QRect(QPoint((width() - size.width()) / 2, (height() - size.height()) / 2), size));
}

DiscoveryBanner::DiscoveryBanner(Json guild, QWidget* parent) : QWidget(parent), guild_(std::move(guild)) {
  setObjectName(QStringLiteral("discoveryBanner"));
  const QString name = stringAt(guild_, "name");
  const QString icon = stringAt(guild_, "icon_url");
  const QString banner = stringAt(guild_, "banner_url");
  // Name and icon are captured by value because the image can call this builder long after the
  // constructor has returned.
  const auto fallback = [name, icon](QWidget* holder) -> QWidget* {
    return new DiscoveryBannerFallback(name, icon, holder);
  };
  if (banner.isEmpty()) {
    base_ = fallback(this);
  } else {
    KivoraImage::Options options;
    options.fit = KImageFit::cover;
    options.thumbnail = true;
    options.placeholder = fallback;
    options.errorBuilder = [fallback](QWidget* holder, const QString&) { return fallback(holder); };
    auto* image = new KivoraImage(banner, options, this);
    image->setObjectName(QStringLiteral("discoveryBannerImage"));
    base_ = picture_ = image;
  }
  if (Guild(guild_).fanCommunity() && !icon.isEmpty()) {
    // The box exists only for a fan community that has an icon; otherwise fanLogo_ stays null, and
    // resizeEvent tests for that.
    fanLogo_ = new DiscoveryFanLogoBox(this);
    fanLogo_->setObjectName(QStringLiteral("discovery-fan-logo-") + stringAt(guild_, "id"));
    KivoraImage::Options options;
    options.fit = KImageFit::contain;
    options.thumbnail = true;
    options.errorBuilder = [name](QWidget* holder, const QString&) -> QWidget* {
      auto* label = new QLabel(name, holder);
      label->setTextFormat(Qt::PlainText);
      label->setAlignment(Qt::AlignCenter);
      label->setWordWrap(true);
      setThemedTextColor(label, [](const KivoraTheme& t) { return t.colors.onSurface; });
      return label;
    };
    // The pointer isn't kept: the box owns the image as its child and finds it again in its own
    // resizeEvent.
    new KivoraImage(icon, options, fanLogo_);
  }
}

// Integer arithmetic rounds down: a width of 320 gives 180, a width of 100 gives 56.
int DiscoveryBanner::heightForWidth(int width) const { return width * 9 / 16; }

QSize DiscoveryBanner::sizeHint() const { return QSize(320, heightForWidth(320)); }

void DiscoveryBanner::resizeEvent(QResizeEvent*) {
  base_->setGeometry(rect());
  if (fanLogo_) {
    // The metrics are fractions of the banner, so the logo scales with it and the remaining space
    // is split evenly to centre it.
    const QSizeF box(width() * kDiscoveryMetrics.fanLogoWidth, height() * kDiscoveryMetrics.fanLogoHeight);
    fanLogo_->setGeometry(
        QRectF(QPointF((width() - box.width()) / 2, (height() - box.height()) / 2), box).toRect());
  }
}

}  // namespace kivora
