/*
 * Builds the parts of a wide collection page: headings, a card grid, a choice menu, hover cards,
 * and a tab bar above a scrolling column. The heading, grid, bar and page take ready-made widgets
 * and become their parents, so ownership follows the Qt tree. In the hover card the event handlers
 * set flags and call changed(), which runs a clock-driven blend; painting and content placement
 * read the blend back through fill() and lift(). Tabs and bars look their texts up again when
 * shown, because the translation depends on where a widget sits.
 */
#include "ui/layout/desktop_sections.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QVBoxLayout>
#include <cmath>

#include "ui/design/clock_animation.h"
#include "ui/design/k_motion.h"
#include "ui/design/kivora_context.h"
#include "ui/design/kivora_surfaces.h"
#include "ui/design/kivora_theme.h"
#include "ui/kit/anchor_rect.h"
#include "ui/kit/k_adaptive_icon.h"
#include "ui/kit/k_menu_host.h"
#include "ui/kit/k_menu_item.h"
#include "ui/kit/k_menu_panel.h"

namespace kivora {

namespace {

// Blends channel by channel, alpha included: t = 0 gives a and t = 1 gives b. t is not clamped, so
// callers must keep it within 0 to 1.
QColor mixed(const QColor& a, const QColor& b, double t) {
  return QColor::fromRgbF(
      float(a.redF() + (b.redF() - a.redF()) * t), float(a.greenF() + (b.greenF() - a.greenF()) * t),
      float(a.blueF() + (b.blueF() - a.blueF()) * t), float(a.alphaF() + (b.alphaF() - a.alphaF()) * t));
}

}  // namespace

// The heading is returned without a parent, so the caller has to place it. Its text and font are
// therefore taken from `context`, once, and the raw key is shown when there is no app behind that
// context.
QWidget* desktopHeading(const QWidget* context, const QString& key, QWidget* action) {
  auto* heading = new QWidget;
  heading->setObjectName(QStringLiteral("desktop-heading"));
  auto* row = new QHBoxLayout(heading);
  row->setContentsMargins(0, kDesktopSections.headingAbove, 0, kDesktopSections.headingBelow);
  row->setSpacing(0);
  const KivoraContext ctx(context);
  auto* title = new QLabel(ctx.hasApp() ? ctx.t(key) : key, heading);
  title->setObjectName(QStringLiteral("desktop-heading-title"));
  title->setTextFormat(Qt::PlainText);
  KTextStyle style = KivoraTheme::of(context).text.bodyMedium;
  style.size = kDesktopSections.headingSize;
  style.weight = kDesktopSections.headingWeight;
  title->setFont(style.font());
  row->addWidget(title, 1);
  if (action) {
    action->setParent(heading);
    row->addWidget(action);
  }
  return heading;
}

// Takes the gaps off first and shares out the rest: 632 pixels in 3 columns give (632 - 32) / 3 =
// 200. A count below 1 is treated as 1, and a width smaller than its gaps gives 0, not a negative
// card.
double desktopGridCardWidth(double width, int columns) {
  const int n = qMax(1, columns);
  return qMax(0.0, (width - (n - 1) * kDesktopSections.gridGap) / n);
}

// The cards must not be null, since they are used here and in place() without a check. The column
// count is held to at least 1 because place() takes a remainder by it.
DesktopGrid::DesktopGrid(QList<QWidget*> children, int columns, QWidget* parent)
    : QWidget(parent), cards_(std::move(children)), columns_(qMax(1, columns)) {
  setObjectName(QStringLiteral("desktop-grid"));
  for (QWidget* c : cards_) c->setParent(this);
  QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
  policy.setHeightForWidth(true);
  setSizePolicy(policy);
}

// Walks the cards in order and returns the height of the whole grid; with `apply` it also moves
// them. Measuring and laying out share this walk, so heightForWidth() reports the same height that
// resizeEvent() fills. Two rows 100 and 80 high give 100 + 16 + 80 = 196.
int DesktopGrid::place(int width, bool apply) const {
  const double cardWidth = desktopGridCardWidth(width, columns_);
  int y = 0;
  int rowHeight = 0;
  for (int i = 0; i < cards_.size(); ++i) {
    const int column = i % columns_;
    // A new row starts below the tallest card of the row before; shorter cards keep their own
    // height.
    if (column == 0 && i > 0) {
      y += rowHeight + kDesktopSections.gridGap;
      rowHeight = 0;
    }
    QWidget* card = cards_.at(i);
    // Whole pixels: each card starts at its column's share of the width.
    const int left = int(std::lround(column * (cardWidth + kDesktopSections.gridGap)));
    // Both edges are rounded, not the width, so rounding errors do not add up across a row. At 600
    // pixels in 3 columns a card is 189.33 wide: the edges fall at 0 to 189, 205 to 395 and 411 to
    // 600, and the last card still ends at the full width.
    const int right = int(std::lround(column * (cardWidth + kDesktopSections.gridGap) + cardWidth));
    const int w = right - left;
    int h = card->hasHeightForWidth() ? card->heightForWidth(w) : card->sizeHint().height();
    // A card without a size of its own keeps to its bounds.
    h = qBound(card->minimumHeight(), h, card->maximumHeight());
    if (apply) card->setGeometry(left, y, w, h);
    rowHeight = qMax(rowHeight, h);
  }
  return cards_.isEmpty() ? 0 : y + rowHeight;
}

int DesktopGrid::heightForWidth(int width) const { return place(width, false); }

QSize DesktopGrid::sizeHint() const {
  // The height depends on the width, so the hint measures at the present one; 600 stands in while
  // the width is zero.
  const int w = width() > 0 ? width() : 600;
  return QSize(w, place(w, false));
}

void DesktopGrid::resizeEvent(QResizeEvent*) { place(width(), true); }

QCoro::Task<std::optional<QString>> desktopChoice(QWidget* context, QList<DesktopChoice> choices) {
  if (!context) co_return std::nullopt;
  // Only the label is replaced by its translation; the first of the pair is the value handed back
  // and stays as given.
  for (DesktopChoice& c : choices) c.second = KivoraContext(context).t(c.second);
  QCoro::Task<std::optional<QString>> shown = desktopTextChoice(context, std::move(choices));
  std::optional<QString> chosen = co_await std::move(shown);
  co_return chosen;
}

QCoro::Task<std::optional<QString>> desktopTextChoice(QWidget* context, QList<DesktopChoice> choices) {
  if (!context) co_return std::nullopt;
  // The builder holds its own copy of the choices, so it stays valid wherever the menu call keeps
  // it.
  KMenuBuilder builder = [choices](KMenuHost& host) -> QWidget* {
    QList<QWidget*> rows;
    // The rows watch the host through a QPointer, so a tap after the host is gone does nothing.
    QPointer<KMenuHost> menu(&host);
    for (const DesktopChoice& c : choices) {
      KMenuItem::Options o;
      const QString value = c.first;
      o.onTap = [menu, value] {
        // The value travels as a QString inside std::any, the same type that showAnchoredMenu is
        // asked for below; change both together.
        if (menu) menu->close(std::any(value));
      };
      auto* item = new KMenuItem(c.second, o);
      item->setObjectName(QStringLiteral("choice-") + value);
      rows << item;
    }
    return new KMenuPanel(rows, kDesktopSections.choiceWidth, kDesktopSections.choicePadding);
  };
  QCoro::Task<std::optional<QString>> shown =
      showAnchoredMenu<QString>(context, anchorRectOf(context), std::move(builder));
  std::optional<QString> chosen = co_await std::move(shown);
  co_return chosen;
}

DesktopHoverCard::DesktopHoverCard(Builder builder, std::function<void()> onTap, double radius, QWidget* parent)
    : QAbstractButton(parent), builder_(std::move(builder)), onTap_(std::move(onTap)), radius_(radius) {
  setObjectName(QStringLiteral("desktop-hover-card"));
  setFocusPolicy(Qt::StrongFocus);
  setAttribute(Qt::WA_Hover);
  if (onTap_) setCursor(Qt::PointingHandCursor);
  // The base class also emits clicked for the Space key, so a focused card runs onTap_ without the
  // mouse.
  connect(this, &QAbstractButton::clicked, this, [this] {
    if (onTap_) onTap_();
  });
  rebuildContent();
  // The first call of changed() has no motion to read yet and starts its blend from this colour.
  toFill_ = targetFill();
}

QColor DesktopHoverCard::targetFill() const {
  const KivoraSurfaces surfaces = KivoraSurfaces::of(this);
  // Pressed wins over hovered and focused. The black has the container's own alpha, so the card
  // darkens without growing more opaque: a channel of 200 becomes 200 * 0.84 = 168.
  if (pressed_) {
    // Black at 16 % over the card's colour.
    return mixed(surfaces.container, QColor(0, 0, 0, surfaces.container.alpha()), kDesktopSections.pressedShade);
  }
  return active() ? surfaces.highest : surfaces.container;
}

// With motion off the target is 0, so the card still changes colour but stays in its place. A
// press also takes the lift away.
double DesktopHoverCard::targetLift() const {
  const bool motion = KMotion::of(this, kDesktopSections.hoverMs) > 0;
  return active() && !pressed_ && motion ? kDesktopSections.lift : 0.0;
}

QColor DesktopHoverCard::fill() const {
  // At rest the card follows its flags (and a theme change) directly.
  if (!motion_ || motion_->value() >= 1.0) return targetFill();
  return mixed(fromFill_, toFill_, motion_->value());
}

double DesktopHoverCard::lift() const {
  if (!motion_ || motion_->value() >= 1.0) return targetLift();
  return fromLift_ + (toLift_ - fromLift_) * motion_->value();
}

// Has to be called after a flag is set, because the targets and active() are worked out from the
// flags.
void DesktopHoverCard::changed() {
  const int ms = KMotion::of(this, kDesktopSections.hoverMs);
  if (ms <= 0) {
    // Without motion the card changes at once.
    delete motion_;
    // With the pointer cleared, fill() and lift() answer with the targets themselves.
    motion_ = nullptr;
  } else {
    // From what shows now (the previous change may still be under way).
    const QColor nowFill = motion_ ? fill() : toFill_.isValid() ? toFill_ : targetFill();
    // Both values are read before the from and to fields are overwritten, since during a blend
    // fill() and lift() still use those fields. A lift half way from 0 to 2 gives 1, and the next
    // blend starts at 1.
    const double nowLift = motion_ ? lift() : toLift_;
    if (!motion_) {
      motion_ = new ClockAnimation(KivoraContext(this).clock(), this);
      // The animation is kept for later changes. A tick has to move the content as well as
      // repaint, because the content is a child widget and the background is painted by the card.
      connect(motion_, &ClockAnimation::ticked, this, [this] {
        placeContent();
        update();
      });
    }
    fromFill_ = nowFill;
    fromLift_ = nowLift;
    motion_->start(ms);
  }
  toFill_ = targetFill();
  toLift_ = targetLift();
  // The content is built again for the new flag after this event: a focus
  // change may come while the window is going.
  if (builtActive_ != active())
    QMetaObject::invokeMethod(
        this,
        [this] {
          // The flag may have flipped back by now, or an earlier queued call may have built the
          // content already, so the test is made again. A card that is hidden by then is left
          // alone.
          if (builtActive_ != active() && isVisible()) rebuildContent();
        },
        Qt::QueuedConnection);
  placeContent();
  update();
}

// Records the flag first, so that changed() can tell whether the content still matches it. A
// missing builder or a null result leaves the card without content.
void DesktopHoverCard::rebuildContent() {
  builtActive_ = active();
  if (content_) {
    content_->hide();
    // The old view may still be handling an event, so it is deleted from the event loop and hidden
    // until then.
    content_->deleteLater();
  }
  content_ = builder_ ? builder_(this, builtActive_) : nullptr;
  if (content_) {
    content_->setParent(this);
    // Mouse events pass through to the card, so hover, press and click work over its whole area.
    // Widgets inside the content cannot be clicked by themselves.
    content_->setAttribute(Qt::WA_TransparentForMouseEvents);
    // A child added to a parent that is already visible stays hidden until it is shown.
    content_->show();
  }
  placeContent();
  // The size hints come from the content, so the layout has to ask for them again.
  updateGeometry();
}

void DesktopHoverCard::placeContent() {
  if (!content_) return;
  // The content moves by whole pixels while paintEvent() shifts the background by the exact lift:
  // at 1.4 they sit at -1 and -1.4.
  content_->setGeometry(0, -int(std::lround(lift())), width(), height());
}

QSize DesktopHoverCard::sizeHint() const { return content_ ? content_->sizeHint() : QSize(0, 0); }
QSize DesktopHoverCard::minimumSizeHint() const { return content_ ? content_->minimumSizeHint() : QSize(0, 0); }
bool DesktopHoverCard::hasHeightForWidth() const { return content_ && content_->hasHeightForWidth(); }
int DesktopHoverCard::heightForWidth(int width) const {
  return content_ && content_->hasHeightForWidth() ? content_->heightForWidth(width) : sizeHint().height();
}

void DesktopHoverCard::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  QPainterPath shape;
  shape.addRoundedRect(QRectF(rect()).translated(0, -lift()), radius_, radius_);
  p.fillPath(shape, fill());
  // The ring is drawn on the shifted path, so it rises with the card.
  if (focused_) {
    p.setPen(QPen(KivoraTheme::of(this).colors.primary, 2));
    p.drawPath(shape);
  }
}

