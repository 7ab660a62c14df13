/*
 * Draws and operates the sidebar's rows: navigation and channel rows, category headers, direct
 * messages and the people in a voice channel. An owner passes in a look or state with callbacks;
 * the setters drop cached measurements and child widgets that no longer fit, then ask for layout
 * and paint. Clicks and keys lead to those callbacks. Measuring and painting share the same
 * metrics, theme and desktop scale, so a change to one side's arithmetic needs the same change on
 * the other. The voice roster also keeps a timer, because a speaking ring ends without new data
 * arriving.
 */
#include "ui/sidebar/sidebar_rows.h"

#include <QAccessibleWidget>
#include <QCoreApplication>
#include <QFontMetricsF>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPixmapCache>
#include <QtMath>
#include <cmath>

#include "ui/design/colour_helpers.h"
#include "ui/design/k_text_size.h"
#include "ui/design/kivora_context.h"
#include "ui/design/kivora_surfaces.h"
#include "ui/design/kivora_theme.h"
#include "ui/app_context_interface.h"
#include "ui/kit/anchor_rect.h"
#include "ui/kit/avatar.h"
#include "ui/kit/avatar_rules.h"
#include "ui/kit/k_accessible.h"
#include "ui/kit/k_adaptive_icon.h"
#include "ui/kit/k_icon.h"
#include "ui/kit/live_follower.h"
#include "ui/kit/user_avatar.h"
#include "ui/sidebar/sidebar_metrics.h"
#include "ui/voice/voice_status.h"
#include "ui/voice/voice_status_icons.h"

namespace kivora {

namespace {

// Whatever the parameters do not set stays as in the theme's body style. Letter spacing is
// overwritten too, with 0 unless the caller gives a value.
QFont themeFont(const KivoraTheme& theme, double size, int weight, double letterSpacing = 0) {
  KTextStyle style = theme.text.bodyMedium;
  style.size = size;
  style.weight = weight;
  style.letterSpacing = letterSpacing;
  return style.font();
}

// Presents the row as one button without children, so a trailing widget is not announced
// separately. Name and state are read from the look at each query and need no copy here.
class NavRowAccessible : public QAccessibleWidget {
 public:
  explicit NavRowAccessible(QWidget* w) : QAccessibleWidget(w, QAccessible::Button) {}
  const SidebarNavRow* row() const { return static_cast<const SidebarNavRow*>(widget()); }
  QString text(QAccessible::Text t) const override {
    if (t != QAccessible::Name) return QAccessibleWidget::text(t);
    // The end text is spoken after the label: "general" with a mention count of "3" reads
    // "general, 3".
    QString name = row()->look().label;
    if (!row()->look().endText.isEmpty()) name += QStringLiteral(", ") + row()->look().endText;
    return name;
  }
  QAccessible::State state() const override {
    QAccessible::State s = QAccessibleWidget::state();
    s.selectable = true;
    s.selected = row()->look().selected;
    return s;
  }
  int childCount() const override { return 0; }
  QAccessibleInterface* child(int) const override { return nullptr; }
  QStringList actionNames() const override { return {pressAction()}; }
  void doAction(const QString& name) override {
    // The queries are const and so is row(), but activating is not, hence the cast. The action
    // takes the same path as a click.
    if (name == pressAction()) const_cast<SidebarNavRow*>(row())->activate();
  }
};

QAccessibleInterface* makeNavRow(QObject* o) { return new NavRowAccessible(static_cast<QWidget*>(o)); }

// Whether a person in a roster needs the avatar view: a picture to load, a
// cosmetic frame or the live badge. The others are the initials on a disc,
// painted by the roster: a roster scrolled in for another channel then
// makes no views for its people.
bool needsAvatarView(const QWidget* roster, const VoiceRosterEntry& e) {
  const User user(e.user);
  if (!stringAt(e.user, "avatar_url").isEmpty() || !UserAvatar::shownCosmetic(user).isEmpty()) return true;
  // Without an app context nobody counts as live, and an empty user id is not looked up.
  AppContext* app = KivoraContext::find(roster);
  return app && !user.id().isEmpty() && !app->liveRecord(user.id()).is_null();
}

// The initials on their disc, as the avatar view draws them, kept per
// initials, size, pixel ratio and theme.
QPixmap initialsDisc(const KivoraTheme& theme, const QString& name, double size, qreal ratio) {
  // People with equal initials share one pixmap: nothing else about them enters the drawing, and
  // the disc colour is taken at the fixed index 0.
  const QString initials = avatarInitials(name);
  // The theme is part of the key by its address, because the fonts come from it. The pixel ratio
  // is part of it so that a window on a denser screen gets its own sharp disc.
  const QString key =
      QStringLiteral("roster-disc|%1|%2|%3|%4").arg(initials).arg(size).arg(ratio).arg(quintptr(&theme));
  QPixmap disc;
  if (QPixmapCache::find(key, &disc)) return disc;
  // Sizes are rounded up so that a fractional edge is not cut off. A disc of 20 at ratio 1.25
  // takes 25 device pixels a side; once the ratio is set, the painter works in logical pixels
  // again.
  const int side = qCeil(size);
  disc = QPixmap(qCeil(side * ratio), qCeil(side * ratio));
  disc.setDevicePixelRatio(ratio);
  disc.fill(Qt::transparent);
  QPainter p(&disc);
  p.setRenderHint(QPainter::Antialiasing);
  QPainterPath circle;
  circle.addEllipse(QRectF(0, 0, size, size));
  p.fillPath(circle, avatarInitialsColor(0));
  if (!initials.isEmpty()) {
    p.setRenderHint(QPainter::TextAntialiasing);
    QFont f(theme.headingFont);
    // The heading font comes first and the fallbacks after it, so initials the heading font has no
    // glyphs for can still be drawn.
    f.setFamilies(QStringList{theme.headingFont} + qtFontFamilies(theme.fontFallback));
    // Kept at 1 or more, since Qt refuses a pixel size of 0.
    f.setPixelSize(qMax(1, qRound(kAvatarMetrics.initialsShare * size)));
    f.setWeight(static_cast<QFont::Weight>(kAvatarMetrics.initialsWeight));
    p.setFont(f);
    p.setPen(avatarInitialsInk());
    p.drawText(QRectF(0, 0, side, side), Qt::AlignCenter, initials);
  }
  // Painting has to end before the pixmap is stored in the cache and handed out.
  p.end();
  QPixmapCache::insert(key, disc);
  return disc;
}

}  // namespace

// ---- navigation row -------------------------------------------------------------

SidebarNavRow::SidebarNavRow(NavRowLook look, std::function<void()> onTap, QWidget* parent)
    : QWidget(parent), look_(std::move(look)), onTap_(std::move(onTap)) {
  registerKitAccessible(staticMetaObject.className(), &makeNavRow);
  setObjectName(QStringLiteral("nav-row"));
  setAttribute(Qt::WA_Hover);
  setCursor(Qt::PointingHandCursor);
  setFocusPolicy(Qt::StrongFocus);
  // The label can wrap, so the height depends on the width a layout gives; the fixed vertical
  // policy keeps the row from being stretched beyond it.
  QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Fixed);
  policy.setHeightForWidth(true);
  setSizePolicy(policy);
}

