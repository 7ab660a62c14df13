/*
 * Animates the mascot in bursts with rests between them and places it in a scene for empty states.
 * Showing, moving, scrolling and changes of application state all lead to sync(), which alone
 * starts or stops the motion. The animation value drives the tilt and the hop, and paintEvent()
 * applies them as transforms around a figure that is itself drawn still. KivoraMascotScene paints
 * the halo and the badge's disc, with the mascot and the icon as child widgets above them.
 */
#include "ui/brand/kivora_mascot.h"

#include <QAbstractScrollArea>
#include <QEvent>
#include <QGuiApplication>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <QScreen>
#include <QScrollBar>
#include <QVBoxLayout>
#include <cmath>
#include "ui/design/clock_animation.h"
#include "ui/design/k_motion.h"
#include "ui/design/kivora_context.h"
#include "ui/kit/k_adaptive_icon.h"

namespace kivora {

namespace {
constexpr double kRatio = 800.0 / 731.0;
}

// pause_ is built from clock_, so clock_ must stay declared before it. The clock is held by
// reference and has to outlive the widget.
KivoraMascot::KivoraMascot(double size, const QString& mood, bool animate, QWidget* parent)
    : QWidget(parent),
      size_(size),
      mood_(mood),
      animate_(animate),
      clock_(KivoraContext(parent).clock()),
      pause_(clock_) {
  setAttribute(Qt::WA_TranslucentBackground);
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  setAccessibleName(QString());
  motion_ = new ClockAnimation(clock_, this);
  connect(motion_, &ClockAnimation::ticked, this, [this] { update(); });
  // The end of a burst starts the rest, and the end of the rest calls sync(), which begins the
  // next burst only if the conditions still hold.
  connect(motion_, &ClockAnimation::finished, this, [this] { pause_.start(pauseMs, [this] { sync(); }); });
  connect(qGuiApp, &QGuiApplication::applicationStateChanged, this,
          [this](Qt::ApplicationState s) { setApplicationResumed(s == Qt::ApplicationActive); });
  connect(&KTickerSwitch::instance(), &KTickerSwitch::changed, this, &KivoraMascot::scheduleSync);
}

KivoraMascot::~KivoraMascot() {
  if (syncTimer_) clock_.cancel(syncTimer_);
}

double KivoraMascot::amplitude(const QString& mood) {
  if (mood == QLatin1String("sleeping")) return 0.35;
  if (mood == QLatin1String("excited")) return 1.25;
  return 1.0;
}

double KivoraMascot::value() const { return motion_->value(); }
bool KivoraMascot::running() const { return motion_->running(); }

double KivoraMascot::tiltRadians() const { return std::sin(2 * M_PI * value()) * 0.035 * amplitude(mood_); }

// The squared sine gives a single hop that leaves and lands with zero speed, highest at t = 0.5.
// At size 100 the peak is 3.5 pixels, or about 4.4 when excited, within the 6 spare pixels that
// sizeHint() adds.
double KivoraMascot::hop() const {
  const double s = std::sin(M_PI * value());
  return size_ * 0.035 * s * s * amplitude(mood_);
}

// Covers the animate switch and the motion settings only; sync() adds the application state and
// onScreen().
bool KivoraMascot::allowed() const {
  return animate_ && !KMotion::animationsDisabled(this) && KMotion::tickerEnabled(this);
}

// One shared pixel is enough, both with the screen and with the viewport. Only the nearest scroll
// area is tested, the one watchScroll() found.
bool KivoraMascot::onScreen() const {
  if (!isVisible() || !window() || !window()->isVisible()) return false;
  const QRect mine(mapToGlobal(QPoint(0, 0)), size());
  const QScreen* s = screen();
  const QRect screenRect = s ? QRect(QPoint(0, 0), s->geometry().size()) : QRect();
  if (!s || !mine.intersects(QRect(s->geometry().topLeft(), s->geometry().size()))) return false;
  if (scroll_) {
    QWidget* vp = scroll_->viewport();
    const QRect viewportRect(vp->mapToGlobal(QPoint(0, 0)), vp->size());
    if (!mine.intersects(viewportRect)) return false;
  }
  Q_UNUSED(screenRect);
  return true;
}

void KivoraMascot::setAnimate(bool animate) {
  if (animate == animate_) return;
  animate_ = animate;
  sync();
}

void KivoraMascot::setApplicationResumed(bool resumed) {
  resumed_ = resumed;
  sync();
}

// Repeated calls do no harm to the rhythm: a running burst or a pending rest is left alone. This
// relies on pause_ no longer being active when its own callback runs. When a condition fails,
// value 0 puts the figure back in its rest pose.
void KivoraMascot::sync() {
  if (allowed() && resumed_ && onScreen()) {
    if (!motion_->running() && !pause_.active()) motion_->start(burstMs);
    return;
  }
  pause_.cancel();
  motion_->stop();
  motion_->setValue(0);
}

void KivoraMascot::scheduleSync() {
  // Many triggers in one frame (scroll ticks above all) cost one check.
  if (syncTimer_) return;
  syncTimer_ = clock_.singleShot(0, [this] {
    // Cleared before the check, so a trigger raised during sync() can schedule another.
    syncTimer_ = 0;
    sync();
  });
}

void KivoraMascot::watchScroll() {
  QAbstractScrollArea* found = nullptr;
  for (QWidget* w = parentWidget(); w && !found; w = w->parentWidget()) found = qobject_cast<QAbstractScrollArea*>(w);
  // Without this return each show would connect the same scroll bars again.
  if (found == scroll_) return;
  if (scroll_) {
    disconnect(scroll_->verticalScrollBar(), nullptr, this, nullptr);
    disconnect(scroll_->horizontalScrollBar(), nullptr, this, nullptr);
  }
  scroll_ = found;
  if (scroll_) {
    connect(scroll_->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { scheduleSync(); });
    connect(scroll_->horizontalScrollBar(), &QScrollBar::valueChanged, this, [this] { scheduleSync(); });
  }
}

void KivoraMascot::showEvent(QShowEvent*) {
  watchScroll();
  scheduleSync();
}
// Stops at once instead of through the timer; isVisible() is already false at this point.
void KivoraMascot::hideEvent(QHideEvent*) { sync(); }
void KivoraMascot::moveEvent(QMoveEvent*) { scheduleSync(); }
void KivoraMascot::changeEvent(QEvent* e) {
  if (e->type() == QEvent::ParentChange) {
    watchScroll();
    scheduleSync();
  }
  QWidget::changeEvent(e);
}

QSize KivoraMascot::sizeHint() const { return QSize(qCeil(size_ * kRatio), qCeil(size_ * 1.06)); }

// Coordinates are fractions of the box, so the figure scales with it. drawPath() fills as well as
// strokes, so the painter must arrive with no brush set, or the outlines would paint over the
// fills.
void KivoraMascot::paintFigure(QPainter& p, const QRectF& box, const QString& mood) {
  p.save();
  p.setRenderHint(QPainter::Antialiasing);
  const double w = box.width(), h = box.height();
  const double x0 = box.left(), y0 = box.top();
  const QColor ink(0x10, 0x15, 0x2B);
  const QColor body(0xEF, 0xFF, 0x91);
  const QColor wing(0xF3, 0xC9, 0x69);
  // Wings behind the body.
  for (int side : {-1, 1}) {
    QPainterPath wp;
    // side mirrors the wing about the middle. With w = 100 the right wing begins at x = 78 and the
    // body, drawn later, ends at 82, so the body hides the inner edge.
    const double cx = x0 + w / 2 + side * w * 0.36;
    wp.moveTo(cx - side * w * 0.08, y0 + h * 0.45);
    wp.quadTo(cx + side * w * 0.22, y0 + h * 0.18, cx + side * w * 0.12, y0 + h * 0.62);
    wp.quadTo(cx + side * w * 0.02, y0 + h * 0.66, cx - side * w * 0.08, y0 + h * 0.6);
    wp.closeSubpath();
    p.fillPath(wp, wing);
    p.setPen(QPen(ink, qMax(1.0, w * 0.018)));
    p.drawPath(wp);
  }
  // The round body.
  const QRectF bodyRect(x0 + w * 0.18, y0 + h * 0.14, w * 0.64, h * 0.78);
  QPainterPath bp;
  bp.addRoundedRect(bodyRect, w * 0.3, w * 0.3);
  p.fillPath(bp, body);
  p.setPen(QPen(ink, qMax(1.0, w * 0.022)));
  p.drawPath(bp);
  // Tuft.
  QPainterPath tuft;
  tuft.moveTo(x0 + w * 0.47, y0 + h * 0.15);
  tuft.quadTo(x0 + w * 0.5, y0 + h * 0.02, x0 + w * 0.58, y0 + h * 0.06);
  p.drawPath(tuft);
  // Face.
  const double eyeY = y0 + h * 0.42, eyeDx = w * 0.11, cx = x0 + w / 2;
  const double eyeR = w * 0.045;
  p.setBrush(ink);
  if (mood == QLatin1String("sleeping")) {
    p.setBrush(Qt::NoBrush);
    for (int s : {-1, 1}) p.drawArc(QRectF(cx + s * eyeDx - eyeR, eyeY - eyeR / 2, 2 * eyeR, eyeR * 1.4), 0, -180 * 16);
  } else {
    const double lookUp = mood == QLatin1String("thinking") ? -eyeR * 0.6 : 0;
    for (int s : {-1, 1}) p.drawEllipse(QPointF(cx + s * eyeDx, eyeY + lookUp), eyeR, eyeR * 1.15);
    p.setBrush(Qt::white);
    p.setPen(Qt::NoPen);
    for (int s : {-1, 1})
      p.drawEllipse(QPointF(cx + s * eyeDx + eyeR * 0.35, eyeY + lookUp - eyeR * 0.4), eyeR * 0.35, eyeR * 0.35);
    p.setPen(QPen(ink, qMax(1.0, w * 0.022), Qt::SolidLine, Qt::RoundCap));
  }
  // Cheeks.
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(0xFF, 0xAD, 0xA5, 150));
  for (int s : {-1, 1}) p.drawEllipse(QPointF(cx + s * eyeDx * 1.75, eyeY + h * 0.08), w * 0.045, w * 0.03);
  p.setBrush(Qt::NoBrush);
  p.setPen(QPen(ink, qMax(1.0, w * 0.022), Qt::SolidLine, Qt::RoundCap));
  const double mouthY = y0 + h * 0.56;
  if (mood == QLatin1String("excited")) {
    QPainterPath m;
    m.moveTo(cx - w * 0.07, mouthY);
    m.quadTo(cx, mouthY + h * 0.1, cx + w * 0.07, mouthY);
    m.closeSubpath();
    p.fillPath(m, ink);
  } else if (mood == QLatin1String("thinking")) {
    p.drawLine(QPointF(cx - w * 0.035, mouthY + h * 0.02), QPointF(cx + w * 0.045, mouthY + h * 0.01));
  } else if (mood == QLatin1String("sleeping")) {
    p.drawEllipse(QPointF(cx, mouthY + h * 0.02), w * 0.02, w * 0.02);
  } else {
    p.drawArc(QRectF(cx - w * 0.07, mouthY - h * 0.04, w * 0.14, h * 0.08), 0, -180 * 16);
  }
  p.restore();
}

