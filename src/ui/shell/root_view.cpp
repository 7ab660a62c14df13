#include "ui/shell/root_view.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QVBoxLayout>

#include "model/async/detach.h"
#include "state/community/community_area.h"
#include "state/desktop/desktop_area.h"
#include "state/home/home_area.h"
#include "state/kivora_state.h"
#include "state/messages/messages_area.h"
#include "state/navigation/navigation_area.h"
#include "platform/window_manager.h"
#include "state/voice/voice_area.h"
#include "ui/kit/context_region.h"
#include "ui/kit/kivora_dialog.h"
#include "ui/kit/perform.h"
#include "ui/safety/report_desk.h"
#include "ui/shell/app_visibility.h"
#include "ui/sidebar/channel_steps.h"
#include "ui/shell/page_registry.h"
#include "ui/chat/chat_group_settings.h"
#include "ui/shell/screen_deps.h"
#include "ui/shell/window_bar.h"
#include "ui/shortcuts/shortcut_list.h"
#include "ui/updates/client_update_strip.h"
#include "ui/updates/client_version_overlay.h"

namespace kivora {

namespace {

// Coroutines of their own, not capturing lambdas: the guard is in their
// frame, whatever happens to the action that started them.
QCoro::Task<void> markOpenChannelRead(QPointer<MessagesArea> messages) {
  if (!messages) co_return;
  QCoro::Task<void> acknowledged = messages->acknowledge();
  co_await std::move(acknowledged);
}

QCoro::Task<void> openSteppedChannel(QPointer<NavigationArea> navigation, Channel channel) {
  if (!navigation) co_return;
  QCoro::Task<void> selected = navigation->selectChannel(std::move(channel));
  co_await std::move(selected);
}

}  // namespace

std::optional<RootShortcut> rootShortcutFor(int key, Qt::KeyboardModifiers modifiers) {
  struct Binding {
    int key;
    Qt::KeyboardModifiers modifiers;
    RootShortcut shortcut;
  };
  static const Binding bindings[] = {
      {Qt::Key_K, Qt::ControlModifier, RootShortcut::quickSwitch},
      {Qt::Key_F, Qt::ControlModifier | Qt::ShiftModifier, RootShortcut::reportDesk},
      {Qt::Key_Up, Qt::AltModifier, RootShortcut::previousChannel},
      {Qt::Key_Down, Qt::AltModifier, RootShortcut::nextChannel},
      {Qt::Key_Escape, Qt::NoModifier, RootShortcut::escape},
      {Qt::Key_Slash, Qt::ControlModifier, RootShortcut::shortcutList},
  };
  // The keypad flag says where a key sits, not which modifier is held.
  const Qt::KeyboardModifiers held = modifiers & ~Qt::KeypadModifier;
  for (const Binding& b : bindings)
    if (b.key == key && b.modifiers == held) return b.shortcut;
  return std::nullopt;
}

RootView::RootView(KivoraState& state, QWidget* parent) : QWidget(parent), state_(state), branch_(rootBranch(state)) {
  setObjectName(QStringLiteral("root"));
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  auto* holder = new QWidget;
  column_ = new QVBoxLayout(holder);
  column_->setContentsMargins(0, 0, 0, 0);
  column_->setSpacing(0);
  // The offer to join a group after a group invite link, above the routed
  // pages; it hides itself while no invite waits.
  column_->addWidget(new ChatGroupInviteBanner(chatDeps(state_), holder));
  overlay_ = new ClientVersionOverlay(clientUpdateDeps(state_), holder, this);
  outer->addWidget(overlay_);
  frame_.setClock(state_.clock());
  connect(&state_, &KivoraState::notified, this, &RootView::refresh);
  qApp->installEventFilter(this);
  // Nothing below animates while the window is in the tray or minimised.
  visibility_ = new AppVisibility(this, state_.desktop().windowVisible());
  // The pulse's refresh loads only while the window may be seen.
  state_.home().setForegroundProbe([visibility = QPointer<AppVisibility>(visibility_)] {
    return !visibility || visibility->on();
  });
  refresh();
}

RootView::~RootView() {
  // A floating list of the narrow layout never outlives the root view.
  ContextRegion::close();
  qApp->removeEventFilter(this);
}

void RootView::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  refresh();
  syncFrame();
}

bool RootView::drawsOwnBar() const {
  const bool wide = window()->width() >= WindowBar::kMinWindowWidth;
  return wide && (branch_ == RootBranch::main || branch_ == RootBranch::restricted || branch_ == RootBranch::signIn);
}

void RootView::syncFrame() {
  WindowManager* host = state_.window();
  if (!host) return;
  if (drawsOwnBar()) {
    frame_.cancel();
    host->setFrameless(true);
    return;
  }
  // Below the desktop width the system's frame comes back, so the narrow
  // layout stays movable; only once the resizing settles, so that a drag
  // across the width does not recreate the window on every step.
  if (!host->frameless()) return;
  QPointer<RootView> self(this);
  frame_.start(kWindowBarMetrics.frameDelayMs, [self] {
    if (!self || self->drawsOwnBar()) return;
    if (WindowManager* w = self->state_.window()) w->setFrameless(false);
  });
}

std::optional<Qt::Edges> RootView::resizeEdgesAt(QPoint inWindow) const {
  WindowManager* host = state_.window();
  if (!host || !host->frameless() || !drawsOwnBar() || window()->isMaximized()) return std::nullopt;
  const int edge = kWindowBarMetrics.resizeEdge;
  const QRect r = window()->rect();
  Qt::Edges edges;
  if (inWindow.x() < edge) edges |= Qt::LeftEdge;
  if (inWindow.x() >= r.width() - edge) edges |= Qt::RightEdge;
  if (inWindow.y() < edge) edges |= Qt::TopEdge;
  if (inWindow.y() >= r.height() - edge) edges |= Qt::BottomEdge;
  if (edges == Qt::Edges()) return std::nullopt;
  return edges;
}

