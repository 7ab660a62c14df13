#include "ui/learning/learning_advanced_toggle.h"

#include <QVBoxLayout>

#include "state/desktop/desktop_area.h"
#include "ui/kit/k_button.h"

namespace kivora {

LearningAdvancedToggle::LearningAdvancedToggle(LearningDeps deps, QWidget* parent)
    : QWidget(parent), deps_(std::move(deps)) {
  setObjectName(QStringLiteral("LearningAdvancedToggle"));
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  const auto flip = [this] {
    if (!deps_.desktop) return;
    deps_.desktop->setLearningAdvanced(!deps_.desktop->learningAdvanced());
    emit flipped();
  };
  // One button per label, so each keeps its own translated text; only one
  // shows at a time.
  show_ = new KButton(QStringLiteral("learnShowAdvanced"), flip, KButton::Options{std::nullopt, true}, this);
  show_->setObjectName(QStringLiteral("learning-advanced-toggle"));
  hide_ = new KButton(QStringLiteral("learnHideAdvanced"), flip, KButton::Options{std::nullopt, true}, this);
  hide_->setObjectName(QStringLiteral("learning-advanced-toggle"));
  column->addWidget(show_);
  column->addWidget(hide_);
  refresh();
  if (deps_.follow) deps_.follow(this, [this] { refresh(); });
}

KButton* LearningAdvancedToggle::button() const {
  if (!show_->isHidden()) return show_;
  if (!hide_->isHidden()) return hide_;
  return nullptr;
}

void LearningAdvancedToggle::refresh() {
  const bool simple = deps_.progress().simple;
  const bool advanced = deps_.desktop && deps_.desktop->learningAdvanced();
  // A button that had the focus hands it to the one taking its place.
  const bool focused = show_->hasFocus() || hide_->hasFocus();
  show_->setVisible(simple && !advanced);
  hide_->setVisible(simple && advanced);
  setVisible(simple);
  if (focused && button()) button()->setFocus(Qt::OtherFocusReason);
}

}  // namespace kivora
