#pragma once
// The product's own look: the logo, the warm brand surface with its wing
// motif, the avatar frame layout and the seeded fallback frame.
#include <QColor>
#include <QRectF>
#include <QWidget>
#include "ui/brand/brand_metrics.h"

class QPainter;

namespace kivora {

class KivoraTheme;

// The product logo: the symbol alone, or symbol and word mark (light or
// dark by the theme). Painted; the picture assets are not shipped.
class Brand : public QWidget {
  Q_OBJECT
 public:
  explicit Brand(double size, bool symbolOnly = false, QWidget* parent = nullptr);
  // The picture the logo stands for: "symbol-color", "lockup-color" (dark
  // themes) or "lockup-on-light".
  QString pictureName() const;
  static void paintSymbol(QPainter& p, const QRectF& box);
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  double size_;
  bool symbolOnly_;
};

// The wing motif over the top-right corner of an area of w x h.
void paintBrandWings(QPainter& p, const QSizeF& area, const QColor& color);

class KBrandSurface : public QWidget {
  Q_OBJECT
 public:
  KBrandSurface(QWidget* child, int padding, double radius = kBrandMetrics.surfaceRadius, QWidget* parent = nullptr);
  static QColor tint(const KivoraTheme& theme);
  // The one fill colour: the tint at 4 % over the theme's card colour.
  static QList<QColor> colors(const KivoraTheme& theme);

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  double radius_;
};

// Where the cosmetics layer sits around an avatar of `size`: the box is
// size + 2 square; the layer is 1.25 x size, its corner at 1 - size / 8.
struct AvatarFrameGeometry {
  QSizeF box;
  QRectF avatar;
  QRectF cosmetics;
  static AvatarFrameGeometry forSize(double size);
};

class AvatarFrameLayout : public QWidget {
  Q_OBJECT
 public:
  AvatarFrameLayout(double size, QWidget* avatar, QWidget* cosmetics, QWidget* parent = nullptr);
  QSize sizeHint() const override;

 protected:
  void resizeEvent(QResizeEvent*) override;

 private:
  double size_;
  QWidget* avatar_;
  QWidget* cosmetics_;
};

// The seeded frame drawn when a decoration has no art.
struct ProceduralAvatarFrame {
  enum class Variant { ring, octagon, roundedSquare };
  static Variant variantOf(int seed);
  static QColor lineColor(int seed, const QColor& primary, const QColor& secondary);
  static void paint(QPainter& p, const QRectF& area, int seed, const QColor& primary, const QColor& secondary);
};

}  // namespace kivora
