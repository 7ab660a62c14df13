#pragma once
// The bar above every page that carries a break reminder until it is
// dismissed.
#include <QWidget>
#include <functional>

#include "ui/screen_texts.h"

class QLabel;

namespace kivora {

class DesktopArea;
class KButton;

struct BreakReminderDeps {
  DesktopArea& desktop;
  ScreenTexts texts;
  // The root's change of every area: a dismissal moves every revision on.
  std::function<void()> changed;
};

class BreakReminder : public QWidget {
  Q_OBJECT
 public:
  explicit BreakReminder(BreakReminderDeps deps, QWidget* parent = nullptr);

  QString text() const;
  // Null until the first reminder shows.
  KButton* dismissButton() const { return dismiss_; }

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  void refresh();

  BreakReminderDeps deps_;
  QLabel* label_ = nullptr;
  KButton* dismiss_ = nullptr;
};

}  // namespace kivora
