/*
 * Builds the page of registered games: a panel of switches and buttons, a scan indicator, an empty
 * state, the view buttons and the tiles. Changes in the voice, desktop or session state, in the
 * texts or in the chosen view all run refresh, which brings the widgets in line with that state.
 * User actions go the other way, as detached coroutines that change the areas and leave the
 * widgets to a later refresh. Tiles are kept by game id, so a refresh updates them instead of
 * making them anew; GameTiles only arranges what it is given.
 */
#include "ui/games/registered_games.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QVBoxLayout>
#include <algorithm>

#include "model/async/detach.h"
#include "platform/preferences.h"
#include "state/desktop/desktop_area.h"
#include "state/session/session_area.h"
#include "state/voice/voice_area.h"
#include "ui/design/kivora_context.h"
#include "ui/games/game_tile.h"
#include "ui/games/games_metrics.h"
#include "ui/games/registered_games_rules.h"
#include "ui/kit/k_button.h"
#include "ui/kit/k_icon.h"
#include "ui/kit/kivora_dialog.h"
#include "ui/kit/perform.h"
#include "ui/layout/layout_controls.h"

namespace kivora {

namespace {

// The key the chosen view is saved under, as "list" or "cards"; with another key, views already
// saved would no longer be found.
const QString kViewPreference = QStringLiteral("registered-games-view");

// The switch first, then the scan it asks for (which empties the detected
// games when the switch went off).
QCoro::Task<void> setGamesScan(QPointer<DesktopArea> desktop, QPointer<VoiceArea> voice, bool on) {
  if (!desktop) co_return;
  QCoro::Task<void> saving = desktop->updateSettings(Json{{"games_scan", on}});
  co_await std::move(saving);
  // The area may have gone while the settings were being saved, so it is tested after that wait
  // and not at the start.
  if (!voice) co_return;
  QCoro::Task<void> scanning = voice->scanGameLibrary();
  co_await std::move(scanning);
}

QCoro::Task<void> setActivityShown(QPointer<DesktopArea> desktop, bool on) {
  if (!desktop) co_return;
  QCoro::Task<void> saving = desktop->updateSettings(Json{{"activity_enabled", on}});
  co_await std::move(saving);
}

// The pointer is a by-value parameter, so it lives in the coroutine's frame and outlasts the
// lambda that made the call.
QCoro::Task<void> scanGames(QPointer<VoiceArea> voice) {
  if (!voice) co_return;
  QCoro::Task<void> scanning = voice->scanGameLibrary();
  co_await std::move(scanning);
}

QCoro::Task<void> addGameNamed(QPointer<VoiceArea> voice, QString name) {
  if (!voice) co_return;
  QCoro::Task<void> adding = voice->addManualGame(std::move(name));
  co_await std::move(adding);
}

QCoro::Task<void> removeGame(QPointer<VoiceArea> voice, QString id) {
  if (!voice) co_return;
  QCoro::Task<void> removing = voice->removeManualGame(std::move(id));
  co_await std::move(removing);
}

// Asks for a name, then hands the adding to perform. A cancelled prompt or a name of blanks alone
// adds nothing. Trimming serves that test only; the name goes on as the prompt returned it.
QCoro::Task<void> askForGame(QPointer<RegisteredGames> page, QPointer<VoiceArea> voice) {
  if (!page) co_return;
  QCoro::Task<std::optional<QString>> asking = prompt(page, QStringLiteral("gameName"));
  const std::optional<QString> name = co_await std::move(asking);
  if (!page || !name || name->trimmed().isEmpty()) co_return;
  const QString chosen = *name;
  QCoro::Task<void> adding = perform(page, [voice, chosen] { return addGameNamed(voice, chosen); });
  co_await std::move(adding);
}

}  // namespace

// ---- the tiles -----------------------------------------------------------------

GameTiles::GameTiles(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("gameTiles"));
  QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
  // Tells the surrounding layout to ask heightForWidth, because the number of columns, and with it
  // the height, depends on the width.
  policy.setHeightForWidth(true);
  setSizePolicy(policy);
}

