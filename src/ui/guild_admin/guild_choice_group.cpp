/*
 * Draws a wrapping row of checkable buttons and keeps the selection in it, with arrow-key movement
 * and accessible roles for the row and its items. The buttons' checked flags are the only record
 * of the selection; the group reads them back and stores no key of its own. An arrow step goes
 * from the item's key handler to step() and choose(), which moves the flags through setSelected()
 * and then emits chosen, while a direct setSelected() call emits nothing. Layout is done by hand:
 * rowsHeight() both measures and places, from the items' own size hints.
 */
#include "ui/guild_admin/guild_choice_group.h"

#include <QAccessibleWidget>
#include <QApplication>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>

#include "ui/design/kivora_theme.h"
#include "ui/guild_admin/guild_admin_metrics.h"
#include "ui/kit/k_accessible.h"

namespace kivora {

namespace {

class GuildChoiceAccessible : public QAccessibleWidget {
 public:
  explicit GuildChoiceAccessible(QWidget* w)
      : QAccessibleWidget(w, static_cast<GuildChoiceItem*>(w)->tab() ? QAccessible::PageTab
                                                                      : QAccessible::RadioButton) {}
  const GuildChoiceItem* item() const { return static_cast<const GuildChoiceItem*>(widget()); }
  QString text(QAccessible::Text t) const override {
    if (t == QAccessible::Name) return item()->label();
    return QAccessibleWidget::text(t);
  }
  // The one checked flag is reported twice, as checked for the radio button role and as selected
  // for the tab role.
  QAccessible::State state() const override {
    QAccessible::State s = QAccessibleWidget::state();
    s.checkable = true;
    s.checked = item()->selected();
    s.selected = item()->selected();
    s.selectable = true;
    return s;
  }
  QStringList actionNames() const override { return {pressAction()}; }
  void doAction(const QString& name) override {
    if (name == pressAction()) static_cast<GuildChoiceItem*>(widget())->click();
  }
};

class GuildChoiceGroupAccessible : public QAccessibleWidget {
 public:
  explicit GuildChoiceGroupAccessible(QWidget* w)
      : QAccessibleWidget(w, static_cast<GuildChoiceGroup*>(w)->kind() == GuildChoiceGroup::Kind::tabs
                                 ? QAccessible::PageTabList
                                 : QAccessible::Grouping) {}
};

QAccessibleInterface* makeGuildChoice(QObject* o) { return new GuildChoiceAccessible(static_cast<QWidget*>(o)); }
QAccessibleInterface* makeGuildChoiceGroup(QObject* o) { return new GuildChoiceGroupAccessible(static_cast<QWidget*>(o)); }

QFont guildChipFont(const QWidget* w) { return KivoraTheme::of(w).text.labelLarge.font(); }

}  // namespace

GuildChoiceItem::GuildChoiceItem(GuildChoiceGroup* group, QString key, QString label, std::optional<QColor> swatch)
    : QAbstractButton(group), group_(group), key_(std::move(key)), label_(std::move(label)), swatch_(swatch) {
  registerKitAccessible(staticMetaObject.className(), &makeGuildChoice);
  setCheckable(true);
  // Qt's own exclusivity would refuse to uncheck the last checked button, but the group must be
  // able to show no selection.
  setAutoExclusive(false);
  setCursor(Qt::PointingHandCursor);
  setAccessibleName(label_);
  // A swatch paints no text, so its label is offered as a tooltip instead.
  setToolTip(swatch_ ? label_ : QString());
  connect(this, &QAbstractButton::clicked, this, [this] { group_->choose(this); });
}

bool GuildChoiceItem::tab() const { return group_->kind() == GuildChoiceGroup::Kind::tabs; }

QSize GuildChoiceItem::sizeHint() const {
  const GuildAdminMetrics& m = kGuildAdminMetrics;
  if (swatch_) return QSize(m.swatchSize + 2 * m.swatchRing, m.swatchSize + 2 * m.swatchRing);
  const QFontMetrics fm(guildChipFont(this));
  return QSize(fm.horizontalAdvance(label_) + 2 * m.chipPaddingX, m.chipHeight);
}

void GuildChoiceItem::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const KivoraTheme& theme = KivoraTheme::of(this);
  const GuildAdminMetrics& m = kGuildAdminMetrics;
  // Inset by 1 because the 2 px focus pen is centred on the edge and would otherwise be cut off by
  // the widget's bounds.
  const QRectF box = QRectF(rect()).adjusted(1, 1, -1, -1);
  if (swatch_) {
    const double ring = m.swatchRing;
    // The disc ends up inset by one and a half rings, and the selection ring covers the outermost
    // one. With a ring of 4, the ring spans 0 to 4 and the disc starts at 6, which leaves a gap of
    // 2.
    const QRectF spot = QRectF(rect()).adjusted(ring, ring, -ring, -ring);
    p.setPen(Qt::NoPen);
    p.setBrush(*swatch_);
    p.drawEllipse(spot.adjusted(ring / 2, ring / 2, -ring / 2, -ring / 2));
    if (selected()) {
      p.setBrush(Qt::NoBrush);
      p.setPen(QPen(theme.colors.onSurface, ring));
      p.drawEllipse(QRectF(rect()).adjusted(ring / 2, ring / 2, -ring / 2, -ring / 2));
    }
    if (showsFocus()) {
      p.setBrush(Qt::NoBrush);
      p.setPen(QPen(theme.focusColor, 2, Qt::DashLine));
      p.drawEllipse(box);
    }
    return;
  }
  const bool on = selected();
  QColor fill = on ? theme.colors.secondaryContainer : theme.colors.surfaceContainerHigh;
  if (underMouse() && !on) fill = theme.hoverColor;
  p.setPen(showsFocus() ? QPen(theme.focusColor, 2) : QPen(on ? Qt::transparent : theme.colors.outlineVariant, 1));
  p.setBrush(fill);
  p.drawRoundedRect(box, m.chipRadius, m.chipRadius);
  p.setFont(guildChipFont(this));
  p.setPen(on ? theme.colors.onSecondaryContainer : theme.colors.onSurface);
  p.drawText(rect(), Qt::AlignCenter, label_);
}

