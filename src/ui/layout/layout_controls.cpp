/*
 * Builds the widgets of a settings-style page: cards, pills, a scrolling page frame, an empty
 * state, tappable tiles, switches, labelled rows and a list that builds rows near the view. Text
 * keys are translated and most text fonts chosen while a widget is constructed, whereas the custom
 * paint code asks for the theme on each paint. In tiles and switches, mouse, keyboard and
 * assistive technology meet in one method, activate() or flip(), which checks that the widget is
 * enabled. The lazy list shares its rows, heights, tops and widgets between a full layout pass and
 * a shorter scroll pass, the latter relying on positions left by the former.
 */
#include "ui/layout/layout_controls.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>
#include <algorithm>
#include <utility>

#include "ui/brand/kivora_mascot.h"
#include "ui/design/colour_helpers.h"
#include "ui/design/kivora_context.h"
#include "ui/design/kivora_style.h"
#include "ui/design/kivora_tokens.h"
#include "ui/design/themed_sheet.h"
#include "ui/kit/k_accessible.h"
#include "ui/kit/k_button.h"

namespace kivora {

namespace {

// Without an app in the widget's context the key itself comes back, so a widget can still be
// constructed and shows its keys as text.
QString translated(const QWidget* w, const QString& key) {
  KivoraContext ctx(w);
  return ctx.hasApp() ? ctx.t(key) : key;
}

// A label in a text style of the theme, in the style's own colour unless a
// colour role of the scheme is given.
QLabel* textLabel(const QString& text, KTextStyle KTypography::*style, QWidget* parent,
                  QColor KColorScheme::*color = nullptr) {
  // Plain text keeps markup characters in a translation from being read as rich text. The font is
  // fixed here, while the colour is handed on as a function of the theme, not as a finished value.
  auto* l = new QLabel(text, parent);
  l->setTextFormat(Qt::PlainText);
  l->setWordWrap(true);
  l->setFont((KivoraTheme::of(parent).text.*style).font(KTextScaler::of(parent)));
  setThemedTextColor(l,
                     [style, color](const KivoraTheme& t) { return color ? t.colors.*color : (t.text.*style).color; });
  return l;
}

// The half-pixel inset puts the centre of the 1-pixel pen in the middle of the outermost pixels: a
// 100-pixel width gives a path from 0.5 to 99.5, whose stroke covers 0 to 1 and 99 to 100 without
// being clipped. An invalid colour, as in QColor(), means no border.
void roundedFill(QPainter& p, const QRectF& r, double radius, const QColor& fill, const QColor& border) {
  QPainterPath path;
  path.addRoundedRect(r.adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
  p.fillPath(path, fill);
  if (border.isValid() && border.alpha() > 0) {
    p.setPen(QPen(border, 1));
    p.drawPath(path);
  }
}

}  // namespace

// The layout reparents the child to the panel, which then owns it. A null child leaves an empty
// card.
Panel::Panel(QWidget* child, int padding, QWidget* parent) : QWidget(parent) {
  auto* l = new QVBoxLayout(this);
  l->setContentsMargins(padding, padding, padding, padding);
  if (child) l->addWidget(child);
}

void Panel::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const KivoraTheme& theme = KivoraTheme::of(this);
  const KivoraSurfaces s = KivoraSurfaces::ofTheme(theme);
  // The phone look has its own radius and passes an invalid colour, so no outline is stroked
  // there.
  if (theme.mobileMarker)
    roundedFill(p, rect(), kPanelMetrics.phoneRadius, s.container, QColor());
  else
    roundedFill(p, rect(), theme.components.cardRadius, s.container, theme.colors.outlineVariant);
}

Tag::Tag(const QString& text, std::optional<QColor> color, QWidget* parent)
    : QWidget(parent), text_(text), color_(std::move(color)) {
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  setAccessibleName(text);
}

QColor Tag::tint() const { return color_.value_or(KivoraTheme::of(this).colors.primary); }

// The tint at 12 percent is blended over the surface into one fill colour, because ink() needs the
// colour the text really stands on to choose a readable one.
QColor Tag::fill() const {
  QColor t = tint();
  t.setAlphaF(0.12f);
  return blendOver(t, KivoraTheme::of(this).colors.surface);
}

QColor Tag::ink() const { return readableLabelInk(tint(), fill()); }

QFont Tag::font_() const {
  QFont f = KivoraTheme::of(this).text.labelSmall.font(KTextScaler::of(this));
  // Replaces the pixel size that came with the style, so the scaler is applied again here; the
  // letter spacing is an absolute value and does not grow with the text.
  f.setPixelSize(qRound(KTextScaler::of(this).scale(kTagMetrics.textSize)));
  f.setWeight(QFont::Bold);
  f.setLetterSpacing(QFont::AbsoluteSpacing, kTagMetrics.letterSpacing);
  return f;
}

// Measures with the same font_() that paintEvent draws with. The fixed size policy gives the pill
// exactly this size, so a change to the font in one place alone would clip the text or leave it
// loose.
QSize Tag::sizeHint() const {
  const QFontMetrics fm(font_());
  const KTagMetrics& m = kTagMetrics;
  return QSize(fm.horizontalAdvance(text_) + m.padding.width() + 2 * m.border,
               fm.height() + m.padding.height() + 2 * m.border);
}

void Tag::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  QColor border = tint();
  border.setAlphaF(0.35f);
  roundedFill(p, rect(), kTagMetrics.radius, fill(), border);
  p.setFont(font_());
  p.setPen(ink());
  p.drawText(rect(), Qt::AlignCenter, text_);
}

