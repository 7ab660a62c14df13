/*
 * Keeps a peer's latest valid demand and decides from it which screens go to that peer.
 */
#include "services/capture/screen_demand.h"

namespace kivora {

bool ScreenDemand::accept(const Json& message) {
  const Json& protocol = field(message, "screen_watch_protocol");
  if (!protocol.is_number_integer() || protocol.get<qint64>() != 1) return false;
  const Json& list = field(message, "screen_watch");
  if (!list.is_array() || list.size() > 32) return false;
  // Filled apart from watch_, so a bad id late in the list leaves the earlier demand whole. As a
  // set, order and duplicates do not count as a change.
  QSet<QString> watched;
  for (const Json& id : list) {
    if (!id.is_string()) return false;
    const QString text = QString::fromStdString(id.get<std::string>());
    if (text.isEmpty() || text.size() > 128) return false;
    watched.insert(text);
  }
  const bool save = isTrue(message, "screen_save_data");
  if (received_ && save == saveData_ && watched == watch_) return false;
  received_ = true;
  watch_ = std::move(watched);
  saveData_ = save;
  return true;
}

bool ScreenDemand::sends(const std::optional<QString>& sourceId) const {
  if (!received_) return true;
  // After an accepted empty list, or for a screen without an id, this is false.
  return sourceId && watch_.contains(*sourceId);
}

}  // namespace kivora