void GuildChoiceItem::keyPressEvent(QKeyEvent* e) {
  switch (e->key()) {
    case Qt::Key_Left:
    case Qt::Key_Up:
      group_->step(this, -1, false);
      return;
    case Qt::Key_Right:
    case Qt::Key_Down:
      group_->step(this, 1, false);
      return;
    case Qt::Key_Home:
      group_->step(this, -1, true);
      return;
    case Qt::Key_End:
      group_->step(this, 1, true);
      return;
    case Qt::Key_Return:
    case Qt::Key_Enter:
      // Enter selects directly only for tabs; for chips and swatches the key goes on to
      // QAbstractButton.
      if (group_->kind() == GuildChoiceGroup::Kind::tabs) {
        group_->choose(this);
        return;
      }
      break;
    default:
      break;
  }
  QAbstractButton::keyPressEvent(e);
}

void GuildChoiceItem::focusInEvent(QFocusEvent* e) {
  // Comes before update(), since the repaint reads keyboardFocus_ through showsFocus().
  followKeyboardFocus(keyboardFocus_, *e, *this);
  QAbstractButton::focusInEvent(e);
  update();
}

void GuildChoiceItem::focusOutEvent(QFocusEvent* e) {
  followKeyboardFocus(keyboardFocus_, *e, *this);
  QAbstractButton::focusOutEvent(e);
  update();
}

