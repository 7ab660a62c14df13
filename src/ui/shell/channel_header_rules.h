#pragma once
// What the bar above the routed page shows: the conversation's icon, title,
// topic and actions on a channel, the page's icon and name elsewhere; the
// phone header below the desktop width and the friends header on the
// friends page.
#include <QList>
#include <QString>

namespace kivora {

enum class ChannelHeaderKind { phone, friends, bar };

struct ChannelHeaderInputs {
  QString page;         // the page the shell shows (the one under an overlay)
  QString currentPage;  // the state's page: its icon leads without a channel
  bool channelOpen = false;
  QString channelType;
  QString channelName;
  QString channelGuildId;
  QString channelIcon;  // a group's picture
  QString topic;
  QString guildName;  // of the open guild; empty in the direct messages
  bool showMembers = true;
  bool dmProfile = true;  // "desktop-dm-profile", true when unset
  double width = 0;
};

struct ChannelHeaderButton {
  // The tooltip key of the button, or "threads", "groupSettings" and
  // "search" for the views that stand in the row.
  QString key;
  bool active = false;
};

struct ChannelHeaderLayout {
  ChannelHeaderKind kind = ChannelHeaderKind::bar;
  bool hasChannel = false;
  // "stage", "forum", "voice", "text", or "route" (the icon of currentPage).
  QString icon;
  // The group's picture after the icon.
  bool groupPicture = false;
  // The title: a text as it stands, or a key to translate.
  QString title;
  bool titleIsKey = false;
  QString topic;
  QList<ChannelHeaderButton> buttons;
  // What "{name}" of "searchIn" becomes.
  QString searchName;
};

ChannelHeaderLayout layoutChannelHeader(const ChannelHeaderInputs& in);

}  // namespace kivora
