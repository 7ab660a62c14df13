#pragma once
// The colours of desktop menus and tooltip bubbles.
#include <QColor>

class QWidget;

namespace kivora {

class KivoraTheme;

struct KMenuColors {
  QColor background;
  QColor surface;
  QColor hover;
  QColor border;

  static KMenuColors of(const QWidget* context);
  static KMenuColors ofTheme(const KivoraTheme& theme);
};

}  // namespace kivora
