// What this computer shows of the account's activity: the taskbar badge,
// desktop notifications and alerts, and the break reminder.
#include "model/async/detach.h"
#include "services/desktop/desktop_alerts_interface.h"
#include "state/desktop/desktop_area.h"
#include "state/kivora_state.h"
#include "state/messages/messages_area.h"
#include "state/session/session_area.h"

namespace kivora {

int DesktopArea::unreadBadgeCount() const {
  const std::optional<Json>& summary = root().messages().unreadSummary();
  if (!root().session().signedIn() || !summary) return 0;
  const Json& count = field(*summary, "badge_count");
  if (!count.is_number()) return 0;
  const double value = count.get<double>();
  if (value <= 0) return 0;
  if (value >= 2147483647.0) return 2147483647;
  return static_cast<int>(value);
}

void DesktopArea::updateBadge() {
  if (disposed()) return;
  const int count = unreadBadgeCount();
  QString description = QString::number(count) + QLatin1Char(' ') + root().t(QStringLiteral("unread"));
  const std::optional<Json>& summary = root().messages().unreadSummary();
  Json channels = summary ? field(*summary, "by_channel") : Json::array();
  // Most events leave the badge as it was; the alerts are told only when
  // the count, its words (a new language) or the channels read changed.
  SentBadge next{count, description, {}};
  for (const Json& channel : objects(channels)) {
    const Json& unread = field(channel, "unread");
    if (unread.is_number() && unread.get<double>() == 0 && field(channel, "id").is_string())
      next.readChannels << stringAt(channel, "id");
  }
  if (_badgeSent_ == next) return;
  _badgeSent_ = std::move(next);
  detach(root().alerts().badge(count, std::move(description), std::move(channels)), "badge");
}

QCoro::Task<void> DesktopArea::clearBadge() {
  QCoro::Task<void> clearing = root().alerts().badge(0, root().t(QStringLiteral("unread")), Json::array());
  co_await std::move(clearing);
}

void DesktopArea::showBreakReminder() {
  breakReminder_ = root().t(QStringLiteral("breakReminder"));
  revision().step();
}

void DesktopArea::dismissBreakReminder() {
  breakReminder_.reset();
  revision().step();
}

}  // namespace kivora
