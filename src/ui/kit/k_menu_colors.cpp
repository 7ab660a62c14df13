/*
 * Picks menu colours from the theme in force: fixed dark values except for the hover colour, or
 * the theme's own surfaces in a light theme.
 */
#include "ui/kit/k_menu_colors.h"

#include "ui/design/kivora_theme.h"

namespace kivora {

KMenuColors KMenuColors::of(const QWidget* context) { return ofTheme(KivoraTheme::of(context)); }

KMenuColors KMenuColors::ofTheme(const KivoraTheme& theme) {
  const KivoraSurfaces s = KivoraSurfaces::ofTheme(theme);
  if (theme.colors.brightness == Brightness::dark)
    return {QColor(0x11, 0x18, 0x33), QColor(0x1B, 0x24, 0x40), s.highest, QColor(0x2C, 0x36, 0x54)};
  QColor border = s.line;
  // The line colour is softened to 70 percent opacity.
  border.setAlphaF(0.7f);
  return {s.container, s.low, s.highest, border};
}

}  // namespace kivora
