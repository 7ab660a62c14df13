#pragma once
// A marker around a control that leads to a learning step: while that step
// is current and not done, a 2 px ring in the primary colour is drawn over
// the control. The ring lies on an overlay of its own that takes no input
// and leaves the control's size alone.
#include <QWidget>

#include "ui/learning/learning_deps.h"

namespace kivora {

class LearningRing;

class LearningTarget : public QWidget {
  Q_OBJECT
 public:
  LearningTarget(LearningDeps deps, QString target, QWidget* content, QWidget* parent = nullptr);

  const QString& target() const { return target_; }
  void setTarget(const QString& target);
  QWidget* content() const { return content_; }
  bool ringed() const;
  void refresh();

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  void resizeEvent(QResizeEvent* e) override;

 private:
  LearningDeps deps_;
  QString target_;
  QWidget* content_;
  LearningRing* ring_;
};

// The ring itself; its object name is "learning-ring-" + the target while
// it shows.
class LearningRing : public QWidget {
  Q_OBJECT
 public:
  explicit LearningRing(QWidget* parent);

 protected:
  void paintEvent(QPaintEvent*) override;
};

}  // namespace kivora
