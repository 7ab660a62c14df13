/*
 * Maps a range of doubles onto an integer QSlider and reports moves through the callbacks in
 * Options. User input reaches the callbacks by two routes: a drag through valueChanged and
 * sliderReleased, and a key or a click on the track through actionTriggered. Both convert with
 * valueAt, while setValue goes the other way through positionOf and calls neither onChanged nor
 * onChangeEnd.
 */
#include "ui/kit/k_menu_slider.h"

#include <QLabel>
#include <QSlider>
#include <QVBoxLayout>
#include <algorithm>
#include "ui/design/kivora_style.h"
#include "ui/design/kivora_tokens.h"
#include "ui/design/themed_sheet.h"
#include "ui/kit/k_menu_colors.h"

namespace kivora {

namespace {
// The range is cut into this many steps, so a shown value is rounded: 0.33333 in [0, 1] becomes
// position 333 and reads back as 0.333.
constexpr int kSteps = 1000;
}

// Bounds given in reverse are swapped, because valueAt, positionOf and std::clamp rely on min_ <=
// max_.
KMenuSlider::KMenuSlider(QString label, double value, double min, double max, Options options, QWidget* parent)
    : QWidget(parent), min_(std::min(min, max)), max_(std::max(min, max)), options_(std::move(options)) {
  const KMenuMetrics& m = kMenuMetrics;
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(m.sliderMargins);
  column->setSpacing(m.sliderLabelGap);
  auto* title = new QLabel(label, this);
  title->setTextFormat(Qt::PlainText);
  title->setFont(KivoraTheme::of(this).text.bodyMedium.withSize(m.labelSize).withWeight(600).font());
  setThemedTextColor(title, [](const KivoraTheme& t) { return t.colors.onSurface; });
  column->addWidget(title);
  slider_ = new QSlider(Qt::Horizontal, this);
  slider_->setRange(0, kSteps);
  slider_->setFixedHeight(m.sliderHeight);
  slider_->setAccessibleName(label);
  setThemedStyleSheet(slider_, [](const KivoraTheme& t) {
    const KMenuMetrics& k = kMenuMetrics;
    const KMenuColors c = KMenuColors::ofTheme(t);
    const int track = qRound(k.sliderTrack);
    const int thumb = qRound(2 * k.sliderThumbRadius);
    // With a track of 4 and a thumb of 14, the handle is 12 wide plus its outline, and a margin of
    // -5 lets it stand out above and below the groove.
    return QStringLiteral(
               "QSlider::groove:horizontal { height: %1px; border-radius: %2px; background: %3; }"
               "QSlider::sub-page:horizontal { height: %1px; border-radius: %2px; background: %4; }"
               "QSlider::add-page:horizontal { height: %1px; border-radius: %2px; background: %3; }"
               // White, as the thumb is; the outline in the border colour keeps it
               // seen on the light theme's white panel, where the toolkit paints
               // no elevation shadow.
               "QSlider::handle:horizontal { width: %5px; height: %5px; margin: -%6px 0; border-radius: %7px;"
               " background: #FFFFFF; border: 1px solid %3; }"
               "QSlider::sub-page:horizontal:disabled { background: %3; }")
        .arg(track)
        .arg(track / 2)
        .arg(cssColor(c.border), cssColor(t.colors.primary))
        .arg(thumb - 2)  // inside its 1-pixel outline
        .arg((thumb - track) / 2)
        .arg(thumb / 2);
  });
  column->addWidget(slider_);
  setValue(value);
  slider_->setEnabled(static_cast<bool>(options_.onChanged));
  connect(slider_, &QSlider::valueChanged, this, [this](int position) {
    describe();
    // Only a drag reports from here; other moves are left to actionTriggered, or they would be
    // reported twice.
    if (options_.onChanged && slider_->isSliderDown()) options_.onChanged(valueAt(position));
  });
  connect(slider_, &QSlider::sliderReleased, this, [this] {
    if (options_.onChangeEnd) options_.onChangeEnd(valueAt(slider_->value()));
  });
  // Keys and clicks on the track move it without a drag.
  connect(slider_, &QSlider::actionTriggered, this, [this](int) {
    if (slider_->isSliderDown()) return;
    // At this signal sliderPosition() already holds the new place but value() is still the old
    // one, so value() would report one step late.
    const double v = valueAt(slider_->sliderPosition());
    if (options_.onChanged) options_.onChanged(v);
    if (options_.onChangeEnd) options_.onChangeEnd(v);
  });
}

double KMenuSlider::valueAt(int position) const {
  // An empty range has a single value. Otherwise position 250 in [0, 2] gives 0 + 2 * 250 / 1000 =
  // 0.5.
  if (max_ <= min_) return min_;
  return min_ + (max_ - min_) * double(position) / kSteps;
}

int KMenuSlider::positionOf(double value) const {
  // An empty range would divide by zero, and NaN or infinity has no place on the track, so these
  // go to the start. Other values are clamped first: 3 in [0, 2] gives 1000.
  if (max_ <= min_ || !std::isfinite(value)) return 0;
  return qRound((std::clamp(value, min_, max_) - min_) / (max_ - min_) * kSteps);
}

double KMenuSlider::shownValue() const { return valueAt(slider_->value()); }

void KMenuSlider::setValue(double value) {
  // With the signals blocked the valueChanged handler does not run, hence the direct call to
  // describe() below.
  const QSignalBlocker quiet(slider_);
  slider_->setValue(positionOf(value));
  describe();
}

void KMenuSlider::describe() {
  if (options_.semanticFormatter) slider_->setAccessibleDescription(options_.semanticFormatter(shownValue()));
}

}  // namespace kivora
