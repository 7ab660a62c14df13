#pragma once
// The break-reminder bar's own sizes, in logical pixels.
#include <QMargins>

namespace kivora {

struct BreakReminderMetrics {
  QMargins padding{18, 8, 18, 8};
};
inline constexpr BreakReminderMetrics kBreakReminderMetrics{};

}  // namespace kivora
