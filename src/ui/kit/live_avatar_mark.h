#pragma once
// The live badge over the lower rim of an avatar while its person is on air.
// It follows the set of live broadcasts alone, not every change of the state.
#include <QWidget>

namespace kivora {

class LiveBadge;
class LiveFollower;

class LiveAvatarMark : public QWidget {
  Q_OBJECT
 public:
  // Takes `child` (the avatar view) as its own.
  LiveAvatarMark(QString userId, QWidget* child, QWidget* parent = nullptr);

  bool live() const { return badge_ != nullptr; }
  LiveBadge* badge() const { return badge_; }
  // How often the mark looked again, for the tests of what it follows.
  int rebuilds() const { return rebuilds_; }
  QSize sizeHint() const override;

 protected:
  void resizeEvent(QResizeEvent*) override;

 private:
  void refresh();
  void place();

  QString userId_;
  QWidget* child_;
  LiveBadge* badge_ = nullptr;
  LiveFollower* follower_;
  int rebuilds_ = 0;
};

}  // namespace kivora