// Replaces the whole list and deletes nothing: tiles that dropped out are the caller's to remove.
// The caller may have called deleteLater on them already, as they are destroyed only after this
// call has replaced the pointers.
void GameTiles::setTiles(std::vector<GameTile*> tiles, bool cards) {
  tiles_ = std::move(tiles);
  cards_ = cards;
  for (GameTile* tile : tiles_) {
    tile->setParent(this);
    // A child created after its parent was shown stays hidden until it is shown itself.
    tile->show();
  }
  // Tab follows the order on screen.
  for (size_t i = 1; i < tiles_.size(); ++i) setTabOrder(tiles_[i - 1], tiles_[i]);
  updateGeometry();
  // New tiles need not change this widget's size, and then no resize event would place them.
  place();
}

int GameTiles::columns() const { return cards_ ? registeredGameColumns(width(), KivoraContext(this).mobile()) : 1; }

// Must reckon as place does, or the last row is cut or a gap is left. Three rows of 44 in the list
// give 3 * 44 + 2 * 6 = 144.
int GameTiles::heightForWidth(int width) const {
  const GamesMetrics& m = kGamesMetrics;
  if (tiles_.empty()) return 0;
  const int count = static_cast<int>(tiles_.size());
  if (!cards_) {
    int total = 0;
    for (const GameTile* tile : tiles_) total += tile->sizeHint().height();
    return total + (count - 1) * m.listSpacing;
  }
  const int cols = registeredGameColumns(width, KivoraContext(this).mobile());
  const int column = std::max(1, (width - (cols - 1) * m.gridSpacing) / cols);
  // Division rounded up: 7 tiles in 3 columns give (7 + 2) / 3 = 3 rows. The first card's height
  // stands for the others, since it depends on the column width and fonts and not on the game.
  const int rows = (count + cols - 1) / cols;
  return rows * tiles_.front()->cardHeightFor(column) + (rows - 1) * m.gridSpacing;
}

QSize GameTiles::sizeHint() const {
  // At least two column pitches, 344, so that the hint is usable before the widget has been given
  // a width.
  const int w = std::max(width(), kGamesMetrics.columnPitch * 2);
  return QSize(w, heightForWidth(w));
}

void GameTiles::resizeEvent(QResizeEvent*) { place(); }

void GameTiles::place() {
  const GamesMetrics& m = kGamesMetrics;
  if (!cards_) {
    int y = 0;
    for (GameTile* tile : tiles_) {
      const int h = tile->sizeHint().height();
      tile->setGeometry(0, y, width(), h);
      y += h + m.listSpacing;
    }
    return;
  }
  const int cols = columns();
  // The spacing between columns comes off first: 1100 wide in 5 columns gives (1100 - 48) / 5 =
  // 210, with the 2 pixels left over staying at the right. The minimum of 1 keeps a very narrow
  // widget from producing a negative width.
  const int column = std::max(1, (width() - (cols - 1) * m.gridSpacing) / cols);
  for (size_t i = 0; i < tiles_.size(); ++i) {
    // Fills row by row: in 3 columns, index 7 lands in row 2, column 1, both counted from 0.
    const int row = static_cast<int>(i) / cols;
    const int col = static_cast<int>(i) % cols;
    const int h = tiles_[i]->cardHeightFor(column);
    tiles_[i]->setGeometry(col * (column + m.gridSpacing), row * (h + m.gridSpacing), column, h);
  }
}

// ---- the page ------------------------------------------------------------------

