#pragma once
// A desktop menu's panel: a fixed-width card in the menu colours holding its
// rows in a column, scrolling inside when it is taller than the window
// allows; and the thin line between groups of rows.
#include <QList>
#include <QWidget>
#include "ui/design/kivora_tokens.h"

class QScrollArea;
class QVBoxLayout;

namespace kivora {

class KMenuPanel : public QWidget {
  Q_OBJECT
 public:
  explicit KMenuPanel(QList<QWidget*> children, int width = kMenuMetrics.panelWidth,
                      int padding = kMenuMetrics.panelPadding, QWidget* parent = nullptr);

  // The tallest the panel may be: its window's height less the margins.
  void setMaximumPanelHeight(int height);
  QSize sizeHint() const override;
  QScrollArea* scrollArea() const { return scroll_; }
  QWidget* content() const { return content_; }

 protected:
  void paintEvent(QPaintEvent*) override;
  void resizeEvent(QResizeEvent*) override;

 private:
  QScrollArea* scroll_;
  QWidget* content_;
  int width_;
  int maxHeight_ = QWIDGETSIZE_MAX;
};

class KMenuDivider : public QWidget {
  Q_OBJECT
 public:
  explicit KMenuDivider(QWidget* parent = nullptr);
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent*) override;
};

}  // namespace kivora
