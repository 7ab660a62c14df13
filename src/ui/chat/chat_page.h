#pragma once
// The chat screen of the open channel: the missed-call banner and the
// conversation in the main column, and on the right, by the width the page
// gets, the open thread, the member list or a direct message's profile.
// The conversation is keyed by (user, drafts generation, channel): another
// of any of them replaces it with a fresh one.
#include <QPointer>
#include <QWidget>

#include "ui/chat/chat_deps.h"
#include "ui/chat/chat_page_rules.h"

class QHBoxLayout;
class QVBoxLayout;

namespace kivora {

class ChatConversation;
class DesktopDmProfile;
class KButton;
class MemberList;
class ChatAttentionStrip;
class ThreadPane;

class ChatPage : public QWidget {
  Q_OBJECT
 public:
  ChatPage(ChatDeps deps, bool compact = false, QWidget* parent = nullptr);
  ~ChatPage() override;

  ChatConversation* conversation() const;
  ThreadPane* threadPane() const;
  MemberList* memberList() const;
  DesktopDmProfile* dmProfile() const;
  QWidget* missedCallBanner() const { return banner_; }
  QWidget* divider() const { return divider_; }
  const ChatPageLayout& arrangement() const { return layout_; }
  double threadPaneWidth() const { return paneWidth_; }
  // Reads the state again now instead of at the next turn of the loop.
  void refreshNow();

 protected:
  void resizeEvent(QResizeEvent* e) override;
  void paintEvent(QPaintEvent* e) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void scheduleRefresh();
  void refresh();
  void arrange();
  ChatPageInput input() const;

  ChatDeps deps_;
  bool compact_;
  QHBoxLayout* row_;
  QWidget* main_;
  QVBoxLayout* mainColumn_;
  QPointer<QWidget> banner_;
  QPointer<ChatAttentionStrip> strip_;
  QString stripKey_;
  QPointer<ChatConversation> conversation_;
  QPointer<QWidget> divider_;
  QPointer<ThreadPane> pane_;
  QPointer<MemberList> members_;
  QPointer<DesktopDmProfile> profile_;
  ChatPageLayout layout_;
  double paneWidth_;
  QString conversationKey_;
  QString paneKey_;
  QString profileKey_;
  QString pageKey_;
  bool refreshQueued_ = false;
  double dragFrom_ = 0;
  double dragWidth_ = 0;
  bool dragging_ = false;
};

}  // namespace kivora
