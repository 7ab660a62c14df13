#pragma once
// "Watch" for a person who is live now, nothing otherwise. Pressing it
// closes the popover, menu or dialog it sits in, then opens the viewer.
#include <QPointer>
#include <QWidget>

namespace kivora {

class KButton;
class LiveFollower;

class LiveWatchButton : public QWidget {
  Q_OBJECT
 public:
  LiveWatchButton(QString userId, QString username, QWidget* parent = nullptr);

  KButton* button() const { return button_; }
  void watch();
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override { return sizeHint(); }

 private:
  void refresh();

  QString userId_;
  QString username_;
  KButton* button_ = nullptr;
  LiveFollower* follower_;
};

}  // namespace kivora
