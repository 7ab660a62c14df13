#include "ui/chat/arrival_tracker.h"

#include <cctype>

#include "model/json.h"

namespace kivora {

qint64 ArrivalTracker::timeOf(const Message& message) {
  const qint64 micros = message.time().toMSecsSinceEpoch() * 1000;
  // The date reader keeps milliseconds; the digits after them still tell
  // two messages of the same millisecond apart.
  const Json& created = field(message.json(), "created_at");
  if (!created.is_string()) return micros;
  const std::string& text = created.get_ref<const std::string&>();
  const std::size_t dot = text.find('.', text.find('T') == std::string::npos ? 0 : text.find('T'));
  if (dot == std::string::npos) return micros;
  qint64 extra = 0;
  int digits = 0;
  for (std::size_t i = dot + 1; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i) {
    ++digits;
    if (digits > 3 && digits <= 6) extra = extra * 10 + (text[i] - '0');
  }
  for (int d = std::max(digits, 3); d < 6; ++d) extra *= 10;
  return digits > 3 ? micros + extra : micros;
}

void ArrivalTracker::update(const std::optional<QString>& channelId, const QList<Message>& messages) {
  if (!started_ || channelId_ != channelId) {
    started_ = true;
    channelId_ = channelId;
    lastTime_.reset();
    seen_.clear();
    arrived_.clear();
  }
  scanned_ = 0;
  const qsizetype n = messages.size();
  if (lastTime_) {
    for (qsizetype i = n - 1; i >= 0; --i) {
      const Message& m = messages[i];
      ++scanned_;
      if (timeOf(m) < *lastTime_) break;
      const QString id = m.id();
      if (!seen_.contains(id)) {
        seen_.insert(id);
        arrived_.insert(id);
      }
    }
  }
  if (n == 0) return;
  const qint64 newest = timeOf(messages[n - 1]);
  // The first look, or the newest message went away: what is listed from
  // the new newest time on was listed before and must never count later.
  if (!lastTime_ || newest < *lastTime_) {
    for (qsizetype i = n - 1; i >= 0; --i) {
      const Message& m = messages[i];
      ++scanned_;
      if (timeOf(m) < newest) break;
      seen_.insert(m.id());
    }
  }
  lastTime_ = newest;
}

}  // namespace kivora
