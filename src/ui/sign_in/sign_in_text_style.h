#pragma once
// Gives a label of the sign-in screens a text style of the theme. The font
// goes into the label's own style sheet as well as its font: under the
// application's style sheet Qt re-resolves a reparented label's font from
// its parents and drops one that was only set with setFont.
#include <QColor>

class QLabel;

namespace kivora {

struct KTextStyle;

void styleSignInLabel(QLabel* label, const KTextStyle& style, const QColor& color);

}  // namespace kivora
