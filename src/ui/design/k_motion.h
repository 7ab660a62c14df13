#pragma once
// Motion: the standard duration, zero when motion is off. Motion is off when
// the user's "reduce_motion" is on or the desktop has animations disabled;
// a subtree can also have its animation clock stopped (a covered page, a
// hidden window) through setTickerEnabled.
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
  static void setTickerEnabled(QWidget* subtree, bool enabled);
};

}  // namespace kivora
