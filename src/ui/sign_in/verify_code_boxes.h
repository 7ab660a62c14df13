#pragma once
// Six one-digit boxes for an e-mail verification code. Typing a digit moves
// on to the next box; emptying a box goes back to the previous one, so the
// code is typed and corrected without reaching for the mouse.
#include <QWidget>
#include <array>

class QLineEdit;

namespace kivora {

class VerifyCodeBoxes : public QWidget {
  Q_OBJECT
 public:
  static constexpr int count = 6;

  explicit VerifyCodeBoxes(QWidget* parent = nullptr);

  QLineEdit* box(int i) const { return boxes_[static_cast<size_t>(i)]; }
  std::array<QString, count> digits() const;
  // The accessible description of every box ("code").
  void setCounterText(const QString& text);

 signals:
  // Enter in any box.
  void submitted();

 protected:
  void changeEvent(QEvent* e) override;

 private:
  void restyle();

  std::array<QLineEdit*, count> boxes_{};
};

}  // namespace kivora
