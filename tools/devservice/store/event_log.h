#pragma once
// The ordered list of gateway events. Sequence numbers let a resuming client
// get exactly what it missed; the oldest events fall off after a while, and a
// client that missed more than is kept needs a fresh READY.
#include "core/json_value.h"

#include <QString>
#include <QStringList>
#include <deque>
#include <optional>
#include <vector>

namespace kivora::devservice {

struct GatewayEvent {
  qint64 seq = 0;
  QString type;
  Json data;
  QStringList audience;  // user ids; empty: every connected session
  // The sign-in whose own change this event tells of: its sessions already
  // know and are not sent it. Empty: none.
  QString exceptFamily;
};

class EventLog {
 public:
  // Records the event under the next sequence number.
  const GatewayEvent& append(const QString& type, Json data, QStringList audience, QString exceptFamily = {});
  // The events after seq that userId's session of `sessionFamily` may see;
  // none when seq is older than the retained history or newer than the last
  // event.
  std::optional<std::vector<const GatewayEvent*>> after(qint64 seq, const QString& userId,
                                                        const QString& sessionFamily = {}) const;
  qint64 lastSeq() const { return lastSeq_; }
  void clear();

 private:
  std::deque<GatewayEvent> events_;
  qint64 lastSeq_ = 0;
};

}  // namespace kivora::devservice
