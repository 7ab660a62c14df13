#pragma once
// The call screens' secondary panels (soundboard, audio output, a
// participant's actions, pickers) in the form the window asks for: an
// anchored popover on a wide desktop window, a bottom sheet on the phone
// layout, and a dialog otherwise. Sheets are layers of the window.
#include <QList>
#include <QString>
#include <QWidget>
#include <any>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>

class QLabel;

namespace kivora {

class KDialogHost;

struct CallSheetMetrics {
  double handleWidth = 36;
  double handleHeight = 4;
  double handleRadius = 4;
  double handleMargin = 10;
  double handleOpacity = 0.5;
  double phoneRadius = 24;
  double radius = 28;
  double closeIconSize = 19;
  double side = 16;
  int motionMs = 240;
  double dialogHeightFactor = 0.85;
  int popoverWidth = 420;
  int wrapGap = 8;
};
inline constexpr CallSheetMetrics kCallSheetMetrics{};

// The drag handle at a sheet's top. On the phone theme it is the phone
// sheet's handle, a button (named "close") when given an action; elsewhere a
// plain bar that ignores presses.
class SheetHandle : public QWidget {
  Q_OBJECT
 public:
  explicit SheetHandle(std::function<void()> onClose = {}, QWidget* parent = nullptr);
  bool phone() const;
  bool actionable() const { return phone() && static_cast<bool>(onClose_); }
  QSize sizeHint() const override;
  QColor barColor() const;

 protected:
  void paintEvent(QPaintEvent*) override;
  void mouseReleaseEvent(QMouseEvent* e) override;
  void keyPressEvent(QKeyEvent* e) override;

 private:
  std::function<void()> onClose_;
};

// The body of a call-style sheet: a title row, the content, optional
// actions under it. On the phone theme the phone sheet's frame draws the
// handle and title, and the sheet holds only content and actions.
class CallSheet : public QWidget {
  Q_OBJECT
 public:
  struct Spec {
    QString title;
    QWidget* content = nullptr;
    QWidget* actions = nullptr;
    QWidget* trailing = nullptr;
    double heightFactor = 0.85;
    bool showClose = false;
  };
  CallSheet(Spec spec, std::function<void()> close, QWidget* parent = nullptr);

  const QString& title() const { return spec_.title; }
  double heightFactor() const { return spec_.heightFactor; }
  bool phone() const { return phone_; }
  SheetHandle* handle() const { return handle_; }
  QLabel* titleLabel() const { return titleLabel_; }
  QWidget* closeButton() const { return close_; }
  QWidget* content() const { return spec_.content; }
  QWidget* actions() const { return spec_.actions; }
  QWidget* trailing() const { return spec_.trailing; }

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  Spec spec_;
  bool phone_;
  SheetHandle* handle_ = nullptr;
  QLabel* titleLabel_ = nullptr;
  QWidget* close_ = nullptr;
};

using CallSheetBuilder = std::function<CallSheet*(KDialogHost& sheet)>;

// Opens a sheet as a modal layer along the window's bottom; completes with
// the value it closes with (none when dismissed).
QCoro::Task<std::optional<std::any>> showCallSheet(QWidget* context, CallSheetBuilder builder);

// What adaptiveCallDialog shows: a title (plain text, or a view of its own),
// a content view and action views, each optional.
struct CallDialogSpec {
  std::optional<QString> titleText;
  QWidget* title = nullptr;
  QWidget* content = nullptr;
  QList<QWidget*> actions;
};
// `close` ends whichever form shows.
using CallDialogBuilder = std::function<CallDialogSpec(std::function<void()> close)>;

// The form the window asks for: an anchored popover from the desktop width,
// a call sheet on the phone theme, else the standard dialog.
QCoro::Task<void> adaptiveCallDialog(QWidget* context, CallDialogBuilder builder);

}  // namespace kivora
