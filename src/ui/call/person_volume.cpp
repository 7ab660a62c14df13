/*
 * Keeps one person's volume as a double from 0 to 2 and shows it as a slider with a percent label.
 * Slider moves and direct calls both go through change, which clamps the value, refreshes the
 * texts, aligns the slider and reports to the callback.
 */
#include "ui/call/person_volume.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QSlider>
#include <algorithm>
#include <cmath>

namespace kivora {

namespace {

struct PersonVolumeMetrics {
  int gap = 12;
  // Room for "200%".
  int labelWidth = 44;
};
constexpr PersonVolumeMetrics kPersonVolume{};

}  // namespace

QString personVolumeLabel(double volume) {
  // std::round rounds halves away from zero, as the label wants.
  return QString::number(static_cast<long long>(std::round(100.0 * volume))) + u'%';
}

PersonVolume::PersonVolume(QString id, double initialVolume, OnChanged onChanged, QString name, QWidget* parent)
    : QWidget(parent),
      id_(std::move(id)),
      volume_(std::clamp(initialVolume, 0.0, 2.0)),
      onChanged_(std::move(onChanged)),
      slider_(new QSlider(Qt::Horizontal, this)),
      label_(new QLabel(this)) {
  setObjectName(QStringLiteral("volume-") + id_);
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(kPersonVolume.gap);
  // Fine enough steps that the slider reads as continuous; the value kept
  // is the slider's exact share, not a rounded percent.
  slider_->setRange(0, kSteps);
  // Set before the signal is connected, so the initial volume is not reported. Volume 1.0 lands on
  // step 1000 of 2000; one step is a tenth of a percent.
  slider_->setValue(static_cast<int>(std::lround(volume_ / 2.0 * kSteps)));
  slider_->setAccessibleName(name);
  label_->setFixedWidth(kPersonVolume.labelWidth);
  label_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  label_->setText(label());
  slider_->setAccessibleDescription(label());
  row->addWidget(slider_, 1);
  row->addWidget(label_);
  connect(slider_, &QSlider::valueChanged, this, [this](int v) {
    if (setting_) return;
    change(2.0 * v / kSteps);
  });
}

QString PersonVolume::label() const { return personVolumeLabel(volume_); }

void PersonVolume::change(double volume) {
  volume_ = std::clamp(volume, 0.0, 2.0);
  label_->setText(label());
  slider_->setAccessibleDescription(label());
  const int position = static_cast<int>(std::lround(volume_ / 2.0 * kSteps));
  if (slider_->value() != position) {
    // Stops the slider's signal from re-entering change. Otherwise a volume of 1.2346 would be
    // reported twice and end up as 1.235, the value of step 1235.
    setting_ = true;
    slider_->setValue(position);
    setting_ = false;
  }
  // Reported even when the volume is the same as before.
  if (onChanged_) onChanged_(id_, volume_);
}

}  // namespace kivora