PageFrame::PageFrame(const QString& titleKey, const QList<QWidget*>& children, Options options, QWidget* parent)
    : QWidget(parent) {
  const KivoraTheme& theme = KivoraTheme::of(this);
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  auto* scroll = new QScrollArea(this);
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  scroll_ = scroll;
  outer->addWidget(scroll);

  // Built under the frame, so its labels take the frame's theme, then moved
  // into the scroll area.
  auto* page = new QWidget(this);
  auto* centre = new QHBoxLayout(page);
  centre->setContentsMargins(0, 0, 0, 0);
  auto* body = new QWidget(page);
  // The limit works together with the stretches below: in a view 1200 wide with a maxWidth of 800,
  // the body takes 800 and 200 stay on each side; in a view 600 wide it takes the full 600.
  body->setMaximumWidth(options.maxWidth);
  // Centred by stretches: a horizontally aligned item would shrink to its
  // content instead of taking the width up to its limit.
  centre->addStretch(0);
  centre->addWidget(body, 1, Qt::AlignTop);
  centre->addStretch(0);
  auto* column = new QVBoxLayout(body);
  const KPageFrameMetrics& m = kPageFrameMetrics;
  // Read once during construction, so the side margin stays as chosen for the lifetime of the
  // frame.
  const int side = theme.mobileMarker ? m.phoneSide : m.side;
  column->setContentsMargins(side, m.top, side, m.bottom);
  column->setSpacing(0);

  auto* header = new QWidget(body);
  auto* headerRow = new QHBoxLayout(header);
  headerRow->setContentsMargins(0, 0, 0, 0);
  headerRow->setSpacing(m.headerSpacing);
  if (options.showTitle) {
    auto* titles = new QVBoxLayout;
    titles->setSpacing(m.titleSpacing);
    titles->addWidget(textLabel(translated(this, titleKey), &KTypography::titleLarge, header));
    if (options.subtitleKey)
      titles->addWidget(textLabel(translated(this, *options.subtitleKey), &KTypography::bodyMedium, header,
                                  &KColorScheme::onSurfaceVariant));
    headerRow->addLayout(titles, 1);
  }
  // With a title, the title column's stretch pushes the actions to the right edge; without one
  // this empty stretch does the same.
  if (!options.showTitle) headerRow->addStretch(1);
  for (QWidget* a : options.actions) headerRow->addWidget(a, 0, Qt::AlignVCenter);
  // The header is added even with neither title nor actions, so the section gap below it is there
  // in each case.
  column->addWidget(header);
  column->addSpacing(m.sectionGap);
  // Each child brings a gap after itself, the last one too, which separates it from the extra
  // sections. Those follow one another without a gap and must bring their own spacing.
  for (QWidget* child : children) {
    column->addWidget(child);
    column->addSpacing(m.sectionGap);
  }
  for (QWidget* extra : options.extraSections) column->addWidget(extra);
  column->addStretch(1);
  // The scroll area takes ownership of the page here, after its layout is complete.
  scroll->setWidget(page);
}

EmptyState::EmptyState(const QString& titleKey, const QString& bodyKey, Options options, QWidget* parent)
    : QWidget(parent) {
  auto* column = new QVBoxLayout(this);
  const KEmptyStateMetrics& m = kEmptyStateMetrics;
  column->setContentsMargins(m.margin, m.margin, m.margin, m.margin);
  column->setSpacing(0);
  // This stretch and the equal one at the end share the spare height, which centres the content
  // vertically.
  column->addStretch(1);
  auto* scene =
      new KivoraMascotScene(options.scene, options.mood, options.compact ? m.compactSceneSize : m.sceneSize, this);
  column->addWidget(scene, 0, Qt::AlignHCenter);
  column->addSpacing(m.sceneGap);
  auto* title = textLabel(translated(this, titleKey), &KTypography::titleLarge, this);
  title->setAlignment(Qt::AlignHCenter);
  column->addWidget(title);
  column->addSpacing(m.titleGap);
  auto* body = textLabel(translated(this, bodyKey), &KTypography::bodyMedium, this, &KColorScheme::onSurfaceVariant);
  body->setAlignment(Qt::AlignHCenter);
  body->setMaximumWidth(m.bodyMaxWidth);
  // Centred by stretches, not by a layout alignment: an aligned item loses
  // its height-for-width, and a wrapped body would be cut to one line.
  auto* bodyRow = new QHBoxLayout;
  bodyRow->addStretch(0);
  bodyRow->addWidget(body, 1);
  bodyRow->addStretch(0);
  column->addLayout(bodyRow);
  if (options.action) {
    column->addSpacing(m.actionGap);
    // The caller's action widget becomes a child of this one and is destroyed with it.
    options.action->setParent(this);
    column->addWidget(options.action, 0, Qt::AlignHCenter);
  }
  column->addStretch(1);
}

