/*
 * Answers whether views may animate and for how long. Two process-wide flags switch motion off
 * everywhere, while a dynamic property on a widget stops the clocks of its subtree alone. Setting
 * a flag emits nothing, so the change shows when a view next asks.
 */
#include "ui/design/k_motion.h"

#include <QWidget>
#include "platform/reduced_motion_reader.h"

namespace kivora {

namespace {
bool userReduce = false;
bool platformOff = false;
constexpr const char* kTickerOff = "kivoraTickerOff";
}  // namespace

int KMotion::of(const QWidget* context, int ms) { return animationsDisabled(context) ? 0 : ms; }

bool KMotion::animationsDisabled(const QWidget*) { return userReduce || platformOff; }

void KMotion::setUserReduceMotion(bool on) { userReduce = on; }
void KMotion::setPlatformAnimationsDisabled(bool on) { platformOff = on; }
bool KMotion::userReduceMotion() { return userReduce; }
bool KMotion::platformAnimationsDisabled() { return platformOff; }

void KMotion::readDesktopSetting(ReducedMotionReader& reader) {
  reader.read([](std::optional<bool> reduced) { setPlatformAnimationsDisabled(reduced.value_or(false)); });
}

bool KMotion::tickerEnabled(const QWidget* context) {
  for (const QWidget* w = context; w; w = w->parentWidget())
    if (w->property(kTickerOff).toBool()) return false;
  return true;
}

void KMotion::setTickerEnabled(QWidget* subtree, bool enabled) {
  // Returning when nothing changes keeps changed() from waking views needlessly. An unset property
  // reads as false, so a fresh widget counts as enabled.
  if (!subtree || subtree->property(kTickerOff).toBool() == !enabled) return;
  subtree->setProperty(kTickerOff, !enabled);
  emit KTickerSwitch::instance().changed();
}

KTickerSwitch& KTickerSwitch::instance() {
  static KTickerSwitch* sw = new KTickerSwitch;
  return *sw;
}

}  // namespace kivora
