/*
 * Builds a tab chip as a checkable, left-aligned button, with an optional badge laid over space
 * kept free after the label. The chip does not change tabs itself: a press keeps it checked and
 * calls onPressed, and the owner does the rest.
 */
#include "ui/friends/tab_chip.h"

#include <QHBoxLayout>

#include "ui/design/kivora_style.h"
#include "ui/design/kivora_theme.h"
#include "ui/friends/friends_metrics.h"
#include "ui/design/themed_sheet.h"
#include "ui/kit/count_badge.h"

namespace kivora {

TabChip::TabChip(QString key, QString text, bool current, qint64 badge, std::function<void()> onPressed,
                 QWidget* parent)
    : QPushButton(parent), key_(std::move(key)), badge_(badge) {
  setObjectName(QStringLiteral("tab-chip-") + key_);
  setCheckable(true);
  setChecked(current);
  setCursor(Qt::PointingHandCursor);
  setFocusPolicy(Qt::StrongFocus);
  setAccessibleName(text);
  setFont(KivoraTheme::of(this).text.labelLarge.font());
  QString shown = text;
  if (badge_ > 0) {
    // The badge sits after the label, inside the pill.
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, kFriendsHeader.chipPaddingH, 0);
    row->addStretch(1);
    row->addWidget(new MentionBadge(badge_, this), 0, Qt::AlignVCenter);
    // The button takes its width from its text, not from the layout, so trailing spaces make room
    // for the badge. The accessible name was set from the text without them.
    shown += QStringLiteral("        ");
  }
  setText(shown);
  setThemedStyleSheet(this, [](const KivoraTheme& t) {
    // The first arg call fills %1 to %5; each later one fills the lowest marker left, so radius,
    // vertical and horizontal padding must keep this order.
    return QStringLiteral(
               "QPushButton { background: transparent; color: %1; border: none; border-radius: %6px; padding: %7px %8px; "
               "text-align: left; }"
               "QPushButton:hover { background: %2; }"
               "QPushButton:checked { background: %3; color: %4; }"
               "QPushButton:focus { outline: none; border: 2px solid %5; }")
        .arg(cssColor(t.colors.onSurfaceVariant), cssColor(t.hoverColor), cssColor(t.colors.secondaryContainer),
             cssColor(t.colors.onSecondaryContainer), cssColor(t.focusColor))
        .arg(kFriendsHeader.chipRadius)
        .arg(kFriendsHeader.chipPaddingV)
        .arg(kFriendsHeader.chipPaddingH);
  });
  // The chip is a tab: pressing it never unchecks it, its owner rebuilds.
  connect(this, &QPushButton::clicked, this, [this, onPressed = std::move(onPressed)] {
    // Done before the callback, which may lead the owner to replace this chip; nothing touches the
    // chip afterwards.
    setChecked(true);
    if (onPressed) onPressed();
  });
}

}  // namespace kivora