void RootView::refresh() {
  const RootBranch next = rootBranch(state_);
  // The window's width, not this view's: while the opening plays this view
  // is hidden and not laid out yet, and judging by its provisional width
  // built the sign-in page narrow, only to build it again wide when the
  // opening ended.
  const bool wide = window()->width() >= WindowBar::kMinWindowWidth;
  const bool barred = next == RootBranch::restricted || next == RootBranch::signIn;
  if (!built_ || next != branch_ || (barred && wide != wideBuilt_)) {
    branch_ = next;
    wideBuilt_ = wide;
    build();
  }
  maybeCheckNews();
  if (branch_ != RootBranch::restricted) {
    restrictedEntered_ = false;
    return;
  }
  if (restrictedEntered_) return;
  restrictedEntered_ = true;
  // Dialogs opened before the restriction (and what they could do) go.
  QPointer<RootView> self(this);
  state_.clock().singleShot(0, [self] {
    if (!self || !self->window()) return;
    for (KDialogHost* dialog : KDialogHost::openIn(self->window())) dialog->close(std::nullopt);
  });
}

void RootView::setNewsCheck(std::function<void(QWidget*)> check) {
  newsCheck_ = std::move(check);
  maybeCheckNews();
}

void RootView::maybeCheckNews() {
  if (newsChecked_ || !newsCheck_ || branch_ != RootBranch::main) return;
  newsChecked_ = true;
  // After the frame: the shell is on screen before the dialog covers it.
  QPointer<RootView> self(this);
  state_.clock().singleShot(0, [self] {
    if (self && self->newsCheck_) self->newsCheck_(self);
  });
}

void RootView::build() {
  built_ = true;
  // The old page may be the sender of the notification that got us here.
  if (content_) {
    column_->removeWidget(content_);
    content_->hide();
    content_->deleteLater();
  }
  content_ = new QWidget(column_->parentWidget());
  auto* column = new QVBoxLayout(content_);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  const bool barred = branch_ == RootBranch::restricted || branch_ == RootBranch::signIn;
  if (barred && wideBuilt_) {
    WindowBarDeps deps;
    deps.window = state_.window();
    bar_ = new WindowBar(std::move(deps), content_);
  } else {
    bar_ = nullptr;
  }
  if (bar_) column->addWidget(bar_);
  page_ = buildPage();
  column->addWidget(page_, 1);
  column_->addWidget(content_);
  if (branch_ == RootBranch::main) {
    page_->setFocusPolicy(Qt::StrongFocus);
    page_->setFocus();
  }
  syncFrame();
}

QWidget* RootView::buildPage() { return makeShellPage(branch_, state_, content_); }

bool RootView::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::MouseButtonPress) {
    // Without the system's frame the window's outer 6 pixels resize it.
    auto* target = qobject_cast<QWidget*>(watched);
    const auto* press = static_cast<QMouseEvent*>(event);
    if (target && target->window() == window() && press->button() == Qt::LeftButton) {
      const QPoint at = window()->mapFromGlobal(press->globalPosition().toPoint());
      if (const std::optional<Qt::Edges> edges = resizeEdgesAt(at)) {
        state_.window()->startSystemResize(*edges);
        return true;
      }
    }
    return false;
  }
  if (event->type() != QEvent::KeyPress || branch_ != RootBranch::main || !page_) return false;
  // The gate of a refused version keeps every key to itself.
  if (overlay_->blocked()) return false;
  auto* target = qobject_cast<QWidget*>(watched);
  if (!target || (target != page_ && !page_->isAncestorOf(target))) return false;
  const auto* key = static_cast<QKeyEvent*>(event);
  const std::optional<RootShortcut> shortcut = rootShortcutFor(key->key(), key->modifiers());
  if (!shortcut) return false;
  runShortcut(*shortcut);
  return true;
}

void RootView::runShortcut(RootShortcut shortcut) {
  switch (shortcut) {
    case RootShortcut::quickSwitch:
      detach(showQuickSwitch(this, quickSwitchDeps(state_)), "quick switch");
      break;
    case RootShortcut::reportDesk:
      detach(openReportDesk(this), "report desk");
      break;
    case RootShortcut::previousChannel:
      stepChannel(-1);
      break;
    case RootShortcut::nextChannel:
      stepChannel(+1);
      break;
    case RootShortcut::escape: {
      ContextRegion::close();
      if (state_.community()._activeThread()) {
        state_.navigation().closeThread();
        break;
      }
      KAction markRead = [messages = QPointer<MessagesArea>(&state_.messages())] {
        return markOpenChannelRead(messages);
      };
      detach(perform(this, std::move(markRead)), "mark read");
      break;
    }
    case RootShortcut::shortcutList:
      detach(showShortcutList(this), "shortcut list");
      break;
  }
}

void RootView::stepChannel(int step) {
  const NavigationArea& navigation = state_.navigation();
  const std::optional<Channel> target =
      steppedChannel(steppableChannels(navigation.guild(), state_.community().dms()), navigation.channel(), step);
  if (!target) return;
  const Channel channel = *target;
  KAction select = [navigation = QPointer<NavigationArea>(&state_.navigation()), channel] {
    return openSteppedChannel(navigation, channel);
  };
  detach(perform(this, std::move(select)), "channel step");
}

}  // namespace kivora