void DesktopHoverCard::resizeEvent(QResizeEvent*) {
  placeContent();
  // The content is clipped to the rounded corners.
  QPainterPath shape;
  shape.addRoundedRect(QRectF(rect()), radius_, radius_);
  if (content_) content_->setMask(QRegion(shape.toFillPolygon().toPolygon()));
}

void DesktopHoverCard::enterEvent(QEnterEvent* e) {
  hovered_ = true;
  changed();
  QAbstractButton::enterEvent(e);
}

void DesktopHoverCard::leaveEvent(QEvent* e) {
  // Leaving while pressed returns the card to rest.
  hovered_ = false;
  pressed_ = false;
  changed();
  QAbstractButton::leaveEvent(e);
}

void DesktopHoverCard::focusInEvent(QFocusEvent* e) {
  focused_ = true;
  changed();
  QAbstractButton::focusInEvent(e);
}

void DesktopHoverCard::focusOutEvent(QFocusEvent* e) {
  focused_ = false;
  changed();
  QAbstractButton::focusOutEvent(e);
}

void DesktopHoverCard::mousePressEvent(QMouseEvent* e) {
  if (e->button() == Qt::LeftButton) {
    pressed_ = true;
    changed();
  }
  QAbstractButton::mousePressEvent(e);
}

