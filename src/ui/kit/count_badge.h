#pragma once
// The small count pills: on a rail entry (yellow, red when the count is of
// mentions) and on a button (the mention badge, red), "99+" from 100, ringed
// in the colour of what they sit on so that they stand out from it.
#include <QColor>
#include <QWidget>
#include <optional>

namespace kivora {

class KCountBadge : public QWidget {
  Q_OBJECT
 public:
  KCountBadge(qint64 count, bool alert, std::optional<QColor> ring = std::nullopt, QWidget* parent = nullptr);

  qint64 count() const { return count_; }
  bool alert() const { return alert_; }
  QString text() const;
  void setCount(qint64 count, bool alert);
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  QFont font() const;

  qint64 count_;
  bool alert_;
  std::optional<QColor> ring_;
};

// The mention badge of a button: the alert pill.
class MentionBadge : public KCountBadge {
  Q_OBJECT
 public:
  explicit MentionBadge(qint64 count, QWidget* parent = nullptr) : KCountBadge(count, true, std::nullopt, parent) {}
};

}  // namespace kivora
