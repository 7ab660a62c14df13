#pragma once
// Two painted symbols of the call screens: the cup that marks the
// soundboard's popular sounds, and the white hang-up handset of the phone
// call bar.
#include <QColor>
#include <QRectF>
#include <QWidget>
#include <optional>

class QPainter;

namespace kivora {

// The trophy cup on the 24 x 24 grid scaled into `box`, stroked 1.8 wide.
void paintCallSymbol(QPainter& painter, const QRectF& box, const QColor& color);
// The handset silhouette on the 24 x 24 grid scaled into `box`, filled white.
void paintCallHangUp(QPainter& painter, const QRectF& box);

// On the phone theme the fill font's trophy icon; elsewhere the painted cup.
// The colour defaults to the icon colour around it, else grey.
class CallSymbol : public QWidget {
  Q_OBJECT
 public:
  explicit CallSymbol(double size, std::optional<QColor> color = std::nullopt, QWidget* parent = nullptr);
  QSize sizeHint() const override;
  QColor effectiveColor() const;
  // Whether the painted cup is drawn (false: the font icon).
  bool painted() const;

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  double size_;
  std::optional<QColor> color_;
};

// A 28 x 28 box with the white hang-up handset; it never repaints for a
// colour, since the handset is always white.
class CallHangUp : public QWidget {
  Q_OBJECT
 public:
  static constexpr double kSize = 28;
  explicit CallHangUp(QWidget* parent = nullptr);
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent*) override;
};

}  // namespace kivora
