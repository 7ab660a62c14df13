#pragma once
// The phone layout's bottom sheet: a card along the window's bottom edge
// that slides up over a barrier, with a grab handle, its title and a body.
// A drag on the sheet (its handle, title or the body's empty room) grows it
// up to 95 % of the window's height or shrinks it down to 30 %; pulled
// further down and let go, it is dismissed.
// It is a layer of the window (a dialog host placed as a sheet), so the
// keyboard stays inside it, Escape or a tap on the barrier dismisses it and
// the focus goes back where it was when it closes.
#include <QString>
#include <QWidget>
#include <any>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>

class QLabel;

namespace kivora {

class KDialogHost;

struct KMobileSheetMetrics {
  int radius = 20;
  int handleWidth = 32;
  int handleHeight = 4;
  int handleTop = 8;
  // Around the title; the body brings its own room.
  int titleSide = 16;
  int titleTop = 12;
  int titleBottom = 4;
};
inline constexpr KMobileSheetMetrics kMobileSheetMetrics{};

// The sheet's card. Screen readers meet it as a dialog named by its title.
class KMobileSheet : public QWidget {
  Q_OBJECT
 public:
  KMobileSheet(const QString& title, QWidget* body, QWidget* parent = nullptr);

  QLabel* titleLabel() const { return title_; }
  QWidget* body() const { return body_; }
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  void paintEvent(QPaintEvent*) override;
  void mousePressEvent(QMouseEvent* e) override;
  void mouseMoveEvent(QMouseEvent* e) override;
  void mouseReleaseEvent(QMouseEvent* e) override;

 private:
  struct Drag {
    double share = 0;
    int pull = 0;
    bool dismiss = false;
  };
  // Where the drag stands with the pointer at `globalY`.
  Drag dragTo(double globalY) const;

  QLabel* title_;
  QWidget* body_;
  bool dragging_ = false;
  double dragStartY_ = 0;
  int dragStartHeight_ = 0;
};

// Builds the sheet's body; `sheet` closes it with a value.
using KMobileSheetBuilder = std::function<QWidget*(KDialogHost& sheet)>;

// Opens a bottom sheet titled `title` (a finished text) in the context's
// window; completes with the value it closes with, or nothing when it is
// dismissed or the window is gone. `initialSize`: the share of the window's
// height it opens at; none: as tall as its body.
QCoro::Task<std::optional<std::any>> showMobileSheet(QWidget* context, QString title, KMobileSheetBuilder body,
                                                     std::optional<double> initialSize = std::nullopt);

}  // namespace kivora
