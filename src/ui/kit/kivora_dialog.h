#pragma once
// The modal presenter with the product's transition, and the two standard
// questions built on it. A dialog sits above everything in its window over
// a black 54 % barrier; a tap on the barrier (when allowed) or Escape
// dismisses it with no value.
#include <QPointer>
#include <QWidget>
#include <any>
#include <coroutine>
#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>
#include "ui/design/kivora_tokens.h"
#include "ui/kit/k_field.h"

namespace kivora {

class ClockAnimation;
class KButton;

// Where the content stands: a card in the middle of the window that grows
// in as it fades in, or a sheet along the bottom edge that slides up.
enum class KDialogPlacement { centred, bottomSheet };

namespace detail {
struct DialogState {
  bool done = false;
  std::optional<std::any> result;
  std::coroutine_handle<> waiter;
};
}  // namespace detail

// The view of one open dialog: the barrier filling the window and the card
// holding the builder's content. While it is the window's top dialog the
// keyboard stays inside it: Tab and Shift+Tab cycle through its controls,
// the focus never settles on a widget behind it and no key travels on to
// the page.
class KDialogHost : public QWidget {
  Q_OBJECT
 public:
  static constexpr int transitionMs = kDialogMetrics.transitionMs;

  KDialogHost(QWidget* window, bool barrierDismissible, std::shared_ptr<detail::DialogState> state,
              KDialogPlacement placement = KDialogPlacement::centred);
  ~KDialogHost() override;

  // Closes with a value (the dialog's result) or with none (dismissed).
  void close(std::optional<std::any> value);
  void setContent(QWidget* content);
  QWidget* content() const { return content_; }
  bool barrierDismissible() const { return dismissible_; }
  KDialogPlacement placement() const { return placement_; }
  bool closing() const { return closing_; }
  // The open dialogs of a window, oldest first.
  static QList<KDialogHost*> openIn(const QWidget* window);
  // The controls Tab stops at, in the order it visits them.
  QList<QWidget*> tabStops() const;
  // A bottom sheet's height as a share of the window's; none: as tall as
  // its content, up to the largest share.
  void setSheetShare(std::optional<double> share);
  std::optional<double> sheetShare() const { return sheetShare_; }
  // How far a drag pulls the sheet down below its height, in pixels.
  void setSheetPull(int pixels);

 protected:
  void paintEvent(QPaintEvent*) override;
  void mousePressEvent(QMouseEvent* e) override;
  void keyPressEvent(QKeyEvent* e) override;
  void keyReleaseEvent(QKeyEvent* e) override;
  bool event(QEvent* e) override;
  bool focusNextPrevChild(bool next) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void place();
  bool isTopDialog() const;
  // Keeps the focus inside: a widget behind the barrier that gains it hands
  // it back to the control that last had it here.
  void holdFocus(QWidget* now);

  int transitionDuration() const;

  bool dismissible_;
  KDialogPlacement placement_;
  std::shared_ptr<detail::DialogState> state_;
  QPointer<QWidget> content_;
  // Where the keyboard focus was before the dialog took it; it goes back
  // there when the dialog closes.
  QPointer<QWidget> focusBefore_;
  QPointer<QWidget> focusInside_;
  QMetaObject::Connection focusWatch_;
  ClockAnimation* transition_;
  bool closing_ = false;
  std::optional<double> sheetShare_;
  int sheetPull_ = 0;
};

using KDialogBuilder = std::function<QWidget*(KDialogHost& dialog)>;

// Shows a dialog in the context's window; completes with the value it closes
// with, or nothing when it is dismissed or the window is gone.
QCoro::Task<std::optional<std::any>> showKivoraDialog(KDialogBuilder builder, QWidget* context,
                                                      bool barrierDismissible = true,
                                                      KDialogPlacement placement = KDialogPlacement::centred);

template <typename T>
QCoro::Task<std::optional<T>> kivoraDialog(KDialogBuilder builder, QWidget* context, bool barrierDismissible = true) {
  // Named, never a temporary inside the co_await: GCC 12 may destroy such
  // temporaries twice.
  QCoro::Task<std::optional<std::any>> shown = showKivoraDialog(std::move(builder), context, barrierDismissible);
  std::optional<std::any> r = co_await std::move(shown);
  if (!r || !r->has_value()) co_return std::nullopt;
  if (const T* v = std::any_cast<T>(&*r)) co_return *v;
  co_return std::nullopt;
}

// The standard card of a dialog: a title (optionally centred), an optional
// body and a row of buttons at the end.
QWidget* kDialogCard(KDialogHost& dialog, const QString& title, bool centredTitle, QWidget* body,
                     const QList<QWidget*>& buttons);

// Asks t(key); true only when the user chose "confirm".
QCoro::Task<bool> confirmAction(QWidget* context, QString key);

// Every member has an initializer, so a caller names only what it changes.
struct PromptOptions {
  QString initial = {};
  QList<KInputFormatter> inputFormatters = {};
  int lines = 1;
  bool password = false;
};

// Asks for a line (or a few lines) of text: the text as typed when the user
// chose "confirm", else nothing. An empty text is an answer.
QCoro::Task<std::optional<QString>> prompt(QWidget* context, QString titleKey, PromptOptions options = {});

}  // namespace kivora