namespace {

// Ctrl, Alt and Meta combinations are left to shortcuts. Shift and the keypad modifier are not
// tested, so Enter on the number pad, which arrives with the keypad modifier, still activates.
bool isActivationKey(const QKeyEvent* e) {
  const int k = e->key();
  if (e->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) return false;
  return k == Qt::Key_Return || k == Qt::Key_Enter || k == Qt::Key_Space || k == Qt::Key_Select;
}

// A widget that is not a QLabel answers with its accessible name, and null, as for a tile without
// a subtitle, gives an empty string.
QString labelText(const QWidget* w) {
  if (const auto* l = qobject_cast<const QLabel*>(w)) return l->text();
  return w ? w->accessibleName() : QString();
}

// Presents a tile as a list item. A name or description set explicitly on the widget wins;
// otherwise they are read live from the title and subtitle, so a changed label needs no extra
// bookkeeping.
class TileAccessible : public QAccessibleWidget {
 public:
  explicit TileAccessible(QWidget* w) : QAccessibleWidget(w, QAccessible::ListItem) {}
  // The unchecked cast relies on makeTile being registered under KivoraTile's class name.
  const KivoraTile* tile() const { return static_cast<const KivoraTile*>(widget()); }
  QString text(QAccessible::Text t) const override {
    if (t == QAccessible::Name && widget()->accessibleName().isEmpty()) return tile()->titleText();
    if (t == QAccessible::Description && widget()->accessibleDescription().isEmpty()) return tile()->subtitleText();
    return QAccessibleWidget::text(t);
  }
  QAccessible::State state() const override {
    QAccessible::State s = QAccessibleWidget::state();
    s.selectable = true;
    s.selected = tile()->selected();
    return s;
  }
  QStringList actionNames() const override {
    QStringList names = QAccessibleWidget::actionNames();
    // Press is offered first, and just for a tile that has a tap handler and is enabled, so a
    // plain row is not announced as something to press.
    if (tile()->tappable() && widget()->isEnabled()) names.prepend(pressAction());
    return names;
  }
  void doAction(const QString& name) override {
    if (name == pressAction() && widget()->isEnabled()) {
      static_cast<KivoraTile*>(widget())->activate();
      return;
    }
    QAccessibleWidget::doAction(name);
  }
};

// Presents the switch as a check box. Both the toggle and the press action end in flip(), so a
// change made through assistive technology emits toggled() just as a click does.
class SwitchAccessible : public QAccessibleWidget {
 public:
  explicit SwitchAccessible(QWidget* w) : QAccessibleWidget(w, QAccessible::CheckBox) {}
  const KSwitch* toggle() const { return static_cast<const KSwitch*>(widget()); }
  QAccessible::State state() const override {
    QAccessible::State s = QAccessibleWidget::state();
    s.checkable = true;
    s.checked = toggle()->value();
    return s;
  }
  QStringList actionNames() const override {
    QStringList names = QAccessibleWidget::actionNames();
    if (widget()->isEnabled()) names.prepend(toggleAction());
    return names;
  }
  void doAction(const QString& name) override {
    if ((name == toggleAction() || name == pressAction()) && widget()->isEnabled()) {
      static_cast<KSwitch*>(widget())->flip();
      return;
    }
    QAccessibleWidget::doAction(name);
  }
};

QAccessibleInterface* makeTile(QObject* o) { return new TileAccessible(static_cast<QWidget*>(o)); }
QAccessibleInterface* makeSwitch(QObject* o) { return new SwitchAccessible(static_cast<QWidget*>(o)); }

}  // namespace

// The options are moved into options_, so the body must read options_ and not the moved-from
// parameter. Leading, subtitle and trailing widgets may be null; the title is added without a
// test. Widgets that are added become children of the tile.
KivoraTile::KivoraTile(QWidget* title, Options options, QWidget* parent)
    : QWidget(parent), title_(title), options_(std::move(options)) {
  registerKitAccessible(staticMetaObject.className(), &makeTile);
  const KivoraTheme& theme = KivoraTheme::of(this);
  auto* row = new QHBoxLayout(this);
  const KTileMetrics& m = kTileMetrics;
  const int v = options_.dense ? m.densePaddingV : m.paddingV;
  row->setContentsMargins(m.paddingH, v, m.paddingH, v);
  row->setSpacing(m.spacing);
  if (options_.leading) row->addWidget(options_.leading, 0, Qt::AlignVCenter);
  auto* texts = new QVBoxLayout;
  texts->setSpacing(m.textSpacing);
  // Only a QLabel gets the list title font; any other title widget keeps its own look.
  if (auto* l = qobject_cast<QLabel*>(title)) {
    QFont f = theme.text.bodyLarge.font();
    f.setPixelSize(qRound(KTextScaler::of(this).scale(theme.components.listTitleSize)));
    l->setFont(f);
  }
  texts->addWidget(title);
  if (auto* l = qobject_cast<QLabel*>(options_.subtitle)) {
    QFont f = theme.text.bodySmall.font();
    f.setPixelSize(qRound(KTextScaler::of(this).scale(theme.components.listSubtitleSize)));
    l->setFont(f);
    setThemedTextColor(l, [](const KivoraTheme& t) { return t.colors.onSurfaceVariant; });
  }
  if (options_.subtitle) texts->addWidget(options_.subtitle);
  row->addLayout(texts, 1);
  if (options_.trailing) row->addWidget(options_.trailing, 0, Qt::AlignVCenter);
  // The larger of the caller's and the theme's minimum wins: 40 asked for against a theme value of
  // 56 gives 56.
  const int minH = qMax<int>(options_.minHeight, qRound(theme.components.listMinHeight));
  if (minH > 0) setMinimumHeight(minH);
  // The tap handler decides whether the tile is interactive. Without it the tile does not take
  // focus from Tab or a click and keeps the normal cursor.
  if (options_.onTap) {
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
  }
}