RegisteredGames::RegisteredGames(RegisteredGamesDeps deps, QWidget* parent) : QWidget(parent), deps_(std::move(deps)) {
  setObjectName(QStringLiteral("registeredGames"));
  const GamesMetrics& m = kGamesMetrics;
  // Without a preferences store or a saved value the rule gets nullopt and settles the view
  // itself.
  list_ = registeredGamesShowList(deps_.preferences ? deps_.preferences->getString(kViewPreference) : std::nullopt);

  panelBody_ = new QWidget(this);
  panelColumn_ = new QVBoxLayout(panelBody_);
  panelColumn_->setContentsMargins(0, 0, 0, 0);
  panelColumn_->setSpacing(m.panelSpacing);
  auto* panel = new Panel(panelBody_, kPanelMetrics.padding, this);

  progress_ = new QProgressBar(this);
  progress_->setObjectName(QStringLiteral("gamesScanning"));
  // An empty range makes Qt show a busy bar without a percentage.
  progress_->setRange(0, 0);
  progress_->setTextVisible(false);

  EmptyState::Options emptyOptions;
  emptyOptions.mood = QStringLiteral("thinking");
  empty_ = new EmptyState(QStringLiteral("gamesEmpty"), QStringLiteral("emptyBody"), emptyOptions, this);

  viewRow_ = new QWidget(this);
  auto* viewLine = new QHBoxLayout(viewRow_);
  viewLine->setContentsMargins(0, 0, 0, 0);
  viewLine->addStretch(1);
  QPointer<RegisteredGames> self(this);

  tiles_ = new GameTiles(this);

  PageFrame::Options frame;
  frame.maxWidth = m.pageMaxWidth;
  auto* page =
      new PageFrame(QStringLiteral("registeredGames"), {panel, progress_, empty_, viewRow_, tiles_}, frame, this);
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->addWidget(page);

  // All three lead to the same full refresh, which reads the state anew and so need not know what
  // changed. With the page as receiver, Qt ends the connections when it is destroyed.
  connect(&deps_.voice.revision(), &ValueSignalBase::changed, this, &RegisteredGames::refresh);
  connect(&deps_.desktop.revision(), &ValueSignalBase::changed, this, &RegisteredGames::refresh);
  connect(&deps_.session.revision(), &ValueSignalBase::changed, this, &RegisteredGames::refresh);
  if (deps_.texts.follow)
    deps_.texts.follow(this, [self] {
      if (self) self->refresh();
    });
  // Up to here the panel and the view row have no content; the first refresh fills them, so it has
  // to come after the widgets it touches are made.
  refresh();
}

bool RegisteredGames::teen() const { return deps_.session.teen(); }

bool RegisteredGames::activityEnabled() const { return isTrue(deps_.desktop.settings(), "activity_enabled"); }

// Remakes the panel's content only when the teen state differs from the one it was built for.
// Other refreshes keep the widgets, and with them the focus, and only update their values.
void RegisteredGames::buildPanel() {
  const bool isTeen = teen();
  if (builtForTeen_ == isTeen) return;
  builtForTeen_ = isTeen;
  while (QLayoutItem* item = panelColumn_->takeAt(0)) {
    // The layout hands over its item but not the widget, so each is disposed of separately.
    // deleteLater lets a widget that is still handling an event finish first.
    if (QWidget* w = item->widget()) w->deleteLater();
    delete item;
  }
  // refresh and the code below tell by null which widgets this variant has; the old pointers would
  // lead to widgets about to be deleted.
  scanRow_ = activityRow_ = nullptr;
  manualNotice_ = nullptr;
  scanButton_ = nullptr;
  QPointer<RegisteredGames> self(this);
  QPointer<DesktopArea> desktop(&deps_.desktop);
  QPointer<VoiceArea> voice(&deps_.voice);
  const Json& settings = deps_.desktop.settings();
  if (!isTeen) {
    scanRow_ = new ToggleRow(
        QStringLiteral("gamesScan"), isTrue(settings, "games_scan"), true,
        [self, desktop, voice](bool on) {
          if (self)
            detach(perform(self, [desktop, voice, on] { return setGamesScan(desktop, voice, on); }), "games scan");
        },
        QStringLiteral("gamesScanHint"), panelBody_);
    scanRow_->setObjectName(QStringLiteral("gamesScan"));
    panelColumn_->addWidget(scanRow_);
    activityRow_ = new ToggleRow(
        QStringLiteral("activityToggle"), isTrue(settings, "activity_enabled"), true,
        [self, desktop](bool on) {
          if (self) detach(perform(self, [desktop, on] { return setActivityShown(desktop, on); }), "activity switch");
        },
        QStringLiteral("activityPrivacy"), panelBody_);
    activityRow_->setObjectName(QStringLiteral("activityToggle"));
    panelColumn_->addWidget(activityRow_);
  } else {
    // Made without text: refresh fills it in, and so also follows a change of language.
    manualNotice_ = new QLabel(panelBody_);
    manualNotice_->setObjectName(QStringLiteral("gamesManualMobile"));
    manualNotice_->setWordWrap(true);
    panelColumn_->addWidget(manualNotice_);
  }
  auto* buttons = new QWidget(panelBody_);
  auto* line = new QHBoxLayout(buttons);
  line->setContentsMargins(0, 0, 0, 0);
  line->setSpacing(kGamesMetrics.buttonSpacing);
  addButton_ = new KButton(
      QStringLiteral("addGame"),
      [self] {
        if (self) self->addGame();
      },
      KButton::Options{lineIcon(KLineGlyph::add), false}, buttons);
  line->addWidget(addButton_);
  if (!isTeen) {
    // No handler yet, as refresh decides whether a scan may be started.
    scanButton_ = new KButton(QStringLiteral("scanGames"), nullptr,
                              KButton::Options{lineIcon(KLineGlyph::refresh), true}, buttons);
    line->addWidget(scanButton_);
  }
  line->addStretch(1);
  panelColumn_->addWidget(buttons);
}

