#pragma once
// Choosing the learning path: one outlined button per profile (the chosen
// one marked), and once a profile is chosen the simple-mode switch.
#include <QPointer>
#include <QPushButton>
#include <QWidget>

#include "ui/learning/learning_deps.h"

class QLabel;

namespace kivora {

class ToggleRow;

// A profile's button: its title over its hint, left-aligned; Enter and
// Space press it.
class LearningProfileButton : public QPushButton {
  Q_OBJECT
 public:
  explicit LearningProfileButton(QWidget* parent = nullptr);

 protected:
  void keyPressEvent(QKeyEvent* e) override;
  void paintEvent(QPaintEvent*) override;
  QSize sizeHint() const override;
};

class LearningPreferences : public QWidget {
  Q_OBJECT
 public:
  explicit LearningPreferences(LearningDeps deps, QWidget* parent = nullptr);
  void refresh();

  LearningProfileButton* profileButton(const QString& profile) const;
  ToggleRow* simpleRow() const { return simple_; }

 private:
  void saveAs(LearningProgress next);

  LearningDeps deps_;
  QLabel* who_;
  QLabel* whoHint_;
  QList<LearningProfileButton*> profiles_;
  ToggleRow* simple_;
  QPointer<QWidget> focusBeforeSave_;
};

}  // namespace kivora
