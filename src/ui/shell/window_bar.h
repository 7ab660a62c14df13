#pragma once
// The title bar the window draws itself in place of the system's: the back
// and forward buttons of the navigation history (with Alt+Left, Alt+Right
// and the mouse's back and forward buttons anywhere in the window), a drag
// area (press and move: the window moves; double click: maximise or
// restore) with the product's mark and line, the inbox and help buttons of a
// signed-in user, and the minimise, maximise and close buttons. Shown above
// the wide window's pages; a narrow window keeps the system's frame.
#include <QPointer>
#include <QWidget>
#include <functional>
#include <vector>

#include "model/async/value_signal.h"
#include "ui/design/kivora_tokens.h"
#include "ui/shell/shell_metrics.h"

class QHBoxLayout;

namespace kivora {

class KIcon;
class MentionBadge;
class WindowManager;

struct WindowBarDeps {
  // The host window's operations; none: the bar acts on its own top-level
  // widget (screens and tests without the runner).
  WindowManager* window = nullptr;
  bool signedIn = false;
  // The pending invitations (the inbox badge), and the object whose
  // changed() signal says it may have changed.
  std::function<qint64()> invitationCount;
  const ValueSignalBase* invitationNotifier = nullptr;
  // The inbox as a popover at the button; the help page.
  std::function<void(QWidget* anchor)> showInbox;
  std::function<void()> openHelp;
  // The navigation history; without it the bar has no back and forward.
  std::function<bool()> canGoBack;
  std::function<void()> navigateBack;
  std::function<bool()> canGoForward;
  std::function<void()> navigateForward;
  // The objects whose changed() says the history's answers may have changed.
  std::vector<const ValueSignalBase*> historyNotifiers;
  // Hangs the learning invitation from the inbox button and its badge.
  std::function<void(QWidget* anchor)> learningInvitation;
};

class WindowBar : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kHeight = kShellMetrics.barHeight;
  // The window width from which the bar shows (logical pixels).
  static constexpr int kMinWindowWidth = kWindowMetrics.desktopFrom;
  // The fixed product line: it does not follow the running client's version.
  static constexpr const char* kProductLine = "Kivora by Pellam \u00B7 0.3.88";

  explicit WindowBar(WindowBarDeps deps = {}, QWidget* parent = nullptr);
  explicit WindowBar(QWidget* parent) : WindowBar(WindowBarDeps{}, parent) {}

  KIcon* backButton() const { return back_; }
  KIcon* forwardButton() const { return forward_; }
  KIcon* inboxButton() const { return inbox_; }
  KIcon* helpButton() const { return help_; }
  KIcon* minimizeButton() const { return minimize_; }
  KIcon* maximizeButton() const { return maximize_; }
  KIcon* closeButton() const { return close_; }
  MentionBadge* inboxBadge() const { return badge_; }
  QWidget* dragArea() const { return drag_; }

  // What the buttons and the drag area do.
  void minimizeWindow();
  void toggleMaximized();
  void closeWindow();
  void startMove();
  // One step through the history, when it can go that way.
  void goBack();
  void goForward();

 protected:
  void paintEvent(QPaintEvent*) override;
  void resizeEvent(QResizeEvent* e) override;
  void showEvent(QShowEvent* e) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void refreshBadge();
  void refreshHistory();
  bool hasHistory() const { return deps_.navigateBack && deps_.navigateForward; }
  bool maximized() const;

  WindowBarDeps deps_;
  QWidget* drag_ = nullptr;
  KIcon* back_ = nullptr;
  KIcon* forward_ = nullptr;
  KIcon* inbox_ = nullptr;
  KIcon* help_ = nullptr;
  MentionBadge* badge_ = nullptr;
  KIcon* minimize_ = nullptr;
  KIcon* maximize_ = nullptr;
  KIcon* close_ = nullptr;
};

}  // namespace kivora
