// What this computer shows of the account's activity: the taskbar badge,
// desktop notifications and alerts, and the break reminder.
#include <array>
#include <charconv>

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
  const QString unreadText = root().t(QStringLiteral("unread"));
  const std::optional<Json>& summary = root().messages().unreadSummary();
  const Json* channels = summary ? &field(*summary, "by_channel") : nullptr;
  // Most events leave the badge as it was (this runs for every message);
  // the alerts are told only when the count, its words (a new language) or
  // the channels read changed. The description and the list sent are only
  // built for a badge that changed.
  QStringList readChannels;
  if (channels && channels->is_array())
    for (const Json& channel : *channels) {
      const Json& unread = field(channel, "unread");
      if (unread.is_number() && unread.get<double>() == 0 && field(channel, "id").is_string())
        readChannels << stringAt(channel, "id");
    }
  std::array<char, 16> digits{};
  const auto written = std::to_chars(digits.data(), digits.data() + digits.size(), count).ptr - digits.data();
  const QLatin1StringView number(digits.data(), written);
  if (_badgeSent_ && _badgeSent_->count == count && _badgeSent_->readChannels == readChannels) {
    // The description is number + ' ' + the word.
    const QStringView sent = _badgeSent_->description;
    if (sent.size() == written + 1 + unreadText.size() && sent.startsWith(number) && sent[written] == u' ' &&
        sent.sliced(written + 1) == unreadText)
      return;
  }
  QString description = number + QLatin1Char(' ') + unreadText;
  _badgeSent_ = SentBadge{count, description, std::move(readChannels)};
  detach(root().alerts().badge(count, std::move(description), summary ? field(*summary, "by_channel") : Json::array()),
         "badge");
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