void SidebarNavRow::setLook(NavRowLook look) {
  if (look == look_) return;
  // These fields can change the height or the room for the label. Selection and unread belong here
  // because they turn the narrow layout's label from weight 400 to 700, which may wrap
  // differently. A new icon just repaints.
  const bool resize = look.label != look_.label || look.fullLabel != look_.fullLabel ||
                      look.selected != look_.selected || look.unread != look_.unread || look.end != look_.end ||
                      look.endText != look_.endText;
  // A negative width means not measured. Zero would not do, as it is the true width of a row with
  // nothing at its end.
  if (look.end != look_.end || look.endText != look_.endText) endWidth_ = -1;
  look_ = std::move(look);
  if (resize) updateGeometry();
  update();
}

// The row owns the trailing widget: the previous one is deleted, the new one becomes a child, and
// null removes it. Callers must not use the earlier pointer afterwards. Clicks pass through the
// widget and activate the row.
void SidebarNavRow::setTrailing(QWidget* trailing) {
  if (trailing_ == trailing) return;
  delete trailing_;
  trailing_ = trailing;
  endWidth_ = -1;
  if (trailing_) {
    trailing_->setParent(this);
    trailing_->setAttribute(Qt::WA_TransparentForMouseEvents);
    trailing_->show();
  }
  // Called directly because the row's own size may stay the same, in which case no resize would
  // place the new widget. The handler ignores its argument, so null is fine.
  resizeEvent(nullptr);
  updateGeometry();
  update();
}

double SidebarNavRow::scale() const { return KDesktopMetrics::scale(this); }

bool SidebarNavRow::wide() const { return desktopPopovers(this); }

// Returns a reference to the cached font, whose content changes when the theme, weight or scaled
// size does. The label is measured and painted with this one font.
const QFont& SidebarNavRow::labelFont(const KivoraTheme& theme) const {
  const bool strong = look_.selected || look_.unread;
  // The wide layout keeps weight 500 in any state, so selecting a row there does not change its
  // text width.
  const int weight = wide() ? 500 : (strong ? 700 : 400);
  // The weight and the pixel size the text scale gives decide the font
  // within one theme.
  const int key = weight * 1000 + qRound(KTextScaler::of(this).scale(kNavRowMetrics.labelSize) * 10);
  if (labelFontTheme_ != &theme || labelFontKey_ != key) {
    KTextStyle style = theme.text.bodyMedium;
    style.size = kNavRowMetrics.labelSize;
    style.weight = weight;
    style.letterSpacing = 0;
    labelFont_ = style.font();
    labelFontTheme_ = &theme;
    labelFontKey_ = key;
  }
  return labelFont_;
}

// The space the label must leave free at the right, gap included: the unread dot takes 5 + 6 = 11.
// A trailing widget is measured in place of the look's end. The result is kept until setLook or
// setTrailing clears it or the theme object changes.
double SidebarNavRow::endWidth(const KivoraTheme& theme) const {
  if (endWidth_ >= 0 && endWidthTheme_ == &theme) return endWidth_;
  const KNavRowMetrics& m = kNavRowMetrics;
  const auto font = [&](double size, int weight) {
    KTextStyle style = theme.text.bodyMedium;
    style.size = size;
    style.weight = weight;
    style.letterSpacing = 0;
    return style.font();
  };
  double w = 0;
  if (trailing_) {
    w = trailing_->sizeHint().width() + m.trailingGap;
  } else {
    switch (look_.end) {
      case ChannelTrailing::occupancy:
        w = QFontMetricsF(font(m.occupancySize, 400)).horizontalAdvance(look_.endText) + m.trailingGap;
        break;
      case ChannelTrailing::mentionPill:
        w = QFontMetricsF(font(m.pillTextSize, 700)).horizontalAdvance(look_.endText) + 2 * m.pillPadding.width() +
            m.trailingGap;
        break;
      case ChannelTrailing::unreadDot:
        w = m.dotSize + m.trailingGap;
        break;
      default:
        break;
    }
  }
  endWidth_ = w;
  endWidthTheme_ = &theme;
  return w;
}

// At scale 1 the label starts at 9 + 20 + 9 = 38. In a row 230 wide with an unread dot it ends at
// 230 - 9 - 11 = 210, which leaves 172. The height is 0 because callers use just the left edge and
// the width; a row too narrow gives width 0, not a negative one.
QRectF SidebarNavRow::labelBox(const KivoraTheme& theme, int width) const {
  const KNavRowMetrics& m = kNavRowMetrics;
  const double s = scale();
  const double left = m.padH * s + m.icon * s + m.iconGap;
  const double right = width - m.padH * s - endWidth(theme);
  return QRectF(left, m.padV * s, qMax(0.0, right - left), 0);
}

// The prepared label is shared state: it holds the line breaks of the last width asked for. Call
// this with the right width before reading the line count or painting.
void SidebarNavRow::prepareLabel(const KivoraTheme& theme, int width) const {
  label_.prepare(look_.label, labelFont(theme), labelBox(theme, width).width(), look_.fullLabel ? 0 : 2);
}