// The early return keeps an unchanged value from repainting and from sending a state event. The
// event names the state that changed; its new value is read through TileAccessible::state(), so
// options_.selected must be set first.
void KivoraTile::setSelected(bool s) {
  if (s == options_.selected) return;
  options_.selected = s;
  update();
  QAccessible::State changed;
  changed.selected = true;
  QAccessibleStateChangeEvent event(this, changed);
  sendKitAccessibleEvent(event);
}

// The common end of mouse, key and assistive activation; the checks here let callers use it on a
// tile without a handler or on a disabled one.
void KivoraTile::activate() {
  if (options_.onTap && isEnabled()) options_.onTap();
}

QString KivoraTile::titleText() const { return labelText(title_); }
QString KivoraTile::subtitleText() const { return labelText(options_.subtitle); }

void KivoraTile::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const KivoraTheme& theme = KivoraTheme::of(this);
  // Selection hides the hover fill, and hover shows just on a tile that can be tapped. The focus
  // colour below is painted on top of either.
  if (options_.selected)
    roundedFill(p, rect(), theme.components.listRadius, KivoraSurfaces::ofTheme(theme).selected, QColor());
  else if (hovered_ && options_.onTap)
    roundedFill(p, rect(), theme.components.listRadius, theme.hoverColor, QColor());
  // The keyboard's place, laid over the row as the theme's focus colour.
  if (showsFocus()) roundedFill(p, rect(), theme.components.listRadius, theme.focusColor, QColor());
}

void KivoraTile::mouseReleaseEvent(QMouseEvent* e) {
  // The release point must still be inside the tile, so pressing and then dragging off it cancels
  // the tap.
  if (e->button() == Qt::LeftButton && rect().contains(e->position().toPoint())) activate();
}

void KivoraTile::keyPressEvent(QKeyEvent* e) {
  if (options_.onTap && isActivationKey(e)) {
    // A held key activates once. Its repeats are still accepted, so they do not travel on to a
    // parent widget, where Space might scroll.
    if (!e->isAutoRepeat()) activate();
    e->accept();
    return;
  }
  QWidget::keyPressEvent(e);
}

void KivoraTile::focusInEvent(QFocusEvent* e) {
  followKeyboardFocus(keyboardFocus_, *e, *this);
  QWidget::focusInEvent(e);
  update();
}

void KivoraTile::focusOutEvent(QFocusEvent* e) {
  followKeyboardFocus(keyboardFocus_, *e, *this);
  QWidget::focusOutEvent(e);
  update();
}

void KivoraTile::enterEvent(QEnterEvent*) {
  hovered_ = true;
  update();
}

void KivoraTile::leaveEvent(QEvent*) {
  hovered_ = false;
  update();
}

KSwitch::KSwitch(bool value, QWidget* parent) : QWidget(parent), value_(value) {
  registerKitAccessible(staticMetaObject.className(), &makeSwitch);
  setFocusPolicy(Qt::StrongFocus);
  setCursor(Qt::PointingHandCursor);
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

// Changes the value without emitting toggled(), so code that sets a switch does not trigger the
// listeners meant for the user's changes.
void KSwitch::setValue(bool v) {
  if (v == value_) return;
  value_ = v;
  update();
  QAccessible::State changed;
  changed.checked = true;
  QAccessibleStateChangeEvent event(this, changed);
  sendKitAccessibleEvent(event);
}

// The user's path: the value is stored before the signal goes out, so a listener that reads
// value() sees the same state as the argument.
void KSwitch::flip() {
  if (!isEnabled()) return;
  setValue(!value_);
  emit toggled(value_);
}

void KSwitch::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const KivoraTheme& theme = KivoraTheme::of(this);
  const KivoraSurfaces s = KivoraSurfaces::ofTheme(theme);
  QColor track = value_ ? theme.accent.fill : s.highest;
  QColor thumb = value_ ? theme.accent.onFill : theme.colors.onSurfaceVariant;
  if (!isEnabled()) {
    track.setAlphaF(0.38f);
    thumb.setAlphaF(0.5f);
  }
  // One pixel is left free on each side for the outline and focus ring. A widget of 52 by 32 gives
  // a track from 1 to 51, 30 high, with end radii of 15.
  const QRectF r = QRectF(rect()).adjusted(1, 1, -1, -1);
  QPainterPath path;
  path.addRoundedRect(r, r.height() / 2, r.height() / 2);
  p.fillPath(path, track);
  // The outline belongs to the off state; when on, the accent fill alone marks the track.
  if (!value_) {
    p.setPen(QPen(theme.colors.outline, kSwitchMetrics.outlineWidth));
    p.drawPath(path);
  }
  const KSwitchMetrics& m = kSwitchMetrics;
  const double d = r.height() - (value_ ? m.onShrink : m.offShrink);
  // The thumb's centre lies its radius plus the inset away from the end it rests at. With the
  // track's right edge at 51, an inset of 4 and a diameter of 20 would give 51 - 4 - 10 = 37.
  const double cx = value_ ? r.right() - m.onInset - d / 2 : r.left() + m.offInset + d / 2;
  p.setPen(Qt::NoPen);
  if (showsFocus()) {
    // A halo of the focus colour round the thumb and a ring round the track.
    p.setBrush(theme.focusColor);
    // The halo is as high as the track and drawn before the thumb, which then covers its middle.
    p.drawEllipse(QPointF(cx, r.center().y()), r.height() / 2, r.height() / 2);
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(theme.focusColor, m.focusWidth));
    p.drawPath(path);
    p.setPen(Qt::NoPen);
  }
  p.setBrush(thumb);
  p.drawEllipse(QPointF(cx, r.center().y()), d / 2, d / 2);
}