void DesktopHoverCard::mouseReleaseEvent(QMouseEvent* e) {
  // leaveEvent() may have cleared the flag already, and then there is nothing to undo.
  if (e->button() == Qt::LeftButton && pressed_) {
    pressed_ = false;
    changed();
  }
  // Comes last because the base class emits clicked in this call, so onTap_ runs inside it, after
  // the card has left its pressed state.
  QAbstractButton::mouseReleaseEvent(e);
}

DesktopTextTab::DesktopTextTab(const QString& labelKey, bool selected, bool arrow, std::function<void()> onTap,
                               QWidget* parent)
    : QAbstractButton(parent), labelKey_(labelKey), selected_(selected), arrow_(arrow) {
  setObjectName(QStringLiteral("desktop-tab-") + labelKey);
  setCheckable(true);
  setChecked(selected);
  setFocusPolicy(Qt::StrongFocus);
  setCursor(Qt::PointingHandCursor);
  retranslate();
  KTextStyle style = KivoraTheme::of(parent).text.bodyMedium;
  style.size = kDesktopSections.tabText;
  // selected_ is set only at construction and decides weight, colour and underline, so a new
  // selection needs a new tab.
  style.weight = selected ? 700 : 600;
  setFont(style.font());
  if (onTap) connect(this, &QAbstractButton::clicked, this, [onTap] { onTap(); });
}

