#pragma once
// A rail folder's context menu: rename it, give it a colour of the palette,
// or ungroup it. The rename prompt keeps at most the folder name's length in
// code points as the user types; the colour dialog offers the palette's
// swatches with the folder's current one marked.
#include <QAbstractButton>
#include <QList>
#include <QString>
#include <optional>
#include <qcoro/qcorotask.h>
#include <vector>

#include "model/rail/guild_rail.h"
#include "ui/kit/k_field.h"
#include "ui/kit/menu_action.h"

namespace kivora {

class KivoraState;

// One colour the dialog offers: its text key and its 24-bit value; none is
// the theme's primary colour.
struct RailFolderSwatch {
  QString key;
  std::optional<int> color;
  bool operator==(const RailFolderSwatch&) const = default;
};

// The palette, in the order the dialog shows it.
const QList<RailFolderSwatch>& railFolderPalette();

// Keeps the typed name within the folder name's length in code points.
KInputFormatter railFolderNameLimit();

// Rename, colour, ungroup; `context` is the view the menu was opened from
// (the prompt and the dialog open in its window).
std::vector<MenuAction> railFolderMenu(QWidget* context, KivoraState& state, const RailFolder& folder);

// The colour dialog: the chosen swatch, or none when cancelled.
QCoro::Task<std::optional<RailFolderSwatch>> pickRailFolderColor(QWidget* context, RailFolder folder);

// One round swatch of the colour dialog.
class RailFolderSwatchButton : public QAbstractButton {
  Q_OBJECT
 public:
  RailFolderSwatchButton(RailFolderSwatch swatch, bool current, QWidget* parent = nullptr);
  const RailFolderSwatch& swatch() const { return swatch_; }
  bool current() const { return current_; }
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  RailFolderSwatch swatch_;
  bool current_;
};

}  // namespace kivora
