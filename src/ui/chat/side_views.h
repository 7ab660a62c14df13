#pragma once
// The views around a conversation: the welcome that stands in place of an
// empty history, the member panel on the right of the chat page (a plain
// member list in a guild, the conversation's own recipients in a group),
// the profile panel of a one-to-one direct message, and the typing dots.
#include <QPointer>
#include <QWidget>
#include <functional>
#include <vector>

#include "model/json.h"
#include "model/records/user.h"
#include "ui/chat/chat_deps.h"

class QLabel;
class QVBoxLayout;

namespace kivora {

class AsyncContentBase;
class KButton;
class LazyRows;

class ChannelWelcome : public QWidget {
  Q_OBJECT
 public:
  explicit ChannelWelcome(ChatDeps& deps, QWidget* parent = nullptr);
  QString title() const;
  QString line() const;
  bool voiceGlyph() const { return voice_; }

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  QLabel* title_;
  QLabel* line_;
  bool voice_ = false;
};

// One member: the avatar, the nickname or display name in the member's
// role colour, and the username or status text below.
class GuildMemberRow : public QWidget {
  Q_OBJECT
 public:
  GuildMemberRow(Json member, QColor nameColour, QWidget* parent = nullptr);
  const Json& member() const { return member_; }
  QSize sizeHint() const override;
  // What a click, Enter or Space on the row does: the person's profile.
  void setOnOpen(std::function<void()> open);

 protected:
  void paintEvent(QPaintEvent*) override;
  void enterEvent(QEnterEvent*) override;
  void leaveEvent(QEvent*) override;
  void mouseReleaseEvent(QMouseEvent* e) override;
  void keyPressEvent(QKeyEvent* e) override;
  void focusInEvent(QFocusEvent* e) override;
  void focusOutEvent(QFocusEvent* e) override;

 private:
  Json member_;
  QColor nameColour_;
  bool hovered_ = false;
  std::function<void()> open_;
};

// The member objects a group conversation's panel lists: its recipients
// (and the viewer), sorted by their lower-cased display names.
std::vector<Json> groupMembers(const Json& channel, const std::optional<User>& viewer);
// The open guild's members sorted the same way.
std::vector<Json> sortedMembers(std::vector<Json> members);

class MemberList : public QWidget {
  Q_OBJECT
 public:
  explicit MemberList(ChatDeps& deps, QWidget* parent = nullptr);
  // The header's text, and the members listed.
  QString header() const;
  const std::vector<Json>& listed() const { return listed_; }

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  void rebuild();

  ChatDeps& deps_;
  QVBoxLayout* column_;
  QLabel* header_;
  QPointer<LazyRows> rows_;
  std::vector<Json> listed_;
  QString key_;
};

class DesktopDmProfile : public QWidget {
  Q_OBJECT
 public:
  explicit DesktopDmProfile(ChatDeps& deps, QWidget* parent = nullptr);
  AsyncContentBase* content() const { return content_; }
  // The recipient merged with the service's copy (fetched fields win).
  static Json mergedUser(const Json& recipient, const Json& fetched);

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  AsyncContentBase* content_ = nullptr;
};

class TypingDots : public QWidget {
  Q_OBJECT
 public:
  explicit TypingDots(const QString& label, QWidget* parent = nullptr);
  QLabel* label() const { return label_; }

 private:
  QLabel* label_;
};

}  // namespace kivora
