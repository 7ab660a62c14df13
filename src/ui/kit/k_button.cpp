#include "ui/kit/k_button.h"

#include <QEvent>
#include <QPainter>
#include <QStyleOptionButton>
#include <QStylePainter>
#include "ui/design/kivora_context.h"
#include "ui/kit/k_adaptive_icon.h"
#include "ui/kit/micro_motion.h"

namespace kivora {

namespace {
constexpr int kIconSize = 16;
constexpr int kGap = 8;
}  // namespace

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
  QPushButton::changeEvent(e);
}

QSize KButton::contentSize() const {
  const QFontMetrics fm(font());
  int w = fm.horizontalAdvance(text());
  if (options_.icon) w += kIconSize + kGap;
  return QSize(w, qMax(fm.height(), kIconSize));
}

QSize KButton::sizeHint() const {
  QStyleOptionButton opt;
  initStyleOption(&opt);
  opt.text.clear();
  opt.icon = QIcon();
  return style()->sizeFromContents(QStyle::CT_PushButton, &opt, contentSize(), this);
}

QSize KButton::minimumSizeHint() const {
  QStyleOptionButton opt;
  initStyleOption(&opt);
  opt.text.clear();
  opt.icon = QIcon();
  // The label may shrink to an ellipsis; the icon and padding stay.
  const QFontMetrics fm(font());
  QSize inner(fm.horizontalAdvance(QStringLiteral("W…")) + (options_.icon ? kIconSize + kGap : 0),
              contentSize().height());
  return style()->sizeFromContents(QStyle::CT_PushButton, &opt, inner, this);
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
  const QFontMetrics fm(font());
  const int iconW = options_.icon ? kIconSize + kGap : 0;
  const QString label = fm.elidedText(text(), Qt::ElideRight, qMax(0, inner.width() - iconW));
  const int total = iconW + fm.horizontalAdvance(label);
  int x = inner.x() + (inner.width() - total) / 2;
  if (options_.icon) {
    const QRectF box(x, inner.y() + (inner.height() - kIconSize) / 2.0, kIconSize, kIconSize);
    KAdaptiveIcon::paint(p, box, *options_.icon, ink, this);
    x += iconW;
  }
  p.setPen(ink);
  p.setFont(font());
  p.drawText(QRect(x, inner.y(), inner.right() - x + 1, inner.height()), Qt::AlignVCenter | Qt::AlignLeft, label);
}

}  // namespace kivora
