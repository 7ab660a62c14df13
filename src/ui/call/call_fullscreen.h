#pragma once
// The mosaic's fullscreen view: a black layer over the whole window showing
// one tile, which follows the mosaic's tiles and shows the ended text once
// its tile is gone; and the switch of the window into system full screen.
#include <QObject>
#include <QPointer>
#include <QWidget>
#include <vector>
#include <qcoro/qcorotask.h>

#include "ui/call/call_mosaic.h"

class QLabel;

namespace kivora {

class CallOverlayButton;
class WindowManager;

// The tiles handed to an open fullscreen view; the mosaic replaces the
// value whenever its tiles change.
class MosaicTileList : public QObject {
  Q_OBJECT
 public:
  explicit MosaicTileList(std::vector<MosaicTile> tiles) : tiles_(std::move(tiles)) {}
  const std::vector<MosaicTile>& value() const { return tiles_; }
  void setValue(std::vector<MosaicTile> tiles) {
    tiles_ = std::move(tiles);
    emit changed();
  }

 signals:
  void changed();

 private:
  std::vector<MosaicTile> tiles_;
};

class MosaicFullscreen : public QWidget {
  Q_OBJECT
 public:
  // A layer over `window`, which it covers while it lives; it takes the
  // keyboard focus at once.
  MosaicFullscreen(QString tileId, std::shared_ptr<MosaicTileList> tiles, MosaicLabels labels, QWidget* window);

  // Closes the layer (Escape, the exit button).
  void close();
  bool ended() const;
  QWidget* content() const { return content_; }
  CallOverlayButton* exitButton() const { return exit_; }
  QLabel* endedLabel() const { return ended_; }

 signals:
  void closed();

 protected:
  void paintEvent(QPaintEvent*) override;
  void resizeEvent(QResizeEvent*) override;
  void keyPressEvent(QKeyEvent* e) override;
  bool eventFilter(QObject* watched, QEvent* e) override;

 private:
  void follow();
  void place();

  QString tileId_;
  std::shared_ptr<MosaicTileList> tiles_;
  MosaicLabels labels_;
  QWidget* content_ = nullptr;
  bool showing_ = false;
  QLabel* ended_;
  CallOverlayButton* exit_;
  bool closing_ = false;
};

// Puts the window into system full screen (or out of it); never fails.
QCoro::Task<void> mediaSystemFullscreen(QPointer<WindowManager> window, bool enter);
// The mosaic's fullscreen callback; the tile does not change the result.
QCoro::Task<void> callSystemFullscreen(QPointer<WindowManager> window, bool enter, MosaicTile tile);

}  // namespace kivora