int SidebarNavRow::heightForWidth(int width) const {
  const KNavRowMetrics& m = kNavRowMetrics;
  const double s = scale();
  prepareLabel(KivoraTheme::of(this), width);
  const double text = label_.lineCount() * label_.lineHeight();
  return int(std::ceil(qMax(m.minHeight * s, text + 2 * m.padV * s)));
}

QSize SidebarNavRow::sizeHint() const {
  // Before the first layout the width is unknown, so the sidebar's width less 18, the list's two
  // side margins of 9, stands in: 248 - 18 = 230.
  const int w = width() > 0 ? width() : kSidebarMetrics.width - 18;
  return QSize(w, heightForWidth(w));
}

QColor SidebarNavRow::background() const { return background(KivoraTheme::of(this)); }

// Selection goes before hover, and hover has a colour just in the wide layout. The narrow layout
// marks a selected row with the primary colour at a tenth of its opacity.
QColor SidebarNavRow::background(const KivoraTheme& theme) const {
  if (look_.selected) {
    if (wide()) return KivoraSurfaces::ofTheme(theme).selected;
    QColor tint = theme.colors.primary;
    tint.setAlphaF(kNavRowMetrics.selectedTintNarrow);
    return tint;
  }
  if (hovered_ && wide()) return KivoraSurfaces::ofTheme(theme).highest;
  return Qt::transparent;
}

QColor SidebarNavRow::labelColor() const { return labelColor(KivoraTheme::of(this)); }

QColor SidebarNavRow::labelColor(const KivoraTheme& theme) const {
  const KColorScheme& c = theme.colors;
  return look_.selected || look_.unread ? c.onSurface : c.onSurfaceVariant;
}

void SidebarNavRow::paintEvent(QPaintEvent*) {
  const KNavRowMetrics& m = kNavRowMetrics;
  const KivoraTheme& theme = KivoraTheme::of(this);
  const KColorScheme& c = theme.colors;
  const double s = scale();
  const bool filledForm = theme.mobileMarker || wide();
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const QColor bg = background(theme);
  // A transparent background means there is nothing to fill, so the path is not built.
  if (bg.alpha() > 0) {
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), m.radius, m.radius);
    p.fillPath(shape, bg);
  }
  const double iconSide = m.icon * s;
  const QRectF iconBox(m.padH * s, (height() - iconSide) / 2.0, iconSide, iconSide);
  icon_.paint(p, iconBox, look_.icon, look_.selected ? c.primary : c.onSurfaceVariant, this, filledForm);

  // Prepared again for the real width, because a layout may have asked heightForWidth about
  // another one since the last paint.
  prepareLabel(theme, width());
  const QRectF box = labelBox(theme, width());
  // The block of lines is centred as a whole, so a single line in a row of minimum height sits
  // level with the icon.
  label_.paint(p, box.left(), (height() - label_.lineCount() * label_.lineHeight()) / 2.0, labelColor(theme));

  const double right = width() - m.padH * s;
  switch (look_.end) {
    case ChannelTrailing::occupancy: {
      const QFont f = themeFont(theme, m.occupancySize, 400);
      p.setFont(f);
      p.setPen(c.onSurfaceVariant);
      p.drawText(QRectF(right - 60, 0, 60, height()), Qt::AlignRight | Qt::AlignVCenter, look_.endText);
      break;
    }
    case ChannelTrailing::mentionPill: {
      const QFont f = themeFont(theme, m.pillTextSize, 700);
      const QFontMetricsF fm(f);
      // A text 8 wide and 14 high gives a pill of 20 by 16. Its corner radius is then 8, half the
      // height, instead of 9. The width must match what endWidth reserves, or the pill would run
      // into the label.
      const QSizeF pill(fm.horizontalAdvance(look_.endText) + 2 * m.pillPadding.width(),
                        fm.height() + 2 * m.pillPadding.height());
      const QRectF r(right - pill.width(), (height() - pill.height()) / 2.0, pill.width(), pill.height());
      QPainterPath shape;
      shape.addRoundedRect(r, qMin(m.pillRadius, r.height() / 2), qMin(m.pillRadius, r.height() / 2));
      p.fillPath(shape, c.errorContainer);
      p.setFont(f);
      p.setPen(c.onErrorContainer);
      p.drawText(r, Qt::AlignCenter, look_.endText);
      break;
    }
    case ChannelTrailing::unreadDot: {
      const QRectF r(right - m.dotSize, (height() - m.dotSize) / 2.0, m.dotSize, m.dotSize);
      dot_.paint(p, r, lineIcon(KLineGlyph::dot), c.onSurface, this, filledForm);
      break;
    }
    default:
      break;
  }
}

// Keeps the trailing widget at its hinted size, against the right padding and centred vertically.
// Also called with null from setTrailing, so the event must not be read here.
void SidebarNavRow::resizeEvent(QResizeEvent*) {
  if (!trailing_) return;
  const QSize hint = trailing_->sizeHint();
  const double right = width() - kNavRowMetrics.padH * scale();
  trailing_->setGeometry(int(right - hint.width()), (height() - hint.height()) / 2, hint.width(), hint.height());
}

void SidebarNavRow::enterEvent(QEnterEvent*) {
  hovered_ = true;
  update();
  // Hover and keyboard focus both count as an approach, so the hook may run more than once before
  // a tap and also without one.
  if (onApproach_) onApproach_();
}

void SidebarNavRow::leaveEvent(QEvent*) {
  hovered_ = false;
  update();
}

void SidebarNavRow::focusInEvent(QFocusEvent* e) {
  QWidget::focusInEvent(e);
  if (onApproach_) onApproach_();
}

void SidebarNavRow::activate() {
  // Copied out: the action may rebuild the list this row belongs to.
  const std::function<void()> tap = onTap_;
  if (tap) tap();
}

void SidebarNavRow::mouseReleaseEvent(QMouseEvent* e) {
  // The release must happen inside the row: pressing, dragging out and letting go does nothing.
  if (e->button() == Qt::LeftButton && rect().contains(e->position().toPoint())) activate();
}

void SidebarNavRow::keyPressEvent(QKeyEvent* e) {
  if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter || e->key() == Qt::Key_Space) {
    activate();
    return;
  }
  // Other keys go to the base class, which leaves them unaccepted so that a parent can handle
  // them.
  QWidget::keyPressEvent(e);
}

