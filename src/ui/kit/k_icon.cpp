/*
 * Draws an icon as a push button and runs a replaceable action on click. Colour, size and hover
 * state are worked out afresh at each paint from the options and the theme, so most setters only
 * store a value and ask for a repaint. The action also governs whether the button is enabled.
 */
#include "ui/kit/k_icon.h"

#include <QEvent>
#include <QPainter>
#include <QPainterPath>
#include "ui/design/kivora_context.h"
#include "ui/design/kivora_tokens.h"
#include "ui/kit/k_adaptive_icon.h"
#include "ui/kit/k_tip.h"
#include "ui/kit/micro_motion.h"

namespace kivora {

KIcon::KIcon(KIconData icon, const QString& tooltipKey, std::function<void()> onPressed, Options options,
             QWidget* parent)
    : QAbstractButton(parent),
      icon_(std::move(icon)),
      tooltipKey_(tooltipKey),
      options_(std::move(options)),
      motion_(new MicroMotion(this)) {
  setCursor(Qt::PointingHandCursor);
  // Makes Qt repaint when the mouse enters or leaves, which the hover background in paintEvent
  // depends on.
  setAttribute(Qt::WA_Hover);
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  // Connected once and reads onPressed_ at the time of the click, so setOnPressed can swap the
  // action without reconnecting.
  connect(this, &QAbstractButton::clicked, this, [this] {
    if (onPressed_) onPressed_();
  });
  setOnPressed(std::move(onPressed));
  retranslate();
}

void KIcon::setIcon(KIconData icon) {
  icon_ = std::move(icon);
  update();
}

void KIcon::setColor(std::optional<QColor> color) {
  if (options_.color == color) return;
  options_.color = std::move(color);
  update();
}

// An empty function disables the button, and a later one enables it again. A direct call to
// setEnabled lasts only until the next call here.
void KIcon::setOnPressed(std::function<void()> onPressed) {
  onPressed_ = std::move(onPressed);
  setEnabled(static_cast<bool>(onPressed_));
}

void KIcon::retranslate() {
  // Without a key the caller sets the tooltip itself.
  if (tooltipKey_.isEmpty()) return;
  KivoraContext ctx(this);
  const QString text = ctx.hasApp() ? ctx.t(tooltipKey_) : tooltipKey_;
  // The toolkit's tooltip below the desktop width, the bubble above it.
  setToolTip(text);
  KTip::attach(this, text);
  setAccessibleName(text);
}

void KIcon::showEvent(QShowEvent* e) {
  retranslate();
  QAbstractButton::showEvent(e);
}

void KIcon::changeEvent(QEvent* e) {
  // Covers a move of the button itself; when an ancestor is moved instead, the next show resolves
  // the text.
  if (e->type() == QEvent::ParentChange) retranslate();
  QAbstractButton::changeEvent(e);
}

double KIcon::iconSize() const {
  // The comparison is by value, so a caller who passes the default size explicitly gets the phone
  // size as well.
  if (isMobileTheme(this) && options_.size == kIconMetrics.buttonSize) return kIconMetrics.phoneButtonSize;
  return options_.size;
}

// A colour of its own or the primary tint stays the same when the button is disabled; only the
// usual tint can change.
QColor KIcon::iconColor() const {
  if (options_.color) return *options_.color;
  const KivoraTheme& theme = KivoraTheme::of(this);
  if (options_.primary) return theme.colors.primary;
  QColor c = theme.colors.onSurfaceVariant;
  if (!isEnabled() && !theme.components.buttonDisabledColors) c = theme.disabledColor;
  return c;
}

QSize KIcon::sizeHint() const {
  const KComponentMetrics& m = KivoraTheme::of(this).components;
  // A square that holds the icon and its padding but is never below the minimum. With a minimum of
  // 48 and a pad of 8, a 24 px icon gives 48 and a 40 px icon gives 56.
  const int side = qMax(qRound(m.iconButtonMin), qCeil(iconSize() + 2 * m.iconButtonPad));
  return QSize(side, side);
}

void KIcon::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  // Set before anything is drawn, so background, ring and icon move together; true combines it
  // with the painter's present transform instead of replacing that.
  p.setTransform(motion_->transform(rect()), true);
  const KivoraTheme& theme = KivoraTheme::of(this);
  if (isEnabled() && (underMouse() || isDown())) {
    QPainterPath bg;
    bg.addRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), theme.components.iconButtonRadius,
                      theme.components.iconButtonRadius);
    p.fillPath(bg, isDown() ? theme.highlightColor : theme.hoverColor);
  }
  if (hasFocus()) {
    p.setPen(QPen(theme.focusColor, kIconMetrics.buttonFocusWidth));
    p.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), theme.components.iconButtonRadius,
                      theme.components.iconButtonRadius);
  }
  const double s = iconSize();
  const QRectF box((width() - s) / 2, (height() - s) / 2, s, s);
  KAdaptiveIcon::paint(p, box, icon_, iconColor(), this);
}

}  // namespace kivora
