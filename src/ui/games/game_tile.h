#pragma once
// One registered game, drawn as a card (the cover over its name and source)
// or as a list row (a small cover, the name and the source side by side).
// The tile takes the keyboard focus; its actions open from the actions
// button, from a right click at the pointer, and from the menu key or
// Shift+F10 below the tile. Hovering lifts its surface and colours its
// border, animated unless motion is off.
#include <QPointer>
#include <QWidget>
#include <functional>
#include <vector>

#include "services/desktop/game_library_interface.h"
#include "ui/kit/menu_action.h"

namespace kivora {

class ClockAnimation;
class GameCover;
class KIcon;

class GameTile : public QWidget {
  Q_OBJECT
 public:
  // The tile's menu entries now; empty: the tile has no menu.
  using Actions = std::function<std::vector<MenuAction>(const InstalledGame& game)>;

  GameTile(InstalledGame game, bool card, QString sourceLabel, Actions actions, QWidget* parent = nullptr);

  void setGame(InstalledGame game, QString sourceLabel);
  const InstalledGame& game() const { return game_; }
  bool card() const { return card_; }
  const QString& sourceLabel() const { return source_; }
  GameCover* cover() const { return cover_; }
  KIcon* actionsButton() const { return actionsButton_; }
  // The menu is available: the actions button is enabled and a right click
  // opens it.
  bool menuAvailable() const;
  // Rechecks whether the menu is available (the settings changed).
  void refreshMenu();
  // Opens the menu below the actions button, or at `windowPosition`.
  void openMenu();
  void openMenuAt(QPointF windowPosition);
  // 0 at rest, 1 under the pointer.
  double hoverValue() const;
  bool showsFocus() const { return hasFocus() && keyboardFocus_; }

  // The card's height for its width under the present text scaler.
  int cardHeightFor(int width) const;
  QSize sizeHint() const override;
  bool hasHeightForWidth() const override { return card_; }
  int heightForWidth(int width) const override;

 protected:
  void paintEvent(QPaintEvent*) override;
  void resizeEvent(QResizeEvent*) override;
  void enterEvent(QEnterEvent*) override;
  void leaveEvent(QEvent*) override;
  void mousePressEvent(QMouseEvent* e) override;
  void keyPressEvent(QKeyEvent* e) override;
  void contextMenuEvent(QContextMenuEvent* e) override;
  void focusInEvent(QFocusEvent* e) override;
  void focusOutEvent(QFocusEvent* e) override;

 private:
  void place();
  void showMenu(std::vector<MenuAction> actions, QRectF anchor, bool atPointer);
  QRectF nameBox() const;
  QRectF sourceBox() const;
  QFont nameFont() const;
  QFont sourceFont() const;

  InstalledGame game_;
  bool card_;
  QString source_;
  Actions actions_;
  GameCover* cover_;
  KIcon* actionsButton_;
  ClockAnimation* hover_;
  bool keyboardFocus_ = false;
};

}  // namespace kivora
