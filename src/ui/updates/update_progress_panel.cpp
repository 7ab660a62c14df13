/*
 * Turns the updater's stage and figures, plus the parameters given by the host screen, into a
 * title, text lines, a bar and a row of buttons. The widgets are created once and refresh() shows,
 * hides and fills them; the buttons alone are remade, by rebuildButtons(), when the set of them or
 * the language changes. refresh() runs on updater notifications, new parameters and a language
 * change, so it has to be cheap and must not disturb the focus. setCentred() and setCompact()
 * adjust the arrangement for the host.
 */
#include "ui/updates/update_progress_panel.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QVBoxLayout>

#include "services/desktop/desktop_updater_interface.h"
#include "ui/design/k_motion.h"
#include "ui/design/kivora_style.h"
#include "ui/design/themed_sheet.h"
#include "ui/kit/k_button.h"
#include "ui/kit/k_live_text.h"
#include "ui/kit/k_wrap_layout.h"
#include "ui/updates/medicao_atualizacao.h"
#include "ui/updates/update_metrics.h"
#include "ui/updates/update_screen_rules.h"

namespace kivora {

namespace {

// The line starts hidden and without text; refresh() decides whether it shows.
QLabel* textLine(QWidget* parent, const KTextStyle& style, const KColorRole& role, const char* name) {
  auto* label = new QLabel(parent);
  label->setObjectName(QString::fromLatin1(name));
  label->setTextFormat(Qt::PlainText);
  label->setWordWrap(true);
  label->setFont(style.font());
  setThemedTextColor(label, role);
  label->hide();
  return label;
}

}  // namespace

UpdateProgressPanel::UpdateProgressPanel(DesktopUpdater& updater, ScreenTexts texts, KColorRole text, QWidget* parent)
    : QWidget(parent), updater_(updater), texts_(std::move(texts)) {
  setObjectName(QStringLiteral("updateProgressPanel"));
  const KTypography& type = KivoraTheme::of(this).text;
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(kUpdateMetrics.panelSpacing);
  title_ = new KLiveText(QString(), this);
  title_->setObjectName(QStringLiteral("updateTitle"));
  title_->setTextFormat(Qt::PlainText);
  title_->setWordWrap(true);
  title_->setFont(type.labelLarge.font());
  setThemedTextColor(title_, text);
  column->addWidget(title_);
  version_ = textLine(this, type.bodySmall, text, "updateVersion");
  column->addWidget(version_);
  notes_ = textLine(this, type.bodySmall, text, "updateNotes");
  column->addWidget(notes_);
  bar_ = new QProgressBar(this);
  bar_->setObjectName(QStringLiteral("updateBar"));
  bar_->setTextVisible(false);
  bar_->setFixedHeight(kUpdateMetrics.barHeight);
  setThemedStyleSheet(bar_, [](const KivoraTheme& t) {
    return QStringLiteral(
               "QProgressBar { background: %1; border: none; border-radius: %3px; }"
               "QProgressBar::chunk { background: %2; border-radius: %3px; }")
        .arg(cssColor(t.colors.outlineVariant), cssColor(t.colors.primary))
        .arg(kUpdateMetrics.barRadius);
  });
  bar_->hide();
  column->addWidget(bar_);
  medicao_ = new MedicaoAtualizacao(text, this);
  medicao_->hide();
  column->addWidget(medicao_);
  unknownTotal_ = textLine(this, type.bodySmall, text, "updateUnknownTotal");
  column->addWidget(unknownTotal_);
  retrying_ = textLine(this, type.bodySmall, text, "updateRetrying");
  column->addWidget(retrying_);
  failure_ = textLine(this, type.bodySmall, text, "updateFailure");
  column->addWidget(failure_);
  afterCall_ = textLine(this, type.bodySmall, text, "updateAfterCall");
  column->addWidget(afterCall_);
  buttonRow_ = new QWidget(this);
  buttonRow_->setObjectName(QStringLiteral("updateButtons"));
  new KWrapLayout(kUpdateMetrics.rowSpacing, kUpdateMetrics.panelSpacing, buttonRow_);
  column->addWidget(buttonRow_);

  connect(&updater_, &DesktopUpdater::notified, this, &UpdateProgressPanel::refresh);
  // Dropping the recorded plan makes rebuildButtons() create new buttons, with their texts in the
  // new language.
  texts_.follow(this, [this] {
    builtButtons_.clear();
    refresh();
  });
  refresh();
}

// The wrapping rows take their alignment on the layout itself, and invalidate() makes them work
// out their positions again. A later setCompact() puts the texts it moves back to the left.
void UpdateProgressPanel::setCentred(bool centred) {
  const Qt::Alignment across = centred ? Qt::AlignHCenter : Qt::AlignLeft;
  for (QLabel* line : {static_cast<QLabel*>(title_), version_, notes_, unknownTotal_, retrying_, failure_, afterCall_})
    line->setAlignment(across | Qt::AlignVCenter);
  for (QWidget* row : {static_cast<QWidget*>(medicao_), buttonRow_}) {
    row->layout()->setAlignment(across);
    row->layout()->invalidate();
  }
}

// Moves the title, version, failure and after-call texts and the buttons into one wrapping row on
// top; the notes, bar, figures and remaining lines stay in the column below. There is no way back,
// and a second call does nothing.
void UpdateProgressPanel::setCompact() {
  if (head_) return;
  auto* column = static_cast<QVBoxLayout*>(layout());
  head_ = new QWidget(this);
  head_->setObjectName(QStringLiteral("updateHead"));
  auto* row = new KWrapLayout(kUpdateMetrics.rowSpacing, kUpdateMetrics.panelSpacing, head_);
  const QList<QWidget*> parts = {title_, version_, failure_, afterCall_, buttonRow_};
  for (QWidget* part : parts) {
    column->removeWidget(part);
    // Read before setParent(), because Qt hides a widget when its parent changes. Without
    // restoring it, every moved part would stay hidden until something showed it again.
    const bool hidden = part->isHidden();
    part->setParent(head_);
    row->addWidget(part);
    part->setVisible(!hidden);
  }
  // Each text on one line, centred against the buttons beside it.
  for (QLabel* line : {static_cast<QLabel*>(title_), version_, failure_, afterCall_}) {
    line->setWordWrap(false);
    line->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  }
  column->insertWidget(0, head_);
  // Needed now that head_ is set, so that the texts get their minimum height from the button row.
  refresh();
}

void UpdateProgressPanel::setParams(UpdatePanelParams params) {
  // The buttons call the callbacks in force when pressed, so new callbacks
  // alone never rebuild them (a rebuild would take the keyboard focus away
  // at every reading of a download).
  params_ = std::move(params);
  refresh();
}

QString UpdateProgressPanel::title() const { return title_->text(); }

// Lists the texts in use, without the title. It asks isHidden() and not isVisible(), so the answer
// is the same when the panel's window is not on screen.
QStringList UpdateProgressPanel::lines() const {
  QStringList out;
  for (const QLabel* label : {version_, notes_})
    if (!label->isHidden()) out << label->text();
  if (!medicao_->isHidden()) out << medicao_->texts();
  for (const QLabel* label : {unknownTotal_, retrying_, failure_, afterCall_})
    if (!label->isHidden()) out << label->text();
  return out;
}

// Derives everything from the updater's present state and params_, with no memory of the previous
// stage, so it may be called at any time and any number of times.
void UpdateProgressPanel::refresh() {
  const UpdateStage stage = updater_.stage();
  const bool working = updateWorking(stage);
  const bool downloading = stage == UpdateStage::downloading;
  const QString title = texts_.t(updateTitleKey(stage));
  // Left alone when unchanged, as a download's readings call this again and again under the same
  // title.
  if (title_->text() != title) title_->setLiveText(title);

  version_->setVisible(params_.versionLabel.has_value());
  if (params_.versionLabel)
    version_->setText(texts_.t(QStringLiteral("version")) + QLatin1Char(' ') + *params_.versionLabel);
  // Release notes give way once the update is working, even if the host still passes them.
  notes_->setVisible(!params_.releaseNotes.isEmpty() && !working);
  notes_->setText(params_.releaseNotes);

  const AtualizacaoProgresso reading = updater_.medicao();
  bar_->setVisible(downloading || stage == UpdateStage::verifying);
  bar_->setAccessibleName(title);
  const std::optional<double> fraction = reading.fracao();
  if (downloading && fraction) {
    // The bar counts in thousandths and the cast drops the rest: a fraction of 0.4259 becomes 425.
    bar_->setRange(0, 1000);
    bar_->setValue(static_cast<int>(*fraction * 1000));
  } else if (KMotion::animationsDisabled(this)) {
    // Reduced motion: a still bar at 0 instead of the moving one.
    bar_->setRange(0, 1000);
    bar_->setValue(0);
  } else {
    // An equal minimum and maximum of 0 is Qt's busy indicator. It serves for verifying and for a
    // download whose fraction is not known.
    bar_->setRange(0, 0);
  }
  // The figures stay up while a download is paused, although the bar is hidden then.
  medicao_->setVisible(downloading || stage == UpdateStage::paused);
  medicao_->setReading(reading, remainingTimeLabel(texts_.t(QStringLiteral("updateTimeRemaining"))));
  const std::optional<qint64> total = updater_.total();
  // A total of 0 or less counts as unknown, just like a missing one.
  unknownTotal_->setVisible(downloading && (!total || *total < 1));
  unknownTotal_->setText(texts_.t(QStringLiteral("updateUnknownTotal")));
  // The first attempt is number 1 and shows nothing; the line appears from the second on, with its
  // number filled in.
  retrying_->setVisible(downloading && updater_.attempt() > 1);
  retrying_->setText(texts_.t(QStringLiteral("updateRetrying"))
                         .replace(QStringLiteral("{attempt}"), QString::number(updater_.attempt())));
  failure_->setVisible(stage == UpdateStage::error);
  // An error without a key of its own is shown with the network failure text.
  const QString failureKey = updater_.failure().isEmpty() ? QStringLiteral("updateFailureNetwork") : updater_.failure();
  failure_->setText(texts_.t(failureKey));
  afterCall_->setVisible(stage == UpdateStage::ready && params_.inCall);
  afterCall_->setText(texts_.t(QStringLiteral("updateAfterCall")));
  rebuildButtons();
  if (head_) {
    // Must follow rebuildButtons(), since the height comes from the row's present buttons. Giving
    // the texts that height centres them against the buttons.
    const int line = buttonRow_->sizeHint().height();
    for (QLabel* text : {static_cast<QLabel*>(title_), version_, failure_, afterCall_}) text->setMinimumHeight(line);
  }
}

// Remakes the buttons only when the plan differs from the one last built, then updates what can
// change without a rebuild: whether the action is enabled, and a focus still waiting for a button.
void UpdateProgressPanel::rebuildButtons() {
  const UpdateStage stage = updater_.stage();
  const bool working = updateWorking(stage);
  const QString actionKey = updateActionKey(stage, params_.actionKey);
  // The action is held back while the updater is busy, and a ready update waits for the call to
  // end. This is not part of the plan, so the end of a call enables the same button in place.
  const bool actionEnabled = !updater_.busy() && !(stage == UpdateStage::ready && params_.inCall);
  const bool cancelShown = stage == UpdateStage::downloading || stage == UpdateStage::checking;
  const bool dismissShown = params_.onDismiss && !working && stage != UpdateStage::ready;
  // Sums up what decides the set of buttons. A stage that is not working, checking or ready, with
  // a dismiss callback and the language "pt", gives the action key followed by "/0/1/pt". While
  // working the key is left out, since no action button is built.
  const QString plan = QStringLiteral("%1/%2/%3/%4")
                           .arg(working ? QString() : actionKey)
                           .arg(cancelShown)
                           .arg(dismissShown)
                           .arg(texts_.language());
  if (plan != builtButtons_) {
    builtButtons_ = plan;
    QWidget* focused = QApplication::focusWidget();
    // Checked before the old buttons are hidden, because hiding one moves the focus away. The flag
    // is only raised here, so a handover still waiting from an earlier rebuild is not lost.
    if (focused && buttonRow_->isAncestorOf(focused)) focusPending_ = true;
    // The pressed button may be the one going: it is removed after its press.
    for (QPointer<KButton>* button : {&action_, &cancel_, &dismiss_}) {
      if (*button) {
        buttonRow_->layout()->removeWidget(*button);
        (*button)->hide();
        (*button)->deleteLater();
      }
      *button = nullptr;
    }
    if (!working) {
      action_ = new KButton(
          actionKey,
          [this] {
            if (params_.onAction) params_.onAction();
          },
          buttonRow_);
      action_->setObjectName(QStringLiteral("updateAction"));
      buttonRow_->layout()->addWidget(action_);
    }
    if (cancelShown) {
      // The callback holds the updater weakly, so a press after it has gone does nothing.
      QPointer<DesktopUpdater> updater(&updater_);
      cancel_ = new KButton(
          QStringLiteral("updateCancel"),
          [updater] {
            if (updater) updater->cancel();
          },
          KButton::Options{std::nullopt, true}, buttonRow_);
      cancel_->setObjectName(QStringLiteral("updateCancel"));
      buttonRow_->layout()->addWidget(cancel_);
    }
    if (dismissShown) {
      dismiss_ = new KButton(
          QStringLiteral("clientUpdateDismiss"),
          [this] {
            if (params_.onDismiss) params_.onDismiss();
          },
          KButton::Options{std::nullopt, true}, buttonRow_);
      dismiss_->setObjectName(QStringLiteral("updateDismiss"));
      dismiss_->setToolTip(texts_.t(QStringLiteral("clientUpdateDismiss")));
      buttonRow_->layout()->addWidget(dismiss_);
    }
    // Qt leaves a child added to an already visible parent hidden until it is shown.
    for (KButton* button : {action_.data(), cancel_.data(), dismiss_.data()})
      if (button) button->show();
    // Remembers where the focus landed after the change. A different focus widget later means the
    // user moved it, and the handover is given up.
    if (focusPending_) focusElsewhere_ = QApplication::focusWidget();
  }
  // Done on every call, outside the rebuild, and before the focus step below, which passes over
  // disabled buttons.
  if (action_) action_->setEnabled(actionEnabled);
  // A keyboard user whose button went keeps the focus in the row: on the
  // first button that can take it, as soon as one can (the action of a
  // paused download waits for the cancelled check to wind down).
  // Only while the focus stays where Qt put it when the button went: a
  // user who has moved on keeps the focus where they took it.
  if (focusPending_ && QApplication::focusWidget() != focusElsewhere_.data()) focusPending_ = false;
  if (focusPending_) {
    for (KButton* button : {action_.data(), cancel_.data(), dismiss_.data()})
      if (button && button->isEnabled()) {
        // The first enabled button in the order action, cancel, dismiss takes the focus. If none
        // is enabled the flag stays up and the next refresh tries again.
        button->setFocus(Qt::TabFocusReason);
        focusPending_ = false;
        break;
      }
  }
}

}  // namespace kivora