// ---- category row ---------------------------------------------------------------

SidebarCategoryRow::SidebarCategoryRow(QString name, bool collapsed, bool narrow, std::function<void()> onToggle,
                                       std::function<void()> onAdd, QWidget* parent)
    : QWidget(parent), name_(std::move(name)), collapsed_(collapsed), narrow_(narrow), onToggle_(std::move(onToggle)) {
  setObjectName(QStringLiteral("category-row"));
  setCursor(Qt::PointingHandCursor);
  setFocusPolicy(Qt::StrongFocus);
  setAccessibleName(name_);
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
  // Name and flags are already equal at this point, so setState goes on just when an add button
  // has to be made.
  setState(name_, collapsed, narrow, std::move(onAdd));
}

void SidebarCategoryRow::setState(QString name, bool collapsed, bool narrow, std::function<void()> onAdd) {
  // Whether a button is wanted is compared with whether one exists. A new action alone therefore
  // counts as the same state, while gaining or losing the action does not.
  const bool same =
      name == name_ && collapsed == collapsed_ && narrow == narrow_ && bool(onAdd && !narrow) == bool(add_);
  if (same) {
    // Only the action may differ: nothing to measure or paint again.
    if (add_) add_->setOnPressed(onAdd);
    return;
  }
  name_ = std::move(name);
  collapsed_ = collapsed;
  narrow_ = narrow;
  setAccessibleName(name_);
  // The narrow layout has no add button, even when an action is given.
  const bool wantAdd = onAdd && !narrow_;
  if (wantAdd && !add_) {
    const KCategoryRowMetrics& m = kCategoryRowMetrics;
    add_ = new KIcon(lineIcon(KLineGlyph::add), QStringLiteral("newChannel"), onAdd,
                     KIcon::Options{false, std::nullopt, m.addIcon * scale()}, this);
    add_->setObjectName(QStringLiteral("category-add"));
    add_->show();
  } else if (wantAdd) {
    add_->setOnPressed(onAdd);
  } else if (!wantAdd && add_) {
    delete add_;
    add_ = nullptr;
  }
  // A new button needs its place at once, as the row itself may not be resized.
  placeAdd();
  updateGeometry();
  update();
}

double SidebarCategoryRow::scale() const { return KDesktopMetrics::scale(this); }

KIconData SidebarCategoryRow::chevron() const {
  if (narrow_) return fillIcon(collapsed_ ? KFillGlyph::chevronRight : KFillGlyph::chevronDown);
  return lineIcon(collapsed_ ? KLineGlyph::chevronRight : KLineGlyph::chevronDown);
}

QSize SidebarCategoryRow::sizeHint() const {
  const KCategoryRowMetrics& m = kCategoryRowMetrics;
  const double s = scale();
  // The free space above belongs to the row's own height: 24 + 8 = 32 at scale 1.
  return QSize(kSidebarMetrics.width - 18, int(std::ceil((m.height + m.above) * s)));
}

// Right-aligned within the inset and centred in the part below the top space. At scale 1 and width
// 230 the box of 20 stands at x = 230 - 4 - 20 = 206 and y = 8 + (24 - 20) / 2 = 10.
void SidebarCategoryRow::placeAdd() {
  if (!add_) return;
  const KCategoryRowMetrics& m = kCategoryRowMetrics;
  const double s = scale();
  const int box = int(std::round(m.addBox * s));
  add_->setGeometry(int(width() - m.inset * s - box), int(m.above * s + (m.height * s - box) / 2), box, box);
}

void SidebarCategoryRow::resizeEvent(QResizeEvent*) { placeAdd(); }

void SidebarCategoryRow::paintEvent(QPaintEvent*) {
  const KCategoryRowMetrics& m = kCategoryRowMetrics;
  const KivoraTheme& theme = KivoraTheme::of(this);
  const double s = scale();
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  // Content is drawn below the top space, so at scale 1 the text and chevron are centred between 8
  // and 32, not in the whole widget.
  const QRectF row(m.inset * s, m.above * s, width() - 2 * m.inset * s, m.height * s);
  const QColor ink = theme.colors.onSurfaceVariant;
  const bool filledForm = theme.mobileMarker || desktopPopovers(this);
  if (narrow_) {
    const QFont font = themeFont(theme, m.nameSizeNarrow, 700);
    const QString text = name_.toUpper();
    // This is the width of the full text, before shortening. The chevron's position below relies
    // on it.
    const double w = QFontMetricsF(font).horizontalAdvance(text);
    p.setFont(font);
    p.setPen(ink);
    p.drawText(QRectF(row.left(), row.top(), row.width() - m.chevronNarrow - m.gapNarrow, row.height()),
               Qt::AlignLeft | Qt::AlignVCenter,
               QFontMetricsF(font).elidedText(text, Qt::ElideRight, row.width() - 20));
    // The chevron follows the name but stops at the right edge. In a row from 4 to 226, a name 60
    // wide puts it at 4 + 60 + 4 = 68; a long name is held at 226 - 14 = 212.
    const double x = qMin(row.left() + w + m.gapNarrow, row.right() - m.chevronNarrow);
    chevron_.paint(p, QRectF(x, row.center().y() - m.chevronNarrow / 2, m.chevronNarrow, m.chevronNarrow), chevron(),
                   ink, this, filledForm);
    return;
  }
  const double c = m.chevron * s;
  chevron_.paint(p, QRectF(row.left(), row.center().y() - c / 2, c, c), chevron(), ink, this, filledForm);
  const bool phone = theme.mobileMarker;
  const QFont font = themeFont(theme, m.nameSize, phone ? 600 : 700, phone ? 0 : 1);
  const double left = row.left() + c + m.chevronGap;
  // Room is kept for the add button just when there is one. At scale 1 and width 230 the name then
  // runs from 21 to 206, otherwise to 226.
  const double right = row.right() - (add_ ? m.addBox * s : 0);
  p.setFont(font);
  p.setPen(ink);
  p.drawText(QRectF(left, row.top(), right - left, row.height()), Qt::AlignLeft | Qt::AlignVCenter,
             QFontMetricsF(font).elidedText(name_.toUpper(), Qt::ElideRight, qMax(0.0, right - left)));
}

