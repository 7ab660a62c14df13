#include "ui/kit/k_button.h"

#include <QEvent>
#include <QPainter>
#include <QStyleOptionButton>
#include <QStylePainter>
#include "ui/design/kivora_context.h"
#include "ui/design/kivora_tokens.h"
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
  // Layouts never squeeze a label: the whole text is the minimum. Only a
  // caller that forces a smaller width gets an ellipsis.
  return sizeHint();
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

  const QRect inner = style()->subElementRect(QStyle::SE_PushButtonContents, &opt, this);
  const QColor ink = palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::ButtonText);
  const QFontMetricsF fm(font());
  const int iconSize = kButtonMetrics.iconSize;
  const int iconW = options_.icon ? iconSize + kButtonMetrics.iconGap : 0;
  const double room = qMax(0, inner.width() - iconW);
  // Only a button forced narrower than its label shows an ellipsis.
  const QString label = fm.horizontalAdvance(text()) <= room + 0.5 ? text()
                                                                    : fm.elidedText(text(), Qt::ElideRight, room);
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