void KSwitch::mouseReleaseEvent(QMouseEvent*) { flip(); }

void KSwitch::keyPressEvent(QKeyEvent* e) {
  if (isActivationKey(e)) {
    if (!e->isAutoRepeat()) flip();
    e->accept();
    return;
  }
  QWidget::keyPressEvent(e);
}

void KSwitch::focusInEvent(QFocusEvent* e) {
  followKeyboardFocus(keyboardFocus_, *e, *this);
  QWidget::focusInEvent(e);
  update();
}

void KSwitch::focusOutEvent(QFocusEvent* e) {
  followKeyboardFocus(keyboardFocus_, *e, *this);
  QWidget::focusOutEvent(e);
  update();
}

ToggleRow::ToggleRow(const QString& labelKey, bool value, bool enabled, std::function<void(bool)> onChanged,
                     std::optional<QString> hintKey, QWidget* parent)
    : QWidget(parent) {
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(kSettingsRowMetrics.toggleMargins);
  auto* texts = new QVBoxLayout;
  texts->setSpacing(kSettingsRowMetrics.textSpacing);
  texts->addWidget(textLabel(translated(this, labelKey), &KTypography::bodyLarge, this));
  if (hintKey) texts->addWidget(textLabel(translated(this, *hintKey), &KTypography::bodySmall, this));
  row->addLayout(texts, 1);
  switch_ = new KSwitch(value, this);
  // The switch draws no text of its own, so the row's label is given to it as its accessible name.
  switch_->setAccessibleName(translated(this, labelKey));
  // A row without a callback is shown disabled even when enabled is true, since a flip would reach
  // nobody.
  switch_->setEnabled(enabled && onChanged);
  if (enabled && onChanged) connect(switch_, &KSwitch::toggled, this, [onChanged](bool v) { onChanged(v); });
  row->addWidget(switch_, 0, Qt::AlignVCenter);
}

ChoiceRow::ChoiceRow(const QString& labelKey, const QString& value, const OrderedMap<QString, QString>& options,
                     std::function<void(const QString&)> onChanged, bool enabled, QWidget* parent)
    : QWidget(parent) {
  auto* row = new QHBoxLayout(this);
  const KSettingsRowMetrics& m = kSettingsRowMetrics;
  row->setContentsMargins(0, m.choicePaddingV, 0, m.choicePaddingV);
  row->setSpacing(m.choiceSpacing);
  auto* label = textLabel(translated(this, labelKey), &KTypography::bodyLarge, this);
  label->setMaximumWidth(m.choiceLabelMaxWidth);
  // Keeps a short label from being squeezed into wrapping, while qMin holds the minimum at or
  // below the maximum: a hint of 90 under a limit of 200 gives 90, and a hint of 260 gives 200.
  label->setMinimumWidth(qMin(m.choiceLabelMaxWidth, label->sizeHint().width()));
  row->addWidget(label, 0);
  combo_ = new QComboBox(this);
  combo_->setMaximumWidth(m.choiceComboMaxWidth);
  combo_->setMinimumWidth(qMin(m.choiceComboMaxWidth, m.choiceComboMinWidth));
  combo_->setAccessibleName(label->text());
  // The translated text is what the user sees; the option's key travels as item data and is what
  // onChanged and selectedValue() deliver.
  for (const auto& [key, textKey] : options) combo_->addItem(translated(this, textKey), key);
  const int at = combo_->findData(value);
  // A value that is not among the options falls back to the first one without calling onChanged,
  // so selectedValue() may then differ from the value passed in.
  combo_->setCurrentIndex(at >= 0 ? at : 0);
  combo_->setEnabled(enabled);
  // activated comes from the user's choice and not from setCurrentIndex, so the initial selection
  // is not reported. It also fires when the current item is picked again, so onChanged must
  // tolerate an unchanged value.
  connect(combo_, &QComboBox::activated, this, [this, onChanged](int index) {
    if (index < 0 || !onChanged) return;
    onChanged(combo_->itemData(index).toString());
  });
  row->addWidget(combo_, 1);
  // The two keep their own widths; what is left stays at the end.
  row->addStretch(0);
}

