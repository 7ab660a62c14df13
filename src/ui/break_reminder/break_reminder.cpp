/*
 * Shows or hides a bar according to whether the desktop area holds a break reminder. The area's
 * revision signal and the followed texts both lead to the same refresh, which builds the label and
 * button once and afterwards only renews text and colour.
 */
#include "ui/break_reminder/break_reminder.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>

#include "state/desktop/desktop_area.h"
#include "ui/break_reminder/break_reminder_metrics.h"
#include "ui/design/kivora_style.h"
#include "ui/design/kivora_theme.h"
#include "ui/design/themed_sheet.h"
#include "ui/kit/k_button.h"

namespace kivora {

BreakReminder::BreakReminder(BreakReminderDeps deps, QWidget* parent) : QWidget(parent), deps_(std::move(deps)) {
  setObjectName(QStringLiteral("breakReminder"));
  connect(&deps_.desktop.revision(), &ValueSignalBase::changed, this, &BreakReminder::refresh);
  deps_.texts.follow(this, [this] { refresh(); });
  // The connections above report later changes only, so this call sets the visibility for the
  // state already there.
  refresh();
}

QString BreakReminder::text() const { return label_ ? label_->text() : QString(); }

void BreakReminder::refresh() {
  const bool shown = deps_.desktop.breakReminder().has_value();
  setVisible(shown);
  if (!shown) return;
  // Built on the first reminder, not with the window: nothing of it is
  // needed for the first paint.
  if (!label_) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(kBreakReminderMetrics.padding);
    label_ = new QLabel(this);
    label_->setTextFormat(Qt::PlainText);
    label_->setWordWrap(true);
    row->addWidget(label_, 1);
    dismiss_ = new KButton(
        QStringLiteral("dismiss"),
        [this] {
          // The area hears of the dismissal before changed runs, so whatever that callback
          // refreshes reads the area as it is afterwards.
          deps_.desktop.dismissBreakReminder();
          if (deps_.changed) deps_.changed();
        },
        KButton::Options{std::nullopt, true}, this);
    row->addWidget(dismiss_);
  }
  // The optional holds a value here, because the early return above has dealt with the empty case.
  label_->setText(deps_.texts.t(*deps_.desktop.breakReminder()));
  setThemedTextColor(label_, [](const KivoraTheme& t) { return t.colors.onSecondaryContainer; });
}

void BreakReminder::paintEvent(QPaintEvent*) {
  const KColorScheme& colors = KivoraTheme::of(this).colors;
  QPainter(this).fillRect(rect(), colors.secondaryContainer.isValid() ? colors.secondaryContainer : colors.secondary);
}

}  // namespace kivora