void SidebarCategoryRow::activate() {
  // The copy keeps the callable alive while it runs, even if toggling leads to this row being
  // deleted.
  const std::function<void()> toggle = onToggle_;
  if (toggle) toggle();
}

void SidebarCategoryRow::mouseReleaseEvent(QMouseEvent* e) {
  if (e->button() == Qt::LeftButton && rect().contains(e->position().toPoint())) activate();
}

void SidebarCategoryRow::keyPressEvent(QKeyEvent* e) {
  if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter || e->key() == Qt::Key_Space) {
    activate();
    return;
  }
  QWidget::keyPressEvent(e);
}

// ---- direct-message row ---------------------------------------------------------

SidebarDmRow::SidebarDmRow(Look look, std::function<void()> onTap, std::function<void(QRectF)> onProfile,
                           QWidget* parent)
    : QWidget(parent), look_(std::move(look)), onTap_(std::move(onTap)), onProfile_(std::move(onProfile)) {
  setObjectName(QStringLiteral("dm-row"));
  setAttribute(Qt::WA_Hover);
  setCursor(Qt::PointingHandCursor);
  setFocusPolicy(Qt::StrongFocus);
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
  rebuildPicture();
  setAccessibleName(title());
}

void SidebarDmRow::setLook(Look look) {
  look_ = std::move(look);
  // Safe to call for any look: it keeps the present picture when its key has not changed.
  rebuildPicture();
  setAccessibleName(title());
  update();
}

double SidebarDmRow::pictureSize() const { return look_.narrow ? kDmRowMetrics.pictureNarrow : kDmRowMetrics.picture; }

// Chooses between a person's avatar with presence and a plain avatar for other channels, and
// replaces the child widget. A key of what the picture is made from decides whether the old one
// can stay, so most presence updates with the same status make no new view.
void SidebarDmRow::rebuildPicture() {
  const std::optional<SharedJson> recipient = look_.channel.recipient();
  // A "dm" channel without a recipient is treated like a group, as there is no person to show.
  const bool dm = look_.channel.type() == QLatin1String("dm") && recipient;
  QString status = stringAt(look_.presence, "status");
  if (status.isEmpty()) status = QStringLiteral("offline");
  const QString from = dm ? QStringLiteral("u/") + string(field(recipient->get(), "id")) + QLatin1Char('/') +
                                string(field(recipient->get(), "avatar_url")) + QLatin1Char('/') + status
                          : QStringLiteral("g/") + look_.channel.name();
  if (from == pictureFrom_ && picture_) return;
  pictureFrom_ = from;
  // On the first call there is no picture yet, and deleting null does nothing.
  delete picture_;
  if (dm) {
    picture_ = new UserAvatar(User(recipient->get()), pictureSize(), UserAvatar::Options{status, std::nullopt}, this);
  } else {
    Avatar::Options o;
    if (recipient) o.image = string(field(recipient->get(), "avatar_url"));
    if (look_.narrow) o.presence = QStringLiteral("online");
    picture_ = new Avatar(look_.channel.name(), pictureSize(), o, this);
  }
  // Clicks reach the row, which tests the picture's area itself in mouseReleaseEvent.
  picture_->setAttribute(Qt::WA_TransparentForMouseEvents);
  picture_->show();
  // Places the new child at once; the handler does not read the event.
  resizeEvent(nullptr);
}

// Falls back step by step: the channel's name, the recipient's name, then the loading text.
// Without an app context there is no translation, and the key itself is returned.
QString SidebarDmRow::title() const {
  const QString name = look_.channel.name();
  if (!name.isEmpty()) return name;
  if (const auto other = look_.channel.recipient()) {
    const QString n = User(other->get()).name();
    if (!n.isEmpty()) return n;
  }
  KivoraContext ctx(this);
  return ctx.hasApp() ? ctx.t(QStringLiteral("loading")) : QStringLiteral("loading");
}

QString SidebarDmRow::subtitle() const {
  // Other channel types have no second line, and paintEvent then centres the name alone.
  if (look_.channel.type() != QLatin1String("dm")) return QString();
  return look_.channel.dmSubtitle(look_.presence);
}

QSize SidebarDmRow::sizeHint() const {
  // The scale can enlarge this row but not shrink it: at 0.9 it is still 42 + 3 = 45 high, at 1.5
  // it is 63 + 3 = 66.
  const double s = qMax(1.0, KDesktopMetrics::scale(this));
  return QSize(kSidebarMetrics.width - 18, int(std::ceil(kDmRowMetrics.height * s)) + kDmRowMetrics.gapBelow);
}

void SidebarDmRow::resizeEvent(QResizeEvent*) {
  if (!picture_) return;
  const int side = int(pictureSize());
  // The gap below is part of the widget but not of the visible row. At height 45 the picture of 32
  // is centred in 42, which puts it at y = 5.
  const int rowHeight = height() - kDmRowMetrics.gapBelow;
  picture_->setGeometry(kDmRowMetrics.padH, (rowHeight - side) / 2, side, side);
}

void SidebarDmRow::paintEvent(QPaintEvent*) {
  const KDmRowMetrics& m = kDmRowMetrics;
  const KivoraTheme& theme = KivoraTheme::of(this);
  const KivoraSurfaces surfaces = KivoraSurfaces::ofTheme(theme);
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const QRectF row(0, 0, width(), height() - m.gapBelow);
  const QColor bg = look_.selected ? surfaces.selected : hovered_ ? surfaces.highest : QColor(Qt::transparent);
  if (bg.alpha() > 0) {
    QPainterPath shape;
    shape.addRoundedRect(row, m.radius, m.radius);
    p.fillPath(shape, bg);
  }
  // In the wide layout the text starts at 7 + 32 + 10 = 49, so a row 230 wide leaves 230 - 49 - 7
  // = 174 for it.
  const double left = m.padH + pictureSize() + m.pictureGap;
  const double w = width() - left - m.padH;
  const QFont nameFont = themeFont(theme, m.nameSize, 600);
  const QString sub = subtitle();
  const QFont subFont = themeFont(theme, m.subtitleSize, 400);
  const double nameH = QFontMetricsF(nameFont).height();
  const double subH = sub.isEmpty() ? 0 : QFontMetricsF(subFont).height() * 1.1 / 1.15;
  // Name and subtitle are centred as one block. Heights of 17 and 14 in a row of 42 start at 5.5;
  // a name alone starts at 12.5.
  double y = (row.height() - nameH - subH) / 2;
  p.setFont(nameFont);
  p.setPen(theme.colors.onSurface);
  p.drawText(QRectF(left, y, w, nameH), Qt::AlignLeft | Qt::AlignVCenter,
             QFontMetricsF(nameFont).elidedText(title(), Qt::ElideRight, w));
  if (!sub.isEmpty()) {
    p.setFont(subFont);
    p.setPen(theme.colors.onSurfaceVariant);
    p.drawText(QRectF(left, y + nameH, w, subH), Qt::AlignLeft | Qt::AlignVCenter,
               QFontMetricsF(subFont).elidedText(sub, Qt::ElideRight, w));
  }
}

