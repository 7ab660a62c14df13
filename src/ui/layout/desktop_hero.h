#pragma once
// The hero header of a wide desktop page: a title, a subtitle, a row of
// actions and a note on the brand surface, with the excited mascot (or a
// view of the page's own) beside them. It tightens below 700 pixels and in
// its compact form.
#include <QList>
#include <QPointer>
#include <QString>

#include "ui/brand/brand.h"

class QLabel;
class QVBoxLayout;

namespace kivora {

class KivoraMascot;

struct DesktopHeroMetrics {
  int narrowBelow = 700;
  int inset = 20;
  int narrowInset = 16;
  double radius = 12;
  int columnGap = 16;
  // The text column takes three parts of the width, the mascot's two.
  int textStretch = 3;
  int sideStretch = 2;
  double titleSize = 28;
  double narrowTitleSize = 24;
  double compactTitleSize = 22;
  int titleWeight = 900;
  double titleLetterSpacing = -0.5;
  double titleLineHeight = 1.06;
  int subtitleAbove = 8;
  double subtitleSize = 13;
  int actionsAbove = 12;
  int actionsGap = 10;
  int noteAbove = 16;
  double mascotSize = 120;
  double narrowMascotSize = 100;
  double compactMascotSize = 88;
};
inline constexpr DesktopHeroMetrics kDesktopHero{};

// The title, painted line by line at the hero's line height, which a label
// cannot set.
class DesktopHeroTitle : public QWidget {
  Q_OBJECT
 public:
  explicit DesktopHeroTitle(QString text, QWidget* parent = nullptr);
  const QString& text() const { return text_; }
  void setPixelSize(double size);
  double pixelSize() const { return size_; }
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;
  // The title's font at its size under the text scale in force.
  QFont titleFont() const;

 protected:
  void paintEvent(QPaintEvent*) override;
  void changeEvent(QEvent*) override;

 private:

  QString text_;
  double size_ = kDesktopHero.titleSize;
};

class DesktopHero : public KBrandSurface {
  Q_OBJECT
 public:
  // `note` and `leading` may be null; the hero takes every view it is given.
  DesktopHero(QString title, QString subtitle, QList<QWidget*> actions, QWidget* note = nullptr,
              QWidget* leading = nullptr, bool compact = false, QWidget* parent = nullptr);

  bool compact() const { return compact_; }
  bool narrow() const { return narrow_; }
  int inset() const;
  double titleSize() const;
  double mascotSize() const;
  DesktopHeroTitle* title() const { return title_; }
  QLabel* subtitle() const { return subtitle_; }
  // The mascot in use; null when a leading view stands in its place.
  KivoraMascot* mascot() const { return mascot_; }
  QWidget* leading() const { return leading_; }

  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;

 protected:
  void resizeEvent(QResizeEvent*) override;

 private:
  void applyWidth(int width);
  void placeMascot();

  bool compact_;
  bool narrow_ = false;
  // Whether the width's sizes were applied once (the first time always).
  bool applied_ = false;
  DesktopHeroTitle* title_ = nullptr;
  QLabel* subtitle_ = nullptr;
  QWidget* side_ = nullptr;
  QVBoxLayout* sideColumn_ = nullptr;
  QPointer<QWidget> leading_;
  KivoraMascot* mascot_ = nullptr;
  double mascotBuiltAt_ = 0;
};

}  // namespace kivora
