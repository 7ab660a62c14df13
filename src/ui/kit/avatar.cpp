/*
 * Paints a coloured disc and lays child widgets over it: the initials, then a picture if one is
 * given, then the presence mark. The initials and the disc are cached after their first painting
 * and rebuilt when the theme object or the pixel ratio changes. The picture makes its own initials
 * for loading and failure, so the widget's first set stays hidden under it but still answers
 * initials().
 */
#include "ui/kit/avatar.h"

#include <QPainter>
#include <QPainterPath>
#include <QtMath>
#include "ui/design/kivora_context.h"
#include "ui/design/kivora_tokens.h"
#include "ui/kit/avatar_rules.h"
#include "ui/kit/kivora_image.h"
#include "ui/kit/presence_symbol.h"

namespace kivora {

AvatarInitials::AvatarInitials(const QString& name, double size, QWidget* parent)
    : QWidget(parent), initials_(avatarInitials(name)), size_(size) {
  setAttribute(Qt::WA_TranslucentBackground);
  setAttribute(Qt::WA_TransparentForMouseEvents);
}

void AvatarInitials::paintEvent(QPaintEvent*) {
  if (initials_.isEmpty()) return;
  QPainter p(this);
  p.setRenderHint(QPainter::TextAntialiasing);
  const KivoraTheme& theme = KivoraTheme::of(this);
  // The theme's address is the cache key: another theme object means a new font and a new layout,
  // while later paints reuse both.
  if (shapedFor_ != &theme) {
    QFont f(theme.headingFont);
    f.setFamilies(QStringList{theme.headingFont} + qtFontFamilies(theme.fontFallback));
    // QFont rejects a pixel size of zero or less, so tiny avatars are held at 1.
    f.setPixelSize(qMax(1, qRound(kAvatarMetrics.initialsShare * size_)));
    f.setWeight(static_cast<QFont::Weight>(kAvatarMetrics.initialsWeight));
    font_ = f;
    shaped_.setText(initials_);
    shaped_.setTextFormat(Qt::PlainText);
    // Preparing with the same font that is drawn makes size() valid for the centring below and
    // spares the first draw a layout.
    shaped_.prepare(QTransform(), font_);
    shapedFor_ = &theme;
  }
  p.setFont(font_);
  p.setPen(avatarInitialsInk());
  const QSizeF box = shaped_.size();
  p.drawStaticText(QPointF((width() - box.width()) / 2.0, (height() - box.height()) / 2.0), shaped_);
}

PresenceSymbol* placePresenceSymbol(QWidget* parent, double size, const QString& status,
                                    std::optional<QColor> ringColor, QPointF origin) {
  const KAvatarMetrics& m = kAvatarMetrics;
  const double s = presenceSymbolSize(size);
  auto* symbol = new PresenceSymbol(status, s, ringColor, parent);
  // The mark's far edge lies the overhang past the avatar's edge: with size 40, a mark of 12 and
  // an overhang of 1, it starts at 29 and ends at 41.
  const QPointF corner = origin + QPointF(size + m.presenceOverhang - s, size + m.presenceOverhang - s);
  symbol->move(qRound(corner.x()), qRound(corner.y()));
  symbol->raise();
  // A child added to a parent already on screen stays hidden until it is shown.
  symbol->show();
  return symbol;
}

Avatar::Avatar(QString name, double size, Options options, QWidget* parent)
    : QWidget(parent), name_(std::move(name)), size_(size), options_(std::move(options)) {
  setAttribute(Qt::WA_TranslucentBackground);
  const int side = qCeil(size_);
  setFixedSize(sizeHint());
  setAccessibleName(name_);
  initials_ = new AvatarInitials(name_, size_, this);
  initials_->setGeometry(0, 0, side, side);
  if (!options_.image.isEmpty()) {
    initials_->hide();
    KivoraImage::Options o;
    o.width = size_;
    o.height = size_;
    o.fit = KImageFit::cover;
    o.thumbnail = true;
    o.fullOnHover = true;
    o.circle = true;
    // The builders capture copies of the name and size, not this widget, so they hold no pointer
    // to it.
    const QString shown = name_;
    const double d = size_;
    o.placeholder = [shown, d](QWidget* parent) { return new AvatarInitials(shown, d, parent); };
    o.errorBuilder = [shown, d](QWidget* parent, const QString&) { return new AvatarInitials(shown, d, parent); };
    picture_ = new KivoraImage(options_.image, std::move(o), this);
    picture_->move(0, 0);
  }
  if (options_.presence) {
    presence_ = placePresenceSymbol(this, size_, *options_.presence, options_.ringColor);
    // Without a fixed ring colour the ring is given a rule instead, which takes the base surface
    // from whichever theme it is handed.
    if (!options_.ringColor)
      presence_->setRingRole([](const KivoraTheme& t) { return KivoraSurfaces::ofTheme(t).base; });
  }
}

const QString& Avatar::initials() const { return initials_->initials(); }

QSize Avatar::sizeHint() const {
  const int side = qCeil(size_ + kAvatarMetrics.boxExtra);
  return QSize(side, side);
}

void Avatar::paintEvent(QPaintEvent*) {
  QPainter p(this);
  const qreal ratio = devicePixelRatioF();
  const int side = qCeil(size_ * ratio);
  // The disc is measured in device pixels: size 40 at ratio 1.5 needs a side of 60. The colour
  // index is no part of the check because the options don't change after construction.
  if (disc_.isNull() || disc_.width() != side || disc_.devicePixelRatio() != ratio) {
    disc_ = QPixmap(side, side);
    disc_.setDevicePixelRatio(ratio);
    disc_.fill(Qt::transparent);
    QPainter d(&disc_);
    d.setRenderHint(QPainter::Antialiasing);
    QPainterPath circle;
    // The pixmap carries the ratio, so the circle is drawn in logical units.
    circle.addEllipse(QRectF(0, 0, size_, size_));
    d.fillPath(circle, avatarInitialsColor(options_.colorIndex));
  }
  p.drawPixmap(QPointF(0, 0), disc_);
}

}  // namespace kivora
