#pragma once
// The cover of one game: its art when it has some (and is not compact),
// else its icon over the generated placeholder, else the placeholder alone,
// in rounded corners. A file that is missing or cannot be decoded falls
// back without a message. Pictures are decoded off the interface thread at
// the size they are shown at.
#include <QImage>
#include <QWidget>

#include "services/desktop/game_library_interface.h"

namespace kivora {

class GameCover : public QWidget {
  Q_OBJECT
 public:
  // compact: the icon alone (small sizes), never the art.
  GameCover(InstalledGame game, bool compact, QWidget* parent = nullptr);

  void setGame(InstalledGame game);
  const InstalledGame& game() const { return game_; }
  bool compact() const { return compact_; }

  // What the cover shows now.
  enum class Shown { placeholder, icon, art };
  Shown shown() const;
  // The pixel width the picture shown was decoded at (0 for none).
  int decodedWidth() const;
  // A decode is on its way.
  bool loading() const { return pending_ != 0; }

 protected:
  void paintEvent(QPaintEvent*) override;
  void resizeEvent(QResizeEvent*) override;

 private:
  enum class Want { none, art, icon };
  // Asks for the picture the present size and game call for.
  void request();
  void received(quint64 ticket, Want want, int pixels, QImage image);
  // The square the icon is contained in.
  QRectF iconBox() const;

  InstalledGame game_;
  bool compact_;
  QImage art_;
  QImage icon_;
  bool artFailed_ = false;
  bool iconFailed_ = false;
  int artPixels_ = 0;
  int iconPixels_ = 0;
  quint64 ticket_ = 0;
  quint64 pending_ = 0;
};

}  // namespace kivora
