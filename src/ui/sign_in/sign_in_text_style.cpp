#include "ui/sign_in/sign_in_text_style.h"

#include <QLabel>
#include <QStringList>
#include "ui/design/kivora_style.h"
#include "ui/design/kivora_theme.h"
#include "ui/design/k_text_size.h"

namespace kivora {

void styleSignInLabel(QLabel* label, const KTextStyle& style, const QColor& color) {
  const QFont font = style.font(KTextScaler::of(label));
  label->setFont(font);
  QStringList families;
  for (const QString& f : font.families()) families << QLatin1Char('"') + f + QLatin1Char('"');
  if (families.isEmpty()) families << QLatin1Char('"') + font.family() + QLatin1Char('"');
  label->setStyleSheet(QStringLiteral("color: %1; font-family: %2; font-size: %3px; font-weight: %4;")
                           .arg(cssColor(color), families.join(QStringLiteral(", ")))
                           .arg(font.pixelSize() > 0 ? font.pixelSize() : qRound(style.size))
                           .arg(font.weight()));
}

}  // namespace kivora
