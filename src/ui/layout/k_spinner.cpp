/*
 * Draws an arc whose angle is worked out from the clock at paint time; the periodic timer only
 * asks for repaints. Late or skipped frames therefore do not slow the turn. Showing starts the
 * timer, while hiding or the ticker switch stops it.
 */
#include "ui/layout/k_spinner.h"

#include <QPainter>
#include "ui/design/k_motion.h"
#include "ui/design/kivora_context.h"

namespace kivora {

KSpinner::KSpinner(QWidget* parent) : QWidget(parent), clock_(KivoraContext(parent).clock()), ticker_(clock_) {
  setAttribute(Qt::WA_TranslucentBackground);
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  // A window hidden to the tray stops the ring; it turns again on return.
  connect(&KTickerSwitch::instance(), &KTickerSwitch::changed, this, [this] {
    if (!KMotion::tickerEnabled(this)) {
      ticker_.cancel();
    } else if (isVisible() && !ticker_.active() && !KMotion::animationsDisabled(this)) {
      ticker_.startPeriodic(frameMs, [this] { update(); });
    }
  });
}

double KSpinner::angle() const {
  if (KMotion::animationsDisabled(this)) return 0;
  // startedAt_ is set on show and kept when the switch resumes the ring, so the angle goes on from
  // the clock. A quarter of a turn gives 90.
  const qint64 elapsed = clock_.monotonicMs() - startedAt_;
  return 360.0 * static_cast<double>(elapsed % turnMs) / turnMs;
}

void KSpinner::showEvent(QShowEvent*) {
  startedAt_ = clock_.monotonicMs();
  // With motion off the ring stands still; it still says "loading".
  if (!KMotion::animationsDisabled(this) && KMotion::tickerEnabled(this))
    ticker_.startPeriodic(frameMs, [this] { update(); });
}

void KSpinner::hideEvent(QHideEvent*) { ticker_.cancel(); }

void KSpinner::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const KSpinnerMetrics& m = kSpinnerMetrics;
  const double side = qMin(width(), height()) - 2 * m.inset;
  const QRectF box((width() - side) / 2, (height() - side) / 2, side, side);
  QPen pen(KivoraTheme::of(this).colors.primary, m.strokeWidth);
  pen.setCapStyle(Qt::RoundCap);
  p.setPen(pen);
  // Qt counts arcs in sixteenths of a degree, counter-clockwise, so the minus sign turns the ring
  // clockwise: 90 degrees become -1440.
  p.drawArc(box, qRound(-angle() * 16), m.arcDegrees * 16);
}

}  // namespace kivora
