#include "ui/chat/chat_page_rules.h"

#include <algorithm>

#include "ui/chat/chat_metrics.h"

namespace kivora {

namespace {

// A clamp that never meets an empty range: the lower bound wins.
double clampTo(double v, double lo, double hi) { return std::max(lo, std::min(v, hi)); }

}  // namespace

ChatPageLayout chatPageLayout(const ChatPageInput& in) {
  const ChatPageMetrics& m = kChatPageMetrics;
  ChatPageLayout out;
  // Outside the desktop layout a thread opened the ordinary way is a page of
  // its own; only one opened around a reply stands in the chat page.
  const bool candidate = in.channelOpen && in.threadOpen && (in.desktop || in.threadFocused);
  if (candidate && (!in.desktop || in.width < m.threadPaneOnlyBelow)) {
    out.paneOnly = true;
    return out;
  }
  if (candidate) {
    out.pane = true;
    out.paneWidth = clampTo(in.threadPaneWidth, m.threadPaneMin, in.width - m.threadPaneReserve);
  }
  out.dmProfile =
      in.desktop && !in.compact && in.channelOpen && in.channelType == QLatin1String("dm") && in.dmProfilePreference;
  out.narrow = in.desktop && in.width - out.paneWidth - (out.dmProfile ? m.dmProfileWidth : 0) < m.narrowBelow;
  out.memberList = in.width >= m.memberListFrom && !out.pane && in.showMembers && !in.compact &&
                   (in.guildOpen || (in.desktop && in.channelOpen && in.channelType == QLatin1String("group_dm")));
  return out;
}

double draggedThreadPaneWidth(double paneWidth, double drag, double width) {
  const ChatPageMetrics& m = kChatPageMetrics;
  const double most = clampTo(width - m.threadPaneReserve, m.threadPaneMin, m.threadPaneMax);
  return clampTo(paneWidth - drag, m.threadPaneMin, most);
}

}  // namespace kivora