void DesktopTextTab::retranslate() {
  // Translated where the view sits; before it is placed, the key stands.
  const KivoraContext ctx(this);
  setText(ctx.hasApp() ? ctx.t(labelKey_) : labelKey_);
  setAccessibleName(text());
  updateGeometry();
}

void DesktopTextTab::showEvent(QShowEvent* e) {
  // The constructor may have run before the tab had its place in the tree, so the key is looked up
  // again here.
  retranslate();
  QAbstractButton::showEvent(e);
}

QSize DesktopTextTab::sizeHint() const {
  const QFontMetrics m(font());
  int w = m.horizontalAdvance(text()) + 2 * kDesktopSections.tabInset;
  // A gap of 4 and a chevron of 16. A text 60 wide gives 60 + 2 * 8 + 20 = 96.
  if (arrow_) w += 4 + 16;
  return QSize(w, kDesktopSections.tabHeight);
}

void DesktopTextTab::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const KivoraTheme& theme = KivoraTheme::of(this);
  QRect textBox = rect().adjusted(kDesktopSections.tabInset, 0, -kDesktopSections.tabInset, 0);
  p.setPen(selected_ ? theme.colors.onSurface : theme.colors.onSurfaceVariant);
  p.drawText(textBox, Qt::AlignLeft | Qt::AlignVCenter, text());
  if (arrow_) {
    // QRect::right() is the last pixel inside, so going back 15 gives a 16-pixel box that ends at
    // the inset. In a tab 96 wide the box spans 72 to 88, and a text 60 wide ends at 68.
    const QRectF box(textBox.right() - 15, (height() - 16) / 2.0, 16, 16);
    KAdaptiveIcon::paint(p, box, lineIcon(KLineGlyph::chevronDown), p.pen().color(), this);
  }
  // The bottom border: the primary colour when selected, else transparent.
  if (selected_) p.fillRect(QRectF(0, height() - 2, width(), 2), theme.colors.primary);
  if (hasFocus()) {
    p.setPen(QPen(theme.colors.primary, 1));
    p.setBrush(Qt::NoBrush);
    // The half pixel puts the 1-wide pen fully inside the tab.
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 4, 4);
  }
}

