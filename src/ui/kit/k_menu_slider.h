#pragma once
// A slider row of a menu panel (a volume, a sensitivity): its label above a
// slim track in the menu colours.
#include <QWidget>
#include <functional>

class QSlider;

namespace kivora {

class KMenuSlider : public QWidget {
  Q_OBJECT
 public:
  struct Options {
    // While dragging; none shows the slider disabled.
    std::function<void(double)> onChanged;
    std::function<void(double)> onChangeEnd;
    // What assistive technology reads for a value.
    std::function<QString(double)> semanticFormatter;
  };

  // `label` is shown as it stands: callers translate.
  KMenuSlider(QString label, double value, double min, double max, Options options, QWidget* parent = nullptr);

  // The value the slider shows, within [min, max].
  double shownValue() const;
  void setValue(double value);
  QSlider* slider() const { return slider_; }

 private:
  double valueAt(int position) const;
  int positionOf(double value) const;
  void describe();

  double min_;
  double max_;
  Options options_;
  QSlider* slider_;
};

}  // namespace kivora
