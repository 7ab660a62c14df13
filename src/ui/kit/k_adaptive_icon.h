#pragma once
// Draws one icon of the application's icon fonts. Call icons are painted
// glyphs; a line icon is drawn filled in the phone layout and in windows at
// least 900 logical pixels wide, where the fill table has its twin.
#include <QColor>
#include <QWidget>
#include <optional>
#include "ui/design/kivora_theme.h"
#include "ui/kit/call_glyph.h"
#include "ui/kit/k_icon_data.h"

namespace kivora {

class KAdaptiveIcon : public QWidget {
  Q_OBJECT
 public:
  explicit KAdaptiveIcon(KIconData icon, std::optional<double> size = std::nullopt,
                         std::optional<QColor> color = std::nullopt, const QString& semanticLabel = {},
                         QWidget* parent = nullptr);

  struct Resolved {
    std::optional<CallGlyphSymbol> painted;  // set: drawn by the call glyph painter
    KIconData font;                          // otherwise: this glyph of this font
  };
  // What an icon becomes in a view.
  static Resolved resolve(const KIconData& icon, const QWidget* context);
  // Paints an icon into `box` as it would show in `context`.
  static void paint(QPainter& painter, const QRectF& box, const KIconData& icon, const QColor& color,
                    const QWidget* context);

  void setIcon(KIconData icon);
  void setColor(std::optional<QColor> color);
  // A colour of the theme in force, read at each paint; it wins over a
  // fixed colour.
  void setColorRole(KColorRole role);
  const KIconData& icon() const { return icon_; }
  double iconSize() const;
  QColor effectiveColor() const;

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override { return sizeHint(); }

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  KIconData icon_;
  std::optional<double> size_;
  std::optional<QColor> color_;
  KColorRole role_;
};

}  // namespace kivora