void KivoraMascot::paintEvent(QPaintEvent*) {
  QPainter p(this);
  const double w = size_ * kRatio;
  const QRectF box((width() - w) / 2, height() - size_, w, size_);
  // The box sits at the bottom, leaving the spare height for the hop. The hop comes before the
  // rotation, so it stays vertical on screen, and the tilt turns about the centre of the box.
  p.translate(0, -hop());
  p.translate(box.center());
  p.rotate(tiltRadians() * 180 / M_PI);
  p.translate(-box.center());
  paintFigure(p, box, mood_);
}

KivoraMascotScene::KivoraMascotScene(const QString& scene, const QString& mood, double size, QWidget* parent)
    : QWidget(parent), scene_(scene), size_(size) {
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  mascot_ = new KivoraMascot(size * 0.92, mood, true, this);
  auto* badge = new KAdaptiveIcon(lineIcon(sceneGlyph(scene)), size * 0.15, std::nullopt, {}, this);
  badge->setColorRole([](const KivoraTheme& t) { return t.colors.primary; });
  badge_ = badge;
  // Kept last because it can trigger resizeEvent(), which uses both children.
  setFixedSize(sizeHint());
}

KLineGlyph KivoraMascotScene::sceneGlyph(const QString& scene) {
  if (scene == QLatin1String("no-friends")) return KLineGlyph::invite;
  if (scene == QLatin1String("empty-inbox")) return KLineGlyph::inbox;
  if (scene == QLatin1String("search-empty")) return KLineGlyph::search;
  if (scene == QLatin1String("family-center")) return KLineGlyph::shield;
  if (scene == QLatin1String("no-one-in-voice")) return KLineGlyph::microphone;
  if (scene == QLatin1String("no-servers")) return KLineGlyph::people;
  return KLineGlyph::sparkle;
}

