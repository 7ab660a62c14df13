#pragma once
// Everything a user can do to one message, as menu entries: the base list
// with its conditions (thread, reply, reaction, edit, delete, pin, copy,
// favourite, remind, report), the desktop menu's arrangement with its quick
// reactions and reminder submenus, how the list is presented, and the
// reminder choosers. Every change goes through the messages area inside
// perform, so a failure becomes an error toast.
#include <QPointer>
#include <QRectF>
#include <QWidget>
#include <functional>
#include <optional>
#include <vector>
#include <qcoro/qcorotask.h>

#include "model/records/message.h"
#include "ui/chat/message_action_rules.h"
#include "ui/kit/menu_action.h"

namespace kivora {

class CommunityArea;
class HttpApi;
class MessagesArea;
class NavigationArea;
class SessionArea;
struct ChatDeps;

// The parts of the state an action reaches, held so that an entry chosen
// after its conversation went away does nothing.
struct MessageActionHandles {
  QPointer<MessagesArea> messages;
  QPointer<CommunityArea> community;
  QPointer<NavigationArea> navigation;
  QPointer<SessionArea> session;
  QPointer<HttpApi> api;

  static MessageActionHandles of(ChatDeps& deps);
};

struct MessageActionTarget {
  Message message;
  bool showThreads = true;
  // None: no reply entry.
  std::function<void()> onReply;
  // The view the actions belong to, and the tile's rectangle in its
  // window (where the reaction picker anchors).
  QPointer<QWidget> context;
  std::optional<QRectF> tileRect;
};

// The facts the action rules decide on, read from the state.
MessageActionFacts messageActionFacts(ChatDeps& deps, const MessageActionTarget& target);
// Threads are available in the open channel: a guild channel whose threads
// the service listed.
bool threadsAvailable(ChatDeps& deps);
bool canOpenThread(ChatDeps& deps, const Message& message, bool showThreads);

std::vector<MenuAction> messageActions(ChatDeps& deps, const MessageActionTarget& target);
std::vector<MenuAction> desktopMessageActions(ChatDeps& deps, const MessageActionTarget& target,
                                              const std::vector<MenuAction>& base);

// Shows the actions: an anchored desktop menu below `anchor` (window
// coordinates; the context's rectangle when none), else a list in a dialog
// titled "message". Completes when the menu or list closes.
QCoro::Task<void> showMessageActions(QWidget* context, std::vector<MenuAction> base, std::vector<MenuAction> desktop,
                                     std::optional<QRectF> anchor);

// The reminder chooser of the narrow layout and its custom date and time.
QCoro::Task<void> reminderDialog(QPointer<QWidget> context, MessageActionHandles handles, Message message);
QCoro::Task<void> customReminder(QPointer<QWidget> context, MessageActionHandles handles, Message message);

// The actions' steps, each a plain coroutine over values.
QCoro::Task<void> reactWith(MessageActionHandles handles, Message message, QString emoji);
QCoro::Task<void> pickReaction(QPointer<QWidget> context, MessageActionHandles handles, Message message,
                               std::optional<QRectF> anchor);
QCoro::Task<void> remindIn(QPointer<QWidget> context, MessageActionHandles handles, Message message, int minutes);

}  // namespace kivora
