/*
 * Computes a label's font and style sheet from the theme, with the text style and the colour role
 * picked by pointer to member, so one function serves every combination.
 */
#include "ui/sign_in/sign_in_text_style.h"

#include <QLabel>
#include <QStringList>
#include "ui/design/k_text_size.h"
#include "ui/design/kivora_style.h"
#include "ui/design/themed_sheet.h"

namespace kivora {

void styleSignInLabel(QLabel* label, KTextStyle KTypography::*style, QColor KColorScheme::*color) {
  setThemedStyleSheet(label, [label, style, color](const KivoraTheme& theme) {
    const KTextStyle& text = theme.text.*style;
    const QFont font = text.font(KTextScaler::of(label));
    label->setFont(font);
    QStringList families;
    // Quoted because family names may contain spaces.
    for (const QString& f : font.families()) families << QLatin1Char('"') + f + QLatin1Char('"');
    if (families.isEmpty()) families << QLatin1Char('"') + font.family() + QLatin1Char('"');
    return QStringLiteral("color: %1; font-family: %2; font-size: %3px; font-weight: %4;")
        .arg(cssColor(theme.colors.*color), families.join(QStringLiteral(", ")))
        .arg(font.pixelSize() > 0 ? font.pixelSize() : qRound(text.size))
        .arg(font.weight());
  });
}

}  // namespace kivora
