/*
 * Numbers gateway events as they are appended, keeps the latest ones in a bounded queue and hands
 * a resuming session those it missed.
 */
#include "store/event_log.h"

namespace kivora::devservice {

namespace {
constexpr size_t kRetainedEvents = 20000;
}

const GatewayEvent& EventLog::append(const QString& type, Json data, QStringList audience, QString exceptFamily) {
  GatewayEvent e;
  e.seq = ++lastSeq_;
  e.type = type;
  e.data = std::move(data);
  e.audience = std::move(audience);
  e.exceptFamily = std::move(exceptFamily);
  events_.push_back(std::move(e));
  while (events_.size() > kRetainedEvents) events_.pop_front();
  return events_.back();
}

std::optional<std::vector<const GatewayEvent*>> EventLog::after(qint64 seq, const QString& userId,
                                                                const QString& sessionFamily) const {
  if (seq > lastSeq_) return std::nullopt;
  // The numbers have no gaps, so with 101 as the oldest event kept, seq 100 can still be served
  // and 99 cannot.
  if (!events_.empty() && seq < events_.front().seq - 1) return std::nullopt;
  // The pointers lead into the queue itself and end with the events they point to, dropped by
  // append or clear.
  std::vector<const GatewayEvent*> out;
  for (const GatewayEvent& e : events_)
    if (e.seq > seq && (e.audience.isEmpty() || e.audience.contains(userId)) &&
        (e.exceptFamily.isEmpty() || e.exceptFamily != sessionFamily))
      out.push_back(&e);
  return out;
}

void EventLog::clear() {
  events_.clear();
  lastSeq_ = 0;
}

}  // namespace kivora::devservice
