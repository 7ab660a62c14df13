#pragma once
// The signed-in window until the desktop shell arrives: the server rail with
// the user's guilds, the open guild's channels (or the direct messages), and
// the open channel's header. Everything it lists comes from the state;
// choosing an entry goes through the state's selection.
#include <QWidget>
#include <functional>

#include "ui/screen_texts.h"

class QLabel;
class QListWidget;

namespace kivora {

class CommunityArea;
class NavigationArea;
class SessionArea;
class UserAvatar;
class VoiceArea;

struct MainFrameDeps {
  NavigationArea& navigation;
  const CommunityArea& community;
  const SessionArea& session;
  // Until the voice page arrives: a voice channel's row names who is in it,
  // and activating it joins.
  VoiceArea& voice;
  ScreenTexts texts;
  // The routed page below the channel header (the chat page); none: an
  // empty column.
  std::function<QWidget*(QWidget* parent)> page = {};
  // Controls at the end of the channel header (the pinned messages).
  std::function<QWidget*(QWidget* parent)> headerActions = {};
};

class MainFrame : public QWidget {
  Q_OBJECT
 public:
  explicit MainFrame(MainFrameDeps deps, QWidget* parent = nullptr);

  QListWidget* rail() const { return rail_; }
  QListWidget* channels() const { return channels_; }
  QString headerText() const;
  QString failureText() const;
  // The signed-in account's avatar under the sidebar; null while nobody is
  // signed in.
  UserAvatar* selfAvatar() const { return selfAvatar_; }

 private:
  void refresh();
  void refreshSelf();
  void chooseRail(int row);
  void chooseChannel(int row);
  void activateChannel(int row);

  MainFrameDeps deps_;
  QListWidget* rail_;
  QLabel* listTitle_;
  QListWidget* channels_;
  QLabel* header_;
  QLabel* failure_;
  QWidget* selfRow_;
  UserAvatar* selfAvatar_ = nullptr;
  QLabel* selfName_;
  // The user record the row was built from.
  QString selfFrom_;
  // What the lists were built from, so a notification that changes nothing
  // of it leaves them (and their scroll positions) alone.
  QString builtFrom_;
};

// The name a direct message shows: its own name, else the other party's.
QString directMessageName(const class Channel& channel);

}  // namespace kivora
