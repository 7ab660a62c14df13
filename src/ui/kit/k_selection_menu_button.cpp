/*
 * Shows a button that opens a list of choices and hands the picked value to a callback. A left
 * click or a key press goes through open(), which takes one of two routes by layout: an anchored
 * menu whose result a detached coroutine awaits, or a QMenu whose actions call back directly.
 * Values travel as std::any, so this code need not know their type. Either menu can outlast a
 * change in the button, so the callbacks hold copies of the values and a QPointer to the button.
 */
#include "ui/kit/k_selection_menu_button.h"

#include <QKeyEvent>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>
#include "model/async/detach.h"
#include "ui/design/kivora_context.h"
#include "ui/design/kivora_tokens.h"
#include "ui/kit/anchor_rect.h"
#include "ui/kit/k_adaptive_icon.h"
#include "ui/kit/k_menu_host.h"
#include "ui/kit/k_menu_item.h"
#include "ui/kit/k_menu_panel.h"
#include "ui/kit/k_tip.h"

namespace kivora {

namespace {

// Awaits the menu's choice; the button may be gone by then.
QCoro::Task<void> pickFromMenu(QPointer<KSelectionMenuButton> button, QRectF anchor, KMenuBuilder builder,
                               std::function<void(const std::any&)> onSelected) {
  // The parameters are taken by value because they must live in the coroutine's frame while it is
  // suspended; references could dangle by the time the menu closes.
  if (!button) co_return;
  AnchoredMenuOptions o;
  o.placement = KMenuPlacement::below;
  o.dismissCurrent = false;
  // Started while the button is known to exist; after the co_await below that has to be checked
  // again.
  QCoro::Task<std::optional<std::any>> shown = showAnchoredMenuAny(button, anchor, std::move(builder), o);
  std::optional<std::any> picked = co_await std::move(shown);
  // A button removed while its menu was open reports nothing.
  if (!button || !picked || !picked->has_value()) co_return;
  // This is the coroutine's own copy of the callback, not the button's member.
  if (onSelected) onSelected(*picked);
}

}  // namespace

// A child replaces the painted icon: it joins the button's layout, which makes the button its
// parent, and paintEvent then draws nothing, neither icon, hover ground nor focus ring.
KSelectionMenuButton::KSelectionMenuButton(QString tooltip, std::vector<Choice> choices,
                                           std::function<void(const std::any&)> onSelected, bool enabled,
                                           std::optional<KIconData> icon, QWidget* child, QWidget* parent)
    : QWidget(parent),
      tooltip_(std::move(tooltip)),
      choices_(std::move(choices)),
      onSelected_(std::move(onSelected)),
      enabled_(enabled),
      icon_(std::move(icon)),
      child_(child) {
  setObjectName(QStringLiteral("selection-menu-button"));
  setAccessibleName(tooltip_);
  setFocusPolicy(enabled_ ? Qt::StrongFocus : Qt::NoFocus);
  setEnabled(enabled_);
  setAttribute(Qt::WA_Hover);
  if (enabled_) setCursor(Qt::PointingHandCursor);
  if (child_) {
    auto* box = new QVBoxLayout(this);
    box->setContentsMargins(0, 0, 0, 0);
    box->addWidget(child_);
    // Clicks on the child must land on the button, whose mouseReleaseEvent opens the menu.
    child_->setAttribute(Qt::WA_TransparentForMouseEvents);
    setToolTip(tooltip_);
  } else {
    // Both are needed: KTip swallows the toolkit's tooltip at desktop width, where its bubble
    // shows, and lets it through in the narrow layout.
    setToolTip(tooltip_);
    KTip::attach(this, tooltip_);
  }
}

QSize KSelectionMenuButton::sizeHint() const {
  if (child_) return child_->sizeHint();
  const KComponentMetrics& m = KivoraTheme::of(this).components;
  // The larger of the minimum and the padded icon: a minimum of 32 with an icon of 20 and a pad of
  // 8 gives 36.
  const int side = qMax(qRound(m.iconButtonMin), qCeil(kIconMetrics.buttonSize + 2 * m.iconButtonPad));
  return QSize(side, side);
}

void KSelectionMenuButton::paintEvent(QPaintEvent*) {
  if (child_) return;
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const KivoraTheme& theme = KivoraTheme::of(this);
  if (enabled_ && hovered_) {
    QPainterPath bg;
    bg.addRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), theme.components.iconButtonRadius,
                      theme.components.iconButtonRadius);
    p.fillPath(bg, theme.hoverColor);
  }
  if (hasFocus()) {
    p.setPen(QPen(theme.focusColor, kIconMetrics.buttonFocusWidth));
    p.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), theme.components.iconButtonRadius,
                      theme.components.iconButtonRadius);
  }
  const double s = kIconMetrics.buttonSize;
  const QRectF box((width() - s) / 2, (height() - s) / 2, s, s);
  QColor ink = enabled_ ? theme.colors.onSurfaceVariant : theme.disabledColor;
  KAdaptiveIcon::paint(p, box, icon_.value_or(lineIcon(KLineGlyph::more)), ink, this);
}

