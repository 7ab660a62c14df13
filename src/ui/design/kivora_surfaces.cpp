/*
 * Supplies the surface colours from two fixed palettes, one dark and one light. A lookup that
 * starts at a widget first finds the theme in force there, then takes that theme's own palette or,
 * if it carries none, the constant one for its brightness. Two palettes blend field by field
 * through one colour mixer, and the result is a new value, so the shared constants stay as they
 * are.
 */
#include "ui/design/kivora_surfaces.h"

#include <QWidget>
#include "ui/design/kivora_theme.h"

namespace kivora {

namespace {
QColor argb(quint32 v) { return QColor::fromRgba(v); }
}  // namespace

const KivoraSurfaces& KivoraSurfaces::dark() {
  // The values are positional and all of one type, so swapping two still compiles; field, the
  // seventh, comes before highest.
  static const KivoraSurfaces p{argb(0xFF10152B), argb(0xFF10152B), argb(0xFF151C33), argb(0xFF1A2241),
                                argb(0xFF202A48), argb(0xFF26314F), argb(0xFF12192F), argb(0xFF2D3856),
                                argb(0xFF354260), argb(0xFF4B5875), argb(0xFF91E3AC)};
  return p;
}

const KivoraSurfaces& KivoraSurfaces::light() {
  static const KivoraSurfaces p{argb(0xFFE4E9F4), argb(0xFFE9EDF7), argb(0xFFF0F3FA), argb(0xFFF7F8FC),
                                argb(0xFFFFFFFF), argb(0xFFFFFFFF), argb(0xFFE8EDF7), argb(0xFFE3E8F4),
                                argb(0xFFD8E0F1), argb(0xFFBCC7DC), argb(0xFF20623C)};
  return p;
}

KivoraSurfaces KivoraSurfaces::of(const QWidget* context) { return ofTheme(KivoraTheme::of(context)); }

KivoraSurfaces KivoraSurfaces::ofTheme(const KivoraTheme& theme) {
  if (theme.surfaces) return *theme.surfaces;
  return theme.colors.brightness == Brightness::dark ? dark() : light();
}

QList<KShadow> KivoraSurfaces::elevation() { return {KShadow{argb(0x33070D22), QPointF(0, 8), 24, 0}}; }

QColor lerpColor(const QColor& a, const QColor& b, double t) {
  // t is not clamped here: 0 gives a, 1 gives b, and an alpha going from 1.0 to 0.5 gives 0.875 at
  // t = 0.25.
  auto mix = [t](double x, double y) { return x + (y - x) * t; };
  return QColor::fromRgbF(static_cast<float>(mix(a.redF(), b.redF())), static_cast<float>(mix(a.greenF(), b.greenF())),
                          static_cast<float>(mix(a.blueF(), b.blueF())),
                          static_cast<float>(mix(a.alphaF(), b.alphaF())));
}

KivoraSurfaces KivoraSurfaces::lerp(const KivoraSurfaces* other, double t) const {
  if (!other) return *this;
  const KivoraSurfaces& o = *other;
  return KivoraSurfaces{
      lerpColor(canvas, o.canvas, t), lerpColor(lowest, o.lowest, t),       lerpColor(low, o.low, t),
      lerpColor(base, o.base, t),     lerpColor(container, o.container, t), lerpColor(high, o.high, t),
      lerpColor(field, o.field, t),   lerpColor(highest, o.highest, t),     lerpColor(selected, o.selected, t),
      lerpColor(line, o.line, t),     lerpColor(online, o.online, t)};
}

}  // namespace kivora