QString ChoiceRow::selectedValue() const { return combo_->currentData().toString(); }

// Works on the items present at the time of the call. An empty builder, or one that returns null
// for an item, removes that item's custom view and restores the default row height.
void ChoiceRow::setItemBuilder(ItemBuilder builder) {
  QAbstractItemView* view = combo_->view();
  for (int i = 0; i < combo_->count(); ++i) {
    const QModelIndex index = combo_->model()->index(i, 0);
    if (QWidget* old = view->indexWidget(index)) old->deleteLater();
    QWidget* custom = builder ? builder(combo_->itemData(i).toString(), combo_->itemText(i)) : nullptr;
    view->setIndexWidget(index, custom);
    if (custom) {
      // The row makes room for the view; its text stays for the closed
      // field and for assistive technology, drawn under the view.
      combo_->setItemData(i, custom->sizeHint(), Qt::SizeHintRole);
      // An opaque background covers the item text that the list paints beneath the custom view.
      custom->setAutoFillBackground(true);
    } else {
      combo_->setItemData(i, QVariant(), Qt::SizeHintRole);
    }
  }
}

QWidget* ChoiceRow::itemView(int index) const { return combo_->view()->indexWidget(combo_->model()->index(index, 0)); }

// Each row's index serves as its key, so the first row is found under "0" by rowWidget and
// rowRect.
LazyRows::LazyRows(QList<RowBuilder> rows, int padding, QWidget* parent) : LazyRows(padding, parent) {
  QList<LazyRow> keyed;
  keyed.reserve(rows.size());
  for (int i = 0; i < rows.size(); ++i) keyed.push_back(LazyRow{QString::number(i), std::move(rows[i]), {}});
  setRows(std::move(keyed));
}

LazyRows::LazyRows(int padding, QWidget* parent)
    : QAbstractScrollArea(parent), margins_(padding, padding, padding, padding) {
  setFrameShape(QFrame::NoFrame);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  viewport()->setAutoFillBackground(false);
}

// Replaces the list while keeping what can be kept by key. A built widget stays with its row if
// the new row has an update function, and a measured height moves along even for a row without a
// widget, which keeps the scroll extent closer to the truth than estimates would.
void LazyRows::setRows(QList<LazyRow> rows) {
  QHash<QString, qsizetype> next;
  next.reserve(rows.size());
  // A later row with the same key overwrites the earlier entry, so lookups by key find the last
  // one.
  for (qsizetype i = 0; i < rows.size(); ++i) next.insert(rows[i].key, i);
  QList<QWidget*> widgets(rows.size(), nullptr);
  // -1 marks a height not yet measured; the layout then uses the row's estimate.
  QList<int> heights(rows.size(), -1);
  for (qsizetype i = 0; i < rows_.size(); ++i) {
    const auto to = next.constFind(rows_[i].key);
    if (to != next.cend()) heights[*to] = heights_.value(i, -1);
    QWidget* w = widgets_.value(i);
    if (!w) continue;
    const LazyRow* row = to != next.cend() ? &rows[*to] : nullptr;
    // A key listed twice keeps one widget.
    if (row && row->update && !widgets[*to]) {
      row->update(w);
      widgets[*to] = w;
      continue;
    }
    // A key that went, or a row that can only be built anew.
    dropWidget(i);
  }
  // The swap has to wait until the loop is done, because dropWidget reads the old rows_ and
  // widgets_ by old index.
  rows_ = std::move(rows);
  index_ = std::move(next);
  widgets_ = std::move(widgets);
  heights_ = std::move(heights);
  // The old tops do not fit the new rows, so a scroll must not take the short path until a full
  // layout has run.
  placed_ = false;
  // Rows that went hand their widgets to the rows that came without being
  // hidden and shown again in between (a filter keystroke replaces every
  // row in view); only the widgets left over are hidden.
  deferHiding_ = true;
  layoutRows();
  deferHiding_ = false;
  // A listed widget may have been taken from spare_ again and be showing a row, so a widget is
  // hidden here just if it is still found among the spares. The QPointer turns null for one that
  // was destroyed.
  for (const QPointer<QWidget>& w : std::exchange(unhidden_, {})) {
    if (!w) continue;
    for (const QList<QWidget*>& spare : std::as_const(spare_))
      if (spare.contains(w.data())) {
        w->hide();
        break;
      }
  }
}

// Refreshes the widgets that exist. A row without an update function loses its widget, and
// layoutRows builds it anew if it is still near the view.
void LazyRows::updateBuiltRows() {
  for (qsizetype i = 0; i < rows_.size(); ++i) {
    QWidget* w = widgets_[i];
    if (!w) continue;
    if (rows_[i].update)
      rows_[i].update(w);
    else
      dropWidget(i);
  }
  layoutRows();
}

