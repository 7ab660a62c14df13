/*
 * Derives the whole header from one set of inputs, without touching widgets or state. The
 * decisions run from coarse to fine: a narrow window gives the phone header, then the friends
 * header is tested, and what is left becomes the bar. Each of the first two returns early with its
 * remaining fields at their defaults, so icon, title and buttons mean something only for the bar.
 */
#include "ui/shell/channel_header_rules.h"

#include "ui/design/kivora_tokens.h"

namespace kivora {

ChannelHeaderLayout layoutChannelHeader(const ChannelHeaderInputs& in) {
  ChannelHeaderLayout out;
  const bool conversationPage = in.page == QLatin1String("chat") || in.page == QLatin1String("voice");
  out.hasChannel = conversationPage && in.channelOpen;
  // A width equal to desktopFrom already counts as desktop. hasChannel is set before this return,
  // so the phone header knows it too.
  if (in.width < kWindowMetrics.desktopFrom) {
    out.kind = ChannelHeaderKind::phone;
    return out;
  }
  // Chat without an open channel shows the friends header, while voice without one goes on to the
  // bar and gets the key "voice" as its title.
  if (in.page == QLatin1String("friends") || (in.page == QLatin1String("chat") && !in.channelOpen)) {
    out.kind = ChannelHeaderKind::friends;
    return out;
  }
  out.kind = ChannelHeaderKind::bar;
  if (!out.hasChannel) {
    out.icon = QStringLiteral("route");
    out.title = in.page;
    out.titleIsKey = true;
    return out;
  }
  const QString& type = in.channelType;
  if (type == QLatin1String("stage"))
    out.icon = QStringLiteral("stage");
  else if (type == QLatin1String("forum"))
    out.icon = QStringLiteral("forum");
  else if (type == QLatin1String("voice"))
    out.icon = QStringLiteral("voice");
  else
    out.icon = QStringLiteral("text");
  out.groupPicture = type == QLatin1String("group_dm") && !in.channelIcon.isEmpty();
  if (in.channelName.isEmpty()) {
    out.title = QStringLiteral("loading");
    out.titleIsKey = true;
  } else {
    out.title = in.channelName;
  }
  out.topic = in.topic;
  const bool voiceLike = type == QLatin1String("voice") || type == QLatin1String("stage");
  // Matches both "dm" and "group_dm". The order of the appends is the order in the row: a
  // "group_dm" without a guild id gets joinCall, camera, groupSettings, pinned, members, search.
  if (type.contains(QLatin1String("dm"))) {
    out.buttons << ChannelHeaderButton{QStringLiteral("joinCall")} << ChannelHeaderButton{QStringLiteral("camera")};
  }
  if (!voiceLike && !in.channelGuildId.isEmpty()) out.buttons << ChannelHeaderButton{QStringLiteral("threads")};
  if (type == QLatin1String("group_dm")) out.buttons << ChannelHeaderButton{QStringLiteral("groupSettings")};
  out.buttons << ChannelHeaderButton{QStringLiteral("pinned")};
  if (type == QLatin1String("dm"))
    out.buttons << ChannelHeaderButton{QStringLiteral("showUserProfile"), in.dmProfile};
  else
    out.buttons << ChannelHeaderButton{QStringLiteral("members"), in.showMembers};
  out.buttons << ChannelHeaderButton{QStringLiteral("search")};
  out.searchName = in.guildName.isEmpty() ? out.title : in.guildName;
  // While the name is still missing, the title is the key "loading", which must not appear as a
  // name in the search field. With no guild name either, searchName becomes the empty channel name
  // instead.
  if (out.titleIsKey && in.guildName.isEmpty()) out.searchName = in.channelName;
  return out;
}

}  // namespace kivora
