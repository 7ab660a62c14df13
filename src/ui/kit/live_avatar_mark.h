#pragma once
// The live badge over the lower rim of an avatar while its person is on air.
// It follows the set of live broadcasts alone, not every change of the state.
#include <QPointer>
#include <QWidget>

namespace kivora {

class LiveBadge;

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
  void changeEvent(QEvent* e) override;
  // Shown means placed for good: the state is the one above it now.
  void showEvent(QShowEvent* e) override;

 private:
  void follow();
  void refresh();
  void place();

  QString userId_;
  QWidget* child_;
  LiveBadge* badge_ = nullptr;
  QPointer<QObject> followed_;
  QMetaObject::Connection watch_;
  int rebuilds_ = 0;
};

}  // namespace kivora
