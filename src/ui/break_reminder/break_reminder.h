#pragma once
// The bar above every page that carries a break reminder until it is
// dismissed.
#include <QWidget>

class QLabel;

namespace kivora {

class KButton;
class KivoraState;

class BreakReminder : public QWidget {
  Q_OBJECT
 public:
  explicit BreakReminder(KivoraState& state, QWidget* parent = nullptr);

  QString text() const;
  // Null until the first reminder shows.
  KButton* dismissButton() const { return dismiss_; }

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  void refresh();

  KivoraState& state_;
  QLabel* label_ = nullptr;
  KButton* dismiss_ = nullptr;
};

}  // namespace kivora
