/*
 * Lets the user pick a learning profile and switch simple mode, with the stored progress as the
 * single source of what is shown. A press takes the current LearningProgress, derives a changed
 * one and hands it to deps_.performSave; the press handlers write nothing to the widgets
 * themselves. refresh() then writes the texts, the check mark, the switch and the enabled state,
 * at construction and again when deps_.follow calls back. Buttons and LearningProgress::profiles()
 * are matched by index, so both must stay in the same order.
 */
#include "ui/learning/learning_preferences.h"

#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QStyleOptionButton>
#include <QVBoxLayout>

#include "model/async/detach.h"
#include "ui/design/kivora_theme.h"
#include "ui/design/themed_sheet.h"
#include "ui/kit/perform.h"
#include "ui/layout/layout_controls.h"
#include "ui/learning/learning_metrics.h"

namespace kivora {

LearningProfileButton::LearningProfileButton(QWidget* parent) : QPushButton(parent) {
  setFocusPolicy(Qt::StrongFocus);
  setCursor(Qt::PointingHandCursor);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
}

// QPushButton by itself answers Enter only as a default or auto-default button, so both Enter keys
// are turned into a click here. Space, and Enter on a disabled button, go on to the base class.
void LearningProfileButton::keyPressEvent(QKeyEvent* e) {
  if ((e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) && isEnabled()) {
    click();
    return;
  }
  QPushButton::keyPressEvent(e);
}

QSize LearningProfileButton::sizeHint() const {
  const QFontMetrics fm(font());
  const QStringList lines = text().split(QLatin1Char('\n'));
  int width = 0;
  for (const QString& line : lines) width = std::max(width, fm.horizontalAdvance(line));
  const int pad = kLearningMetrics.profilePadding;
  // Mirrors paintEvent: the text there loses 2 * pad on the left and on the right, hence 4 * pad,
  // so at this width the widest line is not elided.
  return {width + 4 * pad, static_cast<int>(lines.size()) * fm.height() + 2 * pad + 2};
}

void LearningProfileButton::paintEvent(QPaintEvent*) {
  const KivoraTheme& theme = KivoraTheme::of(this);
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  QColor line = isEnabled() ? theme.colors.primary : theme.colors.onSurfaceVariant;
  const bool focusRing = hasFocus();
  p.setPen(QPen(line, focusRing ? 2 : 1));
  if (underMouse() && isEnabled()) {
    QColor hover = theme.colors.primary;
    hover.setAlphaF(0.08);
    p.setBrush(hover);
  } else {
    p.setBrush(Qt::NoBrush);
  }
  // A pen is centred on its path, so the 2 px focus line reaches 1 px outwards; the 1 px inset
  // keeps it from being clipped at the widget's edge.
  p.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), kLearningMetrics.ringRadius, kLearningMetrics.ringRadius);
  const int pad = kLearningMetrics.profilePadding;
  const QRect room = rect().adjusted(2 * pad, pad, -2 * pad, -pad);
  const QStringList lines = text().split(QLatin1Char('\n'));
  const QFontMetrics fm(font());
  p.setPen(isEnabled() ? theme.colors.onSurface : theme.colors.onSurfaceVariant);
  int y = room.top();
  for (qsizetype i = 0; i < lines.size(); ++i) {
    // The pen is not switched back, so whatever follows the title line is drawn in the muted
    // colour.
    if (i == 1) p.setPen(theme.colors.onSurfaceVariant);
    p.drawText(QRect(room.left(), y, room.width(), fm.height()), Qt::AlignLeft | Qt::AlignVCenter,
               fm.elidedText(lines.at(i), Qt::ElideRight, room.width()));
    y += fm.height();
  }
}

