#pragma once
// The opening when the window first shows: the maker's vignette, the
// product logo, then the application. A tap, a click or Escape skips it.
#include <QPointer>
#include <QWidget>
#include "model/async/clock.h"
#include "ui/brand/brand_metrics.h"

class QStackedLayout;

namespace kivora {

class Brand;
class ClockAnimation;
class VinhetaDaCasa;

class KivoraOpening : public QWidget {
  Q_OBJECT
 public:
  enum class Stage { firstFrame, house, kivora, done };
  static constexpr int houseLimitMs = kBrandMetrics.houseLimitMs;
  static constexpr int brandDurationMs = kBrandMetrics.brandDurationMs;
  static constexpr int brandFadeMs = kBrandMetrics.brandFadeMs;

  KivoraOpening(bool enabled, QWidget* child, QWidget* parent = nullptr);

  Stage stage() const { return stage_; }
  // False ends the opening at once (the compact call window appeared).
  void setPlaying(bool enabled);
  VinhetaDaCasa* vignette() const;
  double brandProgress() const;
  bool timerActive() const { return timer_.active(); }

 protected:
  void paintEvent(QPaintEvent*) override;
  void mousePressEvent(QMouseEvent*) override;
  void keyPressEvent(QKeyEvent* e) override;
  void resizeEvent(QResizeEvent*) override;

 private:
  void afterFirstFrame();
  void showBrand();
  void finish();
  void setStage(Stage s);

  Clock& clock_;
  Stage stage_;
  QWidget* child_;
  QPointer<VinhetaDaCasa> vinheta_;
  Brand* brand_ = nullptr;
  ClockAnimation* fade_;
  ScopedTimer timer_;
  bool painted_ = false;
};

}  // namespace kivora
