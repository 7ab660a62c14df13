#pragma once
// The signed-in window until the desktop shell arrives: the server rail with
// the user's guilds, the open guild's channels (or the direct messages), and
// the open channel's header. Everything it lists comes from the state;
// choosing an entry goes through the state's selection.
#include <QWidget>

#include "ui/screen_texts.h"

class QLabel;
class QListWidget;

namespace kivora {

class CommunityArea;
class NavigationArea;
class SessionArea;

struct MainFrameDeps {
  NavigationArea& navigation;
  const CommunityArea& community;
  const SessionArea& session;
  ScreenTexts texts;
};

class MainFrame : public QWidget {
  Q_OBJECT
 public:
  explicit MainFrame(MainFrameDeps deps, QWidget* parent = nullptr);

  QListWidget* rail() const { return rail_; }
  QListWidget* channels() const { return channels_; }
  QString headerText() const;
  QString failureText() const;

 private:
  void refresh();
  void chooseRail(int row);
  void chooseChannel(int row);

  MainFrameDeps deps_;
  QListWidget* rail_;
  QLabel* listTitle_;
  QListWidget* channels_;
  QLabel* header_;
  QLabel* failure_;
  // What the lists were built from, so a notification that changes nothing
  // of it leaves them (and their scroll positions) alone.
  QString builtFrom_;
};

// The name a direct message shows: its own name, else the other party's.
QString directMessageName(const class Channel& channel);

}  // namespace kivora
