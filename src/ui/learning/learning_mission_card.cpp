/*
 * Shows the running path's current step and lets the user move along it. Both widgets hold no
 * progress of their own: on each change of the state they read it again and set texts, visibility
 * and enabled buttons from it. A button computes the next progress from the current one and saves
 * it; the display follows when the state changes, not at the click. The banner wraps a mission
 * card and decides whether it is seen.
 */
#include "ui/learning/learning_mission_card.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "model/async/detach.h"
#include "state/desktop/desktop_area.h"
#include "ui/design/themed_sheet.h"
#include "ui/kit/k_button.h"
#include "ui/kit/k_icon.h"
#include "ui/kit/k_live_text.h"
#include "ui/kit/k_wrap_layout.h"
#include "ui/kit/perform.h"
#include "ui/layout/layout_controls.h"
#include "ui/learning/learning_metrics.h"
#include "ui/learning/learning_target.h"

namespace kivora {

namespace {

// Plain text keeps markup characters in a translation from being read as rich text, and wrapping
// lets the label fit a narrow column.
QLabel* missionLabel(QWidget* parent) {
  auto* label = new QLabel(parent);
  label->setTextFormat(Qt::PlainText);
  label->setWordWrap(true);
  return label;
}

}  // namespace

LearningMissionCard::LearningMissionCard(LearningDeps deps, QWidget* parent) : QWidget(parent), deps_(std::move(deps)) {
  setObjectName(QStringLiteral("learningMissionCard"));
  const KivoraTheme& theme = KivoraTheme::of(this);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  heading_ = new KLiveText(QString(), this);
  heading_->setObjectName(QStringLiteral("learningMissionHeading"));
  heading_->setFont(theme.text.titleMedium.font());
  column->addWidget(heading_);
  column->addSpacing(kLearningMetrics.cardGap);
  hint_ = missionLabel(this);
  setThemedTextColor(hint_, [](const KivoraTheme& t) { return t.colors.onSurfaceVariant; });
  column->addWidget(hint_);
  doneText_ = missionLabel(this);
  column->addWidget(doneText_);
  failed_ = new KLiveText(QString(), this);
  failed_->setObjectName(QStringLiteral("learningSaveFailed"));
  setThemedTextColor(failed_, [](const KivoraTheme& t) { return t.colors.error; });
  column->addWidget(failed_);
  // Goes to the desktop area rather than through saveAs(), since the failed save may not have come
  // from one of this card's buttons: the page observer saves too.
  retry_ = new KButton(QStringLiteral("retry"), [this] { if (deps_.desktop) deps_.desktop->retryLearning(); },
                       KButton::Options{std::nullopt, true}, this);
  column->addWidget(retry_, 0, Qt::AlignLeft);
  column->addSpacing(kLearningMetrics.cardGap);

  auto* buttons = new QWidget(this);
  auto* wrap = new KWrapLayout(kLearningMetrics.buttonGap, kLearningMetrics.buttonRowGap, buttons);
  // The step is looked up at the click, not when the button is made, so the button opens the step
  // that is current by then.
  show_ = new KButton(QStringLiteral("learnShow"), [this] { deps_.openStep(deps_.progress().current()); });
  // Made without a target; refresh() gives it the current step's target each time.
  showTarget_ = new LearningTarget(deps_, QString(), show_, buttons);
  wrap->addWidget(showTarget_);
  back_ = new KButton(QStringLiteral("back"), [this] { saveAs(deps_.progress().back()); },
                      KButton::Options{std::nullopt, true}, buttons);
  skip_ = new KButton(QStringLiteral("learnSkip"), [this] { saveAs(deps_.progress().skip()); },
                      KButton::Options{std::nullopt, true}, buttons);
  pause_ = new KButton(QStringLiteral("learnPause"), [this] { saveAs(deps_.progress().pause()); },
                       KButton::Options{std::nullopt, true}, buttons);
  next_ = new KButton(QStringLiteral("learnNext"), [this] { saveAs(deps_.progress().next()); }, buttons);
  for (QWidget* b : {static_cast<QWidget*>(back_), static_cast<QWidget*>(skip_), static_cast<QWidget*>(pause_),
                     static_cast<QWidget*>(next_)})
    wrap->addWidget(b);
  column->addWidget(buttons);
  // Registered after the widgets exist, because refresh() uses nearly all of them without checking
  // for null. The call below fills the card for the first time.
  if (deps_.follow) deps_.follow(this, [this] { refresh(); });
  refresh();
}

QString LearningMissionCard::headingText() const { return heading_->text(); }

// Goes through performSave(), so a failed save ends as an error toast on this card instead of an
// exception in the click handler.
void LearningMissionCard::saveAs(LearningProgress next) { deps_.performSave(this, std::move(next)); }

// Must be given a progress that has a current step. It can run at any time, since it only copies
// state into the widgets and saves nothing.
void LearningMissionCard::refresh() {
  const LearningProgress p = deps_.progress();
  const LearningStep c = p.current();
  const int n = static_cast<int>(p.steps().size());
  const QString title = deps_.t(QStringLiteral("learnStep_") + c.id);
  // The cursor counts from 0 and the heading from 1: cursor 2 of 7 steps gives "3/7" before the
  // title. The title is filled in last, so a percent sign with a digit in it isn't taken for a
  // placeholder.
  heading_->setLiveText(QStringLiteral("%1/%2 · %3").arg(p.cursor + 1).arg(n).arg(title));
  hint_->setText(deps_.t(QStringLiteral("learnStep_") + c.id + QStringLiteral("Hint")));
  const bool done = p.isDone(c);
  doneText_->setText(deps_.t(QStringLiteral("learnStepDone")));
  doneText_->setVisible(done);
  const bool failed = deps_.saveFailed();
  failed_->setVisible(failed);
  // The live text is set only on a failure; without one the label is hidden and keeps its old
  // words.
  if (failed) failed_->setLiveText(deps_.t(QStringLiteral("learnSaveFailed")));
  retry_->setVisible(failed);
  const bool saving = deps_.saving();
  retry_->setEnabled(!saving);
  showTarget_->setTarget(c.target());
  // While a save runs the moving buttons are off, as the next progress would be built on one about
  // to change. Back is also off on the first step, where the cursor is 0.
  back_->setEnabled(!saving && p.cursor != 0);
  skip_->setEnabled(!saving);
  pause_->setEnabled(!saving);
  // Next needs the step to be done; a user who doesn't want to do it has skip, which asks for no
  // such thing.
  next_->setEnabled(!saving && done);
}

// The panel with the card is what refresh() shows and hides; the banner widget itself stays, so an
// owner has to hide its own area around it.
LearningBanner::LearningBanner(LearningDeps deps, QWidget* parent) : QWidget(parent), deps_(std::move(deps)) {
  setObjectName(QStringLiteral("LearningBanner"));
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  auto* inside = new QWidget(this);
  auto* column = new QVBoxLayout(inside);
  column->setContentsMargins(0, 0, 0, 0);
  auto* row = new QHBoxLayout;
  title_ = missionLabel(inside);
  title_->setFont(KivoraTheme::of(this).text.titleSmall.font());
  row->addWidget(title_, 1);
  auto* close = new KIcon(KIconData(KLineGlyph::close), QStringLiteral("learnLater"),
                          [this] { deps_.performSave(this, deps_.progress().dismiss()); });
  close->setObjectName(QStringLiteral("learning-dismiss"));
  close_ = close;
  row->addWidget(close_);
  column->addLayout(row);
  card_ = new LearningMissionCard(deps_, inside);
  column->addWidget(card_);
  panel_ = new Panel(inside, kLearningMetrics.bannerPadding, this);
  panel_->setMaximumWidth(kLearningMetrics.bannerMaxWidth);
  outer->addWidget(panel_, 0, Qt::AlignLeft);
  outer->addSpacing(kLearningMetrics.bannerGap);
  // The stretch takes up spare height, so the panel stays at the top at its own size.
  outer->addStretch(1);
  if (deps_.follow) deps_.follow(this, [this] { refresh(); });
  refresh();
}

void LearningBanner::refresh() {
  const LearningProgress p = deps_.progress();
  const bool shown = learningBannerShown(p, deps_.scene());
  panel_->setVisible(shown);
  // A hidden banner skips the rest; the texts are set again once it is shown.
  if (!shown) return;
  // An empty profile means the user hasn't chosen one yet, so the title asks for it.
  title_->setText(deps_.t(p.profile.isEmpty() ? QStringLiteral("learnWho") : QStringLiteral("learnInvitation")));
  close_->setEnabled(!deps_.saving());
  // The card follows the state itself too; this call keeps it current when an owner refreshes the
  // banner directly.
  card_->refresh();
}

}  // namespace kivora
