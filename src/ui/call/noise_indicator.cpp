/*
 * Shows a small badge with an icon, and a text unless compact, while noise suppression has
 * something to report. Notifications from the suppression object and from the text source both
 * lead to refresh, which reads the status anew and derives text, visibility and size from it.
 * Painting and sizeHint rely on that stored status, so a change shows only after refresh.
 */
#include "ui/call/noise_indicator.h"

#include <QFontMetrics>
#include <QPainter>
#include <QtMath>

#include "services/media/noise_suppression_interface.h"
#include "services/voice/voice_options.h"
#include "ui/design/kivora_surfaces.h"
#include "ui/design/kivora_theme.h"
#include "ui/kit/k_adaptive_icon.h"
#include "ui/kit/k_icon_data.h"

namespace kivora {

namespace {

struct NoiseIndicatorMetrics {
  double icon = 13;
  double gap = 4;
};
constexpr NoiseIndicatorMetrics kNoiseIndicator{};

}  // namespace

NoiseStatus noiseStatusOf(const NoiseSuppression* noise) {
  NoiseStatus s;
  if (!noise) return s;
  Json options = noise->voiceOptions();
  // The object's current mode fills in only when the options carry none; an explicit setting wins.
  // A null object returns the default status before this.
  if (!options.contains("noise_mode")) options["noise_mode"] = noise->mode().toStdString();
  s.enabled = noiseSuppressionEnabled(options);
  return s;
}

NoiseIndicator::NoiseIndicator(ScreenTexts texts, QPointer<NoiseSuppression> noise, bool compact, QWidget* parent)
    : QWidget(parent), texts_(std::move(texts)), noise_(std::move(noise)), compact_(compact) {
  // Presses go through the badge to whatever lies beneath it.
  setAttribute(Qt::WA_TransparentForMouseEvents);
  if (noise_) connect(noise_, &NoiseSuppression::notified, this, &NoiseIndicator::refresh);
  if (texts_.follow) texts_.follow(this, [this] { refresh(); });
  refresh();
}

// An empty label is the sign that there is nothing to show, and refresh hides the badge on it.
// Without a text lookup the key itself is returned.
QString NoiseIndicator::label() const {
  if (!status_.enabled && !status_.paused) return {};
  const QString key = status_.paused ? QStringLiteral("noiseFilterPaused") : QStringLiteral("noiseSuppressionOn");
  return texts_.t ? texts_.t(key) : key;
}

void NoiseIndicator::refresh() {
  // Must come first, since label() reads the stored status.
  status_ = noiseStatusOf(noise_);
  const QString text = label();
  setToolTip(text);
  setAccessibleName(text);
  setObjectName(status_.paused ? QStringLiteral("noise-paused-badge") : QStringLiteral("noise-badge"));
  setVisible(!text.isEmpty());
  // The hint depends on the text, so the layout has to ask for it again when the label changes.
  updateGeometry();
  update();
}

QSize NoiseIndicator::sizeHint() const {
  const int icon = qCeil(kNoiseIndicator.icon);
  if (compact_) return {icon, icon};
  const QFontMetrics fm(font());
  // The width is 13 for the icon, 4 for the gap and then the text; paintEvent starts the text at
  // the same offset of 17.
  return {icon + qCeil(kNoiseIndicator.gap) + fm.horizontalAdvance(label()), std::max(icon, fm.height())};
}

void NoiseIndicator::paintEvent(QPaintEvent*) {
  if (!status_.enabled && !status_.paused) return;
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const KivoraTheme& theme = KivoraTheme::of(this);
  const QColor color = status_.paused ? theme.colors.error : KivoraSurfaces::ofTheme(theme).online;
  const double s = kNoiseIndicator.icon;
  // Centred vertically: in a badge 17 high the icon starts at (17 - 13) / 2 = 2.
  const QRectF box(0, (height() - s) / 2, s, s);
  KAdaptiveIcon::paint(p, box, lineIcon(KLineGlyph::sparkle), color, this);
  if (compact_) return;
  p.setPen(theme.colors.onSurface);
  p.drawText(QRectF(s + kNoiseIndicator.gap, 0, width() - s - kNoiseIndicator.gap, height()),
             Qt::AlignVCenter | Qt::AlignLeft, label());
}

}  // namespace kivora
