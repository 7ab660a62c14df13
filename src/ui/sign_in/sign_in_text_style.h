#pragma once
// Gives a label of the sign-in screens a text style and colour role of the
// theme, kept current when the theme changes. The font goes into the label's
// own style sheet as well as its font: under the application's style sheet
// Qt re-resolves a reparented label's font from its parents and drops one
// that was only set with setFont.
#include <QColor>
#include "ui/design/kivora_theme.h"

class QLabel;

namespace kivora {

void styleSignInLabel(QLabel* label, KTextStyle KTypography::*style, QColor KColorScheme::*color);

}  // namespace kivora
