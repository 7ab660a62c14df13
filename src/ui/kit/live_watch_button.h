#pragma once
// "Watch" for a person who is live now, nothing otherwise. Pressing it
// closes the popover, menu or dialog it sits in, then opens the viewer.
#include <QPointer>
#include <QWidget>

namespace kivora {

class KButton;

class LiveWatchButton : public QWidget {
  Q_OBJECT
 public:
  LiveWatchButton(QString userId, QString username, QWidget* parent = nullptr);

  KButton* button() const { return button_; }
  void watch();
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override { return sizeHint(); }

 protected:
  void changeEvent(QEvent* e) override;
  // Shown means placed for good: the state is the one above it now.
  void showEvent(QShowEvent* e) override;

 private:
  void follow();
  void refresh();

  QString userId_;
  QString username_;
  KButton* button_ = nullptr;
  QPointer<QObject> followed_;
  QMetaObject::Connection watch_;
};

}  // namespace kivora
