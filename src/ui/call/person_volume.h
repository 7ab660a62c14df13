#pragma once
// One person's volume in the phone call tray and the person sheet: a
// continuous slider from 0 to 2 with its value in whole percent beside it.
// The slider keeps its own value once made; a later initial volume from a
// rebuild does not move it. Every change is reported at once.
#include <QString>
#include <QWidget>
#include <functional>

class QLabel;
class QSlider;

namespace kivora {

// round(100 × volume), halves away from zero, then "%".
QString personVolumeLabel(double volume);

class PersonVolume : public QWidget {
  Q_OBJECT
 public:
  using OnChanged = std::function<void(QString id, double volume)>;
  // `name` is what assistive technology reads for the slider.
  PersonVolume(QString id, double initialVolume, OnChanged onChanged, QString name = {}, QWidget* parent = nullptr);

  const QString& id() const { return id_; }
  double volume() const { return volume_; }
  QString label() const;
  QSlider* slider() const { return slider_; }
  // Moves the slider as a drag would (reported like one).
  void change(double volume);

 private:
  static constexpr int kSteps = 2000;

  QString id_;
  double volume_;
  OnChanged onChanged_;
  QSlider* slider_;
  QLabel* label_;
  bool setting_ = false;
};

}  // namespace kivora
