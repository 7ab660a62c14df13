#pragma once
// Plain text wrapped to its width and cut after a number of lines, the last
// one ending in an ellipsis when the text goes on. Screen readers hear the
// whole text; the tooltip carries it too once it is cut.
#include <QColor>
#include <QFont>
#include <QStringList>
#include <QWidget>
#include <functional>

#include "ui/design/kivora_theme.h"

namespace kivora {

// Up to `maxLines` lines of `text` in `width` (0: no limit); hard line breaks
// count as line ends. The last line kept ends in an ellipsis when the text
// goes on beyond it.
QStringList clampTextLines(const QString& text, const QFont& font, double width, int maxLines);

class KClampedText : public QWidget {
  Q_OBJECT
 public:
  struct Options {
    int maxLines = 0;
    // Line height as a share of the font's size; 0: the font's own.
    double lineHeight = 0;
    // The text colour in the theme in force; the normal text colour when none.
    std::function<QColor(const KivoraTheme&)> color;
    Qt::Alignment alignment = Qt::AlignLeft;
  };

  KClampedText(QString text, QFont font, Options options, QWidget* parent = nullptr);

  const QString& text() const { return text_; }
  void setText(QString text);
  // The lines shown at the current width.
  QStringList lines() const;
  // True when the text was cut.
  bool clamped() const;

  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  void paintEvent(QPaintEvent*) override;
  void resizeEvent(QResizeEvent*) override;

 private:
  double lineStep() const;

  QString text_;
  QFont font_;
  Options options_;
};

}  // namespace kivora