void KSelectionMenuButton::enterEvent(QEnterEvent* e) {
  hovered_ = true;
  update();
  QWidget::enterEvent(e);
}

void KSelectionMenuButton::leaveEvent(QEvent* e) {
  hovered_ = false;
  update();
  QWidget::leaveEvent(e);
}

void KSelectionMenuButton::mouseReleaseEvent(QMouseEvent* e) {
  // Releasing outside the button cancels the click.
  if (e->button() == Qt::LeftButton && rect().contains(e->position().toPoint())) open();
}

void KSelectionMenuButton::keyPressEvent(QKeyEvent* e) {
  const int k = e->key();
  // Auto-repeats are passed on, so holding the key down opens the menu once.
  if ((k == Qt::Key_Return || k == Qt::Key_Enter || k == Qt::Key_Space) && !e->isAutoRepeat()) {
    open();
    return;
  }
  QWidget::keyPressEvent(e);
}

void KSelectionMenuButton::open() {
  if (!enabled_) return;
  if (desktopPopovers(this)) {
    openDesktop();
  } else {
    openNarrow();
  }
}

void KSelectionMenuButton::openDesktop() {
  // The builder gets its own copy of the choices, so it does not depend on the button when it
  // runs.
  const std::vector<Choice> choices = choices_;
  KMenuBuilder builder = [choices](KMenuHost& host) -> QWidget* {
    QList<QWidget*> rows;
    QPointer<KMenuHost> menu(&host);
    for (const Choice& c : choices) {
      KMenuItem::Options o;
      o.checked = c.checked;
      const std::any value = c.value;
      // Closes the menu with the choice as its value.
      o.onTap = [menu, value] {
        if (menu) menu->close(value);
      };
      rows << new KMenuItem(c.label, std::move(o));
    }
    return new KMenuPanel(rows);
  };
  detach(pickFromMenu(QPointer<KSelectionMenuButton>(this), anchorRectOf(this), std::move(builder), onSelected_),
         "selection menu");
}

void KSelectionMenuButton::openNarrow() {
  // Closing also deletes the previous popup through WA_DeleteOnClose, and popup_, a QPointer,
  // turns null by itself once that happens.
  if (popup_) popup_->close();
  auto* menu = new QMenu(this);
  menu->setAttribute(Qt::WA_DeleteOnClose);
  menu->setObjectName(QStringLiteral("selection-popup"));
  // A style sheet's min-height leaves out the padding, so the padding is taken off at top and
  // bottom: an entry of 48 with a padding of 8 gets 32.
  menu->setStyleSheet(QStringLiteral("QMenu::item { min-height: %1px; }")
                          .arg(kMenuMetrics.narrowEntryHeight - 2 * kSheetMetrics.menuItemPadding.height()));
  for (const Choice& c : choices_) {
    QAction* entry = menu->addAction(c.label);
    // Without a check state the entry stays plain; with false it is checkable but not ticked.
    if (c.checked) {
      entry->setCheckable(true);
      entry->setChecked(*c.checked);
    }
    const std::any value = c.value;
    QPointer<KSelectionMenuButton> self(this);
    connect(entry, &QAction::triggered, this, [self, value] {
      if (self && self->onSelected_) self->onSelected_(value);
    });
  }
  popup_ = menu;
  // popup() returns at once, unlike exec(); the choice arrives later through triggered. The point
  // is the button's lower left corner.
  menu->popup(mapToGlobal(QPoint(0, height())));
}

}  // namespace kivora
