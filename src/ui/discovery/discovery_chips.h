#pragma once
// A row of choice chips that is one stop of the Tab chain: Left and Right
// (Home and End) move the choice along the row and choose it, a click
// chooses a chip. Assistive technology sees a list of chips named by their
// labels with the chosen one selected.
#include <QStringList>
#include <QWidget>
#include <functional>

namespace kivora {

class DiscoveryChips : public QWidget {
  Q_OBJECT
 public:
  DiscoveryChips(QStringList values, QStringList labels, QString selected, std::function<void(QString)> onChoose,
                 QWidget* parent = nullptr);

  QString selected() const { return values_.value(current_); }
  void setSelected(const QString& value);
  const QStringList& labels() const { return labels_; }
  // The chip's rectangle, for clicks in the tests.
  QRect chipRect(int index) const;

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  void paintEvent(QPaintEvent*) override;
  void keyPressEvent(QKeyEvent* e) override;
  void mouseReleaseEvent(QMouseEvent* e) override;

 private:
  void choose(int index);
  QList<QRect> layoutChips() const;

  QStringList values_;
  QStringList labels_;
  int current_ = 0;
  std::function<void(QString)> onChoose_;
};

}  // namespace kivora
