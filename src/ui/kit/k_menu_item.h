#pragma once
// A row of a desktop menu panel: label, optional second line, icons, check
// mark and submenu arrow, highlighted under the pointer, with the keyboard
// focus and while its submenu is open; activated by a click, Enter or Space.
#include <QColor>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <optional>
#include "ui/kit/k_icon_data.h"
#include "ui/kit/k_menu_host.h"

namespace kivora {

class ClockAnimation;

class KMenuItem : public QWidget {
  Q_OBJECT
 public:
  struct Options {
    std::optional<QString> detail;
    // Shown first in a box 20 wide; the row owns it.
    QWidget* leading = nullptr;
    std::optional<KIconData> icon;
    QWidget* trailing = nullptr;
    std::function<void()> onTap;
    // Builds the next level's panel; the row then shows an arrow.
    KMenuBuilder submenu;
    bool destructive = false;
    // True shows a check mark; none: not a checkable row.
    std::optional<bool> checked;
    // Activation closes the whole menu before onTap runs.
    bool closeOnTap = false;
    std::optional<QColor> foreground;
    bool wrap = false;
  };

  // `label` is already translated.
  KMenuItem(QString label, Options options, QWidget* parent = nullptr);
  ~KMenuItem() override;

  const QString& label() const { return label_; }
  const Options& options() const { return options_; }
  // A row with an action or a submenu.
  bool rowEnabled() const { return options_.onTap || options_.submenu; }
  bool hovered() const { return hovered_; }
  bool highlighted() const;
  bool hasSubmenu() const { return static_cast<bool>(options_.submenu); }
  QColor textColor() const;
  QColor backgroundColor() const;
  // What a click, Enter or Space does.
  void activate();

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;
  bool hasHeightForWidth() const override { return options_.wrap; }
  int heightForWidth(int width) const override;

 protected:
  void paintEvent(QPaintEvent*) override;
  void enterEvent(QEnterEvent* e) override;
  void leaveEvent(QEvent* e) override;
  void mousePressEvent(QMouseEvent* e) override;
  void mouseReleaseEvent(QMouseEvent* e) override;
  void keyPressEvent(QKeyEvent* e) override;
  void focusInEvent(QFocusEvent* e) override;
  void focusOutEvent(QFocusEvent* e) override;
  void resizeEvent(QResizeEvent*) override;

 private:
  KMenuHost* host() const { return KMenuHost::of(this); }
  int level() const;
  void highlightChanged();
  QRectF textBox(int width) const;
  QFont labelFont() const;
  QFont detailFont() const;
  int textHeight(int width) const;

  QString label_;
  Options options_;
  bool hovered_ = false;
  bool pressed_ = false;
  bool lastHighlighted_ = false;
  ClockAnimation* highlight_;
};

}  // namespace kivora