void SidebarDmRow::enterEvent(QEnterEvent*) {
  hovered_ = true;
  update();
}

void SidebarDmRow::leaveEvent(QEvent*) {
  hovered_ = false;
  update();
}

void SidebarDmRow::activate() {
  const std::function<void()> tap = onTap_;
  if (tap) tap();
}

void SidebarDmRow::mouseReleaseEvent(QMouseEvent* e) {
  if (e->button() != Qt::LeftButton || !rect().contains(e->position().toPoint())) return;
  // The picture of a person opens their profile, anchored at it.
  if (picture_ && picture_->geometry().contains(e->position().toPoint()) && look_.channel.recipient() &&
      look_.channel.type() == QLatin1String("dm") && onProfile_) {
    // The click ends here, so opening the profile does not also open the conversation.
    onProfile_(anchorRectOf(picture_));
    return;
  }
  activate();
}

// ---- voice roster ---------------------------------------------------------

bool VoiceRosterEntry::speakingAt(qint64 nowMicros) const {
  // The answer depends on the time passed in, so an entry can stop speaking without being
  // replaced. The roster's refreshSpeaking sets its timer for that moment.
  return voiceSpeakingAt(speaking, muted, deafened, activityAt, nowMicros);
}

// Makes one entry per state, in the given order, and drops none, not even a state without a usable
// id or name.
QList<VoiceRosterEntry> voiceRosterEntries(const QList<Json>& states) {
  QList<VoiceRosterEntry> out;
  for (const Json& state : states) {
    VoiceRosterEntry e;
    const Json& user = field(state, "user");
    const Json& userId = field(state, "user_id");
    // The id may arrive as text or as a number, and 42 becomes "42". Failing both, the id inside
    // the user record is used.
    if (userId.is_string())
      e.id = string(userId);
    else if (userId.is_number_integer())
      e.id = QString::number(userId.get<qint64>());
    else
      e.id = stringAt(user, "id");
    e.name = stringAt(user, "display_name");
    if (e.name.isEmpty()) e.name = stringAt(user, "username");
    // Anything but an object is replaced by an empty one, so the code that builds a User from it
    // later has an object to read.
    e.user = user.is_object() ? user : Json::object();
    const VoiceStatus status = VoiceStatus::fromState(state);
    e.muted = status.muted;
    e.deafened = status.deafened;
    e.camera = status.video;
    e.screenShare = status.screen;
    e.live = status.live;
    e.speaking = isTrue(state, "speaking");
    e.activityAt = voiceStateActivityMicros(state);
    out << e;
  }
  return out;
}

// One person's row: what the pointer, the keyboard and a screen reader reach.
// The roster paints it; the row carries the spoken description, which is
// the name followed by the status texts.
class VoiceRosterRow : public QWidget {
 public:
  VoiceRosterRow(std::function<void()> onActivate, QWidget* parent)
      : QWidget(parent), onActivate_(std::move(onActivate)) {
    // Focus comes by the Tab key and not by a click, so clicking a person does not leave the focus
    // frame on the row.
    setFocusPolicy(Qt::TabFocus);
    setCursor(Qt::PointingHandCursor);
  }

 protected:
  void mouseReleaseEvent(QMouseEvent* e) override {
    if (e->button() == Qt::LeftButton && rect().contains(e->position().toPoint()) && onActivate_) onActivate_();
  }
  void keyPressEvent(QKeyEvent* e) override {
    if ((e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter || e->key() == Qt::Key_Space) && onActivate_) {
      onActivate_();
      return;
    }
    QWidget::keyPressEvent(e);
  }
  void focusInEvent(QFocusEvent* e) override {
    QWidget::focusInEvent(e);
    // The roster draws the focus frame, so it is the parent that has to repaint when focus comes
    // or goes.
    if (parentWidget()) parentWidget()->update();
  }
  void focusOutEvent(QFocusEvent* e) override {
    QWidget::focusOutEvent(e);
    if (parentWidget()) parentWidget()->update();
  }

 private:
  std::function<void()> onActivate_;
};

