#pragma once
// A text button that reads as a link: the translated label in the theme's
// primary colour, underlined on hover and focus, no box. Enter follows it,
// as Space does.
#include <QPushButton>
#include <functional>

namespace kivora {

class SignInLink : public QPushButton {
  Q_OBJECT
 public:
  SignInLink(const QString& labelKey, std::function<void()> onPressed, QWidget* parent = nullptr);

  const QString& labelKey() const { return key_; }
  void retranslate();

 protected:
  void changeEvent(QEvent* e) override;
  void showEvent(QShowEvent* e) override;
  void enterEvent(QEnterEvent* e) override;
  void leaveEvent(QEvent* e) override;
  void focusInEvent(QFocusEvent* e) override;
  void focusOutEvent(QFocusEvent* e) override;
  void keyPressEvent(QKeyEvent* e) override;

 private:
  void restyle();

  QString key_;
  bool hovered_ = false;
};

}  // namespace kivora
