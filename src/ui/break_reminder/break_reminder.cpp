#include "ui/break_reminder/break_reminder.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>

#include "state/desktop/desktop_area.h"
#include "state/kivora_state.h"
#include "ui/design/kivora_style.h"
#include "ui/design/kivora_theme.h"
#include "ui/design/themed_sheet.h"
#include "ui/kit/k_button.h"

namespace kivora {

BreakReminder::BreakReminder(KivoraState& state, QWidget* parent) : QWidget(parent), state_(state) {
  setObjectName(QStringLiteral("breakReminder"));
  connect(&state_, &KivoraState::notified, this, &BreakReminder::refresh);
  refresh();
}

QString BreakReminder::text() const { return label_ ? label_->text() : QString(); }

void BreakReminder::refresh() {
  const bool shown = state_.desktop().breakReminder().has_value();
  setVisible(shown);
  if (!shown) return;
  // Built on the first reminder, not with the window: nothing of it is
  // needed for the first paint.
  if (!label_) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(18, 8, 18, 8);
    label_ = new QLabel(this);
    label_->setTextFormat(Qt::PlainText);
    label_->setWordWrap(true);
    row->addWidget(label_, 1);
    dismiss_ = new KButton(
        QStringLiteral("dismiss"),
        [this] {
          state_.desktop().dismissBreakReminder();
          state_.changed();
        },
        KButton::Options{std::nullopt, true}, this);
    row->addWidget(dismiss_);
  }
  label_->setText(state_.t(*state_.desktop().breakReminder()));
  setThemedTextColor(label_, [](const KivoraTheme& t) { return t.colors.onSecondaryContainer; });
}

void BreakReminder::paintEvent(QPaintEvent*) {
  const KColorScheme& colors = KivoraTheme::of(this).colors;
  QPainter(this).fillRect(rect(), colors.secondaryContainer.isValid() ? colors.secondaryContainer : colors.secondary);
}

}  // namespace kivora
