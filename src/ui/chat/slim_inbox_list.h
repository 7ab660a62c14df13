#pragma once
// The inbox's rows: one tab's entries under a header per place and day,
// each a compact row that opens its message, with mark-read, mute and
// reminder-removal actions as buttons and as sideways swipes. The list
// never drops a row itself: after an action it tells its owner that the
// data is stale, and the owner's next data decides what stays.
#include <QList>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <qcoro/qcorotask.h>

#include "model/chat/inbox_entries.h"
#include "model/json.h"
#include "ui/chat/chat_deps.h"
#include "ui/chat/inbox_list_rules.h"
#include "ui/layout/layout_controls.h"

class QLabel;

namespace kivora {

class Clock;
class KIcon;

class SlimInboxRow : public QWidget {
  Q_OBJECT
 public:
  // `clock`: the list's, for the relative times.
  SlimInboxRow(ChatDeps& deps, Clock* clock, InboxEntry entry, std::function<void()> onChanged,
               std::function<void(Message)> onOpen, QWidget* parent = nullptr);

  const InboxEntry& entry() const { return entry_; }
  void setEntry(InboxEntry entry);

  // The actions, each through perform: a failure becomes a toast and the
  // owner is not told.
  QCoro::Task<void> markRead();
  QCoro::Task<void> mute();
  QCoro::Task<void> removeReminder();
  void open();
  QString relativeTime() const;

  QLabel* titleLabel() const { return title_; }
  QLabel* timeLabel() const { return time_; }
  QLabel* previewLabel() const { return preview_; }
  QWidget* unreadDot() const { return dot_; }
  // The action button of a tooltip key, when the row shows it.
  KIcon* actionButton(const QString& key) const;
  // The sideways offset of a swipe in progress; 0 at rest.
  int swipeOffset() const { return offset_; }

  QSize sizeHint() const override;
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;

 protected:
  void paintEvent(QPaintEvent*) override;
  void resizeEvent(QResizeEvent*) override;
  void mousePressEvent(QMouseEvent* e) override;
  void mouseMoveEvent(QMouseEvent* e) override;
  void mouseReleaseEvent(QMouseEvent* e) override;
  void keyPressEvent(QKeyEvent* e) override;
  bool event(QEvent* e) override;

 private:
  void fill();
  void placeActions();
  void setOffset(int offset);
  bool wide() const;

  ChatDeps& deps_;
  Clock* clock_;
  InboxEntry entry_;
  std::function<void()> onChanged_;
  std::function<void(Message)> onOpen_;
  QWidget* content_ = nullptr;
  QWidget* avatarSlot_ = nullptr;
  QLabel* title_ = nullptr;
  QLabel* time_ = nullptr;
  QWidget* dot_ = nullptr;
  QLabel* preview_ = nullptr;
  QWidget* actions_ = nullptr;
  QList<KIcon*> buttons_;
  bool shownWide_ = false;
  bool actionsPlaced_ = false;
  bool pressed_ = false;
  bool dragging_ = false;
  QPoint pressAt_;
  int offset_ = 0;
};

class SlimInboxList : public LazyRows {
  Q_OBJECT
 public:
  SlimInboxList(ChatDeps& deps, Json data, QString tab, std::function<void()> onChanged,
                std::function<void(Message)> onOpen, QWidget* parent = nullptr);

  // New data of the tab (after the owner reloaded it): rows of messages
  // that stay keep their widgets.
  void setData(Json data, QString tab);

  const QList<InboxEntry>& entries() const { return entries_; }
  // The header texts in list order.
  QStringList headerTexts() const;
  // The row of an entry's key ("inbox:<channel id>:<message id>"), when built.
  SlimInboxRow* row(const QString& key) const;
  // True while the list holds only the empty state.
  bool empty() const { return entries_.isEmpty(); }

 private:
  void rebuild();

  ChatDeps& deps_;
  Json data_;
  QString tab_;
  std::function<void()> onChanged_;
  std::function<void(Message)> onOpen_;
  QList<InboxEntry> entries_;
  QList<InboxListItem> items_;
};

}  // namespace kivora
