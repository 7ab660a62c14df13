#pragma once
// The component looks of the theme, applied to every standard Qt widget:
// one proxy style for metrics and hints, one generated style sheet for
// colours, shapes and type, and the application palette and font.
#include <QObject>
#include <QPalette>
#include <QProxyStyle>
#include "ui/design/kivora_theme.h"

class QApplication;

namespace kivora {

class KivoraStyle : public QProxyStyle {
  Q_OBJECT
 public:
  KivoraStyle();
  int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                QStyleHintReturn* returnData) const override;
  int pixelMetric(PixelMetric metric, const QStyleOption* option, const QWidget* widget) const override;
  void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget) const override;
};

// Colours of a style sheet: #AARRGGBB is not what Qt's sheets read, so
// colours go out as rgba().
QString cssColor(const QColor& c);

QPalette kivoraPalette(const KivoraTheme& theme);
QString kivoraStyleSheet(const KivoraTheme& theme, const KTextScaler& scaler);

// Reports every change of the application theme, so painted views refresh.
class ThemeNotifier : public QObject {
  Q_OBJECT
 public:
  static ThemeNotifier& instance();
 signals:
  void changed();
};

// Puts the theme and scaler in force for the whole application.
void applyKivoraTheme(QApplication& app, const KivoraTheme& theme, const KTextScaler& scaler);

}  // namespace kivora