QSize KivoraMascotScene::sizeHint() const { return QSize(qCeil(1.45 * size_), qCeil(size_)); }

void KivoraMascotScene::resizeEvent(QResizeEvent*) {
  const QSize m = mascot_->sizeHint();
  mascot_->setGeometry((width() - m.width()) / 2, (height() - m.height()) / 2, m.width(), m.height());
  const double pad = 0.055 * size_, icon = 0.15 * size_;
  const double d = icon + 2 * pad;
  // paintEvent() repeats these sums for the disc behind the icon, so change both together. At size
  // 200 the disc is 52 wide at (220, 136) and the 30 pixel icon sits at (231, 147).
  const QRectF badge(width() - 0.09 * size_ - d, height() - 0.06 * size_ - d, d, d);
  badge_->setGeometry(badge.adjusted(pad, pad, -pad, -pad).toRect());
  // The mascot's widget reaches into the badge, to x = 246 at size 200, so the icon has to be
  // raised above it.
  badge_->raise();
}

void KivoraMascotScene::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const KivoraTheme& theme = KivoraTheme::of(this);
  const QPointF c = rect().center();
  const double r = 0.44 * size_;
  QRadialGradient g(c, r);
  QColor inner = theme.colors.secondary;
  inner.setAlphaF(0.16f);
  QColor outer = inner;
  outer.setAlphaF(0);
  g.setColorAt(0, inner);
  g.setColorAt(1, outer);
  p.setPen(Qt::NoPen);
  p.setBrush(g);
  p.drawEllipse(c, r, r);
  const double pad = 0.055 * size_, icon = 0.15 * size_, d = icon + 2 * pad;
  const QRectF badge(width() - 0.09 * size_ - d, height() - 0.06 * size_ - d, d, d);
  p.setBrush(KivoraSurfaces::ofTheme(theme).container);
  p.setPen(QPen(theme.colors.outlineVariant, 1));
  p.drawEllipse(badge);
}

}  // namespace kivora