// The primary colour is an option given when the button is made, so a change of view makes both
// buttons again; a refresh with the same view leaves them alone.
void RegisteredGames::buildViewButtons() {
  if (viewButtonsList_ == list_) return;
  viewButtonsList_ = list_;
  // The selected view's button shows in the primary colour.
  const bool hadFocus = (cardsButton_ && cardsButton_->hasFocus()) || (listButton_ && listButton_->hasFocus());
  // Read before the buttons are deleted. The focus returns to the button that had it, which need
  // not be the one now selected.
  const bool focusList = listButton_ && listButton_->hasFocus();
  delete cardsButton_;
  delete listButton_;
  QPointer<RegisteredGames> self(this);
  auto make = [this, self](KLineGlyph glyph, const char* key, bool list) {
    KIcon::Options o;
    o.primary = list_ == list;
    auto* button = new KIcon(
        lineIcon(glyph), QString::fromLatin1(key),
        [self, list] {
          if (self) self->showList(list);
        },
        o, viewRow_);
    button->setObjectName(QString::fromLatin1(key));
    // Added after the stretch, so the buttons stand at the right in the order they are made.
    static_cast<QHBoxLayout*>(viewRow_->layout())->addWidget(button);
    return button;
  };
  cardsButton_ = make(KLineGlyph::collection, "gamesViewCards", false);
  listButton_ = make(KLineGlyph::list, "gamesViewList", true);
  // The tab reason passes this off as keyboard focus, so the new button is treated as one reached
  // by key.
  if (hadFocus) (focusList ? listButton_ : cardsButton_)->setFocus(Qt::TabFocusReason);
}

void RegisteredGames::addGame() {
  detach(askForGame(QPointer<RegisteredGames>(this), QPointer<VoiceArea>(&deps_.voice)), "add game");
}

// The choice is saved even when that view is already showing; only the refresh is skipped then.
void RegisteredGames::showList(bool list) {
  if (deps_.preferences)
    deps_.preferences->setString(kViewPreference, list ? QStringLiteral("list") : QStringLiteral("cards"));
  if (list_ == list) return;
  list_ = list;
  refresh();
}

void RegisteredGames::refresh() {
  // Comes first, because it may replace or clear the rows and buttons that the following lines
  // test and update.
  buildPanel();
  const Json& settings = deps_.desktop.settings();
  const bool scanOn = isTrue(settings, "games_scan");
  const bool scanning = deps_.voice.scanningGames();
  if (scanRow_) scanRow_->toggle()->setValue(scanOn);
  if (activityRow_) activityRow_->toggle()->setValue(isTrue(settings, "activity_enabled"));
  if (manualNotice_ && deps_.texts.t) manualNotice_->setText(deps_.texts.t(QStringLiteral("gamesManualMobile")));
  if (scanButton_) {
    QPointer<RegisteredGames> self(this);
    QPointer<VoiceArea> voice(&deps_.voice);
    // The handler is set only while scanning is switched on and no scan is running; otherwise an
    // empty function takes its place, so a second scan cannot be started from here.
    scanButton_->setOnPressed(scanOn && !scanning ? std::function<void()>([self, voice] {
      if (self) detach(perform(self, [voice] { return scanGames(voice); }), "scan games");
    })
                                                  : std::function<void()>());
  }
  progress_->setVisible(scanning);
  const std::vector<InstalledGame> games = deps_.voice.registeredGames();
  // Held back during a scan, so the page does not report an empty list while games are still being
  // looked for.
  empty_->setVisible(!scanning && games.empty());
  buildViewButtons();
  rebuildTiles();
}

