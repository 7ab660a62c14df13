/*
 * Stores an icon colour and size as dynamic properties on a widget and finds them again by walking
 * up from an icon's context to its parents, with the theme as the last resort.
 */
#include "ui/kit/icon_theme.h"

#include <QVariant>
#include <QWidget>
#include "ui/design/kivora_theme.h"
#include "ui/design/kivora_tokens.h"

namespace kivora {

namespace {
constexpr const char* kColor = "kivoraIconColor";
constexpr const char* kSize = "kivoraIconSize";
}  // namespace

void setIconTheme(QWidget* subtree, std::optional<QColor> color, std::optional<double> size) {
  // An invalid QVariant removes the property, so passing no value lets the lookup go on to the
  // ancestors again.
  subtree->setProperty(kColor, color ? QVariant(*color) : QVariant());
  subtree->setProperty(kSize, size ? QVariant(*size) : QVariant());
}

QColor ambientIconColor(const QWidget* context) {
  for (const QWidget* w = context; w; w = w->parentWidget()) {
    const QVariant v = w->property(kColor);
    if (v.isValid()) return v.value<QColor>();
  }
  return KivoraTheme::of(context).iconColor;
}

double ambientIconSize(const QWidget* context) {
  for (const QWidget* w = context; w; w = w->parentWidget()) {
    const QVariant v = w->property(kSize);
    if (v.isValid()) return v.toDouble();
  }
  const double s = KivoraTheme::of(context).iconSize;
  // A theme size of 0 or less counts as unset.
  return s > 0 ? s : kIconMetrics.ambientSize;
}

}  // namespace kivora