GuildChoiceGroup::GuildChoiceGroup(Kind kind, QWidget* parent) : QWidget(parent), kind_(kind) {
  registerKitAccessible(staticMetaObject.className(), &makeGuildChoiceGroup);
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

// All or nothing: one differing key, label or position replaces the whole row, otherwise only the
// selection is moved.
void GuildChoiceGroup::setChoices(const QList<Choice>& choices, const QString& selected) {
  bool same = choices.size() == items_.size();
  for (qsizetype i = 0; same && i < choices.size(); ++i)
    same = items_[i]->key() == choices[i].key && items_[i]->label() == choices[i].label;
  if (!same) {
    // Read before the items are deleted, since deleting the focused one would lose this.
    const bool hadFocus = isAncestorOf(QApplication::focusWidget());
    for (GuildChoiceItem* item : items_) delete item;
    items_.clear();
    for (const Choice& c : choices) {
      auto* item = new GuildChoiceItem(this, c.key, c.label, c.swatch);
      // A child added to a parent that is already visible stays hidden until it is shown.
      item->show();
      items_.append(item);
    }
    // The width may stay the same, so no resize event can be relied on to place the new items.
    place(width());
    updateGeometry();
    setSelected(selected);
    if (hadFocus) {
      for (GuildChoiceItem* item : items_)
        if (item->focusPolicy() != Qt::NoFocus) item->setFocus(Qt::OtherFocusReason);
    }
    return;
  }
  setSelected(selected);
}

void GuildChoiceGroup::setSelected(const QString& key) {
  for (GuildChoiceItem* item : items_) {
    // Only items whose flag changes are touched. Going from a to b in a row of a, b and c sends
    // two events and leaves c alone.
    if (item->isChecked() == (item->key() == key)) continue;
    item->setChecked(item->key() == key);
    // These flags name which states changed, not their new values, so they are true for the item
    // that loses the selection as well.
    QAccessible::State changed;
    changed.checked = true;
    changed.selected = true;
    QAccessibleStateChangeEvent event(item, changed);
    sendKitAccessibleEvent(event);
    item->update();
  }
  updateTabStop();
}

QString GuildChoiceGroup::selected() const {
  for (GuildChoiceItem* item : items_)
    if (item->isChecked()) return item->key();
  return {};
}

QStringList GuildChoiceGroup::keys() const {
  QStringList out;
  for (GuildChoiceItem* item : items_) out.append(item->key());
  return out;
}

GuildChoiceItem* GuildChoiceGroup::item(const QString& key) const {
  for (GuildChoiceItem* item : items_)
    if (item->key() == key) return item;
  return nullptr;
}

// StrongFocus takes part in Tab order and ClickFocus does not, so one item stays reachable by Tab
// while the mouse can still focus the others.
void GuildChoiceGroup::updateTabStop() {
  GuildChoiceItem* stop = nullptr;
  for (GuildChoiceItem* item : items_)
    if (item->isChecked()) stop = item;
  if (!stop && !items_.isEmpty()) stop = items_.first();
  for (GuildChoiceItem* item : items_) item->setFocusPolicy(item == stop ? Qt::StrongFocus : Qt::ClickFocus);
}

void GuildChoiceGroup::step(GuildChoiceItem* from, int delta, bool toEnd) {
  const qsizetype at = items_.indexOf(from);
  if (at < 0 || items_.isEmpty()) return;
  // With toEnd only the sign of delta counts. Otherwise the step is clamped and does not wrap: in
  // a row of five, a step of 1 from index 4 gives 5, is bound back to 4 and ends below without a
  // signal.
  qsizetype next = toEnd ? (delta < 0 ? 0 : items_.size() - 1) : at + delta;
  next = qBound<qsizetype>(0, next, items_.size() - 1);
  if (next == at) return;
  // A listener of chosen may call setChoices() and delete the items, so the target is checked
  // again before it gets the focus.
  QPointer<GuildChoiceItem> target = items_[next];
  choose(target);
  if (target) target->setFocus(Qt::TabFocusReason);
}

void GuildChoiceGroup::choose(GuildChoiceItem* item) {
  if (!item) return;
  // A copy, because the item that owns the string may be deleted while chosen is being delivered.
  const QString key = item->key();
  // Choosing the selected choice again changes nothing.
  if (item->isChecked()) {
    item->setChecked(true);
    return;
  }
  // The flags move first, so a listener that calls selected() already gets the new key.
  setSelected(key);
  emit chosen(key);
}

// Measuring and placing share this walk so they cannot disagree. With items 60 by 32, a gap of 8
// and a width of 140, the third would reach 196 and wraps to y = 40, giving a height of 72. An
// empty row gives 0.
int GuildChoiceGroup::rowsHeight(int width, bool apply) {
  const GuildAdminMetrics& m = kGuildAdminMetrics;
  const int gap = kind_ == Kind::swatches ? m.swatchGap : m.chipGap;
  int x = 0, y = 0, rowHeight = 0;
  for (GuildChoiceItem* item : items_) {
    const QSize s = item->sizeHint();
    // The x > 0 test lets an item wider than the row stay on its own line instead of leaving an
    // empty one above it.
    if (x > 0 && x + s.width() > width) {
      x = 0;
      y += rowHeight + gap;
      rowHeight = 0;
    }
    if (apply) item->setGeometry(QRect(QPoint(x, y), s));
    x += s.width() + gap;
    rowHeight = qMax(rowHeight, s.height());
  }
  return y + rowHeight;
}

int GuildChoiceGroup::heightForWidth(int width) const {
  // The cast is harmless with apply false: no item is moved.
  return const_cast<GuildChoiceGroup*>(this)->rowsHeight(qMax(1, width), false);
}

QSize GuildChoiceGroup::sizeHint() const {
  int w = 0, h = 0;
  const GuildAdminMetrics& m = kGuildAdminMetrics;
  for (GuildChoiceItem* item : items_) {
    w += item->sizeHint().width() + m.chipGap;
    h = qMax(h, item->sizeHint().height());
  }
  return QSize(w, h);
}

// The row may shrink to its widest item, as the rest can wrap; the height is the one needed at the
// present width.
QSize GuildChoiceGroup::minimumSizeHint() const {
  int w = 0;
  for (GuildChoiceItem* item : items_) w = qMax(w, item->sizeHint().width());
  return QSize(w, heightForWidth(qMax(1, width())));
}

void GuildChoiceGroup::place(int width) { rowsHeight(qMax(1, width), true); }

void GuildChoiceGroup::resizeEvent(QResizeEvent*) { place(width()); }

}  // namespace kivora
