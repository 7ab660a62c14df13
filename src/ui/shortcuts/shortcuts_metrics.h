#pragma once
// The shortcut list's own sizes, in logical pixels.

namespace kivora {

struct ShortcutsMetrics {
  int rowSpacing = 6;
  // The dialog's scrollable content.
  int dialogWidth = 460;
};
inline constexpr ShortcutsMetrics kShortcutsMetrics{};

}  // namespace kivora