DesktopSectionBar::DesktopSectionBar(KIconData icon, const QString& titleKey, QList<QWidget*> tabs,
                                     QList<QWidget*> trailing, QWidget* parent)
    : QWidget(parent) {
  setObjectName(QStringLiteral("desktop-section-bar"));
  setFixedHeight(kDesktopSections.barHeight);
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(kDesktopSections.barInset, 0, kDesktopSections.barInset, 0);
  row->setSpacing(0);
  glyph_ = new KAdaptiveIcon(icon, kDesktopSections.barIcon, std::nullopt, QString(), this);
  glyph_->setObjectName(QStringLiteral("desktop-section-icon"));
  glyph_->setColorRole([](const KivoraTheme& theme) { return theme.colors.onSurfaceVariant; });
  titleKey_ = titleKey;
  row->addWidget(glyph_);
  row->addSpacing(kDesktopSections.barIconGap);
  auto* strip = new QWidget;
  auto* tabRow = new QHBoxLayout(strip);
  tabRow->setContentsMargins(0, 0, 0, 0);
  tabRow->setSpacing(kDesktopSections.tabAfter);
  for (QWidget* t : tabs) tabRow->addWidget(t);
  tabRow->addStretch(1);
  auto* scroll = new QScrollArea(this);
  scroll->setObjectName(QStringLiteral("desktop-section-tabs"));
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // The strip fills the free width and scrolls once its tabs need more than that.
  scroll->setWidgetResizable(true);
  scroll->viewport()->setAutoFillBackground(false);
  strip->setAutoFillBackground(false);
  scroll->setWidget(strip);
  // One pixel less than the bar, so the line that paintEvent() draws along the bottom is not
  // covered.
  scroll->setFixedHeight(kDesktopSections.barHeight - 1);
  row->addWidget(scroll, 1);
  if (!trailing.isEmpty()) {
    row->addSpacing(kDesktopSections.barTrailingGap);
    for (QWidget* t : trailing) row->addWidget(t);
  }
}

// The title appears only as the icon's tooltip and accessible name, and is looked up here because
// the bar has its place in the tree by now.
void DesktopSectionBar::showEvent(QShowEvent* e) {
  const KivoraContext ctx(this);
  const QString title = ctx.hasApp() ? ctx.t(titleKey_) : titleKey_;
  glyph_->setToolTip(title);
  glyph_->setAccessibleName(title);
  QWidget::showEvent(e);
}

void DesktopSectionBar::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(QRectF(0, height() - 1, width(), 1), KivoraSurfaces::of(this).line);
}

DesktopSectionPage::DesktopSectionPage(DesktopSectionBar* bar, QList<QWidget*> children, QWidget* parent)
    : QWidget(parent) {
  setObjectName(QStringLiteral("desktop-section-page"));
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  // The bar stays outside the scroll area, so it remains in view while the column moves. Without a
  // bar the column takes the whole page.
  if (bar) {
    bar->setParent(this);
    column->addWidget(bar);
  }
  auto* scroll = new QScrollArea(this);
  scroll->setObjectName(QStringLiteral("desktop-section-scroll"));
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setWidgetResizable(true);
  scroll->viewport()->setAutoFillBackground(false);
  column_ = new QWidget;
  column_->setAutoFillBackground(false);
  auto* list = new QVBoxLayout(column_);
  list->setContentsMargins(kDesktopSections.pageInset);
  list->setSpacing(0);
  for (QWidget* c : children) list->addWidget(c);
  // Takes up the spare height, so the children of a short page stay at the top.
  list->addStretch(1);
  scroll->setWidget(column_);
  column->addWidget(scroll, 1);
}

}  // namespace kivora