// Matches tiles to games by id. With tiles a and b and the games now b and c, b is updated, c gets
// a new tile, a is hidden and deleted, and the order shown is b, c.
void RegisteredGames::rebuildTiles() {
  const std::vector<InstalledGame> games = deps_.voice.registeredGames();
  const bool cards = !list_;
  const QString manualText = deps_.texts.t ? deps_.texts.t(QStringLiteral("manualGame")) : QStringLiteral("manualGame");
  // A tile is a card or a row for life, so a change of view discards them all, and the loop below
  // finds none to reuse.
  if (cards != tilesAsCards_) {
    for (const QPointer<GameTile>& tile : std::as_const(byId_))
      if (tile) {
        // Hidden at once, since deleteLater leaves the tile alive until control is back in the
        // event loop.
        tile->hide();
        tile->deleteLater();
      }
    byId_.clear();
    tilesAsCards_ = cards;
  }
  QPointer<RegisteredGames> self(this);
  // Each tile asks the page again whenever it needs its entries, and setGame makes it do so, which
  // is how a changed setting reaches the menus. Once the page is gone the list is empty.
  GameTile::Actions actions = [self](const InstalledGame& game) {
    return self ? self->tileActions(game) : std::vector<MenuAction>{};
  };
  QHash<QString, QPointer<GameTile>> kept;
  std::vector<GameTile*> ordered;
  for (const InstalledGame& game : games) {
    // Should an id come twice, the first game keeps the tile and later ones are passed over, so
    // one tile is never placed twice.
    if (kept.contains(game.id)) continue;
    // Also null when the stored tile has been destroyed, and then a new one is made.
    GameTile* tile = byId_.value(game.id);
    if (tile)
      tile->setGame(game, gameSourceLabel(game, manualText));
    else
      tile = new GameTile(game, cards, gameSourceLabel(game, manualText), actions, tiles_);
    kept.insert(game.id, tile);
    ordered.push_back(tile);
  }
  for (auto it = byId_.cbegin(); it != byId_.cend(); ++it)
    if (it.value() && !kept.contains(it.key())) {
      it.value()->hide();
      it.value()->deleteLater();
    }
  // Only now, as the loop above still needs the old map to find the tiles that dropped out.
  byId_ = std::move(kept);
  tiles_->setTiles(std::move(ordered), cards);
}

std::vector<MenuAction> RegisteredGames::tileActions(const InstalledGame& game) {
  std::vector<MenuAction> actions;
  QPointer<VoiceArea> voice(&deps_.voice);
  QPointer<RegisteredGames> self(this);
  // The actions keep the id and not the reference, which may no longer be valid when the entry is
  // chosen.
  const QString id = game.id;
  // The rule picks the entries from whether the game was added by hand, the teen state and the
  // activity switch; no entries means the tile has no menu.
  for (const GameMenuEntry entry : gameMenuEntries(manualGame(game), teen(), activityEnabled())) {
    MenuAction action;
    if (entry == GameMenuEntry::playActivity) {
      action.label = QStringLiteral("playActivity");
      action.icon = lineIcon(KLineGlyph::game);
      action.onTap = [self, voice, id] {
        // A tile gone from the screen takes its choice with it.
        if (!self || !voice || !self->tileFor(id)) return;
        // Looks the game up again, so what is shared is its present state; if it is no longer
        // registered, nothing happens.
        for (const InstalledGame& g : voice->registeredGames())
          if (g.id == id) voice->shareGameActivity(g);
      };
    } else {
      action.label = QStringLiteral("remove");
      action.icon = lineIcon(KLineGlyph::trash);
      action.onTap = [self, voice, id] {
        // The menu may outlast the tile it was opened from, so a removal too is dropped when that
        // tile has gone.
        if (!self || !self->tileFor(id)) return;
        detach(perform(self, [voice, id] { return removeGame(voice, id); }), "remove game");
      };
    }
    actions.push_back(std::move(action));
  }
  return actions;
}

// Gives null for an unknown id, a destroyed tile or a hidden one. Visibility is judged relative to
// the page, so a tile still counts while the page itself is not on screen.
GameTile* RegisteredGames::tileFor(const QString& gameId) const {
  GameTile* tile = byId_.value(gameId);
  return tile && tile->isVisibleTo(this) ? tile : nullptr;
}

}  // namespace kivora
