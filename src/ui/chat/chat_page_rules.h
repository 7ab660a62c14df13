#pragma once
// How the chat page arranges itself in the width it gets: the thread pane,
// the direct message's profile panel, the member list, and whether the
// conversation counts as narrow. Pure, so the arrangement is table-tested.
#include <QString>

namespace kivora {

struct ChatPageInput {
  double width = 0;
  // The desktop layout (a window of at least 900 logical pixels).
  bool desktop = true;
  // The side chat of a voice room.
  bool compact = false;
  bool channelOpen = false;
  QString channelType;
  bool guildOpen = false;
  // A thread of the open channel is open, and whether it was opened around
  // one of its replies.
  bool threadOpen = false;
  bool threadFocused = false;
  bool showMembers = true;
  // "desktop-dm-profile"; true when nothing is stored.
  bool dmProfilePreference = true;
  // The width the user dragged the thread pane to.
  double threadPaneWidth = 360;
};

struct ChatPageLayout {
  // The page is the thread pane alone.
  bool paneOnly = false;
  // A thread pane stands right of the conversation, this wide.
  bool pane = false;
  double paneWidth = 0;
  bool dmProfile = false;
  bool memberList = false;
  bool narrow = false;
  bool operator==(const ChatPageLayout&) const = default;
};

ChatPageLayout chatPageLayout(const ChatPageInput& in);

// The pane's width after its divider was dragged by `drag` (positive to the
// right) from a pane `paneWidth` wide on a page `width` wide: never under
// 280, never over 520 nor over what the page leaves the conversation.
double draggedThreadPaneWidth(double paneWidth, double drag, double width);

}  // namespace kivora
