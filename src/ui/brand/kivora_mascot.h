#pragma once
// The product mascot: it sways and hops in a 3.6 s burst, rests 9 s, and
// repeats, but only while it is really on screen, inside its scroll
// viewport, in a foreground application with motion allowed.
#include <QPointer>
#include <QWidget>
#include "model/async/clock.h"
#include "ui/brand/brand_metrics.h"
#include "ui/design/kivora_icons.h"

class QAbstractScrollArea;

namespace kivora {

class ClockAnimation;

class KivoraMascot : public QWidget {
  Q_OBJECT
 public:
  static constexpr int burstMs = kBrandMetrics.mascotBurstMs;
  static constexpr int pauseMs = kBrandMetrics.mascotPauseMs;

  KivoraMascot(double size, const QString& mood = QStringLiteral("happy"), bool animate = true,
               QWidget* parent = nullptr);
  ~KivoraMascot() override;

  // Mood amplitude: 0.35 sleeping, 1.25 excited, else 1.
  static double amplitude(const QString& mood);
  double value() const;
  double tiltRadians() const;
  double hop() const;
  bool running() const;
  bool pausePending() const { return pause_.active(); }
  // Whether every condition to move holds (exposed for the tests).
  bool allowed() const;
  bool resumed() const { return resumed_; }
  bool onScreen() const;
  void setAnimate(bool animate);
  // The lifecycle of the application: only an active one animates.
  void setApplicationResumed(bool resumed);

  // Paints the mascot into `box` at rest (t = 0) or at animation value t.
  static void paintFigure(QPainter& p, const QRectF& box, const QString& mood);

  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent*) override;
  void showEvent(QShowEvent*) override;
  void hideEvent(QHideEvent*) override;
  void moveEvent(QMoveEvent*) override;
  void changeEvent(QEvent*) override;

 private:
  void sync();
  void scheduleSync();
  void watchScroll();

  double size_;
  QString mood_;
  bool animate_;
  bool resumed_ = true;
  Clock& clock_;
  ClockAnimation* motion_ = nullptr;
  ScopedTimer pause_;
  TimerId syncTimer_ = 0;
  QPointer<QAbstractScrollArea> scroll_;
};

// The mascot framed for empty states: a soft halo and a round badge with
// the scene's icon.
class KivoraMascotScene : public QWidget {
  Q_OBJECT
 public:
  KivoraMascotScene(const QString& scene, const QString& mood, double size, QWidget* parent = nullptr);
  static KLineGlyph sceneGlyph(const QString& scene);
  KivoraMascot* mascot() const { return mascot_; }
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent*) override;
  void resizeEvent(QResizeEvent*) override;

 private:
  QString scene_;
  double size_;
  KivoraMascot* mascot_;
  QWidget* badge_;
};

}  // namespace kivora
