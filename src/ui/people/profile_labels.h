#pragma once
// Plain-text labels of the profile screens in a theme text style.
#include <QColor>
#include <QLabel>
#include <optional>

#include "ui/design/kivora_theme.h"

namespace kivora {

// Which colour of the theme the label takes.
enum class LabelTone { normal, muted, primary, secondary };

// Plain text (a name is never markup), in `style` of the theme of `parent`.
QLabel* profileLabel(QWidget* parent, const QString& text, KTextStyle KTypography::*style,
                     LabelTone tone = LabelTone::normal, int weight = 0);

}  // namespace kivora
