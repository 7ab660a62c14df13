#pragma once
// One option row of a poll: a bar filled to its share of the voters that
// grows with the standard motion, the label (with a check when it is the
// user's choice) and the result "percent · votes". A row with an action is
// a button for the keyboard and assistive technology; one without is shown
// disabled. Under 180 px (scaled with the text) the result goes under the
// label.
#include <QString>
#include <QWidget>
#include <functional>

namespace kivora {

class ClockAnimation;

struct KPollChoiceMetrics {
  int minHeight = 44;
  double narrowFrom = 180;
  double radius = 8;
  double padding = 12;
  double checkSize = 16;
  double gap = 8;
};
inline constexpr KPollChoiceMetrics kPollChoiceMetrics{};

class PollChoice : public QWidget {
  Q_OBJECT
 public:
  PollChoice(QString label, qint64 votes, qint64 total, bool selected, std::function<void()> onTap,
             QWidget* parent = nullptr);

  const QString& label() const { return label_; }
  bool selected() const { return selected_; }
  bool tappable() const { return static_cast<bool>(onTap_); }
  // votes / total, 0 without voters, at most 1.
  double share() const;
  // The result as shown ("pollOptionResult").
  QString resultText() const;
  bool resultBelow() const;
  void activate();

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;

 protected:
  void paintEvent(QPaintEvent*) override;
  void mouseReleaseEvent(QMouseEvent* e) override;
  void keyPressEvent(QKeyEvent* e) override;
  void enterEvent(QEnterEvent*) override;
  void leaveEvent(QEvent*) override;
  void showEvent(QShowEvent* e) override;

 private:
  bool narrowAt(int width) const;
  QFont labelFont() const;

  QString label_;
  qint64 votes_;
  qint64 total_;
  bool selected_;
  std::function<void()> onTap_;
  ClockAnimation* grow_ = nullptr;
  bool hovered_ = false;
};

}  // namespace kivora
