/*
 * Draws the window's own title bar, with history buttons, a drag area with the brand, the
 * signed-in tools and the window buttons. What it offers is decided once in the constructor from
 * the deps; after that, signals refresh the history buttons and the invitation badge. Window
 * actions go to the window manager when the deps have one and otherwise to Qt's top-level window.
 * Back and forward can come from the buttons, from shortcuts or from the mouse's side buttons, and
 * all of them end in goBack and goForward.
 */
#include "ui/shell/window_bar.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QShortcut>
#include <QWindow>

#include "model/async/detach.h"
#include "platform/window_manager.h"
#include "ui/brand/brand.h"
#include "ui/design/kivora_surfaces.h"
#include "ui/design/kivora_theme.h"
#include "ui/design/themed_sheet.h"
#include "ui/kit/count_badge.h"
#include "ui/kit/k_icon.h"
#include "ui/kit/perform.h"

namespace kivora {

namespace {

// The drag area takes the whole free width, empty parts included: a press
// and a move hand the window to the window system; a double click toggles
// the maximised state.
class WindowDragArea : public QWidget {
 public:
  explicit WindowDragArea(WindowBar* bar) : QWidget(bar), bar_(bar) {
    setObjectName(QStringLiteral("windowDragArea"));
    setAttribute(Qt::WA_TranslucentBackground);
  }

 protected:
  // A press is just remembered here, and the move begins with the first motion. Starting it at
  // once would hand the pointer to the window system and get in the way of a double click.
  void mousePressEvent(QMouseEvent* e) override {
    pressed_ = e->button() == Qt::LeftButton;
    e->accept();
  }
  void mouseMoveEvent(QMouseEvent* e) override {
    if (!pressed_ || !(e->buttons() & Qt::LeftButton)) return;
    // Cleared before the move starts, so one press starts one move. The window system may keep the
    // release for itself, and mouseReleaseEvent would then not reset the flag.
    pressed_ = false;
    bar_->startMove();
  }
  void mouseReleaseEvent(QMouseEvent*) override { pressed_ = false; }
  void mouseDoubleClickEvent(QMouseEvent* e) override {
    if (e->button() != Qt::LeftButton) return;
    // Keeps a motion during the second click from dragging the window that is being toggled.
    pressed_ = false;
    bar_->toggleMaximized();
  }

