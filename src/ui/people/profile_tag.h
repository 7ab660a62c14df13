#pragma once
// A small rounded label on a profile ("friends", "owner").
#include <QWidget>

namespace kivora {

class ProfileTag : public QWidget {
  Q_OBJECT
 public:
  ProfileTag(QString text, QWidget* parent = nullptr);
  const QString& text() const { return text_; }
  void setText(QString text);
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  QFont labelFont() const;
  QString text_;
};

}  // namespace kivora
