#pragma once
// The views of threads: the pane of the open thread (its root, the replies
// loaded so far with their paging buttons, and a reply box of its own), the
// page that holds the pane in a narrow window, the channel header's button
// that lists the channel's threads, and the summary text of a thread.
#include <QDateTime>
#include <QPlainTextEdit>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>

#include "model/records/message.h"
#include "model/records/thread_summary.h"
#include "ui/chat/chat_deps.h"

class QLabel;

namespace kivora {

class KButton;
class KIcon;
class LazyRows;
class ThreadConversation;

// "threadLastReply" with the count and the age of the last reply, or the
// count alone when the summary has no time.
QString threadLabel(const ThreadSummary& summary, const QDateTime& now,
                    const std::function<QString(const QString&)>& t);

// Opens the thread of `message`: beside the conversation in a desktop
// window (the chat page shows it), else as a page of its own over the
// window; completes when that page was closed (at once on desktop). The
// page closes only the thread it opened.
QCoro::Task<void> openMessageThread(QWidget* context, ChatDeps deps, Message message);

// The reply box's field: Return without Shift sends when `sendsOnReturn`;
// Shift+Return and the keypad's Enter add a line. One to four lines high.
class ThreadComposerField : public QPlainTextEdit {
  Q_OBJECT
 public:
  ThreadComposerField(bool sendsOnReturn, std::function<void()> onSend, QWidget* parent = nullptr);
  QString text() const { return toPlainText(); }

 protected:
  void keyPressEvent(QKeyEvent* e) override;

 private:
  void fitLines();
  bool sendsOnReturn_;
  std::function<void()> onSend_;
};

class ThreadPane : public QWidget {
  Q_OBJECT
 public:
  ThreadPane(ChatDeps& deps, QString rootId, bool inPage, QWidget* parent = nullptr);
  const QString& rootId() const { return rootId_; }

  // Whether the user may reply here now.
  bool canSend() const;
  bool sending() const { return sending_; }
  const std::optional<Message>& replyTarget() const { return replyTarget_; }
  void setReplyTarget(std::optional<Message> target);
  // Sends the trimmed text as a reply in the thread.
  QCoro::Task<void> send();

  // What the pane shows, for the tests and the screens.
  QLabel* emptyLabel() const { return empty_; }
  LazyRows* list() const { return list_; }
  ThreadComposerField* composer() const { return field_; }
  KIcon* sendButton() const { return send_; }
  QWidget* replyBox() const { return replyBox_; }
  QLabel* closedNote() const { return closed_; }
  QWidget* header() const { return header_; }
  // The buttons of the status row and the last row, when shown.
  KButton* earlierButton() const;
  KButton* newerButton() const;
  // The row keys in order: "root", "status", the replies' ids, "newer".
  QStringList rowKeys() const { return keys_; }

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  ThreadConversation* thread() const;
  void rebuild();
  void rebuildRows(ThreadConversation* thread);
  QWidget* statusRow(ThreadConversation* thread);
  void followText();

  ChatDeps& deps_;
  QString rootId_;
  bool inPage_;
  QWidget* header_ = nullptr;
  QLabel* title_ = nullptr;
  QLabel* empty_ = nullptr;
  LazyRows* list_ = nullptr;
  QLabel* closed_ = nullptr;
  QWidget* replyBox_ = nullptr;
  QWidget* replyingRow_ = nullptr;
  QLabel* replyingLabel_ = nullptr;
  ThreadComposerField* field_ = nullptr;
  KIcon* send_ = nullptr;
  QStringList keys_;
  std::optional<Message> replyTarget_;
  bool sending_ = false;
  bool centred_ = false;
  qint64 shownRevision_ = -1;
  const void* shownThread_ = nullptr;
  QString shownStatus_;
};

// The page of a narrow window: a title bar with a way back over the pane.
class ThreadPage : public QWidget {
  Q_OBJECT
 public:
  ThreadPage(ChatDeps deps, Message root, QWidget* parent = nullptr);
  ~ThreadPage() override;
  ThreadPane* pane() const { return pane_; }
  // Goes back: the page closes, and with it its own thread.
  void back();
 signals:
  void closed();

 protected:
  void paintEvent(QPaintEvent*) override;
  bool eventFilter(QObject* watched, QEvent* e) override;
  void keyPressEvent(QKeyEvent* e) override;

 private:
  ChatDeps deps_;
  Message root_;
  ThreadPane* pane_;
  bool closing_ = false;
};

// The channel header's threads button: shown while the open channel offers
// threads; lists them in a panel and opens the one chosen while the listed
// channel is still open.
class ChannelThreadsButton : public QWidget {
  Q_OBJECT
 public:
  ChannelThreadsButton(ChatDeps deps, QWidget* parent = nullptr);
  KIcon* button() const { return button_; }
  QCoro::Task<void> showThreads();

 private:
  ChatDeps deps_;
  KIcon* button_;
};

}  // namespace kivora
