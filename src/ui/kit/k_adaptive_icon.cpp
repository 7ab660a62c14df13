/*
 * Paints an icon either as a call glyph or as one character of an icon font, centred in its box.
 * The choice and the drawing are static, so another control can paint an icon without creating
 * this widget, which adds its own size, colour and disabled look. Size and colour are worked out
 * again at each paint.
 */
#include "ui/kit/k_adaptive_icon.h"

#include <QPainter>
#include "ui/design/kivora_context.h"
#include "ui/kit/icon_theme.h"

namespace kivora {

KAdaptiveIcon::KAdaptiveIcon(KIconData icon, std::optional<double> size, std::optional<QColor> color,
                             const QString& semanticLabel, QWidget* parent)
    : QWidget(parent), icon_(std::move(icon)), size_(size), color_(std::move(color)) {
  setAttribute(Qt::WA_TranslucentBackground);
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  if (!semanticLabel.isEmpty()) setAccessibleName(semanticLabel);
}

KAdaptiveIcon::Resolved KAdaptiveIcon::resolve(const KIconData& icon, const QWidget* context) {
  // Call glyphs are tried first, so they win over a filled twin; a line icon without a twin falls
  // through and keeps its own glyph.
  if (auto painted = CallGlyph::forIcon(icon)) return Resolved{painted, icon};
  const std::optional<KLineGlyph> line = icon.lineGlyph();
  if (line && (isMobileTheme(context) || desktopPopovers(context))) {
    if (auto twin = fillTwin(*line)) return Resolved{std::nullopt, fillIcon(*twin)};
  }
  return Resolved{std::nullopt, icon};
}

void KAdaptiveIcon::paint(QPainter& painter, const QRectF& box, const KIconData& icon, const QColor& color,
                          const QWidget* context) {
  const Resolved r = resolve(icon, context);
  if (r.painted) {
    CallGlyph::paint(painter, box, r.painted->kind, r.painted->slashed, color);
    return;
  }
  QFont f(r.font.family());
  // QFont rejects a pixel size of zero or less, hence the floor of 1 for a tiny box.
  f.setPixelSize(qMax(1, qRound(box.height())));
  // Without merging, a glyph the icon font lacks is not borrowed from some other font.
  f.setStyleStrategy(QFont::NoFontMerging);
  painter.save();
  painter.setFont(f);
  painter.setPen(color);
  const char32_t cp = r.font.codePoint();
  painter.drawText(box, Qt::AlignCenter, QString::fromUcs4(&cp, 1));
  painter.restore();
}

void KAdaptiveIcon::setIcon(KIconData icon) {
  if (icon == icon_) return;
  icon_ = std::move(icon);
  update();
}

void KAdaptiveIcon::setColor(std::optional<QColor> color) {
  color_ = std::move(color);
  update();
}

void KAdaptiveIcon::setColorRole(KColorRole role) {
  role_ = std::move(role);
  update();
}

double KAdaptiveIcon::iconSize() const { return size_ ? *size_ : ambientIconSize(this); }

QColor KAdaptiveIcon::effectiveColor() const {
  // The role wins over the fixed colour, and that over the ambient one; an invalid result becomes
  // gray.
  QColor c = role_ ? role_(KivoraTheme::of(this)) : color_ ? *color_ : ambientIconColor(this);
  return c.isValid() ? c : QColor(Qt::gray);
}

QSize KAdaptiveIcon::sizeHint() const {
  // Rounded up so a fractional icon is not cut: 20.5 asks for 21, and the paint then centres it
  // with 0.25 on either side.
  const int s = qCeil(iconSize());
  return QSize(s, s);
}

void KAdaptiveIcon::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setRenderHint(QPainter::TextAntialiasing);
  const double s = iconSize();
  const QRectF box((width() - s) / 2, (height() - s) / 2, s, s);
  QColor c = effectiveColor();
  // Scales the colour's own alpha, so a half-transparent icon drops from 0.5 to 0.19.
  if (!isEnabled()) c.setAlphaF(c.alphaF() * 0.38f);
  paint(p, box, icon_, c, this);
}

}  // namespace kivora
