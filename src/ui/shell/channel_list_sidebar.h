#pragma once
// The sidebar slot of the signed-in window until the channel sidebar and
// the user's footer arrive: the open guild's channels (or the direct
// messages) under their title, and the signed-in account under them.
// Everything it lists comes from the state; choosing an entry goes through
// the state's selection.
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

struct ChannelListSidebarDeps {
  NavigationArea& navigation;
  const CommunityArea& community;
  const SessionArea& session;
  // Until the voice page arrives: a voice channel's row names who is in it,
  // and activating it joins.
  VoiceArea& voice;
  ScreenTexts texts;
};

class ChannelListSidebar : public QWidget {
  Q_OBJECT
 public:
  explicit ChannelListSidebar(ChannelListSidebarDeps deps, QWidget* parent = nullptr);

  QListWidget* channels() const { return channels_; }
  // The signed-in account's avatar under the sidebar; null while nobody is
  // signed in.
  UserAvatar* selfAvatar() const { return selfAvatar_; }

 private:
  void refresh();
  void refreshSelf();
  void chooseChannel(int row);
  void activateChannel(int row);

  ChannelListSidebarDeps deps_;
  QLabel* listTitle_;
  QListWidget* channels_;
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