void LazyRows::updateRow(const QString& key) {
  const auto at = index_.constFind(key);
  if (at == index_.cend()) return;
  const qsizetype i = *at;
  QWidget* w = widgets_[i];
  // A row without a widget needs nothing now; its build or update function runs when it comes
  // near.
  if (!w) return;
  if (!rows_[i].update) {
    dropWidget(i);
    layoutRows();
    return;
  }
  rows_[i].update(w);
  const int width = qMax(0, viewport()->width() - margins_.left() - margins_.right());
  const int h = w->hasHeightForWidth() ? w->heightForWidth(width) : w->sizeHint().height();
  // The same height: the rows stay where they are and the row repaints
  // itself.
  if (placed_ && h == heights_[i]) return;
  layoutRows();
}

// Gives a row without a widget one to show. A spare of the same kind is refilled through update,
// so rows sharing a kind must be able to update each other's widgets completely; otherwise build
// makes a new one, which the viewport then owns.
QWidget* LazyRows::takeWidget(qsizetype index) {
  const LazyRow& row = rows_[index];
  QWidget* w = nullptr;
  if (!row.kind.isEmpty() && row.update) {
    const auto spare = spare_.find(row.kind);
    if (spare != spare_.end() && !spare->isEmpty()) {
      w = spare->takeLast();
      row.update(w);
    }
  }
  if (!w) {
    w = row.build();
    w->setParent(viewport());
  }
  built_.insert(row.key, w);
  widgets_[index] = w;
  // Needed in both cases: setParent leaves a new widget hidden, and a spare may have been hidden
  // when it was dropped.
  w->show();
  return w;
}

// Takes the widget away from its row but not the measured height. It becomes a spare if the row
// has both a kind and an update function and fewer than 48 of that kind are waiting; otherwise it
// is discarded. rows_[index] must still be the row it was built for, as its key is removed from
// built_.
void LazyRows::dropWidget(qsizetype index) {
  QWidget* w = widgets_[index];
  if (!w) return;
  built_.remove(rows_[index].key);
  widgets_[index] = nullptr;
  const LazyRow& row = rows_[index];
  // About a screen of rows of a kind waits for the next rows to come near.
  constexpr qsizetype kSpareRows = 48;
  if (!row.kind.isEmpty() && row.update) {
    QList<QWidget*>& spare = spare_[row.kind];
    if (spare.size() < kSpareRows) {
      if (deferHiding_)
        unhidden_ << w;
      else
        w->hide();
      spare << w;
      return;
    }
  }
  discardWidget(w);
}

// The deletion waits for the event loop, since the widget may be in the middle of handling the
// event that led here.
void LazyRows::discardWidget(QWidget* w) {
  w->hide();
  w->deleteLater();
}

void LazyRows::setRowMargins(QMargins margins) {
  margins_ = margins;
  layoutRows();
}

int LazyRows::builtRows() const { return int(built_.size()); }

QWidget* LazyRows::rowWidget(const QString& key) const { return built_.value(key); }

// The rectangle is in content coordinates, not those of the viewport: a top of 900 with the scroll
// bar at 700 is seen at 200. An unknown key gives a null rectangle, and an unmeasured row reports
// its estimated height.
QRect LazyRows::rowRect(const QString& key) const {
  const auto at = index_.constFind(key);
  if (at == index_.cend()) return {};
  const qsizetype i = *at;
  const int h = heights_[i] >= 0 ? heights_[i] : rows_[i].estimate;
  return QRect(margins_.left(), tops_.value(i), viewport()->width() - margins_.left() - margins_.right(), h);
}

void LazyRows::ensureRowVisible(const QString& key) {
  const QRect r = rowRect(key);
  if (r.isNull()) return;
  QScrollBar* bar = verticalScrollBar();
  if (r.top() < bar->value())
    bar->setValue(r.top());
  else if (r.bottom() > bar->value() + viewport()->height())
    bar->setValue(r.bottom() - viewport()->height() + 1);
  layoutRows();
}

void LazyRows::resizeEvent(QResizeEvent* e) {
  QAbstractScrollArea::resizeEvent(e);
  layoutRows();
}

// The deltas are ignored because rows are placed from the scroll bar's absolute value. The short
// path needs valid tops and an unchanged width, since another width can wrap rows to other
// heights.
void LazyRows::scrollContentsBy(int, int) {
  if (placed_ && placedWidth_ == viewport()->width() - margins_.left() - margins_.right())
    scrollRows();
  else
    layoutRows();
}

bool LazyRows::viewportEvent(QEvent* e) {
  // A row that changed its size (a roster unfolding) moves the rows below;
  // a row that only asked (a new look of the same height) moves nothing.
  if (e->type() == QEvent::LayoutRequest) {
    bool moved = !placed_;
    const int width = qMax(0, viewport()->width() - margins_.left() - margins_.right());
    // Compares the rows of the last near run with their stored heights and stops at the first
    // difference.
    for (qsizetype i = nearFrom_; !moved && i < nearTo_ && i < widgets_.size(); ++i)
      if (QWidget* w = widgets_[i])
        moved = (w->hasHeightForWidth() ? w->heightForWidth(width) : w->sizeHint().height()) != heights_[i];
    if (moved) layoutRows();
  }
  return QAbstractScrollArea::viewportEvent(e);
}

