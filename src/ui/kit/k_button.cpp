#include "ui/kit/k_button.h"

#include <QEvent>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QStyleOptionButton>
#include <QStylePainter>
#include "ui/design/kivora_context.h"
#include "ui/design/kivora_tokens.h"
#include "ui/kit/k_accessible.h"
#include "ui/kit/k_adaptive_icon.h"
#include "ui/kit/micro_motion.h"

namespace kivora {

KButton::KButton(const QString& labelKey, std::function<void()> onPressed, Options options, QWidget* parent)
    : QPushButton(parent), key_(labelKey), options_(std::move(options)), motion_(new MicroMotion(this)) {
  setProperty("kivoraRole", options_.secondary ? QStringLiteral("outlined") : QStringLiteral("filled"));
  setCursor(Qt::PointingHandCursor);
  connect(this, &QPushButton::clicked, this, [this] {
    if (onPressed_) onPressed_();
  });
  setOnPressed(std::move(onPressed));
  retranslate();
}

void KButton::setOnPressed(std::function<void()> onPressed) {
  onPressed_ = std::move(onPressed);
  setEnabled(static_cast<bool>(onPressed_));
}

void KButton::retranslate() {
  KivoraContext ctx(this);
  setText(ctx.hasApp() ? ctx.t(key_) : key_);
  setAccessibleName(text());
  updateGeometry();
}

void KButton::showEvent(QShowEvent* e) {
  retranslate();
  QPushButton::showEvent(e);
}

void KButton::changeEvent(QEvent* e) {
  if (e->type() == QEvent::ParentChange) retranslate();
  if (e->type() == QEvent::FontChange || e->type() == QEvent::StyleChange) updateGeometry();
  QPushButton::changeEvent(e);
}

QSize KButton::contentSize() const {
  // The style sheet sets the label's font and the padding when the button
  // is polished; measuring before that would size the button for the
  // default font and cut the label once the real one applies.
  ensurePolished();
  const QFontMetricsF fm(font());
  // Rounded up: a label whose true width is a fraction above the rounded
  // one would otherwise be elided by the paint.
  int w = qCeil(fm.horizontalAdvance(text()));
  if (options_.icon) w += kButtonMetrics.iconSize + kButtonMetrics.iconGap;
  return QSize(w, qMax(qCeil(fm.height()), kButtonMetrics.iconSize));
}

QSize KButton::sizeHint() const {
  ensurePolished();
  QStyleOptionButton opt;
  initStyleOption(&opt);
  opt.text.clear();
  opt.icon = QIcon();
  return style()->sizeFromContents(QStyle::CT_PushButton, &opt, contentSize(), this);
}

QSize KButton::minimumSizeHint() const {
  // A layout that can grow gives the whole label; a row held narrower than
  // that (a fixed or capped width) squeezes the button and the label ends in
  // an ellipsis.
  return sizeHint();
}

QRect KButton::labelRoom() const {
  QStyleOptionButton opt;
  initStyleOption(&opt);
  opt.text.clear();
  opt.icon = QIcon();
  return style()->subElementRect(QStyle::SE_PushButtonContents, &opt, this);
}

QString KButton::shownLabel() const {
  const QFontMetricsF fm(font());
  const int iconW = options_.icon ? kButtonMetrics.iconSize + kButtonMetrics.iconGap : 0;
  const double room = qMax(0, labelRoom().width() - iconW);
  // The size hint rounds the label's width up, so a button given its hint
  // always draws the whole label; only a narrower one shows an ellipsis.
  if (fm.horizontalAdvance(text()) <= room + 0.5) return text();
  return fm.elidedText(text(), Qt::ElideRight, room);
}

bool KButton::showsFocusRing() const { return hasFocus() && keyboardFocus_; }

void KButton::focusInEvent(QFocusEvent* e) {
  followKeyboardFocus(keyboardFocus_, *e, *this);
  QPushButton::focusInEvent(e);
}

void KButton::focusOutEvent(QFocusEvent* e) {
  followKeyboardFocus(keyboardFocus_, *e, *this);
  QPushButton::focusOutEvent(e);
}

void KButton::keyPressEvent(QKeyEvent* e) {
  // Outside a QDialog a push button ignores Enter; ours take it like Space.
  const bool enter = e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter;
  if (enter && !(e->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))) {
    if (isEnabled() && !e->isAutoRepeat()) click();
    e->accept();
    return;
  }
  QPushButton::keyPressEvent(e);
}

void KButton::paintEvent(QPaintEvent*) {
  QStylePainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setTransform(motion_->transform(rect()), true);
  QStyleOptionButton opt;
  initStyleOption(&opt);
  opt.text.clear();
  opt.icon = QIcon();
  p.drawControl(QStyle::CE_PushButtonBevel, opt);

  const KivoraTheme& theme = KivoraTheme::of(this);
  if (showsFocusRing()) {
    // The focus colour laid over the button, as the theme's focus highlight
    // is, and a ring of it around the bevel in the margin the sheet leaves,
    // so the focus reads on the lime fill and on the page alike.
    const QSize margin = kSheetMetrics.buttonMargin;
    const double w = kButtonMetrics.focusWidth;
    const QRectF bevel = QRectF(rect()).adjusted(margin.width(), margin.height(), -margin.width(), -margin.height());
    const double radius = options_.secondary ? theme.components.outlinedRadius : theme.components.filledRadius;
    QPainterPath face;
    face.addRoundedRect(bevel, radius, radius);
    p.fillPath(face, theme.focusColor);
    p.setPen(QPen(theme.focusColor, w));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(bevel.adjusted(-w / 2, -w / 2, w / 2, w / 2), radius + w / 2, radius + w / 2);
  }

  const QRect inner = style()->subElementRect(QStyle::SE_PushButtonContents, &opt, this);
  const QColor ink = palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::ButtonText);
  const QFontMetricsF fm(font());
  const int iconSize = kButtonMetrics.iconSize;
  const int iconW = options_.icon ? iconSize + kButtonMetrics.iconGap : 0;
  const QString label = shownLabel();
  const int total = iconW + qCeil(fm.horizontalAdvance(label));
  int x = inner.x() + (inner.width() - total) / 2;
  if (options_.icon) {
    const QRectF box(x, inner.y() + (inner.height() - iconSize) / 2.0, iconSize, iconSize);
    KAdaptiveIcon::paint(p, box, *options_.icon, ink, this);
    x += iconW;
  }
  p.setPen(ink);
  p.setFont(font());
  p.drawText(QRectF(x, inner.y(), qMax<double>(inner.right() - x + 1, total - iconW + 1), inner.height()),
             Qt::AlignVCenter | Qt::AlignLeft | Qt::TextDontClip, label);
}

}  // namespace kivora
