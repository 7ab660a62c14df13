#pragma once
// Above the list of settings sections in simple mode: shows or hides the
// advanced sections for the rest of the session. The choice is not saved;
// another account's settings clear it.
#include <QWidget>

#include "ui/learning/learning_deps.h"

namespace kivora {

class KButton;

class LearningAdvancedToggle : public QWidget {
  Q_OBJECT
 public:
  explicit LearningAdvancedToggle(LearningDeps deps, QWidget* parent = nullptr);
  // The button, absent outside simple mode.
  KButton* button() const;
  void refresh();

 signals:
  // After a press changed what the settings list may show.
  void flipped();

 private:
  LearningDeps deps_;
  KButton* show_;
  KButton* hide_;
};

}  // namespace kivora
