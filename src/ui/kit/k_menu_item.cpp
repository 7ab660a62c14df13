/*
 * Draws and runs one row of a menu. textBox reserves the room beside the text, and measuring,
 * child placement and painting all rely on it, so these must change together. Whether the row is
 * highlighted is worked out afresh from hover, focus and the host's open submenu; lastHighlighted_
 * keeps the previous answer so that a change can be animated. Mouse, keyboard and assistive
 * technology all end in activate(), which opens the submenu or runs the row's action, closing the
 * menu first where the options ask for it.
 */
#include "ui/kit/k_menu_item.h"

#include <QAccessibleWidget>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTextLayout>
#include "ui/design/clock_animation.h"
#include "ui/design/colour_helpers.h"
#include "ui/design/k_motion.h"
#include "ui/design/kivora_context.h"
#include "ui/design/kivora_tokens.h"
#include "ui/kit/k_accessible.h"
#include "ui/kit/k_adaptive_icon.h"
#include "ui/kit/k_menu_colors.h"

namespace kivora {

namespace {

class MenuItemAccessible : public QAccessibleWidget {
 public:
  explicit MenuItemAccessible(QWidget* w) : QAccessibleWidget(w, QAccessible::Button) {}
  const KMenuItem* item() const { return static_cast<const KMenuItem*>(widget()); }
  QString text(QAccessible::Text t) const override {
    if (t == QAccessible::Name) return item()->label();
    return QAccessibleWidget::text(t);
  }
  QAccessible::State state() const override {
    QAccessible::State s = QAccessibleWidget::state();
    // The widget stays enabled for Qt even when the row is not, so the row's own state is reported
    // here.
    s.disabled = !item()->rowEnabled();
    // An unset value means the row cannot be checked at all; false means it can be but is not.
    if (item()->options().checked) {
      s.checkable = true;
      s.checked = *item()->options().checked;
    }
    return s;
  }
  // The row is one node: what it draws inside is not read apart.
  int childCount() const override { return 0; }
  QAccessibleInterface* child(int) const override { return nullptr; }
  QStringList actionNames() const override { return item()->rowEnabled() ? QStringList{pressAction()} : QStringList{}; }
  void doAction(const QString& name) override {
    if (name == pressAction() && item()->rowEnabled()) const_cast<KMenuItem*>(item())->activate();
  }
};

QAccessibleInterface* makeMenuItem(QObject* o) { return new MenuItemAccessible(static_cast<QWidget*>(o)); }

// Black on a light circle, white on a dark one.
QColor checkInk(const QColor& circle) { return relativeLuminance(circle) > 0.4 ? Qt::black : Qt::white; }

}  // namespace

KMenuItem::KMenuItem(QString label, Options options, QWidget* parent)
    : QWidget(parent), label_(std::move(label)), options_(std::move(options)) {
  registerKitAccessible(staticMetaObject.className(), &makeMenuItem);
  setObjectName(QStringLiteral("menu-item"));
  setAttribute(Qt::WA_Hover);
  setAttribute(Qt::WA_TranslucentBackground);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  setFocusPolicy(rowEnabled() ? Qt::StrongFocus : Qt::NoFocus);
  // A row that cannot be chosen is still an enabled widget: mousePressEvent accepts the press,
  // which keeps it from reaching the host, where a press closes the menu.
  setEnabled(true);
  if (rowEnabled()) setCursor(Qt::PointingHandCursor);
  setAccessibleName(label_);
  for (QWidget* w : {options_.leading, options_.trailing}) {
    if (!w) continue;
    // The row takes ownership. Changing the parent hides a widget, hence the show() below, and
    // mouse events pass through it so that the row handles the whole area.
    w->setParent(this);
    w->setAttribute(Qt::WA_TransparentForMouseEvents);
    w->show();
  }
  highlight_ = new ClockAnimation(KivoraContext(parent).clock(), this);
  connect(highlight_, &ClockAnimation::ticked, this, qOverload<>(&QWidget::update));
}

KMenuItem::~KMenuItem() = default;

int KMenuItem::level() const {
  KMenuHost* h = host();
  return h ? h->levelOf(this) : -1;
}

// A row stays highlighted while its submenu is open, even after pointer and focus have moved into
// that submenu. A disabled row is not highlighted, whatever the pointer does.
bool KMenuItem::highlighted() const {
  if (!rowEnabled()) return false;
  if (hovered_ || hasFocus()) return true;
  KMenuHost* h = host();
  return h && h->isOpen(level(), this);
}

// The order decides: disabled comes before destructive, and destructive before a custom
// foreground.
QColor KMenuItem::textColor() const {
  const KivoraTheme& theme = KivoraTheme::of(this);
  if (!rowEnabled())
    return theme.colors.onSurfaceVariant.isValid() ? theme.colors.onSurfaceVariant : theme.colors.onSurface;
  if (options_.destructive) {
    if (highlighted()) return Qt::white;
    return theme.colors.brightness == Brightness::dark ? QColor(0xF2, 0x77, 0x7A) : QColor(0xC6, 0x2E, 0x39);
  }
  return options_.foreground ? *options_.foreground : theme.colors.onSurface;
}

QColor KMenuItem::backgroundColor() const {
  if (!highlighted()) return Qt::transparent;
  if (options_.destructive) return QColor(0xD8, 0x3C, 0x3E);
  return KMenuColors::of(this).hover;
}

QFont KMenuItem::labelFont() const {
  const KivoraTheme& theme = KivoraTheme::of(this);
  return theme.text.bodyMedium.withSize(kMenuMetrics.labelSize)
      .withWeight(kMenuMetrics.labelWeight)
      .font(KTextScaler::of(this));
}

QFont KMenuItem::detailFont() const {
  const KivoraTheme& theme = KivoraTheme::of(this);
  return theme.text.bodySmall.withSize(kMenuMetrics.detailSize).font(KTextScaler::of(this));
}

// Gives the horizontal extent left for label and detail; the height stays 0, as callers read only
// the edges and the width. For example, with a width of 200, a padding of 10, an arrow of 16 and a
// gap of 8, the right edge is 200 - 10 - 24 = 166 and the width 156.
QRectF KMenuItem::textBox(int width) const {
  const KMenuMetrics& m = kMenuMetrics;
  double left = m.rowPadding.width();
  double right = width - m.rowPadding.width();
  if (options_.leading) left += m.leadingWidth + m.rowGap;
  if (options_.submenu) right -= m.arrowSize + m.rowGap;
  if (options_.icon) right -= m.rowIconSize + m.rowGap;
  if (options_.checked && *options_.checked) right -= m.checkSize + m.rowGap;
  if (options_.trailing) right -= options_.trailing->sizeHint().width() + m.rowGap;
  // At least 1, so that a very narrow row still gives the text layout a positive width.
  return QRectF(left, m.rowPadding.height(), std::max(1.0, right - left), 0);
}

namespace {
int linesHeight(const QString& text, const QFont& font, double width, int maxLines) {
  const QFontMetricsF fm(font);
  if (maxLines == 1) return qCeil(fm.height());
  QTextLayout layout(text, font);
  layout.beginLayout();
  int lines = 0;
  for (;;) {
    QTextLine line = layout.createLine();
    if (!line.isValid()) break;
    line.setLineWidth(width);
    if (++lines == maxLines) break;
  }
  layout.endLayout();
  return qCeil(fm.height() * std::max(1, lines));
}
}  // namespace

// For wrapped text 1000 stands for no practical limit. Otherwise the label takes one line and the
// detail at most two, as paintEvent draws them.
int KMenuItem::textHeight(int width) const {
  const QRectF box = textBox(width);
  int h = linesHeight(label_, labelFont(), box.width(), options_.wrap ? 1000 : 1);
  if (options_.detail)
    h += kMenuMetrics.detailGap + linesHeight(*options_.detail, detailFont(), box.width(), options_.wrap ? 1000 : 2);
  return h;
}

// The minimum wins over short text: a text of 17 with a padding of 6 needs 29, so a minimum of 32
// would give 32.
int KMenuItem::heightForWidth(int width) const {
  const KMenuMetrics& m = kMenuMetrics;
  const int min = options_.detail ? m.rowDetailMinHeight : m.rowMinHeight;
  return std::max(min, textHeight(width) + 2 * m.rowPadding.height());
}

// The height depends on the width, so the hint uses the present width, but no less than the inner
// width of a standard panel.
QSize KMenuItem::sizeHint() const {
  const int w = std::max(width(), kMenuMetrics.panelWidth - 2 * kMenuMetrics.panelPadding);
  return QSize(w, heightForWidth(w));
}

// A minimum width of 0 lets a layout squeeze the row; unwrapped labels are then elided.
QSize KMenuItem::minimumSizeHint() const { return QSize(0, sizeHint().height()); }

void KMenuItem::resizeEvent(QResizeEvent*) {
  const KMenuMetrics& m = kMenuMetrics;
  if (options_.leading) {
    // Centred in a column of fixed width, so labels of rows with leading widgets line up: a widget
    // 20 wide in a column of 24 starts 2 further in.
    const QSize s = options_.leading->sizeHint().boundedTo(QSize(m.leadingWidth, height()));
    options_.leading->setGeometry(m.rowPadding.width() + (m.leadingWidth - s.width()) / 2, (height() - s.height()) / 2,
                                  s.width(), s.height());
  }
  if (options_.trailing) {
    const QSize s = options_.trailing->sizeHint();
    const QRectF box = textBox(width());
    // textBox has already taken off this widget and one gap, so it starts one gap after the text
    // and left of the check mark, icon and arrow.
    options_.trailing->setGeometry(qRound(box.right()) + m.rowGap, (height() - s.height()) / 2, s.width(), s.height());
  }
}

void KMenuItem::highlightChanged() {
  const bool now = highlighted();
  // Hover or focus can change without changing the highlight, as when a row under the pointer
  // loses the focus. Restarting the fade then would make it flicker.
  if (now == lastHighlighted_) {
    update();
    return;
  }
  lastHighlighted_ = now;
  const int ms = KMotion::of(this, kMenuMetrics.rowHighlightMs);
  if (now) {
    highlight_->start(ms);
  } else {
    highlight_->reverse(ms);
  }
  update();
}

void KMenuItem::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setRenderHint(QPainter::TextAntialiasing);
  const KMenuMetrics& m = kMenuMetrics;
  // Follows the host's state (a submenu opened or closed elsewhere).
  if (highlighted() != lastHighlighted_) {
    // Set without a fade, and recorded so that the next highlightChanged compares against what is
    // really on screen.
    lastHighlighted_ = highlighted();
    highlight_->setValue(lastHighlighted_ ? 1 : 0);
  }
  const double t = highlight_->value();
  if (t > 0 && rowEnabled()) {
    QColor bg = options_.destructive ? QColor(0xD8, 0x3C, 0x3E) : KMenuColors::of(this).hover;
    // Multiplied rather than replaced, so a translucent colour keeps its share: an alpha of 0.6
    // half way through the fade paints at 0.3.
    bg.setAlphaF(static_cast<float>(bg.alphaF() * t));
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), m.rowRadius, m.rowRadius);
    p.fillPath(shape, bg);
  }
  const QColor ink = textColor();
  const QRectF box = textBox(width());
  const QFont lf = labelFont();
  const QFontMetricsF lfm(lf);
  const int textH = textHeight(width());
  // Label and detail are centred as one block: in a row 40 high, a text height of 30 starts at 5.
  double y = (height() - textH) / 2.0;
  p.setFont(lf);
  p.setPen(ink);
  if (options_.wrap) {
    const QRectF r(box.left(), y, box.width(), height());
    // Receives the area the wrapped label really covered, so the detail starts below its last
    // line.
    QRectF used;
    p.drawText(r, Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignTop, label_, &used);
    y += used.height();
  } else {
    p.drawText(QRectF(box.left(), y, box.width(), lfm.height()), Qt::AlignLeft | Qt::AlignVCenter,
               lfm.elidedText(label_, Qt::ElideRight, box.width()));
    y += lfm.height();
  }
  if (options_.detail) {
    y += m.detailGap;
    const KivoraTheme& theme = KivoraTheme::of(this);
    const QColor detailInk = options_.destructive && highlighted() ? QColor(Qt::white) : theme.colors.onSurfaceVariant;
    p.setFont(detailFont());
    p.setPen(detailInk);
    const QFontMetricsF dfm(detailFont());
    QString text = *options_.detail;
    if (!options_.wrap) {
      // Two lines at most, the second cut with an ellipsis.
      QTextLayout layout(text, detailFont());
      layout.beginLayout();
      QTextLine first = layout.createLine();
      QString shown = text;
      if (first.isValid()) {
        first.setLineWidth(box.width());
        // The number of characters that fit on the first line. Of a text of 50 with a cut at 30,
        // the first 30 stay and the other 20 are trimmed and elided into the second line.
        const int cut = first.textLength();
        if (cut < text.size()) {
          shown =
              text.left(cut) + QLatin1Char('\n') + dfm.elidedText(text.mid(cut).trimmed(), Qt::ElideRight, box.width());
        }
      }
      layout.endLayout();
      text = shown;
    }
    p.drawText(QRectF(box.left(), y, box.width(), height() - y), Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, text);
  }
  // Marks are laid from the outer edge inwards: arrow, icon, check mark. Each one moves `right` by
  // its size and a gap, the same amounts textBox subtracts; if the two differ, marks run into the
  // text.
  double right = width() - m.rowPadding.width();
  if (options_.submenu) {
    const QRectF arrow(right - m.arrowSize, (height() - m.arrowSize) / 2, m.arrowSize, m.arrowSize);
    KAdaptiveIcon::paint(p, arrow, lineIcon(KLineGlyph::chevronRight), ink, this);
    right -= m.arrowSize + m.rowGap;
  }
  if (options_.icon) {
    const QRectF icon(right - m.rowIconSize, (height() - m.rowIconSize) / 2, m.rowIconSize, m.rowIconSize);
    KAdaptiveIcon::paint(p, icon, *options_.icon, ink, this);
    right -= m.rowIconSize + m.rowGap;
  }
  if (options_.checked && *options_.checked) {
    const QColor circle = KivoraTheme::of(this).colors.primary;
    const QRectF mark(right - m.checkSize, (height() - m.checkSize) / 2, m.checkSize, m.checkSize);
    p.setPen(Qt::NoPen);
    p.setBrush(circle);
    p.drawEllipse(mark);
    const QRectF glyph(mark.center() - QPointF(m.checkGlyphSize / 2, m.checkGlyphSize / 2),
                       QSizeF(m.checkGlyphSize, m.checkGlyphSize));
    KAdaptiveIcon::paint(p, glyph, lineIcon(KLineGlyph::check), checkInk(circle), this);
  }
}

