#pragma once
// The layout pieces of the wide desktop pages that present collections (the
// store catalogue, the missions page, the server directory): a page under a
// 48-pixel section bar with text tabs, section headings, a card grid of fixed
// columns, hover cards and a compact choice menu.
#include <QAbstractButton>
#include <QList>
#include <QPair>
#include <QString>
#include <QWidget>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>

#include "ui/kit/k_icon_data.h"

class QVBoxLayout;

namespace kivora {

class ClockAnimation;
class KAdaptiveIcon;

struct DesktopSectionMetrics {
  double headingSize = 22;
  int headingWeight = 700;
  int headingAbove = 28;
  int headingBelow = 16;
  int gridGap = 16;
  int choiceWidth = 220;
  int choicePadding = 8;
  int hoverMs = 120;
  int lift = 2;
  double pressedShade = 0.16;
  int barHeight = 48;
  int barInset = 16;
  double barIcon = 21;
  int barIconGap = 14;
  int barTrailingGap = 12;
  int tabHeight = 48;
  int tabInset = 8;
  int tabAfter = 8;
  double tabText = 14;
  QMargins pageInset{20, 16, 20, 24};
};
inline constexpr DesktopSectionMetrics kDesktopSections{};

// A section heading: the text of `key` (22, bold) taking the free width,
// then `action` when given; 28 above and 16 below.
QWidget* desktopHeading(const QWidget* context, const QString& key, QWidget* action = nullptr);

// The width of each card when `columns` cards share `width` 16 apart.
double desktopGridCardWidth(double width, int columns);

// Cards of equal width in `columns` columns, wrapping into rows 16 apart in
// both directions, the last row aligned to the start. The grid lays its
// cards out again whenever its width changes.
class DesktopGrid : public QWidget {
  Q_OBJECT
 public:
  DesktopGrid(QList<QWidget*> children, int columns, QWidget* parent = nullptr);
  const QList<QWidget*>& cards() const { return cards_; }
  int columns() const { return columns_; }
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;
  QSize sizeHint() const override;

 protected:
  void resizeEvent(QResizeEvent*) override;

 private:
  int place(int width, bool apply) const;

  QList<QWidget*> cards_;
  int columns_;
};

inline DesktopGrid* desktopGrid(QList<QWidget*> children, int columns) {
  return new DesktopGrid(std::move(children), columns);
}

// A choice: (value, label key).
using DesktopChoice = QPair<QString, QString>;
// Opens a 220-wide menu of the choices below `context`; completes with the
// chosen value, or none when the menu is dismissed.
QCoro::Task<std::optional<QString>> desktopChoice(QWidget* context, QList<DesktopChoice> choices);
// The same menu with (value, label text) rows, the labels shown as given.
QCoro::Task<std::optional<QString>> desktopTextChoice(QWidget* context, QList<DesktopChoice> choices);

// A card that brightens and lifts 2 pixels while hovered or focused, and
// darkens while pressed; its content is built for the active flag.
class DesktopHoverCard : public QAbstractButton {
  Q_OBJECT
 public:
  using Builder = std::function<QWidget*(QWidget* parent, bool active)>;

  DesktopHoverCard(Builder builder, std::function<void()> onTap, double radius, QWidget* parent = nullptr);

  bool hovered() const { return hovered_; }
  bool pressed() const { return pressed_; }
  bool focused() const { return focused_; }
  bool active() const { return hovered_ || focused_; }
  // How far the content is lifted now (0 to 2).
  double lift() const;
  // The fill now.
  QColor fill() const;
  // The fill the card settles on for its flags.
  QColor targetFill() const;
  QWidget* content() const { return content_; }

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;
  bool hasHeightForWidth() const override;
  int heightForWidth(int width) const override;

 protected:
  void paintEvent(QPaintEvent*) override;
  void resizeEvent(QResizeEvent*) override;
  void enterEvent(QEnterEvent*) override;
  void leaveEvent(QEvent*) override;
  void focusInEvent(QFocusEvent*) override;
  void focusOutEvent(QFocusEvent*) override;
  void mousePressEvent(QMouseEvent*) override;
  void mouseReleaseEvent(QMouseEvent*) override;

 private:
  void changed();
  void rebuildContent();
  void placeContent();
  double targetLift() const;

  Builder builder_;
  std::function<void()> onTap_;
  double radius_;
  bool hovered_ = false;
  bool pressed_ = false;
  bool focused_ = false;
  bool builtActive_ = false;
  QWidget* content_ = nullptr;
  ClockAnimation* motion_ = nullptr;
  // The change under way: from what showed to what the flags ask for.
  QColor fromFill_;
  QColor toFill_;
  double fromLift_ = 0;
  double toLift_ = 0;
};

// A text tab of a section bar: 48 high, bold and underlined in the primary
// colour while selected.
class DesktopTextTab : public QAbstractButton {
  Q_OBJECT
 public:
  DesktopTextTab(const QString& labelKey, bool selected, bool arrow, std::function<void()> onTap,
                 QWidget* parent = nullptr);
  bool selected() const { return selected_; }
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent*) override;
  void showEvent(QShowEvent* e) override;

 private:
  void retranslate();

  QString labelKey_;
  bool selected_;
  bool arrow_;
};

// The 48-high bar over a section page: its icon, the tabs in a row that
// scrolls sideways, and the trailing views.
class DesktopSectionBar : public QWidget {
  Q_OBJECT
 public:
  DesktopSectionBar(KIconData icon, const QString& titleKey, QList<QWidget*> tabs, QList<QWidget*> trailing,
                    QWidget* parent = nullptr);

 protected:
  void paintEvent(QPaintEvent*) override;
  void showEvent(QShowEvent* e) override;

 private:
  KAdaptiveIcon* glyph_ = nullptr;
  QString titleKey_;
};

// The bar on top and, below it, a scrolling column of the children.
class DesktopSectionPage : public QWidget {
  Q_OBJECT
 public:
  DesktopSectionPage(DesktopSectionBar* bar, QList<QWidget*> children, QWidget* parent = nullptr);
  QWidget* column() const { return column_; }

 private:
  QWidget* column_ = nullptr;
};

}  // namespace kivora