LearningPreferences::LearningPreferences(LearningDeps deps, QWidget* parent) : QWidget(parent), deps_(std::move(deps)) {
  setObjectName(QStringLiteral("LearningPreferences"));
  const KivoraTheme& theme = KivoraTheme::of(this);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  who_ = new QLabel(this);
  who_->setTextFormat(Qt::PlainText);
  who_->setFont(theme.text.titleLarge.font());
  column->addWidget(who_);
  whoHint_ = new QLabel(this);
  whoHint_->setTextFormat(Qt::PlainText);
  whoHint_->setWordWrap(true);
  setThemedTextColor(whoHint_, [](const KivoraTheme& t) { return t.colors.onSurfaceVariant; });
  column->addWidget(whoHint_);
  column->addSpacing(kLearningMetrics.preferencesGap);
  for (const QString& profile : LearningProgress::profiles()) {
    auto* button = new LearningProfileButton(this);
    button->setObjectName(QStringLiteral("learn-profile-") + profile);
    connect(button, &QPushButton::clicked, this, [this, profile] {
      // Progress is read at the press, not when the button is made, so the save builds on the
      // state of that moment.
      const LearningProgress p = deps_.progress();
      saveAs(p.choose(profile));
    });
    profiles_.push_back(button);
    column->addWidget(button);
    column->addSpacing(kLearningMetrics.profileGap);
  }
  simple_ = new ToggleRow(
      QStringLiteral("learnSimple"), false, true, [this](bool on) { saveAs(deps_.progress().withSimple(on)); },
      QStringLiteral("learnSimpleHint"), this);
  column->addWidget(simple_);
  // Following is optional; without it the view changes only when refresh() is called from outside.
  if (deps_.follow) deps_.follow(this, [this] { refresh(); });
  refresh();
}

LearningProfileButton* LearningPreferences::profileButton(const QString& profile) const {
  const qsizetype at = LearningProgress::profiles().indexOf(profile);
  return at < 0 ? nullptr : profiles_.at(at);
}

void LearningPreferences::saveAs(LearningProgress next) { deps_.performSave(this, std::move(next)); }

void LearningPreferences::refresh() {
  const LearningProgress p = deps_.progress();
  // The focus has to be noted before the loop below disables the buttons. The first button noted
  // is kept, because later refreshes during the same save find none of them focused.
  const bool saving = deps_.saving();
  // A button disabled while its save runs would drop the keyboard focus;
  // it gets it back once the save is over.
  if (saving && !focusBeforeSave_)
    for (LearningProfileButton* b : profiles_)
      if (b->hasFocus()) focusBeforeSave_ = b;
  who_->setText(deps_.t(QStringLiteral("learnWho")));
  whoHint_->setText(deps_.t(QStringLiteral("learnWhoHint")));
  for (qsizetype i = 0; i < profiles_.size(); ++i) {
    const QString profile = LearningProgress::profiles().at(i);
    const QString key = QStringLiteral("learnProfile_") + profile;
    const QString title = (p.profile == profile ? QStringLiteral("✓ ") : QString()) + deps_.t(key);
    const QString hint = deps_.t(key + QStringLiteral("Hint"));
    // The line break is what sizeHint and paintEvent split on; the accessible name and description
    // carry the two parts separately.
    profiles_.at(i)->setText(title + QLatin1Char('\n') + hint);
    profiles_.at(i)->setAccessibleName(title);
    profiles_.at(i)->setAccessibleDescription(hint);
    profiles_.at(i)->setEnabled(!saving);
  }
  // With no profile chosen yet, the simple-mode row stays hidden.
  simple_->setVisible(!p.profile.isEmpty());
  {
    // Writing the stored value must not pass for a user's change, which would lead to saveAs and
    // another save.
    const QSignalBlocker quiet(simple_->toggle());
    simple_->toggle()->setValue(p.simple);
  }
  simple_->toggle()->setEnabled(!saving);
  // Comes after the buttons are enabled again, since a disabled widget cannot take the focus.
  // Clearing the pointer lets the next save note its own button.
  if (!saving && focusBeforeSave_) {
    focusBeforeSave_->setFocus(Qt::OtherFocusReason);
    focusBeforeSave_.clear();
  }
}

}  // namespace kivora
