/*
 * Holds back the application's widget until a sequence of stages has run: a first paint, the
 * vignette, the logo, done. The first paint sets the sequence going, one timer limits the vignette
 * and then times the logo, and setStage() keeps the child hidden until the end. A skip at any
 * earlier stage goes straight to finish().
 */
#include "ui/brand/kivora_opening.h"

#include <QKeyEvent>
#include <QPainter>
#include "ui/brand/brand.h"
#include "ui/brand/vinheta_da_casa.h"
#include "ui/design/clock_animation.h"
#include "ui/design/k_motion.h"
#include "ui/design/kivora_context.h"

namespace kivora {

KivoraOpening::KivoraOpening(bool enabled, QWidget* child, QWidget* parent)
    : QWidget(parent),
      clock_(KivoraContext(parent).clock()),
      stage_(enabled ? Stage::firstFrame : Stage::done),
      child_(child),
      fade_(new ClockAnimation(clock_, this)),
      timer_(clock_) {
  setFocusPolicy(Qt::StrongFocus);
  if (child_) {
    child_->setParent(this);
    child_->setVisible(stage_ == Stage::done);
  }
  brand_ = new Brand(kBrandMetrics.openingBrandSize, false, this);
  brand_->hide();
  connect(fade_, &ClockAnimation::ticked, this, [this] { update(); });
}

VinhetaDaCasa* KivoraOpening::vignette() const { return vinheta_.data(); }

double KivoraOpening::brandProgress() const { return fade_->value(); }

// Passing true does nothing: an opening that has ended does not start again.
void KivoraOpening::setPlaying(bool enabled) {
  if (!enabled && stage_ != Stage::done) finish();
}

void KivoraOpening::paintEvent(QPaintEvent*) {
  QPainter p(this);
  if (stage_ != Stage::done) p.fillRect(rect(), KivoraSurfaces::of(this).base);
  if (stage_ == Stage::kivora && brand_) {
    // The logo fades and grows in; it is painted here so it can scale.
    const double t = fade_->value();
    const QSize s = brand_->sizeHint();
    p.setOpacity(t);
    p.translate(rect().center());
    // Grows from 0.94 to full size about its centre; at t = 0.5 the factor is 0.97.
    p.scale(0.94 + 0.06 * t, 0.94 + 0.06 * t);
    p.translate(-s.width() / 2.0, -s.height() / 2.0);
    brand_->render(&p, QPoint(), QRegion(), QWidget::DrawChildren);
  }
  if (!painted_) {
    painted_ = true;
    // Deferred so that the vignette is not created and shown from inside a paint event. The
    // QPointer covers the widget being deleted before the callback runs.
    clock_.singleShot(0, [self = QPointer<KivoraOpening>(this)] {
      if (self) self->afterFirstFrame();
    });
  }
}

void KivoraOpening::afterFirstFrame() {
  if (stage_ == Stage::done) return;
  timer_.start(houseLimitMs, [this] { showBrand(); });
  if (stage_ != Stage::firstFrame) return;
  const KivoraTheme& theme = KivoraTheme::of(this);
  VinhetaDaCasa::Parametros p;
  p.fundo = KivoraSurfaces::ofTheme(theme).base;
  p.superficie = KivoraSurfaces::ofTheme(theme).lowest;
  p.destaque = theme.colors.primary;
  p.aoPular = [this] { finish(); };
  p.aoTerminar = [this] { showBrand(); };
  vinheta_ = new VinhetaDaCasa(std::move(p), clock_, this);
  vinheta_->setGeometry(rect());
  vinheta_->primeiroQuadro();
  vinheta_->show();
  setStage(Stage::house);
  setFocus();
}

// Both the house limit and aoTerminar lead here, and the stage check drops the second. The
// vignette may be the caller, so it goes through deleteLater(). With 850 ms in all and a fade of
// 240 ms, the logo stands complete for about 610 ms.
void KivoraOpening::showBrand() {
  if (stage_ != Stage::house) return;
  timer_.cancel();
  if (vinheta_) vinheta_->deleteLater();
  setStage(Stage::kivora);
  fade_->start(KMotion::of(this, brandFadeMs));
  timer_.start(brandDurationMs, [this] { finish(); });
}

void KivoraOpening::finish() {
  timer_.cancel();
  fade_->stop();
  if (vinheta_) vinheta_->deleteLater();
  setStage(Stage::done);
}

void KivoraOpening::setStage(Stage s) {
  stage_ = s;
  if (child_) {
    child_->setVisible(s == Stage::done);
    child_->setGeometry(rect());
  }
  update();
}

// Presses on the vignette do not arrive here, as it handles them itself and calls aoPular.
void KivoraOpening::mousePressEvent(QMouseEvent* e) {
  if (stage_ != Stage::done) {
    finish();
    return;
  }
  QWidget::mousePressEvent(e);
}

void KivoraOpening::keyPressEvent(QKeyEvent* e) {
  if (stage_ != Stage::done && e->key() == Qt::Key_Escape && e->modifiers() == Qt::NoModifier) {
    finish();
    return;
  }
  QWidget::keyPressEvent(e);
}

void KivoraOpening::resizeEvent(QResizeEvent*) {
  if (child_) child_->setGeometry(rect());
  if (vinheta_) vinheta_->setGeometry(rect());
}

}  // namespace kivora
