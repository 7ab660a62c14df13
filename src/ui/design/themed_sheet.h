#pragma once
// A widget's own style sheet built from the theme in force, and built again
// each time the application theme changes or the widget moves under another
// theme. A sheet set once with the colours of the day would keep them after
// a switch from dark to light; one set through here follows it.
#include <QColor>
#include <QString>
#include <functional>
#include "ui/design/kivora_theme.h"

class QWidget;

namespace kivora {

using KSheetBuilder = std::function<QString(const KivoraTheme& theme)>;

// Sets the sheet now and keeps it current; a later call replaces the
// builder. The builder may read the widget's own state (focus, validity):
// refreshThemedStyleSheet builds it again after such a change.
void setThemedStyleSheet(QWidget* widget, KSheetBuilder build);
// The common case: "color: <role>;" for a label's text.
void setThemedTextColor(QWidget* widget, KColorRole role);
// Builds the widget's sheet again now; nothing for a widget without one.
void refreshThemedStyleSheet(QWidget* widget);

}  // namespace kivora
