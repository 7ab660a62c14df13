#pragma once
// The ambient icon look of a subtree (what Material calls the icon theme):
// a colour and a size that icons below take when they are given none. A
// control sets it on itself for the icons it holds (a button tints its icon
// with its text colour); at the top the theme's icon colour and 24 apply.
#include <QColor>
#include <optional>

class QWidget;

namespace kivora {

void setIconTheme(QWidget* subtree, std::optional<QColor> color, std::optional<double> size = std::nullopt);
// The nearest colour set on the view or an ancestor, else the theme's icon
// colour; invalid when neither exists.
QColor ambientIconColor(const QWidget* context);
// The nearest size set on the view or an ancestor, else the theme's (24).
double ambientIconSize(const QWidget* context);

}  // namespace kivora