 private:
  WindowBar* bar_;
  bool pressed_ = false;
};

// A coroutine of its own: the bar may be gone when the toggle runs.
QCoro::Task<void> toggleMaximizedIn(QPointer<WindowManager> window, QPointer<QWidget> topLevel) {
  // The state is read when the toggle runs and not when it was asked for. The top-level window
  // serves both when no manager was given and when the manager has gone since.
  if (window) {
    if (window->isMaximized()) {
      window->unmaximize();
    } else {
      window->maximize();
    }
  } else if (topLevel) {
    if (topLevel->isMaximized()) {
      topLevel->showNormal();
    } else {
      topLevel->showMaximized();
    }
  }
  co_return;
}

}  // namespace

WindowBar::WindowBar(WindowBarDeps deps, QWidget* parent) : QWidget(parent), deps_(std::move(deps)) {
  setObjectName(QStringLiteral("windowBar"));
  setFixedHeight(kHeight);
  const KWindowBarMetrics& m = kWindowBarMetrics;
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(m.leadingGap, 0, m.trailingGap, 0);
  row->setSpacing(m.buttonSpacing);

  // Without a history back_ and forward_ stay null, no shortcuts are made and the application's
  // events are not filtered.
  if (hasHistory()) {
    back_ = new KIcon(
        lineIcon(KLineGlyph::back), QStringLiteral("back"), [this] { goBack(); },
        KIcon::Options{false, std::nullopt, m.smallButton}, this);
    back_->setObjectName(QStringLiteral("windowBarBack"));
    forward_ = new KIcon(
        lineIcon(KLineGlyph::forward), QStringLiteral("forward"), [this] { goForward(); },
        KIcon::Options{false, std::nullopt, m.smallButton}, this);
    forward_->setObjectName(QStringLiteral("windowBarForward"));
    row->addWidget(back_, 0, Qt::AlignVCenter);
    row->addWidget(forward_, 0, Qt::AlignVCenter);
    // The window context lets the shortcut work wherever the focus is in this window; the bar
    // itself does not need it.
    auto* backKey = new QShortcut(QKeySequence(Qt::ALT | Qt::Key_Left), this);
    backKey->setContext(Qt::WindowShortcut);
    connect(backKey, &QShortcut::activated, this, &WindowBar::goBack);
    auto* forwardKey = new QShortcut(QKeySequence(Qt::ALT | Qt::Key_Right), this);
    forwardKey->setContext(Qt::WindowShortcut);
    connect(forwardKey, &QShortcut::activated, this, &WindowBar::goForward);
    // The mouse's back and forward buttons are heard wherever in the window
    // they are pressed, before the view under the pointer sees them.
    qApp->installEventFilter(this);
    for (const ValueSignalBase* n : deps_.historyNotifiers)
      if (n) connect(n, &ValueSignalBase::changed, this, &WindowBar::refreshHistory);
    refreshHistory();
  }

  drag_ = new WindowDragArea(this);
  auto* content = new QHBoxLayout(drag_);
  content->setContentsMargins(m.contentInset, 0, 0, 0);
  content->setSpacing(m.brandGap);
  auto* brand = new Brand(m.brandSize, true, drag_);
  // Brand and product line let the mouse through, so the window can also be dragged by them.
  brand->setAttribute(Qt::WA_TransparentForMouseEvents);
  content->addWidget(brand, 0, Qt::AlignVCenter);
  auto* line = new QLabel(QString::fromUtf8(kProductLine), drag_);
  line->setObjectName(QStringLiteral("windowBarProduct"));
  line->setTextFormat(Qt::PlainText);
  line->setAttribute(Qt::WA_TransparentForMouseEvents);
  QFont font = KivoraTheme::of(this).text.labelMedium.font();
  font.setFamily(QStringLiteral("Sora"));
  font.setPixelSize(m.productTextSize);
  font.setLetterSpacing(QFont::AbsoluteSpacing, m.productLetterSpacing);
  line->setFont(font);
  setThemedTextColor(line, [](const KivoraTheme& t) { return t.colors.onSurfaceVariant; });
  content->addWidget(line, 0, Qt::AlignVCenter);
  content->addStretch(1);
  // The stretch gives the drag area all the width that the buttons leave over.
  row->addWidget(drag_, 1);

  // Signed out, the inbox, badge and help pointers stay null, which refreshBadge tests for.
  if (deps_.signedIn) {
    auto* inboxHolder = new QWidget(this);
    inboxHolder->setObjectName(QStringLiteral("learningInvitation"));
    auto* inboxLayout = new QHBoxLayout(inboxHolder);
    inboxLayout->setContentsMargins(0, 0, 0, 0);
    inbox_ = new KIcon(
        lineIcon(KLineGlyph::inbox), QStringLiteral("inbox"),
        [this] {
          if (deps_.showInbox) deps_.showInbox(inbox_);
        },
        KIcon::Options{false, std::nullopt, m.smallButton}, inboxHolder);
    inbox_->setObjectName(QStringLiteral("learning-inbox-anchor"));
    inboxLayout->addWidget(inbox_);
    // Not added to the layout: it lies over the button, and refreshBadge places it by hand.
    badge_ = new MentionBadge(0, inboxHolder);
    badge_->hide();
    row->addWidget(inboxHolder, 0, Qt::AlignVCenter);
    if (deps_.learningInvitation) deps_.learningInvitation(inboxHolder);
    help_ = new KIcon(
        lineIcon(KLineGlyph::help), QStringLiteral("help"),
        [this] {
          if (deps_.openHelp) deps_.openHelp();
        },
        KIcon::Options{false, std::nullopt, m.smallButton}, this);
    row->addWidget(help_, 0, Qt::AlignVCenter);
    if (deps_.invitationNotifier)
      connect(deps_.invitationNotifier, &ValueSignalBase::changed, this, &WindowBar::refreshBadge);
    refreshBadge();
  }
  minimize_ = new KIcon(
      lineIcon(KLineGlyph::up), QStringLiteral("minimize"), [this] { minimizeWindow(); },
      KIcon::Options{false, std::nullopt, m.windowButton}, this);
  maximize_ = new KIcon(
      lineIcon(KLineGlyph::maximise), QStringLiteral("maximize"), [this] { toggleMaximized(); },
      KIcon::Options{false, std::nullopt, m.windowButton}, this);
  close_ = new KIcon(
      lineIcon(KLineGlyph::close), QStringLiteral("close"), [this] { closeWindow(); },
      KIcon::Options{false, std::nullopt, m.windowButton}, this);
  for (KIcon* b : {minimize_, maximize_, close_}) row->addWidget(b, 0, Qt::AlignVCenter);
}

void WindowBar::refreshHistory() {
  // A missing canGoBack counts as nothing to go back to, so the button is disabled.
  if (back_) back_->setEnabled(deps_.canGoBack && deps_.canGoBack());
  if (forward_) forward_->setEnabled(deps_.canGoForward && deps_.canGoForward());
}

void WindowBar::goBack() {
  // Tested again because shortcuts and mouse buttons come here without passing the button's
  // enabled state. Unlike in refreshHistory, a missing canGoBack does not stop the step; a missing
  // navigateBack does.
  if (!deps_.navigateBack || (deps_.canGoBack && !deps_.canGoBack())) return;
  // The copy keeps the callable alive through its own call, even if the step changes deps_.
  const auto step = deps_.navigateBack;
  step();
  refreshHistory();
}

void WindowBar::goForward() {
  // Follows the same rules as goBack.
  if (!deps_.navigateForward || (deps_.canGoForward && !deps_.canGoForward())) return;
  const auto step = deps_.navigateForward;
  step();
  refreshHistory();
}

// Being installed on the application, this filter sees events for all of its windows and for
// objects that are not widgets. The type is therefore tested before the cast, and the window is
// compared so that a press in another window does not move this one's history. A hidden bar leaves
// the buttons alone.
bool WindowBar::eventFilter(QObject* watched, QEvent* event) {
  // The mouse's own back and forward buttons, wherever in this window.
  if (event->type() == QEvent::MouseButtonPress && watched->isWidgetType() &&
      static_cast<QWidget*>(watched)->window() == window() && isVisible()) {
    const Qt::MouseButton button = static_cast<QMouseEvent*>(event)->button();
    if (button == Qt::BackButton) {
      goBack();
      // The press is consumed even when goBack had nowhere to go, so the view under the pointer
      // does not react to it in its own way.
      return true;
    }
    if (button == Qt::ForwardButton) {
      goForward();
      return true;
    }
  }
  return QWidget::eventFilter(watched, event);
}

// Sets the count and places the badge. It also runs on show and resize, because the button's
// geometry is only right once the layout has been applied. A missing invitationCount counts as
// zero, and zero hides the badge.
void WindowBar::refreshBadge() {
  if (!badge_) return;
  const qint64 count = deps_.invitationCount ? deps_.invitationCount() : 0;
  badge_->setCount(count, true);
  badge_->setVisible(count > 0);
  if (count > 0) {
    // On the button's top end corner, above it and ignoring the pointer.
    badge_->adjustSize();
    // Button and badge share the same parent, so the geometry can be used as it is. If the
    // button's right() is 27 and the badge is 16 wide and 12 high, the badge starts at x = 27 - 8
    // = 19 and 4 pixels above the button's top, which puts its middle on the button's right edge.
    const QRect button = inbox_->geometry();
    badge_->move(button.right() - badge_->width() / 2, button.top() - badge_->height() / 3);
    badge_->raise();
  }
}

// The manager's answer takes precedence over the widget's state, as in toggleMaximizedIn.
bool WindowBar::maximized() const {
  if (deps_.window) return deps_.window->isMaximized();
  return window()->isMaximized();
}

void WindowBar::minimizeWindow() {
  // The window's going is what hides it: the desktop's answer (minimised)
  // is what the application hears, and then says the window is not shown.
  if (deps_.window) {
    deps_.window->minimize();
  } else {
    window()->showMinimized();
  }
}

// Both targets are captured as guarded pointers, so the toggle does not need the bar to be alive
// when it runs.
void WindowBar::toggleMaximized() {
  QPointer<WindowManager> host(deps_.window);
  QPointer<QWidget> topLevel(window());
  KAction toggle = [host, topLevel] { return toggleMaximizedIn(host, topLevel); };
  detach(perform(this, std::move(toggle)), "maximise toggle");
}

void WindowBar::closeWindow() {
  // The application hears the request and hides to the tray or shuts down.
  if (deps_.window) {
    deps_.window->close();
  } else {
    window()->close();
  }
}

void WindowBar::startMove() {
  if (deps_.window) {
    deps_.window->startSystemMove();
  } else if (QWindow* handle = window()->windowHandle()) {
    handle->startSystemMove();
  }
}

void WindowBar::resizeEvent(QResizeEvent* e) {
  QWidget::resizeEvent(e);
  refreshBadge();
}

void WindowBar::showEvent(QShowEvent* e) {
  QWidget::showEvent(e);
  refreshBadge();
}

void WindowBar::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), KivoraSurfaces::of(this).canvas);
}

}  // namespace kivora