void KMenuItem::enterEvent(QEnterEvent* e) {
  QWidget::enterEvent(e);
  // Set before highlightChanged, which reads it through highlighted().
  hovered_ = true;
  // Disabled rows start no timers.
  if (rowEnabled()) {
    if (KMenuHost* h = host()) h->hovered(level(), this);
  }
  highlightChanged();
}

void KMenuItem::leaveEvent(QEvent* e) {
  QWidget::leaveEvent(e);
  hovered_ = false;
  // A press is forgotten when the pointer leaves, so a later release does not count as a tap.
  pressed_ = false;
  highlightChanged();
}

void KMenuItem::mousePressEvent(QMouseEvent* e) {
  if (e->button() == Qt::LeftButton) pressed_ = true;
  e->accept();
}

void KMenuItem::mouseReleaseEvent(QMouseEvent* e) {
  // A tap needs the left button pressed and released on the row; dragging off it before letting go
  // does nothing.
  const bool tap = pressed_ && e->button() == Qt::LeftButton && rect().contains(e->position().toPoint());
  pressed_ = false;
  e->accept();
  if (tap && rowEnabled()) activate();
}

void KMenuItem::keyPressEvent(QKeyEvent* e) {
  const int k = e->key();
  if (k == Qt::Key_Return || k == Qt::Key_Enter || k == Qt::Key_Space) {
    // A held key repeats; only the first press activates.
    if (!e->isAutoRepeat() && rowEnabled()) activate();
    // Accepted even when nothing was activated, so a repeat or a press on a disabled row does not
    // travel on to the parents. Other keys do, which is how arrows and Escape reach the host.
    e->accept();
    return;
  }
  QWidget::keyPressEvent(e);
}

void KMenuItem::focusInEvent(QFocusEvent* e) {
  QWidget::focusInEvent(e);
  highlightChanged();
}

void KMenuItem::focusOutEvent(QFocusEvent* e) {
  QWidget::focusOutEvent(e);
  highlightChanged();
}

void KMenuItem::activate() {
  if (!rowEnabled()) return;
  KMenuHost* h = host();
  // A submenu takes precedence over onTap, which is not run for such a row. The new level opens at
  // once, without the hover delay, and its first row gets the focus.
  if (options_.submenu) {
    if (h) h->openSubmenu(level(), this, true);
    return;
  }
  if (!options_.onTap) return;
  // The row goes with its host: the action is copied out first and runs
  // after the menu is gone, so no active host sees it run.
  std::function<void()> action = options_.onTap;
  // dismiss closes with no value, so code awaiting the menu gets nothing from such a row; the
  // effect of the choice lies in the action alone.
  if (options_.closeOnTap && h) h->dismiss();
  action();
}

}  // namespace kivora
