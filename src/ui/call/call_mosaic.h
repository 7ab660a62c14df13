#pragma once
// The video mosaic of a voice room or call: every tile in a grid of 16:9
// boxes as large as the view allows, or one focused tile large with the
// others in a strip below it, or one tile on a fullscreen layer over the
// whole window with the window in system full screen. The mosaic knows
// nothing of streams or people: each tile brings its id, label, kind, flags
// and a builder of its content for the slot it is shown in.
#include <QColor>
#include <QHash>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>
#include <vector>
#include <qcoro/qcorotask.h>

#include "ui/call/call_mosaic_rules.h"

class QScrollArea;
class QVariantAnimation;

namespace kivora {

class CallOverlayButton;
class MosaicFullscreen;
class MosaicTileList;

enum class MosaicKind { person, camera, screen };
enum class MosaicSlot { main, grid, strip, fullscreen };
QString mosaicSlotName(MosaicSlot slot);

struct MosaicTile {
  QString id;
  // The card's spoken name.
  QString label;
  MosaicKind kind = MosaicKind::person;
  // Draws the speaking ring; never on a screen.
  bool speaking = false;
  bool allowFullscreen = false;
  // The content for a slot; the card owns what it returns.
  std::function<QWidget*(MosaicSlot slot)> builder;
};

struct MosaicLabels {
  QString grid;
  QString fullscreen;
  QString exitFullscreen;
  QString ended;
};

// One card of the mosaic: the content clipped to rounded corners, the
// speaking ring or the keyboard focus ring over it. A card with a tap action
// is a button (Tab stop, Enter and Space); one without is a labelled pane.
class MosaicCard : public QWidget {
  Q_OBJECT
 public:
  MosaicCard(MosaicTile tile, MosaicSlot slot, double radius, QColor ringColor, std::function<void()> onTap,
             QWidget* parent = nullptr);

  const MosaicTile& tile() const { return tile_; }
  MosaicSlot slot() const { return slot_; }
  QString key() const;
  bool tappable() const { return static_cast<bool>(onTap_); }
  bool ring() const;
  bool focusHighlight() const { return focusHighlight_; }
  QWidget* content() const { return content_; }
  // Black while its tile is on the fullscreen layer, else the tile's own.
  void setBlackedOut(bool blackedOut);
  bool blackedOut() const { return blackedOut_; }
  void setTile(MosaicTile tile);
  void setOverlay(QWidget* overlay);

 protected:
  void paintEvent(QPaintEvent*) override;
  void resizeEvent(QResizeEvent*) override;
  void mouseReleaseEvent(QMouseEvent* e) override;
  void keyPressEvent(QKeyEvent* e) override;
  void focusInEvent(QFocusEvent* e) override;
  void focusOutEvent(QFocusEvent* e) override;

 private:
  void buildContent();
  void applyMask();

  MosaicTile tile_;
  MosaicSlot slot_;
  double radius_;
  QColor ringColor_;
  std::function<void()> onTap_;
  QWidget* content_ = nullptr;
  QWidget* overlay_ = nullptr;
  bool blackedOut_ = false;
  bool focusHighlight_ = false;
};

class CallMosaic : public QWidget {
  Q_OBJECT
 public:
  using OnFullscreen = std::function<QCoro::Task<void>(bool fullscreen, MosaicTile tile)>;

  CallMosaic(std::vector<MosaicTile> tiles, MosaicLabels labels, QColor speakingColor, bool compact,
             OnFullscreen onFullscreen, QWidget* parent = nullptr);
  ~CallMosaic() override;

  // The caller's new tiles: a focused tile that is gone returns to the grid,
  // and an open fullscreen layer follows after this turn of the event loop.
  void setTiles(std::vector<MosaicTile> tiles);
  void setCompact(bool compact);
  void setSpeakingColor(QColor color);
  const std::vector<MosaicTile>& tiles() const { return tiles_; }

  void focus(std::optional<QString> id);
  const std::optional<QString>& focusedId() const { return focusedId_; }
  const std::optional<QString>& fullscreenId() const { return fullscreenId_; }
  // Completes once the fullscreen layer has closed and the window is
  // restored; a failure of onFullscreen passes on after that clean-up.
  QCoro::Task<void> fullscreen(QString id);
  MosaicFullscreen* fullscreenView() const;

  // The cards in the view now, in display order.
  std::vector<MosaicCard*> cards() const;
  MosaicCard* card(const QString& key) const;
  // How often a tile's content was built, by card key (a card keeps its
  // content across layouts).
  int builds(const QString& key) const { return builds_.value(key); }
  MosaicGrid lastGrid() const { return lastGrid_; }

 protected:
  void resizeEvent(QResizeEvent*) override;
  void keyPressEvent(QKeyEvent* e) override;
  bool eventFilter(QObject* watched, QEvent* e) override;

 private:
  void rebuild();
  void layoutGrid();
  void layoutFocus();
  MosaicCard* cardFor(const MosaicTile& tile, MosaicSlot slot, QWidget* parent);
  const MosaicTile* tile(const QString& id) const;
  void moveFocus(int step);

  std::vector<MosaicTile> tiles_;
  MosaicLabels labels_;
  QColor speakingColor_;
  bool compact_;
  OnFullscreen onFullscreen_;
  std::optional<QString> focusedId_;
  std::optional<QString> fullscreenId_;
  std::shared_ptr<MosaicTileList> fullscreenTiles_;
  QPointer<MosaicFullscreen> fullscreenView_;

  QScrollArea* scroll_ = nullptr;
  QWidget* grid_ = nullptr;
  QWidget* focusView_ = nullptr;
  QScrollArea* strip_ = nullptr;
  QHash<QString, QPointer<MosaicCard>> cards_;
  QHash<QString, int> builds_;
  std::vector<QString> order_;
  MosaicGrid lastGrid_;
};

}  // namespace kivora