namespace {

class VoiceRosterRowAccessible : public QAccessibleWidget {
 public:
  explicit VoiceRosterRowAccessible(QWidget* w) : QAccessibleWidget(w, QAccessible::Button) {}
  // The status icons inside are told by the row's own label.
  int childCount() const override { return 0; }
  QAccessibleInterface* child(int) const override { return nullptr; }
  QStringList actionNames() const override { return {pressAction()}; }
  void doAction(const QString& name) override {
    if (name != pressAction()) return;
    // Presses the row by sending it a left release. The point (1, 1) lies inside any row of normal
    // size, so the handler's test for the area passes, and sendEvent has returned before the local
    // event is destroyed.
    QMouseEvent release(QEvent::MouseButtonRelease, QPointF(1, 1), QPointF(1, 1), Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QCoreApplication::sendEvent(widget(), &release);
  }
};

QAccessibleInterface* makeRosterRow(const QString& className, QObject* o) {
  // The rows have no meta-object of their own: they are told by their type.
  if (className != QLatin1String("QWidget") || !o || !o->isWidgetType()) return nullptr;
  auto* row = dynamic_cast<VoiceRosterRow*>(static_cast<QWidget*>(o));
  return row ? new VoiceRosterRowAccessible(row) : nullptr;
}

}  // namespace

VoiceRoster::VoiceRoster(QList<VoiceRosterEntry> entries, std::function<QString(const QString&)> t,
                         std::function<void(const VoiceRosterEntry&, QRectF)> onEntry, QWidget* parent)
    : QWidget(parent), entries_(std::move(entries)), t_(std::move(t)), onEntry_(std::move(onEntry)) {
  // Qt keeps factories for the whole process, so the static makes sure that the first roster
  // installs this one and later rosters do not add it again.
  static const bool installed = [] {
    QAccessible::installFactory(makeRosterRow);
    return true;
  }();
  Q_UNUSED(installed);
  setObjectName(QStringLiteral("voice-roster"));
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
  rebuild();
  // Someone going live (or the roster reaching a window where someone is)
  // takes the avatar view, and its badge, in place of the painted disc.
  new LiveFollower(this, QString(), [this] {
    // Compares what each shown row has with what it needs now. One mismatch rebuilds the whole
    // roster, and the loop must end there because rebuild has replaced the list it walks.
    for (qsizetype i = 0; i < avatars_.size() && i < entries_.size(); ++i)
      if ((avatars_[i] != nullptr) != needsAvatarView(this, entries_[i])) {
        rebuild();
        return;
      }
  });
}

void VoiceRoster::setEntries(QList<VoiceRosterEntry> entries) {
  // A rebuild deletes the row widgets and with them the keyboard focus, so an unchanged list must
  // not cause one.
  if (entries == entries_) return;
  entries_ = std::move(entries);
  rebuild();
}

void VoiceRoster::setExpanded(bool expanded) {
  if (expanded_ == expanded) return;
  expanded_ = expanded;
  rebuild();
}

int VoiceRoster::shownCount() const {
  const int n = int(entries_.size());
  return expanded_ ? n : qMin(n, kVoiceRosterMetrics.visible);
}

int VoiceRoster::rowHeight() const {
  // Rows take a finger's height in the phone layout.
  return desktopPopovers(this) ? kVoiceRosterMetrics.entryHeight : kVoiceRosterMetrics.touchEntryHeight;
}

QStringList VoiceRoster::shownNames() const {
  QStringList out;
  for (int i = 0; i < shownCount(); ++i) out << entries_[i].name;
  return out;
}

// With seven people, two are hidden and "{count}" becomes 2; once expanded, the text offers to
// collapse. Five people or fewer give an empty text, which means no such line in sizeHint,
// painting and clicks.
QString VoiceRoster::moreText() const {
  const int hidden = int(entries_.size()) - kVoiceRosterMetrics.visible;
  if (hidden <= 0) return QString();
  if (expanded_) return t_(QStringLiteral("voiceRosterCollapse"));
  return t_(QStringLiteral("voiceRosterMore")).replace(QStringLiteral("{count}"), QString::number(hidden));
}

// Replaces the child widgets of the shown people. rows_, icons_ and avatars_ must stay parallel,
// one item per shown entry, because layout and painting use one index for them; a null avatar
// marks a person whose disc the roster paints.
void VoiceRoster::rebuild() {
  qDeleteAll(avatars_);
  avatars_.clear();
  qDeleteAll(rows_);
  rows_.clear();
  qDeleteAll(icons_);
  icons_.clear();
  // Forces the next paint to shorten the names anew, since a new list may have the same length and
  // width as the old one.
  namesTheme_ = nullptr;
  const std::function<QString(const QString&)> t = t_ ? t_ : [](const QString& key) { return key; };
  for (int i = 0; i < shownCount(); ++i) {
    const VoiceRosterEntry& e = entries_[i];
    // The index is captured, not the entry. That holds because setting new entries or expanding
    // makes new rows.
    auto* row = new VoiceRosterRow([this, i] { activateRow(i); }, this);
    row->setObjectName(QStringLiteral("voice-roster-") + e.id);
    const VoiceStatus status{e.muted, e.deafened, e.camera, e.screenShare, e.live};
    row->setAccessibleName(status.describe(e.name, t));
    row->show();
    rows_ << row;
    auto* icons = new VoiceStatusIcons(status, t, kVoiceRosterMetrics.markSize, false, this);
    // The icons lie over the row widget, so they must let clicks through to it; the same goes for
    // the avatar below.
    icons->setAttribute(Qt::WA_TransparentForMouseEvents);
    icons->show();
    icons_ << icons;
    if (!needsAvatarView(this, e)) {
      avatars_ << nullptr;
      continue;
    }
    auto* a = new UserAvatar(User(e.user), kVoiceRosterMetrics.avatar, this);
    a->setAttribute(Qt::WA_TransparentForMouseEvents);
    a->show();
    avatars_ << a;
  }
  // The painted discs have no view of their own to name their person: the
  // roster names everyone it shows.
  setAccessibleName(shownNames().join(QStringLiteral(", ")));
  // The speaking flags are per shown row too and have to be renewed after the set of rows changed.
  refreshSpeaking();
  layoutRows();
  updateGeometry();
  update();
}

// Works out who is speaking now and sets one timer for the first ring to end; when it fires, this
// runs again for the rest. Hidden people are skipped, as expanding goes through rebuild and comes
// back here.
void VoiceRoster::refreshSpeaking() {
  speakingTimer_.cancel();
  Clock& clock = KivoraContext(this).clock();
  speakingTimer_.setClock(clock);
  const qint64 now = clock.nowMicros();
  speaking_.clear();
  std::optional<qint64> earliest;
  for (int i = 0; i < shownCount(); ++i) {
    const VoiceRosterEntry& e = entries_[i];
    const bool speaking = e.speakingAt(now);
    speaking_ << speaking;
    if (!speaking) continue;
    // Reading activityAt relies on speakingAt being true just for an entry that has one.
    const qint64 left = *e.activityAt + kVoiceSpeakingMicros - now;
    if (!earliest || left < *earliest) earliest = left;
  }
  if (!earliest) return;
  // Rounded up to the millisecond, so the ring is surely gone when it fires.
  speakingTimer_.start((*earliest + 999) / 1000, [this] {
    refreshSpeaking();
    update();
  });
}

QSize VoiceRoster::sizeHint() const {
  const KVoiceRosterMetrics& m = kVoiceRosterMetrics;
  // Seven people in the wide layout need 5 * 32 + 22 = 182 while collapsed and 7 * 32 + 22 = 246
  // expanded, as the line for collapsing stays.
  const int h = shownCount() * rowHeight() + (moreText().isEmpty() ? 0 : m.moreHeight);
  return QSize(kSidebarMetrics.width - 18, h);
}

// Places the children on the same grid paintEvent uses. In the wide layout an avatar sits at x =
// 28 + 2 + 2 = 32 and (32 - 20) / 2 = 6 below the top of its row.
void VoiceRoster::layoutRows() {
  const KVoiceRosterMetrics& m = kVoiceRosterMetrics;
  const int h = rowHeight();
  const int avatarTop = (h - int(m.avatar)) / 2;
  for (int i = 0; i < rows_.size(); ++i) {
    rows_[i]->setGeometry(m.indent, i * h, qMax(0, width() - m.indent - m.rightInset), h);
    const QSize icons = icons_[i]->sizeHint();
    icons_[i]->setGeometry(width() - m.rightInset - 4 - icons.width(), i * h + (h - icons.height()) / 2, icons.width(),
                           icons.height());
    // A null avatar has no widget to place; paintEvent draws its disc at the matching spot.
    if (i < avatars_.size() && avatars_[i])
      avatars_[i]->setGeometry(m.indent + m.ringWidth + m.ringGap, i * h + avatarTop, int(m.avatar), int(m.avatar));
  }
}

void VoiceRoster::resizeEvent(QResizeEvent*) { layoutRows(); }

void VoiceRoster::paintEvent(QPaintEvent*) {
  const KVoiceRosterMetrics& m = kVoiceRosterMetrics;
  const KivoraTheme& theme = KivoraTheme::of(this);
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const double avatarLeft = m.indent + m.ringWidth + m.ringGap;
  // The ring's space is kept on both sides of the avatar whether or not someone speaks, so names
  // do not shift: 32 + 20 + 2 + 2 + 8 = 64.
  const double left = avatarLeft + m.avatar + m.ringGap + m.ringWidth + m.gap;
  const int shown = shownCount();
  const int h = rowHeight();
  // Shortening and laying out names is done once per theme, width and list, so a repaint for a
  // speaking ring or the focus frame reuses the prepared texts.
  if (namesTheme_ != &theme || namesWidth_ != width() || names_.size() != shown) {
    nameFont_ = themeFont(theme, m.nameSize, 500);
    const QFontMetricsF metrics(nameFont_);
    names_.clear();
    for (int i = 0; i < shown; ++i) {
      const double icons = i < icons_.size() ? icons_[i]->sizeHint().width() + 4 : 0;
      // In a roster 230 wide with icons 24 wide, a name gets 230 - 64 - 4 - 4 - 28 = 130 and ends
      // at 194, 4 before the icons at 198.
      const double room = qMax(0.0, width() - left - m.rightInset - 4 - icons);
      QStaticText name(metrics.elidedText(entries_[i].name, Qt::ElideRight, room));
      // Names come from users, so text that looks like markup must be shown as written.
      name.setTextFormat(Qt::PlainText);
      name.prepare(QTransform(), nameFont_);
      names_ << name;
    }
    namesTheme_ = &theme;
    namesWidth_ = width();
  }
  for (int i = 0; i < shown; ++i) {
    const VoiceRosterEntry& e = entries_[i];
    const bool speaking = i < speaking_.size() && speaking_[i];
    const QRectF row(left, i * h, width() - left - m.rightInset, h);
    if (i < rows_.size() && rows_[i]->hasFocus()) {
      p.setPen(QPen(theme.colors.primary, 2));
      p.setBrush(Qt::NoBrush);
      // Moved in by 1 so that the pen of width 2 stays within the row's bounds.
      p.drawRoundedRect(QRectF(rows_[i]->geometry()).adjusted(1, 1, -1, -1), m.rowRadius, m.rowRadius);
    }
    const int avatarTop = (h - int(m.avatar)) / 2;
    if (speaking) {
      // The path runs through the middle of the ring: 2 + 1 = 3 outside the avatar. The stroke
      // then covers the band from 2 to 4, leaving the gap free.
      const double off = m.ringGap + m.ringWidth / 2;
      p.setPen(QPen(KivoraSurfaces::ofTheme(theme).online, m.ringWidth));
      p.setBrush(Qt::NoBrush);
      p.drawEllipse(QRectF(avatarLeft - off, i * h + avatarTop - off, m.avatar + 2 * off, m.avatar + 2 * off));
    }
    if (i < avatars_.size() && !avatars_[i]) {
      // Where the avatar view puts its disc: a pixel into its square, which
      // stands centred in the row on a whole pixel.
      const QPointF at(avatarLeft + 1, i * h + avatarTop + 1);
      p.drawPixmap(at, initialsDisc(theme, User(e.user).name(), m.avatar, devicePixelRatioF()));
    }
    p.setFont(nameFont_);
    p.setPen(speaking ? theme.colors.onSurface : theme.colors.onSurfaceVariant);
    p.drawStaticText(QPointF(row.left(), row.top() + (row.height() - names_[i].size().height()) / 2.0), names_[i]);
  }
  const QString more = moreText();
  if (!more.isEmpty()) {
    p.setFont(themeFont(theme, m.moreSize, 600));
    p.setPen(theme.colors.primary);
    p.drawText(QRectF(m.moreIndent, shown * h, width() - m.moreIndent, m.moreHeight), Qt::AlignLeft | Qt::AlignVCenter,
               more);
  }
}

void VoiceRoster::activateRow(int index) {
  // The index is checked against both lists before use, and without a handler nothing happens.
  if (index < 0 || index >= shownCount() || index >= rows_.size() || !onEntry_) return;
  onEntry_(entries_[index], anchorRectOf(rows_[index]));
}

void VoiceRoster::mouseReleaseEvent(QMouseEvent* e) {
  if (e->button() != Qt::LeftButton) return;
  // The line for more people has no widget, so its click arrives here and is told by its height:
  // with five rows of 32 it begins at 160. Clicks beside the rows above that do nothing.
  if (int(e->position().y()) >= shownCount() * rowHeight() && !moreText().isEmpty()) setExpanded(!expanded_);
}

}  // namespace kivora