// The full pass: walks the rows from the top, builds those near the view, drops the others,
// measures what is built and stores each top. Its cost grows with the number of rows, which is why
// plain scrolling uses scrollRows.
void LazyRows::layoutRows() {
  // Showing and placing widgets or changing the scroll range can call back into the layout; the
  // guard makes such nested calls return at once.
  if (laying_) return;
  laying_ = true;
  const int width = qMax(0, viewport()->width() - margins_.left() - margins_.right());
  const int screen = viewport()->height();
  const int top = verticalScrollBar()->value();
  // One screen's height of rows above and below the view stays built, so
  // a scroll by less than a screen builds nothing that was just dropped.
  const int keepFrom = top - screen;
  const int keepTo = top + 2 * screen;
  tops_.resize(rows_.size());
  qsizetype nearFrom = rows_.size();
  qsizetype nearTo = 0;
  int y = margins_.top();
  for (qsizetype i = 0; i < rows_.size(); ++i) {
    const LazyRow& row = rows_[i];
    tops_[i] = y;
    QWidget* w = widgets_[i];
    int h = heights_[i] >= 0 ? heights_[i] : row.estimate;
    // With the view at 1000 and a screen of 600, rows between 400 and 2200 are kept. A row at 380
    // that is 40 high ends at 420 and so still counts. The test uses the stored or estimated
    // height, as the real one is known only after building.
    const bool near = y + h > keepFrom && y < keepTo;
    if (near) {
      nearFrom = qMin(nearFrom, i);
      nearTo = i + 1;
    }
    if (near && !w) {
      w = takeWidget(i);
    } else if (!near && w) {
      dropWidget(i);
      w = nullptr;
    }
    if (w) {
      h = w->hasHeightForWidth() ? w->heightForWidth(width) : w->sizeHint().height();
      heights_[i] = h;
      w->setGeometry(margins_.left(), y - top, width, h);
    }
    y += h;
  }
  total_ = y + margins_.bottom();
  // When no row is near, nearFrom is still the row count and nearTo is 0; the minimum turns that
  // into the empty run from 0 to 0.
  nearFrom_ = qMin(nearFrom, nearTo);
  nearTo_ = nearTo;
  placedWidth_ = width;
  placed_ = true;
  verticalScrollBar()->setPageStep(screen);
  verticalScrollBar()->setSingleStep(kLazyRowsMetrics.rowEstimate / 2);
  // Shrinking the range can move the bar, and the scroll call this causes returns early while
  // laying_ is set. The value is therefore compared with top after the guard is released.
  verticalScrollBar()->setRange(0, qMax(0, total_ - screen));
  laying_ = false;
  // A shorter list pulled the view up: place the rows for where it is now.
  if (verticalScrollBar()->value() != top) layoutRows();
}

// The scroll pass: finds the near rows by binary search in the stored tops and places just those.
// It needs tops_ and placedWidth_ from a finished layoutRows.
void LazyRows::scrollRows() {
  if (laying_) return;
  laying_ = true;
  const int width = placedWidth_;
  const int screen = viewport()->height();
  const int top = verticalScrollBar()->value();
  const int keepFrom = top - screen;
  const int keepTo = top + 2 * screen;
  const qsizetype n = rows_.size();
  const auto heightAt = [&](qsizetype i) { return heights_[i] >= 0 ? heights_[i] : rows_[i].estimate; };
  // The tops rise with the index: the rows near the view are one run.
  qsizetype from = qsizetype(std::upper_bound(tops_.cbegin(), tops_.cend(), keepFrom) - tops_.cbegin()) - 1;
  // The search finds the last row starting at or above keepFrom. With tops 0, 50, 100, 150 and
  // keepFrom 120 it gives row 2, which ends at 150 and is kept. Near the top of the list keepFrom
  // is negative and the result of -1 is raised to 0.
  from = qMax<qsizetype>(0, from);
  while (from < n && tops_[from] + heightAt(from) <= keepFrom) ++from;
  // The end is exclusive, the first row starting at or below keepTo; qMax keeps the run from being
  // negative.
  const qsizetype to = qMax(from, qsizetype(std::lower_bound(tops_.cbegin(), tops_.cend(), keepTo) - tops_.cbegin()));
  // Rows that leave are dropped before new ones are taken, so their widgets can serve as spares
  // for the rows coming in.
  for (qsizetype i = nearFrom_; i < nearTo_ && i < n; ++i)
    if (i < from || i >= to) dropWidget(i);
  bool moved = false;
  for (qsizetype i = from; i < to; ++i) {
    QWidget* w = widgets_[i];
    if (!w) w = takeWidget(i);
    const int h = w->hasHeightForWidth() ? w->heightForWidth(width) : w->sizeHint().height();
    // Has to be compared before the new height is stored, because heightAt reads heights_. The
    // tops are not corrected in this pass; a difference leads to a full layout at the end.
    if (h != heightAt(i)) moved = true;
    heights_[i] = h;
    w->setGeometry(margins_.left(), tops_[i] - top, width, h);
  }
  nearFrom_ = from;
  nearTo_ = to;
  laying_ = false;
  // A row built for the first time was not as high as assumed: the rows
  // below it move.
  if (moved) layoutRows();
}

}  // namespace kivora
