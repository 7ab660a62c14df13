#pragma once
// The inbox: across every server and conversation, what wants the user's
// attention, one tab at a time (everything, mentions, unread, favourites,
// reminders), with the pending invitations above. Shown as the "inbox"
// page and inside the popup the title bar opens.
#include <QPointer>
#include <QWidget>
#include <qcoro/qcorotask.h>

#include "model/json.h"
#include "model/records/message.h"
#include "ui/chat/chat_deps.h"

class QHBoxLayout;
class QVBoxLayout;

namespace kivora {

class KButton;
class SlimInboxList;

class InboxPage : public QWidget {
  Q_OBJECT
 public:
  InboxPage(ChatDeps deps, bool popup, QWidget* parent = nullptr);

  bool popup() const { return popup_; }
  const QString& tab() const { return tab_; }
  // tab + "-" + the reload counter: a new key loads anew.
  QString listKey() const;
  // "loading", "error" or "list".
  const QString& shown() const { return shown_; }
  SlimInboxList* list() const { return list_; }
  QWidget* invitationsTile() const { return invitations_; }

  void selectTab(const QString& tab);
  void reload();
  QCoro::Task<void> markAllRead();
  void openInvitations();

 private:
  void buildChips();
  void buildInvitations();
  void load();
  void showState(const QString& shown);

  ChatDeps deps_;
  bool popup_;
  QString tab_ = QStringLiteral("all");
  int counter_ = 0;
  QString loadedKey_;
  QString shown_;
  QWidget* chips_ = nullptr;
  QHBoxLayout* chipsRow_ = nullptr;
  QVBoxLayout* invitationsSlot_ = nullptr;
  QWidget* invitations_ = nullptr;
  qint64 invitationsShown_ = -1;
  QVBoxLayout* content_ = nullptr;
  QWidget* current_ = nullptr;
  SlimInboxList* list_ = nullptr;
};

// Opens a message from a list in its conversation; a message the user can
// no longer read shows the shell's "noPermission". Run under perform.
QCoro::Task<void> jumpToMessage(ChatDeps deps, Message message);

// The inbox popup at `context`: an anchored menu on a wide window, a dialog
// in the top right corner below that. Completes when it closes.
QCoro::Task<void> showInbox(ChatDeps deps, QWidget* context);

}  // namespace kivora
