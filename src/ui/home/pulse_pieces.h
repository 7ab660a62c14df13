#pragma once
// The small pieces every pulse section is made of: the section subtitle,
// person rows and mini persons, loading placeholders, the illustrated empty
// state, the stacked avatars, the live badge, the heat bar, the event row,
// and the horizontal strip that makes only the cards near its view.
#include <QAbstractButton>
#include <QLabel>
#include <QScrollArea>
#include <QWidget>

class QVBoxLayout;
#include <functional>
#include <optional>
#include <vector>

#include "model/home/home_pulse.h"
#include "ui/kit/k_icon_data.h"

namespace kivora {

// The pulse's colours that carry meaning.
struct PulseColors {
  static QColor liveRed() { return QColor(0xB3, 0x26, 0x35); }
  static QColor offWhite() { return QColor(0xF9, 0xF8, 0xF0); }
  static QColor darkPill(double alpha);
};

// A glyph of the line icon font by its code point.
KIconData pulseGlyph(uint codePoint);
// The font of `context` at `pixels` and `weight`.
QFont pulseFont(const QWidget* context, int pixels, QFont::Weight weight = QFont::Normal);
// A column layout on `box` without margins.
QVBoxLayout* pulseColumn(QWidget* box, int spacing = 0);

// Pixels added to a horizontal list's height so larger text still fits.
double pulseExtraForText(double pixels);

QLabel* pulseSubTitle(const QString& text, QWidget* parent);
// A muted line of text.
QLabel* pulseMutedText(const QString& text, int pixelSize, QWidget* parent, int maxLines = 1);

// A list row: a leading view, a title, an optional subtitle and a trailing
// view; a button when it has an action.
class PulseRow : public QAbstractButton {
  Q_OBJECT
 public:
  PulseRow(QWidget* leading, const QString& title, const QString& subtitle, QWidget* trailing,
           std::function<void()> onTap, QWidget* parent = nullptr, int subtitleLines = 1);
  QString title() const { return title_; }
  QString subtitle() const { return subtitle_; }
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent*) override;
  void keyPressEvent(QKeyEvent*) override;

 private:
  QString title_, subtitle_;
  std::function<void()> onTap_;
};

// A person row: the avatar (with the status when one is given), the name
// and the subtitle.
PulseRow* pulsePersonRow(const PulsePerson& person, const QString& subtitle, std::function<void()> onTap,
                         std::optional<QString> status, QWidget* parent);

// A person in 64 pixels: avatar, name, caption; one label for screen readers.
class PulseMiniPerson : public QWidget {
  Q_OBJECT
 public:
  PulseMiniPerson(const PulsePerson& person, const QString& caption, QWidget* parent = nullptr);
};

// A rounded block of the highest surface: full width unless one is given.
class PulseSkeleton : public QWidget {
  Q_OBJECT
 public:
  PulseSkeleton(int height, std::optional<int> width, QWidget* parent = nullptr);

 protected:
  void paintEvent(QPaintEvent*) override;
};

// `rows` placeholder rows; hidden from screen readers.
QWidget* pulseSkeletonBlock(int rows, QWidget* parent);

// An illustration beside a muted text: the empty state of a block.
class PulseSpot : public QWidget {
  Q_OBJECT
 public:
  PulseSpot(QString asset, const QString& text, int size, QWidget* parent = nullptr);
  const QString& asset() const { return asset_; }
  QString text() const;

 private:
  QString asset_;
  QLabel* label_;
};

// Up to five overlapping avatars and a "+n" pill for the rest.
class PulseStackedAvatars : public QWidget {
  Q_OBJECT
 public:
  PulseStackedAvatars(const std::vector<PulsePerson>& people, qint64 extra, QWidget* parent = nullptr);
  int shown() const { return shown_; }
  QString pill() const { return pill_; }
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  int shown_ = 0;
  QString pill_;
};

QLabel* pulseLiveBadge(const QString& text, QWidget* parent);

// A thin bar whose value is a heat limited to 0.06..1.
class PulseHeat : public QWidget {
  Q_OBJECT
 public:
  explicit PulseHeat(double value, QWidget* parent = nullptr);
  double value() const { return value_; }
  QSize sizeHint() const override { return {64, 4}; }

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  double value_;
};

// A progress bar of the given height with fully rounded ends.
class PulseBar : public QWidget {
  Q_OBJECT
 public:
  PulseBar(double value, int height, QWidget* parent = nullptr);
  double value() const { return value_; }

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  double value_;
};

// A horizontal list of fixed-size cards that makes only the cards near its
// view, and more as it scrolls.
class PulseStrip : public QScrollArea {
  Q_OBJECT
 public:
  using Maker = std::function<QWidget*(int index, QWidget* parent)>;
  PulseStrip(int count, int cardWidth, int height, Maker maker, QWidget* parent = nullptr);

  int count() const { return count_; }
  int built() const;
  QWidget* cardAt(int index) const;
  QSize sizeHint() const override;

 protected:
  void resizeEvent(QResizeEvent*) override;
  void scrollContentsBy(int dx, int dy) override;

 private:
  void buildNearView();

  int count_, cardWidth_, height_;
  Maker maker_;
  QWidget* row_;
  std::vector<QWidget*> cards_;
};

}  // namespace kivora
