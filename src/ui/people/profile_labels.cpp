/*
 * Makes a QLabel whose font and colour are read from the parent's theme once, at creation, so a
 * later theme change needs a new label.
 */
#include "ui/people/profile_labels.h"

namespace kivora {

QLabel* profileLabel(QWidget* parent, const QString& text, KTextStyle KTypography::*style, LabelTone tone,
                     int weight) {
  auto* label = new QLabel(text, parent);
  label->setTextFormat(Qt::PlainText);
  const KivoraTheme& theme = KivoraTheme::of(parent);
  // A copy, so a weight such as 700 changes this label and not the theme; 0 keeps the style's own
  // weight.
  KTextStyle s = theme.text.*style;
  if (weight) s.weight = weight;
  label->setFont(s.font());
  QPalette p = label->palette();
  const QColor colour = tone == LabelTone::muted     ? theme.colors.onSurfaceVariant
                        : tone == LabelTone::primary ? theme.colors.primary
                        : tone == LabelTone::secondary ? theme.colors.secondary
                                                       : theme.colors.onSurface;
  p.setColor(QPalette::WindowText, colour);
  label->setPalette(p);
  return label;
}

}  // namespace kivora
