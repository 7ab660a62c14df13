#pragma once
// The banner of decisions that wait for the viewer's vote: one line of text
// on the decision colour that acts on a click, Enter or Space, announced to
// assistive technology as an alert when it appears.
#include <QColor>
#include <QString>
#include <QWidget>
#include <functional>

namespace kivora {

struct KPendingDecisionMetrics {
  int minHeight = 44;
  int paddingH = 12;
  int paddingV = 8;
};
inline constexpr KPendingDecisionMetrics kPendingDecisionMetrics{};

class PendingDecisionBanner : public QWidget {
  Q_OBJECT
 public:
  PendingDecisionBanner(QString text, std::function<void()> action, QWidget* parent = nullptr);
  const QString& text() const { return text_; }
  // How many times it was announced: once, when first shown.
  int announcements() const { return announcements_; }
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent*) override;
  void mouseReleaseEvent(QMouseEvent* e) override;
  void keyPressEvent(QKeyEvent* e) override;
  void showEvent(QShowEvent* e) override;

 private:
  bool announced_ = false;
  int announcements_ = 0;
  QString text_;
  std::function<void()> action_;
};

}  // namespace kivora
