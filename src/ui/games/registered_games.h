#pragma once
// The page on which the user manages game activity: whether installed games
// are found, whether the game being played is shown to others, the games
// found and added by hand (as cards or as a list), adding and removing
// games by hand and sharing one as what is being played. It keeps no game
// of its own: it reads the voice area's games and the settings, and every
// change is an operation of theirs run through the standard action runner.
#include <QHash>
#include <QPointer>
#include <QWidget>
#include <optional>
#include <vector>

#include "ui/kit/menu_action.h"
#include "ui/screen_texts.h"

class QProgressBar;
class QLabel;
class QVBoxLayout;

namespace kivora {

class DesktopArea;
class EmptyState;
class GameTile;
class KButton;
class KIcon;
class Preferences;
class SessionArea;
class ToggleRow;
class VoiceArea;
struct InstalledGame;

struct RegisteredGamesDeps {
  VoiceArea& voice;
  DesktopArea& desktop;
  const SessionArea& session;
  // Keeps the view choice across visits; none: kept for this visit only.
  Preferences* preferences;
  ScreenTexts texts;
};

// The cards or the rows, laid out for the width they get.
class GameTiles : public QWidget {
  Q_OBJECT
 public:
  explicit GameTiles(QWidget* parent = nullptr);
  // Keeps the tile of every id still listed, in the list's order.
  void setTiles(std::vector<GameTile*> tiles, bool cards);
  const std::vector<GameTile*>& tiles() const { return tiles_; }
  int columns() const;
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;
  QSize sizeHint() const override;

 protected:
  void resizeEvent(QResizeEvent*) override;

 private:
  void place();
  std::vector<GameTile*> tiles_;
  bool cards_ = true;
};

class RegisteredGames : public QWidget {
  Q_OBJECT
 public:
  explicit RegisteredGames(RegisteredGamesDeps deps, QWidget* parent = nullptr);

  bool showsList() const { return list_; }
  // Picks the view, as its icon button does.
  void showList(bool list);
  // What a person sees, for the tests.
  ToggleRow* scanRow() const { return scanRow_; }
  ToggleRow* activityRow() const { return activityRow_; }
  QLabel* manualNotice() const { return manualNotice_; }
  KButton* addButton() const { return addButton_; }
  KButton* scanButton() const { return scanButton_; }
  QProgressBar* progress() const { return progress_; }
  EmptyState* emptyState() const { return empty_; }
  // The selected one shows in the primary colour.
  KIcon* cardsButton() const { return cardsButton_; }
  KIcon* listButton() const { return listButton_; }
  GameTiles* gameTiles() const { return tiles_; }
  GameTile* tileFor(const QString& gameId) const;

  // Asks for a name and adds the game by hand.
  void addGame();

 private:
  void buildPanel();
  void buildViewButtons();
  void refresh();
  void rebuildTiles();
  std::vector<MenuAction> tileActions(const InstalledGame& game);
  bool teen() const;
  bool activityEnabled() const;

  RegisteredGamesDeps deps_;
  bool list_ = false;
  QVBoxLayout* panelColumn_ = nullptr;
  QWidget* panelBody_ = nullptr;
  std::optional<bool> builtForTeen_;
  ToggleRow* scanRow_ = nullptr;
  ToggleRow* activityRow_ = nullptr;
  QLabel* manualNotice_ = nullptr;
  KButton* addButton_ = nullptr;
  KButton* scanButton_ = nullptr;
  QProgressBar* progress_ = nullptr;
  EmptyState* empty_ = nullptr;
  QWidget* viewRow_ = nullptr;
  KIcon* cardsButton_ = nullptr;
  KIcon* listButton_ = nullptr;
  // The view the two buttons were made for.
  std::optional<bool> viewButtonsList_;
  GameTiles* tiles_ = nullptr;
  QHash<QString, QPointer<GameTile>> byId_;
  bool tilesAsCards_ = true;
};

}  // namespace kivora
