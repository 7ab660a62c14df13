/*
 * A floating frame that starts hidden and gets new buttons and a new position from each showAt
 * call. keys and button read the list that call filled, so they describe the latest items, even
 * after the frame is hidden.
 */
#include "ui/chat/selection_toolbar.h"

#include <QHBoxLayout>
#include <algorithm>

#include "ui/chat/chat_metrics.h"
#include "ui/design/kivora_style.h"
#include "ui/design/themed_sheet.h"
#include "ui/kit/k_button.h"

namespace kivora {

SelectionToolbar::SelectionToolbar(QWidget* parent) : QFrame(parent) {
  setObjectName(QStringLiteral("selection-toolbar"));
  setAttribute(Qt::WA_StyledBackground);
  setAccessibleName(QStringLiteral("selection-toolbar"));
  setThemedStyleSheet(this, [](const KivoraTheme& t) {
    return QStringLiteral("#selection-toolbar { background: %1; border-radius: %2px; }")
        .arg(cssColor(t.colors.surfaceContainerHighest))
        .arg(kSelectionToolbarMetrics.radius);
  });
  row_ = new QHBoxLayout(this);
  const int pad = kSelectionToolbarMetrics.padding;
  row_->setContentsMargins(pad, pad, pad, pad);
  row_->setSpacing(kSelectionToolbarMetrics.spacing);
  hide();
}

void SelectionToolbar::showAt(QPoint anchor, int anchorBottom, std::vector<Item> items) {
  // Deletion waits for the event loop, since the click handler of one of these buttons may still
  // be running.
  for (KButton* b : buttons_) b->deleteLater();
  buttons_.clear();
  for (Item& item : items) {
    KButton::Options options;
    options.secondary = true;
    auto* b = new KButton(item.key, std::move(item.run), options, this);
    b->setObjectName(QStringLiteral("selection-") + item.key);
    row_->addWidget(b);
    buttons_.push_back(b);
  }
  adjustSize();
  const QSize size = sizeHint();
  const QWidget* host = parentWidget();
  const int gap = kSelectionToolbarMetrics.gap;
  // With a gap of 8 and a height of 40, an anchor at 100 gives 52; one at 30 gives -18, so the
  // frame goes below.
  int y = anchor.y() - gap - size.height();
  // No room above the selection: below it instead.
  if (y < 0) y = anchorBottom + gap;
  int x = anchor.x() - size.width() / 2;
  if (host) {
    // The inner max keeps the upper bound from falling under 0, which std::clamp does not allow; a
    // frame wider than its parent starts at 0.
    x = std::clamp(x, 0, std::max(0, host->width() - size.width()));
    y = std::clamp(y, 0, std::max(0, host->height() - size.height()));
  }
  setGeometry(QRect(QPoint(x, y), size));
  show();
  raise();
}

QStringList SelectionToolbar::keys() const {
  QStringList out;
  for (const KButton* b : buttons_) out << b->labelKey();
  return out;
}

// Of two items with the same key, the first is returned; null when none has it.
KButton* SelectionToolbar::button(const QString& key) const {
  for (KButton* b : buttons_)
    if (b->labelKey() == key) return b;
  return nullptr;
}

}  // namespace kivora
