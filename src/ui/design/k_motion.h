#pragma once
// Motion: the standard duration, zero when motion is off. Motion is off when
// the user's "reduce_motion" is on or the desktop has animations disabled;
// a subtree can also have its animation clock stopped (a covered page, a
// hidden window) through setTickerEnabled.
#include <QObject>
#include <QtGlobal>
#include "ui/design/kivora_tokens.h"

class QWidget;

namespace kivora {

class ReducedMotionReader;

struct KMotion {
  static constexpr int standardMs = kMotionMetrics.standardMs;

  // ms, or 0 when animations are disabled.
  static int of(const QWidget* context, int ms = standardMs);
  static bool animationsDisabled(const QWidget* context = nullptr);

  static void setUserReduceMotion(bool on);
  static void setPlatformAnimationsDisabled(bool on);
  static bool userReduceMotion();
  static bool platformAnimationsDisabled();
  // Follows the desktop's reduced-motion setting through `reader`, which
  // must outlive the reading: its answers arrive later and whenever the
  // setting changes, and go to setPlatformAnimationsDisabled. No preference
  // (or a read that failed) leaves motion to the user's setting.
  static void readDesktopSetting(ReducedMotionReader& reader);

  // False below a widget whose animation clock is stopped.
  static bool tickerEnabled(const QWidget* context);
  // Stops (or lets run again) every animation below `subtree`; the views
  // that animate hear it through KTickerSwitch.
  static void setTickerEnabled(QWidget* subtree, bool enabled);
};

// Tells the animated views that some subtree's animation clock was stopped
// or let run again; each asks KMotion::tickerEnabled for its own place.
class KTickerSwitch : public QObject {
  Q_OBJECT
 public:
  static KTickerSwitch& instance();

 signals:
  void changed();

 private:
  KTickerSwitch() = default;
};

}  // namespace kivora
