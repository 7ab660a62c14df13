#pragma once
// The current step of the running path: where the user is (3/7 · title),
// the step's hint, whether it is done, a failed save with "retry", and the
// buttons that go to the step and move along the path.
#include <QWidget>

#include "ui/learning/learning_deps.h"

class QLabel;

namespace kivora {

class KButton;
class KLiveText;
class LearningTarget;

class LearningMissionCard : public QWidget {
  Q_OBJECT
 public:
  explicit LearningMissionCard(LearningDeps deps, QWidget* parent = nullptr);
  void refresh();

  QString headingText() const;

 private:
  void saveAs(LearningProgress next);

  LearningDeps deps_;
  KLiveText* heading_;
  QLabel* hint_;
  QLabel* doneText_;
  KLiveText* failed_;
  KButton* retry_;
  LearningTarget* showTarget_;
  KButton* show_;
  KButton* back_;
  KButton* skip_;
  KButton* pause_;
  KButton* next_;
};

// The banner above pages while a path runs: its title, the close button
// and the mission card.
class LearningBanner : public QWidget {
  Q_OBJECT
 public:
  explicit LearningBanner(LearningDeps deps, QWidget* parent = nullptr);
  void refresh();

 private:
  LearningDeps deps_;
  QWidget* panel_;
  QLabel* title_;
  QWidget* close_;
  LearningMissionCard* card_;
};

}  // namespace kivora
