#pragma once
// The settings button of a group conversation, and the bar that offers to
// join a group after a group invite link. Every change goes to the service;
// the group's new name, picture and members come back as channel events.
#include <QWidget>
#include <qcoro/qcorotask.h>

#include "model/records/channel.h"
#include "ui/chat/chat_deps.h"

namespace kivora {

class KButton;
class KIcon;

class ChatGroupSettings : public QWidget {
  Q_OBJECT
 public:
  ChatGroupSettings(ChatDeps deps, Channel channel, QWidget* parent = nullptr);
  KIcon* button() const { return button_; }
  // The menu and the chosen step, inside perform: a failure is a toast and
  // ends the flow. A flow whose account, session family or conversation
  // changed meanwhile sends nothing more.
  QCoro::Task<void> openSettings();

 private:
  QCoro::Task<void> act(QString key);
  QCoro::Task<std::optional<QString>> chooseUser(QString titleKey, std::vector<Json> candidates);
  bool current() const;

  ChatDeps deps_;
  Channel channel_;
  KIcon* button_;
  QString userId_;
  std::optional<QString> family_;
};

class ChatGroupInviteBanner : public QWidget {
  Q_OBJECT
 public:
  ChatGroupInviteBanner(ChatDeps deps, QWidget* parent = nullptr);
  bool busy() const { return busy_; }
  KButton* joinButton() const { return join_; }
  KButton* cancelButton() const { return cancel_; }
  QCoro::Task<void> joinGroup();

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  void follow();

  ChatDeps deps_;
  KButton* join_;
  KButton* cancel_;
  bool busy_ = false;
};

}  // namespace kivora
