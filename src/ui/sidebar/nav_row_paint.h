#pragma once
// What a navigation row paints, prepared once and kept: the label's lines
// for a width, font and text, and an icon drawn into a pixmap for its
// colour and size. A row repaints on every scroll frame and every unread
// change of its list; shaping text and drawing glyphs from the icon fonts
// each time made the paint the larger part of those frames.
#include <QColor>
#include <QFont>
#include <QList>
#include <QPixmap>
#include <QStaticText>
#include <QString>

#include "ui/kit/k_icon_data.h"

class QPainter;
class QWidget;

namespace kivora {

// Up to `maxLines` lines of `text` in `width`, the last cut with an
// ellipsis when the text goes on; no limit when `maxLines` is 0.
QStringList wrappedLabelLines(const QString& text, const QFont& font, double width, int maxLines);

// A label's lines, laid out again only when the text, font, width or line
// limit changed.
class NavLabelLayout {
 public:
  // Brings the layout up to date for these; cheap when nothing changed.
  void prepare(const QString& text, const QFont& font, double width, int maxLines);
  int lineCount() const { return int(lines_.size()); }
  double lineHeight() const { return lineHeight_; }
  // Paints the lines from `top`, each `lineHeight` high, starting at `left`.
  void paint(QPainter& p, double left, double top, const QColor& color) const;
  // How often it was laid out (for tests of the cache).
  int layouts() const { return layouts_; }

 private:
  bool valid_ = false;
  QString text_;
  QFont font_;
  double width_ = -1;
  int maxLines_ = 0;
  QList<QStaticText> lines_;
  double lineHeight_ = 0;
  double textHeight_ = 0;
  int layouts_ = 0;
};

// One icon as a pixmap, drawn again only when the icon, colour, size, pixel
// ratio or the form the context gives it changed.
class NavIconPixmap {
 public:
  void paint(QPainter& p, const QRectF& box, const KIconData& icon, const QColor& color, const QWidget* context,
             bool filledForm);

 private:
  QPixmap pixmap_;
  KIconData icon_;
  QColor color_;
  QSizeF size_;
  qreal ratio_ = 0;
  bool filledForm_ = false;
};

}  // namespace kivora
